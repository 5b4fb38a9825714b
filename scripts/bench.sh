#!/usr/bin/env bash
# Builds the optimised benchmarks and runs them. Each prints its figure next
# to a baseline measured in the same run, and their ratio.
#   scripts/bench.sh          full runs (repetitions, medians)
#   scripts/bench.sh --quick  one short pass, to see that they run
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/configure.sh bench
cmake --build --preset bench

args=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
[ "${1:-}" = "--quick" ] && args=(--benchmark_min_time=0.01)

for b in bench_request_writer bench_response_reader bench_postcode_lookup; do
  echo "== $b"
  "build-bench/bench/$b" "${args[@]}"
done
echo "== bench_response_memory"
build-bench/bench/bench_response_memory
