#!/bin/sh
# Starts a program on a private X server and session bus with the
# accessibility bus running, as a desktop with a screen reader has them, and
# checks what a screen reader is told about its window (accessibility-tree.py).
# Exits 77 (skipped) without the tools.
#   accessibility-tree.sh <program>
set -eu
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/desktop-session.sh"
. "$here/x-server.sh"
require_tools Xvfb xauth dbus-run-session
require_accessibility
tmp=$(mktemp -d)
trap 'stop_x_server; rm -rf "$tmp"' EXIT
private_session "$tmp"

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
