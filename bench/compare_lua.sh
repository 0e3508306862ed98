#!/bin/bash
# Runs the games of bench/games in the tavren program (headless, the whole process) beside the
# same loops in lua5.4, alternately, and prints the best and the median wall time of each and the
# ratios tavren / Lua of both. The empty game shows the fixed cost of starting and ending the
# program (its Lua script is empty, as `lua5.4 -e ''`).
# lua5.4 (Debian package lua5.4) is needed for this comparison only.
#   bench/compare_lua.sh [BUILD_DIR] [RUNS] [GAMES]    GAMES: names of bench/games, "empty loop call"
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
RUNS="${2:-5}"
GAMES="${3:-empty loop call}"
if ! command -v lua5.4 >/dev/null; then
    echo "lua5.4 is missing: apt-get install lua5.4" >&2
    exit 1
fi
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# Wall microseconds of one run of the command (read from bash's clock: no process of its own).
Seconds() {
    local start end
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null
    end=${EPOCHREALTIME/./}
    echo $((end - start))
}

# The median of the numbers given.
Median() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

for game in $GAMES; do
    # A game runs from a pack of its compiled files, as a released game.
    "$BUILD/tools/qzasm" -o "$WORK/$game-compiled/qzbin" "$ROOT/bench/games/$game.txt"
    mkdir -p "$WORK/$game"
    "$BUILD/tools/qzpack" -o "$WORK/$game/data.qzp" "$WORK/$game-compiled"
    tavren=()
    lua=()
    for ((run = 0; run < RUNS; ++run)); do
        tavren+=("$(TAVREN_PLATFORM=headless Seconds "$BUILD/tavren" "$WORK/$game")")
        lua+=("$(Seconds lua5.4 "$ROOT/bench/games/$game.lua")")
    done
    best_tavren=$(printf '%s\n' "${tavren[@]}" | sort -n | head -1)
    best_lua=$(printf '%s\n' "${lua[@]}" | sort -n | head -1)
    awk -v g="$game" -v t="$best_tavren" -v l="$best_lua" -v mt="$(Median "${tavren[@]}")" -v ml="$(Median "${lua[@]}")" \
        'BEGIN { printf "%-5s best: tavren %.4f s  lua5.4 %.4f s  ratio %.2f   median: tavren %.4f s  lua5.4 %.4f s  ratio %.2f\n",
                 g, t / 1e6, l / 1e6, t / l, mt / 1e6, ml / 1e6, mt / ml }'
done
