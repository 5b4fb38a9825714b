#!/bin/sh
# Starts a program under a headless Wayland compositor (weston, its own
# socket in a private runtime directory, no X server anywhere) and checks
# that it runs as a native Wayland client: its toplevel carries the app id
# of its menu entry, and the compositor shows its window's own colour.
# Exits 77 (skipped) without the tools.
#   wayland-start.sh <program> <app id> <window colour as r,g,b>
set -eu
program=$1 app_id=$2 colour=$3
for tool in weston weston-screenshooter convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
  { echo "SKIP: qt6-wayland is not installed"; exit 77; }

tmp=$(mktemp -d)
compositor="" client=""
trap 'kill $client $compositor 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY DBUS_SESSION_BUS_ADDRESS VINDRAL_CONFIG QUILLET_CONFIG
export WAYLAND_DISPLAY=wayland-test

# The pixman renderer: the headless back-end draws nothing without one.
# --debug lets the screenshooter client take the picture.
weston --backend=headless-backend.so --use-pixman --width=1024 --height=768 --socket="$WAYLAND_DISPLAY" \
  --idle-time=0 --debug --log="$tmp/weston.log" >/dev/null 2>&1 &
compositor=$!
tries=0
until [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ] || ! kill -0 "$compositor" 2>/dev/null; then
    echo "weston did not start:"; cat "$tmp/weston.log"; exit 1
  fi
  sleep 0.1
done

# The client's own protocol log shows what it asked of the compositor.
QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1 "$program" >"$tmp/client.log" 2>&1 &
client=$!
painted=false
tries=0
while [ "$tries" -lt 300 ] && kill -0 "$client" 2>/dev/null; do
  if grep -q "set_app_id(\"$app_id\")" "$tmp/client.log" && grep -q 'wl_surface@[0-9]*\.attach(wl_buffer' "$tmp/client.log"; then
    painted=true; break
  fi
  tries=$((tries + 1))
  sleep 0.1
done
if [ "$painted" != true ]; then
  echo "no toplevel with app id \"$app_id\" and a buffer:"; grep -v '^\[' "$tmp/client.log" | tail -20; exit 1
fi

# The window's colour on the compositor's screen: at least a few percent
# of it once the window is shown (the shell's panel and background have
# none of it).
share=0
tries=0
while [ "$tries" -lt 50 ]; do
  rm -f "$tmp"/wayland-screenshot-*.png
  (cd "$tmp" && weston-screenshooter >/dev/null 2>&1) || true
  shot=$(ls "$tmp"/wayland-screenshot-*.png 2>/dev/null | head -n 1)
  if [ -n "$shot" ]; then
    share=$(convert "$shot" -fill black +opaque "rgb($colour)" -fill white -opaque "rgb($colour)" \
      -format '%[fx:int(mean*1000)]' info:)
    [ "$share" -ge 30 ] && break
  fi
  tries=$((tries + 1))
  sleep 0.2
done
if [ "$share" -lt 30 ]; then
  echo "the compositor shows too little of rgb($colour): $share per mille"; exit 1
fi
echo "$program: a Wayland toplevel with app id \"$app_id\"; rgb($colour) covers $share per mille of the screen"
