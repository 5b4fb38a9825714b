#!/bin/sh
# Runs Vindral against the demo services on a private X server and session
# bus with the accessibility bus running, and checks what a screen reader is
# told as its lookups run (screen-reader.py); with Orca installed, it runs
# too and what it would have said is checked (its debug log records every
# utterance; no sound is needed). Exits 77 (skipped) without the tools.
#   screen-reader.sh <Vindral>
set -eu
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/desktop-session.sh"
. "$here/x-server.sh"
require_tools Xvfb xauth dbus-run-session xdotool openbox php openssl socat
require_accessibility
tmp=$(mktemp -d)
silent=""
trap 'kill $silent 2>/dev/null || true; stop_x_server; rm -rf "$tmp"' EXIT
private_session "$tmp"

# A service that takes the connection and never answers: a call that waits.
"$python" -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
held = []
while True:
    held.append(s.accept()[0])
' >"$tmp/silent-port" &
silent=$!
until [ -s "$tmp/silent-port" ]; do sleep 0.05; done

start_x_server "$tmp/x"
# shellcheck disable=SC2016  # expanded by the shell inside the session
dbus-run-session -- "$here/../../demo/start-demo.sh" sh -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  bus=$!
  # Focus comes back to the window after its error box by a window manager.
  openbox >/dev/null 2>&1 &
  wm=$!
  orca_pid=""
  # Orca runs once per user, whatever the session: while another one runs
  # (another run of this test, say), this run checks the events only.
  orca_tries=0
  while command -v orca >/dev/null 2>&1 && pgrep -u "$(id -u)" -x orca >/dev/null && [ "$orca_tries" -lt 100 ]; do
    orca_tries=$((orca_tries + 1)); sleep 0.2
  done
  if ! command -v orca >/dev/null 2>&1; then
    echo "Orca is not installed: the events only"
  elif pgrep -u "$(id -u)" -x orca >/dev/null; then
    echo "another Orca runs for this user: the events only"
  else
    orca --debug-file="$3/orca.txt" >"$3/orca.log" 2>&1 &
    orca_pid=$!
    tries=0
    until grep -qa "SPEECH OUTPUT" "$3/orca.txt" 2>/dev/null || [ "$tries" -ge 600 ]; do
      tries=$((tries + 1)); sleep 0.1
    done
    if ! kill -0 "$orca_pid" 2>/dev/null; then
      echo "Orca did not start ($(head -n 1 "$3/orca.log")): the events only"
      orca_pid=""
    fi
  fi
  cp "$VINDRAL_CONFIG" "$3/Vindral.conf"
  VINDRAL_CONFIG="$3/Vindral.conf" "$1" >"$3/program.log" 2>&1 &
  program=$!
  status=0
  "$4" "$2" "$3/Vindral.conf" "$5" || status=$?
  if [ -n "$orca_pid" ]; then
    sleep 1
    echo "Orca said:"
    grep -a "SPEECH OUTPUT" "$3/orca.txt" | sed "s/.*SPEECH OUTPUT: //; s/{.*}\$//"
    for said in "notification Heidebroek/Heidebroek Stationsweg 100 198" "notification Totaal aantal Postcodes: 1" \
                "notification Login failed" "notification Zoekopdracht afgebroken" "Failed to connect to 127.0.0.1 port 1"; do
      grep -aq "SPEECH OUTPUT: .*$said" "$3/orca.txt" || { echo "FAIL: Orca did not say \"$said\""; status=1; }
    done
    [ "$status" -eq 0 ] || { echo "--- Orca said on its own:"; tail -n 20 "$3/orca.log"; }
    kill "$orca_pid" 2>/dev/null || true
    wait "$orca_pid" 2>/dev/null || true
  fi
  kill "$program" "$bus" $wm 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  if [ "$status" -ne 0 ]; then echo "--- $1 said:"; cat "$3/program.log"; fi
  exit "$status"
' sh "$program" "$here/screen-reader.py" "$tmp" "$python" "$(cat "$tmp/silent-port")"
