#!/usr/bin/env bash
# Builds the fuzz targets with the "fuzz" preset (clang, libFuzzer, ASan,
# UBSan) and runs each for the given number of seconds (default 30) on a copy
# of the committed corpus: the response reader, then the differential target
# that compares the reader's well-formedness verdict with expat's. Any crash,
# leak, sanitizer report or disagreement makes it exit non-zero; the input
# that caused it is kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"

./scripts/install-deps.sh
./scripts/configure.sh fuzz
cmake --build --preset fuzz --target fuzz_response_reader fuzz_xml_differential

mkdir -p build-fuzz/artifacts
for target in fuzz_response_reader fuzz_xml_differential; do
  work="$(mktemp -d)"
  cp fuzz/corpus/* "$work/"
  # The progress lines go to a log; its end is shown, and the whole tail
  # when it failed.
  log="build-fuzz/$target.log"
  status=0
  "./build-fuzz/fuzz/$target" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 \
    -dict=fuzz/response_reader.dict \
    -artifact_prefix="build-fuzz/artifacts/$target-" \
    -print_final_stats=1 \
    "$work" >"$log" 2>&1 || status=$?
  rm -rf "$work"
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$log"
    echo "$target failed (exit $status); log: $log" >&2
    exit "$status"
  fi
  echo "== $target"
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 5 "$log"
done
