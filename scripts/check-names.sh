#!/usr/bin/env bash
# Fails when a name in our own C++ sources breaks CONTRIBUTING.md's scheme,
# as clang-tidy's readability-identifier-naming reads it (.clang-tidy). The
# sources are the tracked ones in the compilation database of the "names"
# preset, which holds every program, test and benchmark; it is configured
# when missing and never built. Generated code (moc, resources) lives in the
# build folder and third-party headers elsewhere, so neither is checked.
# Each finding is listed once, however many sources include its header.
#   scripts/check-names.sh [-j N]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

jobs=$(nproc)
while [ $# -gt 0 ]; do
  case "$1" in
    -j) jobs=$2; shift ;;
    -j*) jobs=${1#-j} ;;
    *) echo "check-names: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

./scripts/install-deps.sh
./scripts/configure.sh names
build=build-names

# The database once more, each source in it once: a second target that
# builds a source with the same macros would only repeat its findings.
# Our sources are the tracked ones in it.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
python3 - "$build/compile_commands.json" "$logs/compile_commands.json" <<'PY'
import json, shlex, sys
seen, kept = set(), []
for e in json.load(open(sys.argv[1])):
    words = e["arguments"] if "arguments" in e else shlex.split(e["command"])
    key = (e["file"], tuple(sorted(w for w in words if w.startswith("-D"))))
    if key not in seen:
        seen.add(key)
        kept.append(e)
json.dump(kept, open(sys.argv[2], "w"), indent=1)
PY
declare -A listed
while read -r f; do listed[$f]=1; done < <(python3 -c 'import json, sys
for e in json.load(open(sys.argv[1])): print(e["file"])' "$logs/compile_commands.json")
sources=()
while read -r f; do
  if [ -n "${listed[$root/$f]:-}" ]; then
    sources+=("$f")
  else
    echo "check-names: $f is in no target of the names preset, so it is not checked" >&2
  fi
done < <(git ls-files -- '*.cpp')
# The folders of our headers for the header filter: each folder itself, not
# what is below it, so that no build folder ever matches.
escape() { sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$1"; }
folders=()
while read -r d; do
  folders+=("$(escape "$d")")
done < <(git ls-files -- '*.h' | xargs -n1 dirname | sort -u)
filter="^$(escape "$root")/($(IFS='|'; echo "${folders[*]}"))/[^/]+$"

# A QObject declared in a .cpp includes moc's output for it. The check needs
# nothing of moc's code (generated, not ours), so an empty stand-in, found
# after the build's own include folders, lets such a source parse without
# building anything.
mkdir "$logs/moc"
for f in "${sources[@]}"; do sed -n 's/^#include "\([^"/]*\.moc\)"$/\1/p' "$f"; done |
  while read -r m; do : >"$logs/moc/$m"; done

check() {
  clang-tidy -p "$logs" --extra-arg="-I$logs/moc" --header-filter="$filter" --warnings-as-errors='*' --quiet \
    "$root/$1" >"$logs/${1//\//_}.log" 2>&1 || echo "$1" >>"$logs/failed"
}
export -f check
export filter root logs
printf '%s\0' "${sources[@]}" | xargs -0 -P "$jobs" -n 1 bash -c 'check "$1"' _

findings=$(cat "$logs"/*.log | grep -E '^/.*:[0-9]+:[0-9]+: (warning|error): ' |
  sed "s|^$root/||; s/: \(warning\|error\): /: /; s/ \[[^]]*\]\$//" | sort -u | sort -t: -k1,1 -k2,2n -k3,3n || true)
if [ -n "$findings" ]; then
  echo "$findings"
  echo "check-names: $(wc -l <<<"$findings") finding(s) in ${#sources[@]} sources; a dictated name is marked" \
    "where it is declared: // NOLINT(readability-identifier-naming) and why" >&2
  exit 1
fi
if [ -f "$logs/failed" ]; then
  # Failed without a finding: clang-tidy itself could not run.
  while read -r f; do cat "$logs/${f//\//_}.log"; done <"$logs/failed"
  exit 1
fi
echo "check-names: ${#sources[@]} sources, no findings"
