// The compiled-file loaders over arbitrary bytes. The first byte picks the reader: the command
// list, the script index, the script name list, the variable declarations (then created), the
// label table (then searched) or a script file, which is loaded against the canonical command
// list and run for one script pass. A script file may also come after a count byte and that many
// (command, argument id, value type) triples, which redeclare arguments of the canonical list
// before it loads; a list its handlers refuse runs nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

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

bool LoadCommandSet(const std::vector<CommandEntry>& commands) {
    std::string qzc = MakeQzcImage(commands);
    InstallCommandHandlers();
    if (ParseCommandTable(Bytes(qzc), qzc.size()) != 0) return false;
    InstallBudget(std::make_integer_sequence<int, COMMAND_SLOTS>());
    s_steps = 0;
    std::string names = MakeQztListImage({{0, "a"}, {1, "b"}});
    ParseScriptNameList(Bytes(names), names.size());
    std::string labels = MakeQzlImage({{"SYSTEM_START", 0, 0, 0, 0}, {"x", 1, 1, 2, 3}});
    ParseLabelTable(Bytes(labels), labels.size());
    return true;
}

bool LoadCanonicalSet() { return LoadCommandSet(CanonicalCommands()); }

// Takes the count byte and the triples off the front of the input and loads the changed list.
bool LoadRedeclaredSet(const uint8_t** image, size_t* length) {
    std::vector<CommandEntry> commands = CanonicalCommands();
    if (*length == 0) return false;
    const size_t count = **image % 9;
    if (*length < 1 + 3 * count) return false;
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* triple = *image + 1 + 3 * k;
        std::vector<ArgDecl>& args = commands[triple[0] % commands.size()].args;
        if (!args.empty()) args[triple[1] % args.size()].type = triple[2] % 3;
    }
    *image += 1 + 3 * count;
    *length -= 1 + 3 * count;
    return LoadCommandSet(commands);
}

// Loads a script file and runs it for one pass of the SYSTEM thread.
void RunScriptImage(const uint8_t* image, size_t length) {
    ScriptFile* script = ParseScriptImage(image, length, "fuzz");
    if (!script) return;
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
    size_t length = size - 1;
    switch (data[0] % 7) {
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
    case 5:
        if (LoadCanonicalSet()) RunScriptImage(image, length);
        break;
    default:
        if (LoadRedeclaredSet(&image, &length)) RunScriptImage(image, length);
        break;
    }
    g_quitRequested.store(false);
    return 0;
}
