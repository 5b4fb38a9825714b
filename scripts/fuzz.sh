#!/usr/bin/env bash
# Builds the fuzz targets with the "fuzz" preset (clang, libFuzzer, ASan,
# UBSan) and runs each for the given number of seconds (default 30) on a copy
# of the committed corpus: the response reader, then the differential target
# that compares the reader's well-formedness verdict with expat's; then the
# reader for a quarter of that on large generated inputs. Any crash,
# leak, sanitizer report or disagreement makes it exit non-zero; the input
# that caused it is kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"

./scripts/install-deps.sh
./scripts/configure.sh fuzz
cmake --build --preset fuzz --target fuzz_response_reader fuzz_xml_differential fuzz_large_seeds

mkdir -p build-fuzz/artifacts
# Three runs: each target on the committed corpus with inputs up to 64 kB,
# then the reader on large inputs alone, for a quarter of the time (at least
# 5 s): seeds of the shapes whose cost once grew faster than their size
# (fuzz/LargeSeeds.h, about 250 KB each), grown to 1 MB at most. Mixed into
# the first run they would take most of its time, at a few runs a second.
# An input that takes over 10 s fails, over 3 s on the large run (the reader
# takes about 0.05 s on each seed here; before namespace names were compared by number it took 3 s and
# more, or 2 GB), which is how a cost of that kind shows. The differential
# target stays small: expat's cost on those shapes grows as the reader's once
# did.
large_seconds=$((seconds / 4 > 5 ? seconds / 4 : 5))
for run in fuzz_response_reader fuzz_xml_differential fuzz_response_reader:large; do
  target="${run%%:*}"
  work="$(mktemp -d)"
  if [ "$run" = "$target" ]; then
    cp fuzz/corpus/* "$work/"
    max_len=65536
    time_limit="$seconds"
    timeout=10
  else
    build-fuzz/fuzz/fuzz_large_seeds --write-large-seeds "$work"
    max_len=1048576
    time_limit="$large_seconds"
    timeout=3
  fi
  # The progress lines go to a log; its end is shown, and the whole tail
  # when it failed.
  log="build-fuzz/${run/:/-}.log"
  status=0
  "./build-fuzz/fuzz/$target" \
    -max_total_time="$time_limit" -rss_limit_mb=2048 -max_len="$max_len" -timeout="$timeout" \
    -dict=fuzz/response_reader.dict \
    -artifact_prefix="build-fuzz/artifacts/${run/:/-}-" \
    -print_final_stats=1 \
    "$work" >"$log" 2>&1 || status=$?
  rm -rf "$work"
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$log"
    echo "$run failed (exit $status); log: $log" >&2
    exit "$status"
  fi
  echo "== $run"
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 5 "$log"
done
