// Whole games on the script machine: bench/games/loop.txt (an arithmetic loop of 10,000,000 passes
// over globals and an array) and call.txt (the same with a call of three parameters and a return
// per pass), compiled by qzasm, loaded as at start-up and run on the "SYSTEM" thread until the
// script ends. bench/compare_lua.sh runs the same games in the tavren program beside lua5.4.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/engine.h"
#include "core/tree.h"
#include "qzasm/assembler.h"
#include "qzasm/formats.h"
#include "script/compiled_data.h"
#include "script/scheduler.h"
#include "script/variables.h"
#include "shell/modules.h"

namespace {

constexpr int64_t EXPECTED_X = 1514999994;  // what both games leave in x (as the Lua loops)

void RunGame(benchmark::State& state, const char* name) {
    std::ifstream in(std::string(TAVREN_BENCH_GAMES) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    CompiledSet set;
    std::string error;
    if (AssembleScripts({{name, text.str()}}, &set, &error) != 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tavren_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    WriteCompiledSet(set, "qzbin", &error);
    setenv("TAVREN_PLATFORM", "headless", 1);
    int64_t x = 0;
    for (auto _ : state) {
        InitModules(g_engineModules);
        BuildSystemTrees();
        if (LoadCompiledData() != 0) {
            state.SkipWithError("the game does not load");
            break;
        }
        while (!g_quitRequested.load()) {
            ++g_frameCounter;
            RunScriptThreads(g_threadTreeRoot);
        }
        x = FetchVarInt(1001, 0);
        ShutdownModules(g_engineModules);
    }
    if (x != EXPECTED_X) state.SkipWithError("x is not what the Lua loop gives");
    state.SetItemsProcessed(state.iterations() * 10000000);  // passes of the loop
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

void BM_LoopGame(benchmark::State& state) { RunGame(state, "loop.txt"); }
BENCHMARK(BM_LoopGame)->Unit(benchmark::kMillisecond);

void BM_CallGame(benchmark::State& state) { RunGame(state, "call.txt"); }
BENCHMARK(BM_CallGame)->Unit(benchmark::kMillisecond);

}  // namespace
