#!/usr/bin/env bash
# Cross-builds the libraries (soapclient, soap, verzaanvraag) and their tests
# for 64-bit ARM with Debian's cross compiler and arm64 packages, and runs the
# tests under qemu-user, with ASan and UBSan as in the native test build
# (LeakSanitizer is off there: it cannot stop threads under the emulator).
# The windows are not built: Debian 12's libsecret-1-dev cannot be installed
# for arm64 beside the native one.
#   scripts/test-arm64.sh [CTEST_ARG...]   e.g. -R ResponseReader
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --arm64
./scripts/configure.sh arm64
cmake --build --preset arm64 -j2
ctest --preset arm64 -j2 "$@"
