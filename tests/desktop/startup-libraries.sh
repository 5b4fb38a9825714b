#!/bin/sh
# Starts a program to its first painted window (no settings, no session bus)
# and fails if the dynamic loader mapped a library that only a click needs:
# libcurl and its TLS stack, libsecret with GIO.
#   startup-libraries.sh <program>
set -u
program=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
env -u DBUS_SESSION_BUS_ADDRESS -u VINDRAL_CONFIG -u QUILLET_CONFIG XDG_CONFIG_HOME="$scratch" \
  QT_QPA_PLATFORM=offscreen VINDRAL_EXIT_AFTER_EXPOSE=1 LD_DEBUG=files LD_DEBUG_OUTPUT="$scratch/ld" \
  "$program" >"$scratch/out" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  echo "$program ended with status $status:"; cat "$scratch/out"; exit 1
fi
cat "$scratch"/ld.* | grep 'generating link map' | sed 's/.*file=\([^ ]*\).*/\1/' | sort -u >"$scratch/loaded"
if ! grep -q 'libQt6Widgets' "$scratch/loaded"; then
  echo "no loader trace of $program"; exit 1
fi
if grep -E 'libcurl|libsecret|libgio|libssl|libnghttp2|libssh' "$scratch/loaded"; then
  echo "mapped before any click (above)"; exit 1
fi
echo "$(wc -l <"$scratch/loaded") shared objects loaded by $program, none of them for the network or the keyring"
