// The script thread commands: #77 starts a thread at a label or changes one (enable flags, order
// key, start arguments, a saved state), #78 ends one, #79 reads a thread's properties, its whole
// control state included, into a variable.
#include "script/thread_commands.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/sjis.h"
#include "core/tree.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/commands.h"
#include "script/compiled_data.h"
#include "script/control_flow.h"
#include "script/evaluator.h"
#include "script/scheduler.h"
#include "script/script_file.h"
#include "script/script_thread.h"
#include "script/thread_state.h"
#include "script/value_operators.h"
#include "script/values.h"
#include "script/variables.h"

uint8_t g_runScriptsAgain = 0;

namespace {

// A thread that a command names by the path of argument id 0.
struct NamedThread {
    char path[OBJECT_PATH_SIZE];
    bool isGroup;
    TreeNode* group;  // the group that holds the path's last segment
    TreeNode* node;   // the thread, null when it does not exist
};

// Normalises the path of argument id 0 against the thread base path and looks the thread up;
// -1 after a report (a space, a too long path, a missing group segment).
int FindNamedThread(NamedThread* out) {
    int kind = NormalizeObjectPath(out->path, StringArg(0), g_threadBasePath, 0);
    if (kind < 0) return -1;
    out->isGroup = kind == 1;
    out->node = nullptr;
    out->group = ResolveGroupPath(out->path, g_threadTreeRoot);
    if (!out->group) return -1;
    if (out->isGroup) return 0;
    const char* name = std::strrchr(out->path, '/');
    name = name ? name + 1 : out->path;
    out->node = FindChildNode(out->group, name, std::strlen(name), NodeKind::LEAF);
    return 0;
}

// The order key of id 3 combined with the current one (1 for a thread not yet created); the key
// keeps its low 32 bits, sign-extended.
int64_t OrderKeyFromArgument(const TreeNode* node) {
    int64_t base = node ? static_cast<int32_t>(node->orderKey) : 1;
    return static_cast<int32_t>(ApplyValueOperatorMin(ArgOperator(3), base, NumberArg(3), 1));
}

// Compares two names without regard to ASCII case; the second byte of a double-byte character
// is compared as it is.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (IsSjisLead(static_cast<uint8_t>(a[i])) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

int RefuseStateString() {
    ReportErrorAt(ERR_INTERNAL_CORRUPT, 1);
    return 0;
}

// Starts a thread at a label: its pc, script and the label's block depths, no open call, and its
// start arguments from ids 4-13 (integers), 14-23 (floating point) and 24-33 (strings).
int StartAtLabel(ScriptThread* t, const LabelRecord& label) {
    t->pc = label.pc;
    if (SwitchThreadScript(t, label.scriptNo) != 0) return -1;
    t->callDepth = 0;
    t->ifDepth = static_cast<int8_t>(label.ifDepth);
    t->loopDepth = static_cast<int8_t>(label.loopDepth);
    for (int k = 1; k < CALL_SLOTS; ++k) {
        t->threadArgInt[k] = NumberArg(3 + k);
        t->threadArgFloat[k] = RawArgAsFloat(13 + k);
        if (HasArg(23 + k)) {
            AssignStringSlot(&t->threadArgString[k], StringArg(23 + k));
        } else if (t->threadArgString[k]) {
            t->threadArgString[k][0] = '\0';
        }
    }
    return 0;
}

// The source line of instruction pc of a thread's script, 0 when it has none.
uint32_t LineOf(const ScriptThread* t, uint32_t pc) {
    return t->lines && pc < t->codeCount ? t->lines[pc] : 0;
}

}  // namespace

int EncodeThreadState(std::string* out, const ScriptThread* thread) {
    if (!out || !thread) return -1;
    out->clear();
    const char* name = thread->scriptNo < g_scriptCount ? g_scriptNames[thread->scriptNo] : "";
    WriteThreadState(out, *thread, name);
    return static_cast<int>(out->size());
}

int DecodeThreadState(const char* text, ScriptThread* thread) {
    if (!text || !thread) return -1;
    // Decoded into a copy; the thread changes only when the whole text is sound.
    auto scratch = std::make_unique<ScriptThread>(*thread);
    std::string_view name;
    uint32_t returnScripts[MAX_NEST];
    int used = ReadThreadState(text, scratch.get(), &name, returnScripts);
    if (used < 0) return RefuseStateString();
    for (int k = 0; k < scratch->callDepth; ++k) {
        if (returnScripts[k] >= g_scriptCount) return RefuseStateString();
        const ScriptFile* caller = g_scripts[returnScripts[k]];
        if (caller && scratch->returnPc[k] >= caller->count) return RefuseStateString();
    }
    uint32_t script = 0;
    while (script < g_scriptCount && !EqualIgnoringAsciiCase(g_scriptNames[script], name)) ++script;
    if (script == g_scriptCount) {
        std::string shown(name);
        ReportErrorAtF(ERR_STATE_SCRIPT_UNKNOWN, 1, CommandName(CMD_THREAD_START), shown);
        return 0;
    }
    // The copy switches to the script first, so a script whose file is missing changes nothing.
    if (SwitchThreadScript(scratch.get(), static_cast<uint16_t>(script)) != 0) return 0;
    if (scratch->pc >= scratch->codeCount) return RefuseStateString();
    *thread = *scratch;
    return used;
}

int CmdThreadStart() {
    if (FetchCommandArgs(CMD_THREAD_START) != 0) return -1;
    NamedThread named{};
    TreeNode* node = g_currentThreadNode;
    if (StringArg(0)[0] != '\0') {
        if (FindNamedThread(&named) != 0) return -1;
        if (named.isGroup) {
            ReportErrorAtF(ERR_THREAD_PATH_IS_GROUP, 1, CommandName(CMD_THREAD_START), named.path);
            return -1;
        }
        node = named.node;
    }

    int64_t key = HasArg(3) ? OrderKeyFromArgument(node) : 1;
    if (node && HasArg(3)) ReinsertNodeByOrder(node, key);

    const bool hasLabel = HasArg(34);
    if (!node && !hasLabel) {
        ReportErrorAtF(ERR_THREAD_MISSING, 1, CommandName(CMD_THREAD_START), named.path);
        return -1;
    }
    if (hasLabel) {
        const char* label = StringArg(34);
        int index = FindLabel(label, std::strlen(label));
        if (index < 0) {
            ReportErrorAtF(ERR_LABEL_MISSING, 1, label);
            return -1;
        }
        const bool created = !node;
        if (created) {
            node = CreateNamedNode(g_threadTreeRoot, named.path, false, key);
            if (!node) return -1;
        }
        bool made = !created || AllocScriptThread(node);
        if (!made || StartAtLabel(static_cast<ScriptThread*>(node->payload), g_labels[index]) != 0) {
            // A thread that could not be made is not left in the tree.
            if (created) {
                UnlinkTreeNode(node);
                DeferThreadNodeFree(node);
            }
            return -1;
        }
    }

    auto* t = static_cast<ScriptThread*>(node->payload);
    if (HasArg(1)) t->enabled1 = static_cast<uint8_t>(NumberArg(1));
    if (HasArg(2)) t->enabled2 = static_cast<uint8_t>(NumberArg(2));
    if (HasArg(35) && DecodeThreadState(StringArg(35), t) <= 0) return -1;
    if (HasArg(37)) g_runScriptsAgain = 1;
    return 0;
}

int CmdThreadEnd() {
    if (FetchCommandArgs(CMD_THREAD_END) != 0) return -1;
    TreeNode* node = g_currentThreadNode;
    int result = -1;  // a thread that ends itself runs no further instruction
    if (StringArg(0)[0] != '\0') {
        NamedThread named{};
        if (FindNamedThread(&named) != 0) return -1;
        if (!named.node) {
            ReportErrorAtF(ERR_THREAD_MISSING, 1, CommandName(CMD_THREAD_END), named.path);
            return -1;
        }
        node = named.node;
        result = 0;
    }
    auto* t = static_cast<ScriptThread*>(node->payload);
    if (t->isSystem) {
        ReportErrorAtF(ERR_SYSTEM_THREAD_END, 1, CommandName(CMD_THREAD_END));
        return -1;
    }
    // The scheduler may still hold the node in this pass: it is freed after the pass.
    UnlinkTreeNode(node);
    DeferThreadNodeFree(node);
    return result;
}

int CmdThreadStatus() {
    if (FetchCommandArgs(CMD_THREAD_STATUS) != 0) return -1;
    ArgVarRef out = VarRefArg(1);
    if (!out.present) return 0;
    const uint32_t var = static_cast<uint32_t>(out.variable);
    const int64_t elem = out.element;

    TreeNode* node = g_currentThreadNode;
    const ScriptThread* t = g_currentThread;
    uint32_t line = t ? LineOf(t, g_currentPc) : 0;
    if (StringArg(0)[0] != '\0') {
        NamedThread named{};
        if (FindNamedThread(&named) != 0) return -1;
        node = named.node;
        t = node ? static_cast<const ScriptThread*>(node->payload) : nullptr;
        // The instruction it executed last; a thread that has run none gives its first.
        if (t) line = LineOf(t, t->pc > 0 ? t->pc - 1 : 0);
    }
    if (!t) {
        StoreNumberDirect(var, elem, 0, true);
        return 0;
    }
    static const int SELECTORS[] = {2, 3, 4, 5, 6, 8, 9, 10, 13, 14, 15, 7, 16};
    for (int id : SELECTORS) {
        if (!HasArg(id)) continue;
        const VariableRecord* v = FindVariable(var);
        bool isString = v && v->type == VAR_STRING;
        switch (id) {
        case 2:
            if (!StoreNumberDirect(var, elem, 1, false)) ReportErrorAt(ERR_WRONG_VALUE_KIND, 1);
            break;
        case 3: StoreVarInt(var, elem, t->enabled1); break;
        case 4: StoreVarInt(var, elem, t->enabled2); break;
        case 5: StoreVarInt(var, elem, node->orderKey); break;
        case 6:
            if (isString) StoreStringVar(var, elem, t->scriptNo < g_scriptCount ? g_scriptNames[t->scriptNo] : "");
            break;
        case 8: StoreVarInt(var, elem, line); break;
        case 9: StoreVarInt(var, elem, t->messageMark1); break;
        case 10: StoreVarInt(var, elem, t->messageMark2); break;
        case 13: StoreVarInt(var, elem, t->ifDepth); break;
        case 14: StoreVarInt(var, elem, t->callDepth); break;
        case 15: StoreVarInt(var, elem, t->loopDepth); break;
        case 7: StoreVarInt(var, elem, t->scriptNo); break;
        case 16:
            if (isString) {
                std::string state;
                EncodeThreadState(&state, t);
                // #77 takes a state back as a string value: a longer one could never be restored.
                if (state.size() > MAX_STRING_VALUE) {
                    ReportErrorAtF(ERR_STATE_TOO_LONG, 1, CommandName(CMD_THREAD_STATUS), state.size());
                    return -1;
                }
                StoreStringVar(var, elem, state.c_str());
            }
            break;
        }
        break;
    }
    return 0;
}
