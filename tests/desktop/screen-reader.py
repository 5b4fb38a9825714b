"""What a screen reader is told, over AT-SPI, as Vindral's lookups run.

A screen reader speaks the focused control, and beside it notifications as
they appear; the focus stays in the field typed in, so the answer of a
click must come as a notification. For each case the window must report
busy while the click runs and not after it, and the notification must say
what the pane shows. Clicks and keys go through the X server (xdotool), as a
user's do. Run by screen-reader.sh inside a private session:
  screen-reader.py SETTINGS_FILE SILENT_PORT
"""
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

events = []


def on_event(event):
    try:
        events.append((event.type, event.source.getRoleName(), event.source.name, event.detail1))
    except Exception:  # a source gone meanwhile says nothing useful
        pass


def pump(seconds):
    deadline = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < deadline:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def wait_for(predicate, seconds=30):
    deadline = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < deadline:
        while context.iteration(False):
            pass
        found = predicate()
        if found:
            return found
        time.sleep(0.02)
    return None


def find_application(name):
    def look():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name and app.childCount > 0:
                return app
        return None

    return wait_for(look, 60)


def find(node, role, name):
    if node.getRoleName() == role and node.name == name:
        return node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            found = find(child, role, name)
            if found is not None:
                return found
    return None


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def click(node):
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")


def set_settings(path, **values):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for key, value in values.items():
        text = re.sub(rf"^{key}=.*$", f"{key}={value}", text, flags=re.M)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def notifications(since):
    return [name for kind, role, name, detail in events[since:]
            if kind == "object:state-changed:showing" and role == "notification" and detail == 1]


def busy_changes(since):
    return [detail for kind, role, _, detail in events[since:]
            if kind == "object:state-changed:busy" and role == "frame"]


def main():
    settings, silent_port = sys.argv[1], sys.argv[2]
    with open(settings, encoding="utf-8") as f:
        original = f.read()
    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:showing", "object:state-changed:busy",
                                           "object:state-changed:focused", "window:activate")
    app = find_application("Vindral")
    if app is None:
        print("Vindral did not appear on the accessibility bus")
        return 1
    frame = app.getChildAtIndex(0)
    # Clicks land where the window is once the window manager has placed it;
    # a window mapped before the manager ran is not focused by it.
    wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^Tarvolo$", "windowactivate", "--sync"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0, 30)
    if not wait_for(lambda: frame.getState().contains(pyatspi.STATE_ACTIVE), 30):
        print("the window never became active")
        return 1
    pump(0.5)
    postcode_button = find(frame, "push button", "Zoeken op postcode")
    street_button = find(frame, "push button", "Zoeken op straat")
    town = find(frame, "text", "Woonplaats")
    street = find(frame, "text", "Straat")
    if None in (postcode_button, street_button, town, street):
        print("the window lacks a button or field by its Dutch name")
        return 1
    town.queryEditableText().setTextContents("HEIDEBROEK")
    street.queryEditableText().setTextContents("STATIONSWEG")
    failures = []

    def case(title, expected, prepare=None, press=None, then=None):
        busy_during = []
        with open(settings, "w", encoding="utf-8") as f:
            f.write(original)
        if prepare:
            prepare()
        start = len(events)
        press()
        if then:
            busy_during.append(then(start))
        said = wait_for(lambda: notifications(start) or None, 30) or []
        pump(0.5)  # a second notification, or the busy state's end
        said = notifications(start)
        busy = busy_changes(start)
        still_busy = frame.getState().contains(pyatspi.STATE_BUSY)
        print(f"{title}: notifications {said}; busy changes {busy}; busy now {still_busy}")
        if not any(re.search(expected, s) for s in said):
            failures.append(f"{title}: no notification matching /{expected}/")
        # Qt 6.4 sends no event as the busy state changes; it reports the
        # state when asked.
        if still_busy or busy_during == [False]:
            failures.append(f"{title}: the window was not busy during the click only")

    case("postcode lookup", r"^Heidebroek/Heidebroek Stationsweg 100 198$", press=lambda: click(postcode_button))
    case("street search", r"^Totaal aantal Postcodes: [1-9]", press=lambda: click(street_button))
    case("fault", r"^Login failed", prepare=lambda: set_settings(settings, AddressServicePassword="wrong"),
         press=lambda: click(postcode_button))

    def escape_once_busy(start):
        busy = wait_for(lambda: frame.getState().contains(pyatspi.STATE_BUSY), 30)
        print(f"busy during the call: {bool(busy)}")
        pump(0.5)
        xdotool("key", "Escape")
        return bool(busy)

    case("Escape during a call", r"^Zoekopdracht afgebroken$",
         prepare=lambda: set_settings(settings, AddressServiceHost="127.0.0.1", AddressServicePort=silent_port),
         press=lambda: click(postcode_button), then=escape_once_busy)

    # The error box: an alert that takes the focus, its text its label;
    # closed, the focus goes back to the window.
    with open(settings, "w", encoding="utf-8") as f:
        f.write(original)
    set_settings(settings, AddressServiceHost="127.0.0.1", AddressServicePort="1")
    start = len(events)
    click(postcode_button)
    def alert():
        children = [app.getChildAtIndex(i) for i in range(app.childCount)]
        return next((c for c in children if c is not None and c.getRoleName() == "alert"), None)

    box = wait_for(alert, 30)
    if box is None:
        failures.append("error box: no alert appeared")
    else:
        texts = [box.getChildAtIndex(i).name for i in range(box.childCount) if box.getChildAtIndex(i) is not None]
        activated = [name for kind, role, name, _ in events[start:] if kind == "window:activate" and role == "alert"]
        focused = [(role, name) for kind, role, name, detail in events[start:]
                   if kind == "object:state-changed:focused" and detail == 1]
        print(f"error box: alert \"{box.name}\" activated {activated}, its labels {texts}, focus {focused}")
        if not focused:
            failures.append("error box: no control in it took the focus")
        pump(2)  # as long as a screen reader takes to say it
        xdotool("key", "Return")
        back = len(events)
        wait_for(lambda: [1 for kind, role, _, detail in events[back:]
                          if kind == "object:state-changed:focused" and detail == 1] or None, 10)
        returned = [(role, name) for kind, role, name, detail in events[back:]
                    if kind == "object:state-changed:focused" and detail == 1]
        print(f"error box closed: focus {returned}")
        if not returned:
            failures.append("error box closed: the focus did not come back to the window")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
