#!/bin/bash
# Runs the benchmarks behind the engine's speed figures from an existing build tree (it builds
# nothing) and prints each figure as a ratio of medians taken in the same run. Each section names
# the benchmarks it compares; a ratio below 1 means the engine is the faster.
#   bench/speed_figures.sh [BUILD_DIR] [REPETITIONS]
# Build first: cmake --build build --target bench_pixel_ops bench_compositor bench_sound_stream bench_pack tavren
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
REPS="${2:-7}"

# "name nanoseconds" for the median real time of every benchmark of the program that matches the
# filter; the name loses its "_median" suffix. The repetitions of the benchmarks are interleaved,
# so a change of the machine's load falls on all of them alike.
Medians() {
    "$BUILD/bench/$1" --benchmark_filter="$2" --benchmark_repetitions="$REPS" --benchmark_min_time=0.1 \
        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
        --benchmark_format=csv 2>/dev/null |
        awk -F, '$1 ~ /_median"$/ {
            name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
            scale = $5 == "s" ? 1e9 : $5 == "ms" ? 1e6 : $5 == "us" ? 1e3 : 1
            print name, $3 * scale
        }'
}

# ---- Pixel kernels: every slot of g_pixelOps on a 1280-pixel row in the scalar tier-2/3 set and
# the SSE2 and AVX2 sets, beside pixman's nearest operation (bench/bench_pixel_ops.cpp says which).
echo "Pixel kernels, 1280 pixels: ns and ratio to pixman's nearest operation"
Medians bench_pixel_ops 'BM_Kernel/(tier23|tier23_sse2|tier23_avx2|pixman)/' | awk '
    { split($1, part, "/"); t[part[2] "," part[3]] = $2 }
    END {
        n = split("zero fill8 fill32 copy lerp alphaBlend alphaBlendOpacity ruleBlendSoft ruleBlendHard lerp2 add " \
                  "addScaled subtract multiply screen screenScaled lighten darken linearBurn linearLight " \
                  "downsample2x2 over overOpacity overDstScaled overBothScaled overSprite overOpacitySprite", order, " ")
        printf "%-18s %9s %9s %9s %9s %8s %8s %8s\n", "slot", "scalar", "sse2", "avx2", "pixman", "scalar/p", "sse2/p", "avx2/p"
        for (i = 1; i <= n; ++i) {
            s = order[i]; p = t["pixman," s]
            printf "%-18s %9.0f %9.0f %9.0f %9.0f %8.2f %8.2f %8.2f\n", s, t["tier23," s], t["tier23_sse2," s],
                t["tier23_avx2," s], p, t["tier23," s] / p, t["tier23_sse2," s] / p, t["tier23_avx2," s] / p
        }
    }'

# ---- The blend table kernels that read a mode table (overlay; the same in every set) beside
# pixman's OVERLAY in the same variant.
echo
echo "Mode-table kernels (overlay), 1280 pixels: ns and ratio to pixman's OVERLAY"
Medians bench_pixel_ops 'BM_BlendTableKernel' | awk '
    { split($1, part, "/"); if (part[1] ~ /Pixman$/) p[part[2]] = $2; else k[part[2]] = $2 }
    END {
        split("full,opacity,alpha full,alpha opacity,rule,rule alpha", names, ",")
        for (v = 0; v < 6; ++v) printf "%-14s %9.0f %9.0f %8.2f\n", names[v + 1], k[v], p[v], k[v] / p[v]
    }'

# ---- The compositor: a full redraw of eight 1280x720 alpha layers on one worker beside a plain
# copy of the same eight layers' bytes into the frame (bench/bench_compositor.cpp).
echo
echo "Compositor, 8 alpha layers of 1280x720: ms and ratio to copying them"
Medians bench_compositor 'BM_FullRedraw8AlphaLayers' | awk '
    { t[$1] = $2 }
    END {
        copy = t["BM_FullRedraw8AlphaLayers_PlainCopy/real_time"]
        printf "%-22s %8.2f\n", "plain copy", copy / 1e6
        printf "%-22s %8.2f  ratio %.2f\n", "one worker", t["BM_FullRedraw8AlphaLayers/1/real_time"] / 1e6,
            t["BM_FullRedraw8AlphaLayers/1/real_time"] / copy
        printf "%-22s %8.2f  ratio %.2f\n", "two workers", t["BM_FullRedraw8AlphaLayers/2/real_time"] / 1e6,
            t["BM_FullRedraw8AlphaLayers/2/real_time"] / copy
        printf "%-22s %8.2f  ratio %.2f\n", "pixman OVER", t["BM_FullRedraw8AlphaLayers_PixmanOver/real_time"] / 1e6,
            t["BM_FullRedraw8AlphaLayers_PixmanOver/real_time"] / copy
    }'

# ---- Ogg streaming: one half refill (a second of audio) beside vorbisfile decoding the same
# second alone (bench/bench_sound_stream.cpp).
echo
echo "Ogg half refill: us and ratio to vorbisfile alone"
Medians bench_sound_stream 'BM_OggHalfRefill|BM_VorbisfileAloneOneSecond' | awk '
    { t[$1] = $2 }
    END {
        r = t["BM_OggHalfRefill"]; v = t["BM_VorbisfileAloneOneSecond"]
        printf "half refill %.0f us  vorbisfile %.0f us  ratio %.2f (goal: at most 1.1)\n", r / 1e3, v / 1e3, r / v
    }'
# How long another thread waits for the engine lock while a pass refills a playing Ogg channel or
# starts one (the seek and first half of PLAY): the halves are decoded outside the lock, so the
# waits show what a pass still holds it for at a stretch (medians of the longest and mean waits).
echo "Engine lock during Ogg passes: another thread's longest and mean wait, us"
"$BUILD/bench/bench_sound_stream" --benchmark_filter='PassLockWait' --benchmark_repetitions="$REPS" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
        $1 ~ /_median"$/ {
            name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
            printf "%-26s longest %8.1f  mean %6.2f\n", name, $col["\"longest_wait_us\""], $col["\"mean_wait_us\""]
        }'

# ---- Pack entries: a 16 MiB stored entry loaded (read and its Adler-32 checked) beside fread of
# the same bytes from the same pack file (bench/bench_pack.cpp).
echo
echo "Pack entries and start-up"
Medians bench_pack 'LoadStoredEntry16MiB|FreadStoredBytes16MiB' | awk '
    { t[$1] = $2 }
    END {
        l = t["BM_LoadStoredEntry16MiB"]; f = t["BM_FreadStoredBytes16MiB"]
        printf "stored pack entry %.2f ms  fread %.2f ms  ratio %.2f (goal: at most 1.5)\n", l / 1e6, f / 1e6, l / f
    }'
# An empty game started and ended by the tavren program beside lua5.4 running an empty script
# (goal: the median ratio at most 5).
"$ROOT/bench/compare_lua.sh" "$BUILD" "$REPS" empty
