// The compiled-file loaders over arbitrary bytes. The first byte picks the reader: the command
// list, the script index, the script name list, the variable declarations (then created), the
// label table (then searched) or a script file, which is loaded against the canonical command
// list and run for one script pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/engine.h"
#include "core/errors.h"
#include "core/pack.h"
#include "core/tree.h"
#include "platform/platform.h"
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

const uint8_t* Bytes(const std::string& image) { return reinterpret_cast<const uint8_t*>(image.data()); }

// Every handler runs through a step budget, so a script that jumps back without yielding ends
// its turn instead of running forever.
CommandHandler s_handlers[COMMAND_SLOTS];
int s_steps = 0;
template <int N>
int Budgeted() {
    return ++s_steps > 100000 ? -1 : s_handlers[N]();
}
template <int... N>
void InstallBudget(std::integer_sequence<int, N...>) {
    ((s_handlers[N] = g_commandTable[N], g_commandTable[N] = Budgeted<N>), ...);
}

void LoadCanonicalSet() {
    std::string qzc = MakeQzcImage(CanonicalCommands());
    ParseCommandTable(Bytes(qzc), qzc.size());
    InstallCommandHandlers();
    InstallBudget(std::make_integer_sequence<int, COMMAND_SLOTS>());
    s_steps = 0;
    std::string names = MakeQztListImage({{0, "a"}, {1, "b"}});
    ParseScriptNameList(Bytes(names), names.size());
    std::string labels = MakeQzlImage({{"SYSTEM_START", 0, 0, 0, 0}, {"x", 1, 1, 2, 3}});
    ParseLabelTable(Bytes(labels), labels.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = [] {
        setenv("TAVREN_PLATFORM", "headless", 1);
        InitModules(g_engineModules);
        InitScrambleTables();  // script sections are stored XORed with the script key
        BuildSystemTrees();
        return true;
    }();
    (void)initialised;
    if (size == 0) return 0;
    g_errorDialogShown = 1;  // no dialogs: every report still composes its text
    const uint8_t* image = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 6) {
    case 0:
        ParseCommandTable(image, length);
        break;
    case 1:
        ParseScriptIndex(image, length);
        break;
    case 2:
        ParseScriptNameList(image, length);
        break;
    case 3:
        InitVariables(2000);
        if (ParseVariableFile(image, length) == 0) {
            InitScriptVariables(-1);
            InitScriptVariables(1);
        }
        break;
    case 4:
        LoadCanonicalSet();
        if (ParseLabelTable(image, length) == 0) {
            FindLabel("SYSTEM_START", 12);
            FindLabel("x", 1);
        }
        break;
    default: {
        LoadCanonicalSet();
        ScriptFile* script = ParseScriptImage(image, length, "fuzz");
        if (!script) break;
        BindScriptLabels(script);
        g_scripts[0] = script;
        TreeNode* node = FindChildNode(g_threadTreeRoot, "SYSTEM", 6, NodeKind::LEAF);
        auto* thread = static_cast<ScriptThread*>(node->payload);
        AttachThreadToScript(thread, 0);
        thread->pc = 0;
        thread->waitFrames = 0;
        thread->wakeTime = 0;
        ++g_frameCounter;
        RunScriptThreads(g_threadTreeRoot);
        // Threads and variables the script made do not pile up from one input to the next.
        DestroySystemTrees();
        BuildSystemTrees();
        InitVariables(MIN_VARIABLE_COUNT);
        break;
    }
    }
    g_quitRequested.store(false);
    return 0;
}
