#!/usr/bin/env bash
# Builds the fuzz targets with the "fuzz" preset (clang, libFuzzer, ASan,
# UBSan) and runs the response reader fuzzer for the given number of seconds
# (default 60) on a copy of the committed corpus. Any crash, leak or
# sanitizer report makes it exit non-zero; the input that caused it is kept
# in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

./scripts/install-deps.sh
./scripts/configure.sh fuzz
cmake --build --preset fuzz --target fuzz_response_reader

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/* "$work/"
mkdir -p build-fuzz/artifacts

# The fuzzer's progress lines go to a log; its end is shown, and the whole
# tail when it failed.
log=build-fuzz/fuzz.log
status=0
./build-fuzz/fuzz/fuzz_response_reader \
  -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 \
  -dict=fuzz/response_reader.dict \
  -artifact_prefix=build-fuzz/artifacts/ \
  -print_final_stats=1 \
  "$work" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 80 "$log"
  echo "fuzz_response_reader failed (exit $status); log: $log" >&2
  exit "$status"
fi
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 5 "$log"
