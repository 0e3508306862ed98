// The fixed cost every game pays inside the process: the engine's modules started and ended as the
// program does (the platform, the tables and the rest; the font list waits for the first text).
// bench/compare_lua.sh times the whole process on an empty game (bench/games/empty.txt) beside
// lua5.4, and bench/speed_figures.sh prints that ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "shell/modules.h"

namespace {

void BM_ModulesStartAndEnd(benchmark::State& state) {
    setenv("TAVREN_PLATFORM", "headless", 1);
    for (auto _ : state) {
        if (InitModules(g_engineModules) != 0) {
            state.SkipWithError("the modules do not start");
            break;
        }
        ShutdownModules(g_engineModules);
    }
}
BENCHMARK(BM_ModulesStartAndEnd)->Unit(benchmark::kMillisecond);

}  // namespace
