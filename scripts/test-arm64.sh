#!/usr/bin/env bash
# Cross-builds the libraries (soapclient, soap, verzaanvraag) and their tests
# for 64-bit ARM with Debian's cross compiler and arm64 packages, and runs the
# tests under qemu-user.
#
# UBSan only: under the emulator ASan's start-up (mapping its shadow memory)
# costs about 5 s per process, and ctest starts one per test case, several
# hundred; LeakSanitizer does not run there at all. The native build keeps
# both. SystemTrust runs its client half in a new mount namespace by
# executing itself again, which qemu-user cannot do without binfmt_misc.
# The windows are not built: Debian 12's libsecret-1-dev cannot be installed
# for arm64 beside the native one.
#   scripts/test-arm64.sh [CTEST_ARG...]   e.g. -R ResponseReader
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --arm64
./scripts/configure.sh arm64
cmake --build --preset arm64 -j2
ctest --preset arm64 -j2 -E '^SystemTrust\.' "$@"
