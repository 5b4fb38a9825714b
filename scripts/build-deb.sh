#!/usr/bin/env bash
# Builds the Debian package of both programs: optimised with Debian's
# hardening flags, stripped, its dependencies taken from the libraries the
# programs link. Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
./scripts/configure.sh deb "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
  "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags"
cmake --build --preset deb
rm -f build-deb/packages/*.deb
cpack --config build-deb/CPackConfig.cmake -B build-deb/packages >/dev/null
ls build-deb/packages/*.deb
