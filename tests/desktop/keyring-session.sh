#!/bin/sh
# Runs the keyring test inside a private D-Bus session with a Secret Service
# of its own, in a throwaway home, so the real libsecret lookup is exercised
# without touching anyone's keyring. Exits 77 (skipped) without the tools.
set -eu
test_exe=$1
for tool in dbus-run-session gnome-keyring-daemon secret-tool od; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
       XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

random() { od -An -N8 -tx1 /dev/urandom | tr -d ' \n'; }
KEYRING_UNLOCK=$(random)
VINDRAL_TEST_KEYRING_SECRET="s3cr\$t $(random)"
export KEYRING_UNLOCK VINDRAL_TEST_KEYRING_SECRET

dbus-run-session -- sh -c '
  set -e
  printf %s "$KEYRING_UNLOCK" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  printf %s "$VINDRAL_TEST_KEYRING_SECRET" |
    secret-tool store --label="Vindral AddressServicePassword" program Vindral key AddressServicePassword
  "$0" --gtest_filter=SecretServiceKeyring.FindsAnEntryStoredWithSecretTool
' "$test_exe"
