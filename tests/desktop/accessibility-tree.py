"""What a screen reader is told about a program's window, over AT-SPI.

Finds the running application by name, prints its accessible tree (role,
name, description, label), and checks it: every field and pane has a name,
and the ones listed below have theirs, their description and their label.
Run by accessibility-tree.sh inside a private session.
"""
import sys
import time

import pyatspi

# role, name, a word of the description, the label that names it (or None)
EXPECTED = {
    "Vindral": [
        ("frame", "Tarvolo", "", None),
        ("text", "Postcode", "zoeken op postcode", "Postcode"),
        ("text", "Huisnummer bij postcode", "zoeken op postcode", "Huisnummer bij postcode"),
        ("text", "Woonplaats", "zoeken op straat", "Woonplaats"),
        ("text", "Straat", "zoeken op straat", "Straat"),
        ("text", "Huisnummer bij straat", "0 voor elk", "Huisnummer bij straat"),
        ("text", "Gevonden straat", "zoeken op postcode", None),
        ("text", "Gevonden woonplaats", "zoeken op postcode", None),
        ("text", "Resultaten", "fouten", None),
        ("push button", "Zoeken op postcode", "", None),
        ("push button", "Zoeken op straat", "", None),
        ("push button", "Venster sluiten", "", None),
    ],
    "Quillet": [
        ("frame", "Test webservices Zarn", "", None),
        ("text", "Testresultaten", "fouten", None),
        ("push button", "Test", "testverzoek", None),
    ],
}


def find_application(name, seconds=60):
    desktop = pyatspi.Registry.getDesktop(0)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for app in desktop:
            if app is not None and app.name == name and app.childCount > 0:
                return app
        time.sleep(0.2)
    return None


def walk(node, depth=0):
    yield depth, node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def labels_of(node):
    return [
        relation.getTarget(i).name
        for relation in node.getRelationSet()
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
        for i in range(relation.getNTargets())
    ]


def main():
    program = sys.argv[1]
    app = find_application(program)
    if app is None:
        print(f"{program} did not appear on the accessibility bus")
        return 1
    nodes = []
    for depth, node in walk(app):
        role, name, description, labels = node.getRoleName(), node.name, node.description, labels_of(node)
        nodes.append((role, name, description, labels))
        shown = f"{'  ' * depth}{role} \"{name}\""
        if description:
            shown += f" ({description})"
        if labels:
            shown += f" labelled by {', '.join(labels)}"
        print(shown)

    failures = [f"unnamed {role} ({description})" for role, name, description, _ in nodes if role == "text" and not name]
    # Two controls of a kind with one name cannot be told apart by ear.
    named = [(role, name) for role, name, _, _ in nodes if role in ("text", "push button", "label") and name]
    failures += [f"two {role}s named \"{name}\"" for role, name in sorted(set(named)) if named.count((role, name)) > 1]
    for role, name, word, label in EXPECTED[program]:
        matches = [n for n in nodes if n[0] == role and n[1] == name and word in n[2]]
        if not matches:
            failures.append(f"no {role} named \"{name}\" whose description says \"{word}\"")
        elif label is not None and not any(label in n[3] for n in matches):
            failures.append(f"{role} \"{name}\" is not labelled by \"{label}\"")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
