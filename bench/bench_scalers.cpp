// The software scalers on the two frame sizes a game meets most: 1280x720 shown at 1920x1080 and
// 800x600 at 1280x960 (items = destination pixels).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "display/scalers.h"

namespace {

struct Size {
    int srcWidth, srcHeight, dstWidth, dstHeight;
};
constexpr Size SIZES[] = {{1280, 720, 1920, 1080}, {800, 600, 1280, 960}};

using Scaler = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                        int32_t);

void Run(benchmark::State& state, Scaler scale, bool hundredths) {
    const Size& s = SIZES[state.range(0)];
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
    state.SetItemsProcessed(state.iterations() * s.dstWidth * s.dstHeight);
    state.SetLabel(std::to_string(s.srcWidth) + "x" + std::to_string(s.srcHeight) + "->" + std::to_string(s.dstWidth) +
                   "x" + std::to_string(s.dstHeight));
}

void BM_StretchNearest(benchmark::State& state) { Run(state, StretchNearest, false); }
void BM_StretchFiltered(benchmark::State& state) { Run(state, StretchFiltered, true); }
void BM_StretchFilteredSse(benchmark::State& state) { Run(state, StretchFilteredSse, true); }

BENCHMARK(BM_StretchNearest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchFiltered)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchFilteredSse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
