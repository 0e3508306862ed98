// The software scalers on the two frame sizes a game meets most: 1280x720 shown at 1920x1080 and
// 800x600 at 1280x960 (items = destination pixels), with one and with two compositing workers
// (StretchFiltered always runs on the calling thread).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "compose/pixel_ops.h"
#include "compose/workers.h"
#include "compose/scalers.h"

namespace {

struct Size {
    int srcWidth, srcHeight, dstWidth, dstHeight;
};
constexpr Size SIZES[] = {{1280, 720, 1920, 1080}, {800, 600, 1280, 960}};

using Scaler = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                        int32_t);

void Run(benchmark::State& state, Scaler scale, bool hundredths) {
    const Size& s = SIZES[state.range(0)];
    InitPixelOps(true, true);
    StartCompositeWorkers(static_cast<int>(state.range(1)));
    std::mt19937 random(16);
    std::vector<uint8_t> src(4 * static_cast<size_t>(s.srcWidth) * (s.srcHeight + 1) + 4);
    for (uint8_t& b : src) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> dst(4 * static_cast<size_t>(s.dstWidth) * (s.dstHeight + 1) + 4);
    int unit = hundredths ? 100 : 1;
    for (auto _ : state) {
        scale(dst.data(), src.data(), 0, 0, unit * (s.srcWidth - 1), unit * (s.srcHeight - 1), s.srcWidth,
              s.srcHeight, unit * s.dstWidth, unit * s.dstHeight);
        benchmark::DoNotOptimize(dst.data());
    }
    StopCompositeWorkers();
    state.SetItemsProcessed(state.iterations() * s.dstWidth * s.dstHeight);
    state.SetLabel(std::to_string(s.srcWidth) + "x" + std::to_string(s.srcHeight) + "->" + std::to_string(s.dstWidth) +
                   "x" + std::to_string(s.dstHeight) + ", " + std::to_string(state.range(1)) + " worker(s)");
}

void BM_StretchNearest(benchmark::State& state) { Run(state, StretchNearest, false); }
void BM_StretchFiltered(benchmark::State& state) { Run(state, StretchFiltered, true); }
void BM_StretchFilteredSse(benchmark::State& state) { Run(state, StretchFilteredSse, true); }

// Arguments: frame size (index into SIZES), workers.
void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{0, 1}, {1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_StretchNearest)->Apply(Sizes);
BENCHMARK(BM_StretchFiltered)->Apply(Sizes);
BENCHMARK(BM_StretchFilteredSse)->Apply(Sizes);

}  // namespace
