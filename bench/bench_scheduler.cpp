// The script machine's hot paths: running instructions (a tight loop of assignments and a jump
// back, as threaded code), a pass over 1,000 threads, and loading a script file of 100,000
// instructions.
#include <benchmark/benchmark.h>

#include <string>

#include "core/errors.h"
#include "core/tree.h"
#include "platform/platform.h"
#include "qzasm/assembler.h"
#include "qzasm/command_list.h"
#include "qzasm/formats.h"
#include "script/args.h"
#include "script/commands.h"
#include "script/compiled_data.h"
#include "script/evaluator.h"
#include "script/scheduler.h"
#include "script/script_file.h"
#include "script/script_thread.h"
#include "script/variables.h"
#include "shell/modules.h"

namespace {

constexpr int LOOPS_PER_PASS = 1000;
int s_loops = 0;

// Stands in for the jump back to the loop's start; yields after LOOPS_PER_PASS rounds.
int JumpBack() {
    g_currentThread->pc = 0;
    return ++s_loops % LOOPS_PER_PASS == 0 ? -1 : 0;
}

void StartEngine() {
    InitModules(g_engineModules);
    BuildSystemTrees();
    std::string qzc = MakeQzcImage(CanonicalCommands());
    ParseCommandTable(reinterpret_cast<const uint8_t*>(qzc.data()), qzc.size());
    std::string names = MakeQztListImage({{0, "bench"}});
    ParseScriptNameList(reinterpret_cast<const uint8_t*>(names.data()), names.size());
}

void StopEngine() { ShutdownModules(g_engineModules); }

// The instructions of a compiled script, as qzasm writes them; its variables are declared.
ScriptCode Compile(const std::string& text) {
    CompiledSet set;
    std::string error;
    AssembleScripts({{"bench.qzs", text}}, &set, &error);
    const std::string* qzt = set.Find("qzt.qzb");
    ParseScriptIndex(reinterpret_cast<const uint8_t*>(qzt->data()), qzt->size());
    const std::string* qzv = set.Find("qzv.qzb");
    ParseVariableFile(reinterpret_cast<const uint8_t*>(qzv->data()), qzv->size());
    InitScriptVariables(-1);
    const std::string* image = set.Find("qzt00000.qzb");
    ScriptFile* script = ParseScriptImage(reinterpret_cast<const uint8_t*>(image->data()), image->size(), "bench");
    ScriptCode code;
    code.exprData.assign(reinterpret_cast<const char*>(script->exprData), script->exprSize);
    for (uint32_t i = 0; i < script->count; ++i) {
        Instruction instruction{script->image[SCRIPT_HEADER_SIZE + 4 * i], {}, script->lines[i]};
        for (uint32_t k = 0; k < script->argCounts[i]; ++k) {
            const ArgumentRecord& r = script->argRecords[i][k];
            instruction.args.push_back({r.id, r.kind, r.op, r.length, r.offset});
        }
        code.code.push_back(instruction);
    }
    FreeScriptFile(script);
    return code;
}

// Runs `code` (whose last instruction, command 24, jumps back) on the "SYSTEM" thread, one
// script pass per iteration; counts `perLoop` instructions for each round of the loop.
void RunOnSystemThread(benchmark::State& state, const ScriptCode& code, int perLoop) {
    g_commandTable[24] = JumpBack;
    std::string image = MakeScriptImage(code);
    g_scripts[0] = ParseScriptImage(reinterpret_cast<const uint8_t*>(image.data()), image.size(), "bench");
    TreeNode* node = FindChildNode(g_threadTreeRoot, "SYSTEM", 6, NodeKind::LEAF);
    auto* thread = static_cast<ScriptThread*>(node->payload);
    AttachThreadToScript(thread, 0);
    thread->pc = 0;
    for (auto _ : state) {
        ++g_frameCounter;
        RunScriptThreads(g_threadTreeRoot);
    }
    state.SetItemsProcessed(state.iterations() * LOOPS_PER_PASS * perLoop);
}

void BM_AssignmentLoop(benchmark::State& state) {
    StartEngine();
    ScriptCode code = Compile(
        "global int n\nglobal int m\nglobal int a[10]\n"
        "n += 1\n"
        "m = n * 3 + 7\n"
        "a[n % 10] = m - n\n");
    code.code.push_back({24, {}, 5});  // the jump back
    RunOnSystemThread(state, code, 4);
    StopEngine();
}
BENCHMARK(BM_AssignmentLoop);

// The scheduler's own cost per instruction: 63 instructions that do nothing and the jump back.
void BM_DispatchLoop(benchmark::State& state) {
    StartEngine();
    ScriptCode code;
    for (int k = 0; k < 63; ++k) code.code.push_back({9, {}, 1});
    code.code.push_back({24, {}, 2});
    RunOnSystemThread(state, code, 64);
    StopEngine();
}
BENCHMARK(BM_DispatchLoop);

// A pass over 1,000 threads that each take a one-instruction turn: the cost of finding the
// threads in turn, which should grow with their number and not with its square.
void BM_ThousandThreadPass(benchmark::State& state) {
    constexpr int THREADS = 1000;
    StartEngine();
    g_commandTable[24] = [] {
        g_currentThread->pc = 0;
        return -1;
    };
    ScriptCode code;
    code.code.push_back({24, {}, 1});
    std::string image = MakeScriptImage(code);
    g_scripts[0] = ParseScriptImage(reinterpret_cast<const uint8_t*>(image.data()), image.size(), "bench");
    for (int k = 0; k < THREADS; ++k) {
        std::string name = "t" + std::to_string(k);
        AttachThreadToScript(AllocScriptThread(CreateNamedNode(g_threadTreeRoot, name.c_str(), false, k)), 0);
    }
    for (auto _ : state) {
        ++g_frameCounter;
        RunScriptThreads(g_threadTreeRoot);
    }
    state.SetItemsProcessed(state.iterations() * THREADS);
    StopEngine();
}
BENCHMARK(BM_ThousandThreadPass);

void BM_LoadScript100k(benchmark::State& state) {
    StartEngine();
    std::string text = "global int n\nglobal str s\n";
    for (int k = 0; k < 25000; ++k) text += "n += 1\ns = \"label\" + str(n)\nwait frames=n % 3\njump \"x\"\n";
    text += "*x\n";
    CompiledSet set;
    std::string error;
    AssembleScripts({{"bench.qzs", text}}, &set, &error);
    const std::string image = *set.Find("qzt00000.qzb");
    std::string labels = *set.Find("qzl.qzb");
    ParseLabelTable(reinterpret_cast<const uint8_t*>(labels.data()), labels.size());
    for (auto _ : state) {
        ScriptFile* script = ParseScriptImage(reinterpret_cast<const uint8_t*>(image.data()), image.size(), "bench");
        BindScriptLabels(script);
        benchmark::DoNotOptimize(script->count);
        FreeScriptFile(script);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size()));
    StopEngine();
}
BENCHMARK(BM_LoadScript100k)->Unit(benchmark::kMillisecond);

}  // namespace
