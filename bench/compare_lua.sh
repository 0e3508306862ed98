#!/bin/bash
# Runs the games of bench/games in the tavren program (headless, the whole process) beside the
# same loops in lua5.4, alternately, and prints the best wall time of each and the ratio
# tavren / Lua. The empty game shows the fixed cost of starting and ending the program.
# lua5.4 (Debian package lua5.4) is needed for this comparison only.
#   bench/compare_lua.sh [BUILD_DIR] [RUNS]
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
RUNS="${2:-5}"
if ! command -v lua5.4 >/dev/null; then
    echo "lua5.4 is missing: apt-get install lua5.4" >&2
    exit 1
fi
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# Wall seconds of one run of the command.
Seconds() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

for game in empty loop call; do
    # A game runs from a pack of its compiled files, as a released game.
    "$BUILD/tools/qzasm" -o "$WORK/$game-compiled/qzbin" "$ROOT/bench/games/$game.txt"
    mkdir -p "$WORK/$game"
    "$BUILD/tools/qzpack" -o "$WORK/$game/data.qzp" "$WORK/$game-compiled"
    best_tavren=0
    best_lua=0
    for ((run = 0; run < RUNS; ++run)); do
        t=$(TAVREN_PLATFORM=headless Seconds "$BUILD/tavren" "$WORK/$game")
        l=$(Seconds lua5.4 "$ROOT/bench/games/$game.lua")
        ((best_tavren == 0 || t < best_tavren)) && best_tavren=$t
        ((best_lua == 0 || l < best_lua)) && best_lua=$l
    done
    awk -v g="$game" -v t="$best_tavren" -v l="$best_lua" \
        'BEGIN { printf "%-5s tavren %.3f s  lua5.4 %.3f s  ratio %.2f\n", g, t / 1e6, l / 1e6, t / l }'
done
