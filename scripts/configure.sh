#!/usr/bin/env bash
# Configures a preset's build folder when it has none yet or the presets
# changed since; otherwise does nothing, as the build itself reruns CMake
# when a CMakeLists.txt changes.
#   scripts/configure.sh PRESET [CMAKE_ARG...]
# Every preset but "default" builds in build-<preset> (the presets' hidden
# base says so).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
shift
cmake --list-presets 2>/dev/null | grep -q "^  \"$preset\"" || { echo "configure: no preset $preset" >&2; exit 1; }
dir=build-$preset
[ "$preset" = default ] && dir=build
stamp="$dir/.configured"
if [ -f "$dir/build.ninja" ] && [ -f "$stamp" ] && [ ! CMakePresets.json -nt "$stamp" ] &&
   [ "$(cat "$stamp")" = "$*" ]; then
  exit 0
fi
cmake --preset "$preset" "$@" >/dev/null
printf '%s' "$*" >"$stamp"
