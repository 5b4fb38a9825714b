#!/usr/bin/env bash
# Start-up time of Vindral and Quillet against a hello-world Qt Widgets
# program (bench/startup). Each program is timed from its start until it has
# ended its event loop right after the window's first expose and paint
# (VINDRAL_EXIT_AFTER_EXPOSE), under the offscreen platform or (--x) on an
# X server of its own (Xvfb); the programs take turns, run after run, so a
# change in the machine's load hits all of them.
# Prints each median, the ratio to the baseline's, and what the dynamic
# loader did (shared objects loaded, relocations).
#   scripts/bench-startup.sh [runs]     default 40 runs of each
#   scripts/bench-startup.sh --x [runs] the same under X
#   BUILD_DIR=dir scripts/bench-startup.sh   another build tree (default
#                                       build-startup, RelWithDebInfo)
set -euo pipefail
cd "$(dirname "$0")/.."
platform=offscreen
if [ "${1:-}" = "--x" ]; then
  platform=xcb
  shift
fi
runs=${1:-40}
build=${BUILD_DIR:-build-startup}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" --target Vindral Quillet hello_widgets >/dev/null

programs=("$build/bench/startup/hello_widgets" "$build/postcode/Vindral" "$build/servicetest/Quillet")

# No settings and no keyring: what a first start sees, and nothing on disk
# or on the session bus can slow one run down and not another.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QT_QPA_PLATFORM=$platform VINDRAL_EXIT_AFTER_EXPOSE=1 XDG_CONFIG_HOME="$scratch"
if [ "$platform" = xcb ]; then
  . tests/desktop/x-server.sh
  trap 'stop_x_server; rm -rf "$scratch"' EXIT
  start_x_server "$scratch/x"
fi
unset VINDRAL_CONFIG QUILLET_CONFIG DBUS_SESSION_BUS_ADDRESS

# Milliseconds of one start, to the first expose and out.
time_one() {
  local start=$EPOCHREALTIME
  "$1" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.3f\n", ($2 - $1) * 1000 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Warm the page cache, then the measured runs, interleaved.
for p in "${programs[@]}"; do for _ in 1 2 3; do time_one "$p" >/dev/null; done; done
for ((i = 0; i < runs; i++)); do
  for j in "${!programs[@]}"; do time_one "${programs[$j]}" >>"$scratch/times.$j"; done
done

base=$(median <"$scratch/times.0")
echo "runs: $runs of each, interleaved; QT_QPA_PLATFORM=$platform; build: $build"
for j in "${!programs[@]}"; do
  p=${programs[$j]}
  m=$(median <"$scratch/times.$j")
  objects=$(LD_DEBUG=files "$p" 2>&1 | grep -c 'generating link map' || true)
  relocations=$(LD_DEBUG=statistics "$p" 2>&1 | awk '/final number of relocations:/ { print $NF; exit }')
  printf '%-14s median %8.2f ms  ratio %.2f  (shared objects loaded: %s, relocations: %s)\n' \
    "$(basename "$p")" "$m" "$(echo "$m $base" | awk '{ print $1 / $2 }')" "$objects" "${relocations:-?}"
done
