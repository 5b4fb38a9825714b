#!/usr/bin/env bash
# Cross-builds the libraries (soapclient, soap, verzaanvraag) and their tests
# for 64-bit ARM with Debian's cross compiler and arm64 packages, and runs the
# tests under qemu-user. With --windows, the two programs and their tests as
# well (not in CI: it costs about as much again).
#
# UBSan only: under the emulator ASan's start-up (mapping its shadow memory)
# costs about 5 s per process, and ctest starts one per test case, several
# hundred; LeakSanitizer does not run there at all. The native build keeps
# both. Left to the native build: SystemTrust, which executes itself again in
# a mount namespace (qemu-user cannot without binfmt_misc), and the tests
# that a shell script wraps, which start the arm64 program directly.
#   scripts/test-arm64.sh [--windows] [CTEST_ARG...]   e.g. -R ResponseReader
set -euo pipefail
cd "$(dirname "$0")/.."
preset=arm64
if [ "${1:-}" = "--windows" ]; then
  preset=arm64-windows
  shift
fi
./scripts/install-deps.sh "--$preset"
./scripts/configure.sh "$preset"
cmake --build --preset "$preset" -j2
ctest --preset "$preset" -j2 \
  -E '^(SystemTrust\.|SettingsFileTest\.KeyringSession$|(Vindral|Quillet)\.StartupLoadsNoNetworkOrKeyringLibrary$)' "$@"
