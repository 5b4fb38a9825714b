#!/bin/sh
# How long a program outlives its window: on a private X server with a
# window manager, a session bus and the accessibility bus, against the demo
# services (demo/start-demo.sh, or the installed vindral-demo), its window is
# closed the way a user closes it (Alt+F4, which openbox turns into the
# window manager's close request), idle and while a call waits on a service
# that never answers; prints each time and fails when one exceeds a few
# seconds. Exits 77 (skipped) without the tools.
#   exit-time.sh <Vindral> [demo command]
set -eu
program=$1
here=$(cd "$(dirname "$0")" && pwd)
demo=${2:-$here/../../demo/start-demo.sh}
. "$here/desktop-session.sh"
. "$here/x-server.sh"
require_tools Xvfb xauth dbus-run-session xdotool openbox php openssl socat
tmp=$(mktemp -d)
trap 'stop_x_server; rm -rf "$tmp"' EXIT
private_session "$tmp"

start_x_server "$tmp/x"
# shellcheck disable=SC2016  # expanded by the shell inside the session
dbus-run-session -- "$demo" sh -c '
  program=$1 tmp=$2
  openbox >/dev/null 2>&1 &
  wm=$!
  [ -x /usr/libexec/at-spi-bus-launcher ] && { /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 & }
  bus=$!
  # A service that takes the connection and never answers.
  python3 -c "
import socket
s = socket.socket(); s.bind((\"127.0.0.1\", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
held = []
while True:
    held.append(s.accept()[0])
    open(\"$tmp/accepted\", \"a\").write(\"1\\n\")
" >"$tmp/silent-port" &
  silent=$!
  until [ -s "$tmp/silent-port" ]; do sleep 0.05; done
  sed -e "s/^AddressServiceHost=.*/AddressServiceHost=127.0.0.1/" \
      -e "s/^AddressServicePort=.*/AddressServicePort=$(cat "$tmp/silent-port")/" "$VINDRAL_CONFIG" >"$tmp/silent.conf"
  chmod 600 "$tmp/silent.conf"
  status=0
  for case in idle during-a-call; do
    config=$VINDRAL_CONFIG
    [ "$case" = idle ] || config=$tmp/silent.conf
    VINDRAL_CONFIG=$config "$program" >"$tmp/$case.log" 2>&1 &
    pid=$!
    tries=0
    until window=$(xdotool search --name "^Tarvolo$" 2>/dev/null | head -n 1) && [ -n "$window" ]; do
      tries=$((tries + 1)); [ "$tries" -lt 600 ] || { echo "$case: no window"; exit 1; }
      sleep 0.1
    done
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
    sleep 1
    if [ "$case" != idle ]; then
      # Enter in the postcode field starts the lookup, which then waits.
      xdotool key Return
      sleep 1.5
      [ -s "$tmp/accepted" ] || { echo "FAIL: $case: the lookup did not reach the service"; status=1; }
    fi
    start=$(date +%s%N)
    xdotool key alt+F4
    wait "$pid" || true
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    echo "$case: the process ended $ms ms after the window was closed"
    if [ "$ms" -gt 3000 ]; then echo "FAIL: $case: more than a few seconds"; status=1; fi
  done
  kill $silent $bus $wm 2>/dev/null || true
  exit "$status"
' sh "$program" "$tmp"
