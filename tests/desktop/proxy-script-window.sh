#!/bin/sh
# Vindral on a private X server with a window manager and a private session
# bus, under GNOME's proxy settings in GLib's keyfile back-end: automatic,
# the script on a loopback server that takes connections and never answers,
# no proxy variable. While a click waits for the desktop's script runner,
# the window answers the window manager's _NET_WM_PING, repaints and drops
# input; Escape at 2 s ends the click (typing works again at once); closing
# the window during such a lookup ends the program within a second.
# Exits 77 (skipped) without the tools.
#   proxy-script-window.sh <Vindral> <x_window_probe>
set -eu
if [ "${1:-}" = --inside ]; then
  shift
  program=$1
  probe=$2
  fail() { echo "FAIL: $*"; kill "$pid" 2>/dev/null || true; exit 1; }
  now() { date +%s%N; }
  # Milliseconds since $1.
  since() { echo $((($(now) - $1) / 1000000)); }

  openbox >/dev/null 2>&1 &
  sleep 0.5
  "$program" >"$TMP/program.log" 2>&1 &
  pid=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
  [ -n "$win" ] || fail "no window"
  xdotool windowactivate --sync "$win"
  # Past the resolver's loading, which follows the first paint.
  sleep 1
  label() { "$probe" grab "$win" 8 278 79 16; }
  # The left part of the postcode field, where the text cursor never is
  # while it holds its first value.
  field() { "$probe" grab "$win" 9 236 30 16; }
  painted=$(label)
  typed=$(field)

  start=$(now)
  xdotool key Return
  sleep 0.5
  "$probe" ping "$win" || fail "no answer to _NET_WM_PING during the lookup"
  "$probe" expose "$win"
  sleep 0.3
  [ "$(label)" = "$painted" ] || fail "the window did not repaint during the lookup"
  xdotool key ctrl+a type X
  sleep 0.3
  [ "$(field)" = "$typed" ] || fail "typing during the click reached the field"
  "$probe" ping "$win" || fail "no answer to _NET_WM_PING a second into the lookup"
  while [ "$(since "$start")" -lt 2000 ]; do sleep 0.05; done
  xdotool key Escape
  escaped=$(now)
  sleep 0.2
  xdotool key ctrl+a type X
  sleep 0.2
  [ "$(field)" != "$typed" ] || fail "typing did not work again after Escape"
  [ "$(since "$escaped")" -lt 1000 ] || fail "typing took more than a second after Escape"
  echo "ok: pinged and repainted during the lookup; Escape ended the click"

  # A second click, closed a second into its lookup.
  xdotool key Return
  sleep 1
  "$probe" ping "$win" || fail "no answer to _NET_WM_PING during the second lookup"
  closed=$(now)
  "$probe" close "$win"
  while kill -0 "$pid" 2>/dev/null && [ "$(since "$closed")" -lt 3000 ]; do sleep 0.02; done
  took=$(since "$closed")
  kill -0 "$pid" 2>/dev/null && fail "the program still runs 3 s after its window was closed"
  status=0
  wait "$pid" || status=$?
  [ "$took" -lt 1000 ] || fail "the program ended ${took} ms after its window was closed"
  [ "$status" -eq 0 ] || { cat "$TMP/program.log"; fail "the program ended with status $status"; }
  echo "ok: closing the window during a lookup ended the program in ${took} ms"
  exit 0
fi

program=$1
probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/x-server.sh"
for tool in Xvfb xauth openbox xdotool dbus-run-session python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
TMP=$(mktemp -d)
export TMP
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  stop_x_server
  rm -rf "$TMP"
}
trap cleanup EXIT
export HOME="$TMP/home" XDG_CONFIG_HOME="$TMP/config" XDG_CACHE_HOME="$TMP/cache" XDG_RUNTIME_DIR="$TMP/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/glib-2.0/settings" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY QUILLET_CONFIG GIO_USE_PROXY_RESOLVER \
  http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
export XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=keyfile QT_QPA_PLATFORM=xcb
# As for the accessibility test: libxkbcommon-x11's strndup of counted strings.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:strict_string_checks=0"

# Takes connections (the kernel completes them) and never answers.
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
print(s.getsockname()[1], flush=True)
time.sleep(600)
' >"$TMP/port" &
pids="$pids $!"
while [ ! -s "$TMP/port" ]; do sleep 0.05; done
printf "[system/proxy]\nmode='auto'\nautoconfig-url='http://127.0.0.1:%s/proxy.pac'\nignore-hosts=@as []\n" \
  "$(cat "$TMP/port")" >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
export VINDRAL_CONFIG="$TMP/Vindral.conf"
printf 'AddressServiceHost=127.0.0.1\nAddressNamespaceHost=ns.example.test\nAddressServicePort=9\n' >"$VINDRAL_CONFIG"
printf 'AddressServiceUser=tester\nAddressServicePassword=0123456789abcdef\n' >>"$VINDRAL_CONFIG"
chmod 600 "$VINDRAL_CONFIG"

start_x_server "$TMP/x" 1280x1024x24
dbus-run-session -- "$0" --inside "$program" "$probe"
