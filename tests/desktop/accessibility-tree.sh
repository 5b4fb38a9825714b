#!/bin/sh
# Starts a program on a private X server and session bus with the
# accessibility bus running, as a desktop with a screen reader has them, and
# checks what a screen reader is told about its window (accessibility-tree.py).
# Exits 77 (skipped) without the tools.
#   accessibility-tree.sh <program>
set -eu
program=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xauth dbus-run-session; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIP: at-spi2-core is not installed"; exit 77; }
# Debian's interpreter, which has python3-pyatspi, whatever else is on PATH.
python=""
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import pyatspi' 2>/dev/null; then python=$candidate; break; fi
done
[ -n "$python" ] || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }

. "$here/x-server.sh"
tmp=$(mktemp -d)
trap 'stop_x_server; rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY VINDRAL_CONFIG QUILLET_CONFIG
# Qt speaks AT-SPI on X11; the bridge is on whether or not a screen reader
# has asked for it yet.
export QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
# libxkbcommon-x11 copies X's counted strings with strndup, which needs no
# terminating NUL; ASan's strict string checks would call that an overflow.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:strict_string_checks=0"

start_x_server "$tmp/x"
# shellcheck disable=SC2016  # expanded by the shell inside the session
dbus-run-session -- sh -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  bus=$!
  "$1" >"$3/program.log" 2>&1 &
  program=$!
  status=0
  "$4" "$2" "$(basename "$1")" || status=$?
  kill "$program" "$bus" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  if [ "$status" -ne 0 ]; then echo "--- $1 said:"; cat "$3/program.log"; fi
  exit "$status"
' sh "$program" "$here/accessibility-tree.py" "$tmp" "$python"
