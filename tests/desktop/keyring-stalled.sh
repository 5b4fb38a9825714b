#!/bin/sh
# Runs the keyring's waiting test on a private D-Bus session whose Secret
# Service never finishes starting (its activation runs a program that only
# sleeps), as a keyring daemon that hangs at start-up does. Exits 77
# (skipped) without the tools.
set -eu
test_exe=$1
command -v dbus-run-session >/dev/null 2>&1 || { echo "SKIP: dbus-run-session is not installed"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/services" "$tmp/run"
chmod 700 "$tmp/run"
# Bounded, so that nothing outlives the test by long.
printf '[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 2\n' >"$tmp/services/org.freedesktop.secrets.service"
cat >"$tmp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$tmp/run</listen>
  <servicedir>$tmp/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR="$tmp/run" VINDRAL_TEST_KEYRING_STALLS=1
dbus-run-session --config-file="$tmp/bus.conf" -- \
  "$test_exe" --gtest_filter=SecretServiceKeyring.WaitsInTheClicksWait
