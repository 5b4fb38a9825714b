#!/usr/bin/env bash
# The demo command as a user runs it, in a throwaway home: the programs'
# settings files point at the demo while it runs and are as they were once
# it stops, a file the user has is left alone unless --replace-settings is
# given, and a file the user changed meanwhile is kept. Exits 77 (skipped)
# without the tools the demo needs.
#   demo-settings.sh <start-demo.sh>
set -euo pipefail
demo=$(realpath -e "$1")
for tool in php openssl socat; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

tmp=$(mktemp -d)
demo_pid=""
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  [ -z "$demo_pid" ] || kill "$demo_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" TMPDIR="$tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
unset VINDRAL_CONFIG QUILLET_CONFIG
vindral="$XDG_CONFIG_HOME/Vindral/Vindral.conf"
quillet="$XDG_CONFIG_HOME/Quillet/Quillet.conf"

fail() { echo "FAIL: $*"; echo "--- the demo said:"; cat "$tmp/log"; exit 1; }

# Starts the demo in the background and waits until it says how to stop it.
start() {
  # Emptied here, not only by the redirection below, which the new process
  # makes later: until then the log would still show the last run's words.
  : >"$tmp/log"
  "$demo" "$@" >"$tmp/log" 2>&1 &
  demo_pid=$!
  for _ in $(seq 1 300); do
    grep -q "To stop the demo" "$tmp/log" && return 0
    kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended early"
    sleep 0.2
  done
  fail "the demo did not come up"
}

# Stops it as its message says, and checks that its temp dir went with it.
stop() {
  grep -q "kill $demo_pid" "$tmp/log" || fail "the demo does not say how to stop it"
  kill -TERM "$demo_pid"
  wait "$demo_pid" || true
  demo_pid=""
  if compgen -G "$tmp/vindral-demo.*" >/dev/null; then fail "the demo left its temp dir"; fi
}

mine_as_they_were() { cmp -s "$vindral" "$tmp/vindral.mine" && cmp -s "$quillet" "$tmp/quillet.mine"; }

points_at_demo() { grep -qx "AddressServiceHost=localhost" "$vindral" && grep -qx "ApplicationServiceHost=localhost" "$quillet"; }

echo "- no settings files: written for the run, removed after"
start
points_at_demo || fail "the settings files do not point at the demo"
[ "$(stat -c %a "$vindral")" = 600 ] || fail "$vindral is not private"
stop
if [ -e "$vindral" ] || [ -e "$quillet" ]; then fail "the demo's settings files are still there"; fi

echo "- the user's own files: left alone"
mkdir -p "$(dirname "$vindral")" "$(dirname "$quillet")"
echo "AddressServiceHost=address.example.nl" >"$vindral"
echo "ApplicationServiceHost=apps.example.nl" >"$quillet"
cp "$vindral" "$tmp/vindral.mine"
cp "$quillet" "$tmp/quillet.mine"
start
mine_as_they_were || fail "the user's files were touched"
grep -q "VINDRAL_CONFIG=.* Vindral" "$tmp/log" || fail "no word on how to use the demo anyway"
stop
mine_as_they_were || fail "the user's files were touched"

echo "- --replace-settings: the user's files set aside for the run, put back after"
start --replace-settings
points_at_demo || fail "the settings files do not point at the demo"
stop
mine_as_they_were || fail "the user's files were not put back"
if compgen -G "$vindral.before-demo.*" >/dev/null; then fail "a set-aside copy was left"; fi

echo "- a file written by the demo and changed meanwhile: kept"
rm "$vindral" "$quillet"
start
echo "# my note" >>"$vindral"
stop
grep -qx "# my note" "$vindral" || fail "the changed file was removed"
[ ! -e "$quillet" ] || fail "the unchanged file was kept"
echo "the demo's settings files come and go as promised"
