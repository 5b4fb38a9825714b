#!/usr/bin/env bash
# The XML check's portable path, as machines without SSE2 (and arm64, which
# has no vector path of its own) build it: VINDRAL_NO_VECTOR leaves the
# vector code out on this machine too. Builds, under AddressSanitizer and
# UndefinedBehaviorSanitizer, only the reader's tests, the well-formedness
# tests and the fuzz-corpus replays (the differential one against expat),
# and runs them: the same tables, so the same verdicts as the vector path.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-portable -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" \
  -DVINDRAL_SANITIZE=ON -DVINDRAL_BUILD_GUI=OFF -DVINDRAL_NO_VECTOR=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
targets=(response_reader_test hostile_response_test xml_well_formed_test
  corpus_replay_response_reader corpus_replay_xml_differential)
cmake --build build-portable --target "${targets[@]}"
# Tests of targets not built here are registered as *_NOT_BUILT; left out.
ctest --test-dir build-portable --output-on-failure --no-tests=error -j2 -E '_NOT_BUILT$'
