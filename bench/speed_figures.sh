#!/bin/bash
# Runs, from a build tree, the benchmarks behind each speed figure of the engine and prints each
# ratio beside its goal. Medians of repeated runs, the compared runs interleaved, so that a busy
# machine slows both sides alike.
#   bench/speed_figures.sh [BUILD_DIR] [RUNS]
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
RUNS="${2:-15}"

# The median real time (ms) of each benchmark that `filter` selects, as "name time" lines.
BenchMedians() {
    local program="$1" filter="$2"
    "$BUILD/bench/$program" --benchmark_filter="$filter" --benchmark_repetitions="$RUNS" \
        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
        --benchmark_format=csv 2>/dev/null |
        awk -F, '$1 ~ /_median"$/ { gsub(/"|_median/, "", $1); print $1, $3 }'
}

echo "== Pack entries and start-up"
# A 16 MiB stored pack entry loaded (read and its Adler-32 checked) beside fread of the same bytes
# from the same pack file.
BenchMedians bench_pack 'LoadStoredEntry16MiB|FreadStoredBytes16MiB' |
    awk '{ t[$1] = $2 } END {
        l = t["BM_LoadStoredEntry16MiB"]; f = t["BM_FreadStoredBytes16MiB"]
        printf "stored pack entry %.2f ms  fread %.2f ms  ratio %.2f (goal: at most 1.5)\n", l, f, l / f }'
# An empty game started and ended by the tavren program beside lua5.4 running an empty script
# (goal: the median ratio at most 5).
"$ROOT/bench/compare_lua.sh" "$BUILD" "$RUNS" empty
