// Whole-layer image operations on a 1920x1080 picture, with one and with two compositing workers:
// the resize to 1280x720 (filtered, bicubic, Lanczos-2, and the 2 × 2 average), the rotation by 30
// degrees (nearest and interpolating) and the box blur of radius 2. bench/compare_pillow.py times
// the same operations in Pillow for comparison. Items = result pixels.
#include <benchmark/benchmark.h>

#include <functional>
#include <random>
#include <vector>

#include "compose/pixel_ops.h"
#include "compose/scalers.h"
#include "compose/workers.h"
#include "images/filters.h"
#include "images/resample.h"
#include "images/rotate.h"

namespace {

// Times each operation through Run, which turns on the vector paths, starts the number of
// compositing workers given by the benchmark's argument and applies the operation from one fixed
// 1920x1080 noise source to a destination sized for its result. The resizes share one source area
// and one target size. The rotations and the blur write a destination the size of the source, so
// each iteration of those counts 1920x1080 items.
constexpr int SRC_W = 1920, SRC_H = 1080, DST_W = 1280, DST_H = 720;

// Allocates 4 bytes per pixel plus one extra row and one extra pixel: for 1920x1080 that is
// 8,302,084 bytes instead of 8,294,400. The fixed seed gives every call the same bytes.
std::vector<uint8_t> Picture(int w, int h) {
    std::vector<uint8_t> p(4 * static_cast<size_t>(w) * (h + 1) + 4);
    std::mt19937 random(24);
    for (uint8_t& b : p) b = static_cast<uint8_t>(random());
    return p;
}

// Setup and teardown sit outside the timed loop. The workers run from before the first iteration
// until after the last, so every iteration uses the same pool. dst is also filled with noise.
void Run(benchmark::State& state, int dstW, int dstH, const std::function<void(uint8_t*, const uint8_t*)>& op) {
    InitPixelOps(true, true);
    UseResampleVectors(true);
    StartCompositeWorkers(static_cast<int>(state.range(0)));
    const std::vector<uint8_t> src = Picture(SRC_W, SRC_H);
    std::vector<uint8_t> dst = Picture(dstW, dstH);
    for (auto _ : state) {
        op(dst.data(), src.data());
        benchmark::DoNotOptimize(dst.data());
    }
    StopCompositeWorkers();
    state.SetItemsProcessed(state.iterations() * dstW * dstH);
    state.SetLabel(std::to_string(state.range(0)) + " worker(s)");
}

const ResampleArea RESIZE{0, 0, SRC_W - 1, SRC_H - 1, SRC_W, SRC_H, DST_W, DST_H};

void BM_ResizeFiltered(benchmark::State& state) {
    Run(state, DST_W, DST_H, [](uint8_t* d, const uint8_t* s) {
        // Uses the same area as RESIZE, with corner coordinates and target size multiplied by 100:
        // 1919 becomes 191900 and 1280 becomes 128000.
        StretchFilteredSse(d, s, 0, 0, 100 * (SRC_W - 1), 100 * (SRC_H - 1), SRC_W, SRC_H, 100 * DST_W, 100 * DST_H);
    });
}
void BM_ResizeBicubic(benchmark::State& state) {
    Run(state, DST_W, DST_H, [](uint8_t* d, const uint8_t* s) { ResampleBicubic(d, s, RESIZE); });
}
void BM_ResizeLanczos2(benchmark::State& state) {
    Run(state, DST_W, DST_H, [](uint8_t* d, const uint8_t* s) { ResampleLanczos2(d, s, RESIZE); });
}
void BM_ResizeAverage2x2(benchmark::State& state) {
    Run(state, DST_W, DST_H, [](uint8_t* d, const uint8_t* s) { DownscaleAverage2x2(d, s, RESIZE); });
}
void BM_Rotate30Nearest(benchmark::State& state) {
    Run(state, SRC_W, SRC_H,
        [](uint8_t* d, const uint8_t* s) { RotatePixels(d, s, SRC_W, SRC_H, 30, RotateSampling::NEAREST, 0); });
}
void BM_Rotate30Bilinear(benchmark::State& state) {
    Run(state, SRC_W, SRC_H,
        [](uint8_t* d, const uint8_t* s) { RotatePixels(d, s, SRC_W, SRC_H, 30, RotateSampling::BILINEAR, 0); });
}
void BM_BoxBlur2(benchmark::State& state) {
    // The blur's extra buffer is made once and captured by reference, so every iteration reuses
    // it.
    std::vector<uint8_t> scratch = Picture(SRC_W, SRC_H);
    Run(state, SRC_W, SRC_H, [&scratch](uint8_t* d, const uint8_t* s) {
        FilterBoxBlur(d, scratch.data(), s, {0, 0, SRC_W - 1, SRC_H - 1, SRC_W, SRC_H}, 2, true);
    });
}

// Wall time is reported because the main thread's processor time would leave out the work done on
// worker threads.
void Workers(benchmark::internal::Benchmark* b) { b->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime(); }
BENCHMARK(BM_ResizeFiltered)->Apply(Workers);
BENCHMARK(BM_ResizeBicubic)->Apply(Workers);
BENCHMARK(BM_ResizeLanczos2)->Apply(Workers);
BENCHMARK(BM_ResizeAverage2x2)->Apply(Workers);
BENCHMARK(BM_Rotate30Nearest)->Apply(Workers);
BENCHMARK(BM_Rotate30Bilinear)->Apply(Workers);
BENCHMARK(BM_BoxBlur2)->Apply(Workers);

}  // namespace
