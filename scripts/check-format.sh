#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what clang-format makes of it
# with the root .clang-format. Generated code lives in the build folders and
# is never tracked, so only our own files are checked.
#   scripts/check-format.sh          check, list each difference
#   scripts/check-format.sh --fix    reformat those files in place
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

mapfile -t files < <(git ls-files -- '*.h' '*.cpp' ':!:build*/')
[ ${#files[@]} -gt 0 ] || exit 0
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run --Werror "${files[@]}"
fi
