# Sourced by the scripts that run a program in a desktop session of their own.
#   require_tools TOOL...
#     exits 77 (skipped) when one of them is not installed.
#   require_accessibility
#     exits 77 without the accessibility bus (at-spi2-core) or a python3 that
#     has pyatspi, sets $python to that interpreter and has Qt speak AT-SPI.
#   private_session DIR
#     a home, settings, cache and runtime folder of its own under DIR and
#     nothing of the user's session (its bus, a Wayland display, our
#     programs' settings files); Qt on X11.

require_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}

require_accessibility() {
  [ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIP: at-spi2-core is not installed"; exit 77; }
  # Debian's interpreter, which has python3-pyatspi, whatever else is on PATH.
  python=""
  for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import pyatspi' 2>/dev/null; then python=$candidate; break; fi
  done
  [ -n "$python" ] || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }
  # Qt speaks AT-SPI on X11; the bridge is on whether or not a screen reader
  # has asked for it yet.
  export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
}

private_session() {
  export HOME="$1/home" XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache" XDG_RUNTIME_DIR="$1/run"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY VINDRAL_CONFIG QUILLET_CONFIG
  export QT_QPA_PLATFORM=xcb
  # libxkbcommon-x11 copies X's counted strings with strndup, which needs no
  # terminating NUL; ASan's strict string checks would call that an overflow.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-}:strict_string_checks=0"
}
