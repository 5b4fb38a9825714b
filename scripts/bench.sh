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

# Repetitions of a figure and its baseline take turns in random order, so a
# change in the machine's load hits both sides alike.
args=(--benchmark_repetitions=9 --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true)
[ "${1:-}" = "--quick" ] && args=(--benchmark_min_time=0.01)

for b in bench_request_writer bench_response_reader bench_postcode_lookup; do
  echo "== $b"
  "build-bench/bench/$b" "${args[@]}"
done
echo "== bench_proxy_lookup"
build-bench/bench/bench_proxy_lookup manual "${args[@]}"
build-bench/bench/bench_proxy_lookup libproxy "${args[@]}"
dbus-run-session -- build-bench/bench/bench_proxy_lookup auto "${args[@]}"
echo "== bench_response_memory"
build-bench/bench/bench_response_memory
