#!/usr/bin/env bash
# Configures a preset's build folder when it has none yet or the presets
# changed since; otherwise does nothing, as the build itself reruns CMake
# when a CMakeLists.txt changes.
#   scripts/configure.sh PRESET [CMAKE_ARG...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
shift
dir=$(sed -n "/\"name\": \"$preset\"/,/binaryDir/s|.*\"binaryDir\": \"\${sourceDir}/\([^\"]*\)\".*|\1|p" CMakePresets.json | head -n 1)
[ -n "$dir" ] || { echo "configure: no preset $preset" >&2; exit 1; }
stamp="$dir/.configured"
if [ -f "$dir/build.ninja" ] && [ -f "$stamp" ] && [ ! CMakePresets.json -nt "$stamp" ] &&
   [ "$(cat "$stamp")" = "$*" ]; then
  exit 0
fi
cmake --preset "$preset" -G Ninja "$@" >/dev/null
printf '%s' "$*" >"$stamp"
