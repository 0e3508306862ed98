#include "script/args.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "script/commands.h"
#include "script/compiled_data.h"
#include "script/control_flow.h"
#include "script/evaluator.h"
#include "script/expr_compiler.h"
#include "script/scheduler.h"
#include "script/script_thread.h"
#include "script/values.h"

uint8_t g_argCount = 0;
uint8_t g_argPos[ARG_SLOTS];
int32_t g_argId[ARG_SLOTS];
int32_t g_argKind[ARG_SLOTS];
int32_t g_argOp[ARG_SLOTS];
uint32_t g_argLen[ARG_SLOTS];
uint32_t g_argOffset[ARG_SLOTS];
int64_t g_argInt[ARG_SLOTS];
char* g_argStr[ARG_SLOTS];
const uint8_t* g_argExpr[ARG_SLOTS];
int32_t g_argVar[ARG_SLOTS];
int32_t g_argElem[ARG_SLOTS];
uint8_t g_argIsRef[ARG_SLOTS];
uint8_t g_argType[ARG_SLOTS];

namespace {

// Codes 3..22: accepted ranges of the low 32 bits.
struct Range {
    uint32_t low, high;
};
constexpr Range kRanges[] = {
    {0, 1},    {0, 2},    {0, 3},     {1, 3},    {0, 4},    {1, 8},    {0, 15},   {0, 18},
    {0, 256},  {1, 256},  {0, 512},   {0, 1024}, {1, 1024}, {128, 1024}, {0, 2048}, {1, 2048},
    {0, 8192}, {1, 8192}, {16, 8192}, {128, 8192},
};

int Malformed(int command) {
    ReportErrorAtF(ERR_COMPILED_FILE_MALFORMED, 1, CommandName(static_cast<uint32_t>(command)));
    return -1;
}

void TakeLastReference(int p) {
    g_argVar[p] = static_cast<int32_t>(g_lastVarRef.variable);
    g_argElem[p] = static_cast<int32_t>(g_lastVarRef.element);
    g_argIsRef[p] = g_lastVarRef.reference;
}

}  // namespace

int CheckArgumentRange(int command, int id, uint8_t code, int64_t value) {
    if (code == 0) return 0;  // most arguments carry no check
    const char* commandName = CommandName(static_cast<uint32_t>(command));
    const char* argName = CommandArgName(static_cast<uint32_t>(command), id);
    const uint32_t low = static_cast<uint32_t>(value);
    switch (code) {
        case 1:
        case 2:
            if (value >= code - 1) return 0;
            ReportErrorAtF(ERR_ARG_MINIMUM, 1, commandName, argName, value, code - 1);
            return -1;
        case 23:
            if (low == 0xFFFFFFFFu || low <= 0xFFFFFFu) return 0;
            ReportErrorAtF(ERR_ARG_COLOUR_OR_NONE, 1, commandName, argName, value);
            return -1;
        case 24:
            if (low <= 0xFFFFFFu) return 0;
            ReportErrorAtF(ERR_ARG_COLOUR, 1, commandName, argName, value);
            return -1;
        case 25:
        case 26: {
            int width = 0, height = 0;
            g_schedulerShell.gameSize(&width, &height);
            int64_t high = int64_t{code == 25 ? width : height} - 1;
            if (int64_t{low} <= high) return 0;
            ReportErrorAtF(ERR_ARG_RANGE, 1, commandName, argName, value, 0, high);
            return -1;
        }
        case 27:
            if (value < 0) {
                ReportErrorAtF(ERR_ARG_NEGATIVE, 1, commandName, argName, value);
                return -1;
            }
            if (value > 3) {
                ReportErrorAtF(ERR_ARG_ABOVE_MAXIMUM, 1, commandName, argName, value, 3);
                return -1;
            }
            return 0;
        default:
            if (code < 3 || code > 22) return 0;
            const Range& range = kRanges[code - 3];
            if (low >= range.low && low <= range.high) return 0;
            ReportErrorAtF(ERR_ARG_RANGE, 1, commandName, argName, value, range.low, range.high);
            return -1;
    }
}

int g_argCommand = 0;

namespace {

// The ids the last fetch entered into g_argPos, in position order: the only entries that are set,
// so the next fetch clears them alone.
uint8_t s_mappedIds[ARG_SLOTS];
int s_mappedCount = 0;

int FetchArgs(int command, bool stringsAsCallLabels) {
    for (int k = 0; k < s_mappedCount; ++k) g_argPos[s_mappedIds[k]] = 0;
    s_mappedCount = 0;
    g_argCommand = command;
    // Read once: the stores into the argument arrays below may alias any byte the compiler cannot
    // tell apart, so values read through pointers would be loaded again after each.
    const ScriptThread* thread = g_currentThread;
    const uint32_t pc = g_currentPc;
    const uint8_t count = thread->argCounts[pc];
    const ArgumentRecord* records = thread->argRecords[pc];
    const uint8_t* exprData = thread->exprData;
    g_argCount = count;
    if (static_cast<uint32_t>(command) >= g_commandCount) return Malformed(command);
    const CommandDecl& decl = g_commands[command];
    for (int p = 1; p <= count; ++p) {
        const ArgumentRecord rec = records[p - 1];
        // The script loader checks ids and kinds against the declarations; an instruction run
        // by another command's handler is refused here.
        if (rec.id >= decl.argCount) return Malformed(command);
        g_argId[p] = rec.id;
        g_argKind[p] = rec.kind;
        g_argOp[p] = rec.op;
        g_argLen[p] = rec.length;
        g_argOffset[p] = rec.offset;
        g_argPos[rec.id] = static_cast<uint8_t>(p);
        s_mappedIds[s_mappedCount++] = rec.id;
        const uint8_t* expr = exprData + rec.offset;
        const uint8_t type = decl.argTypes[rec.id];
        const uint8_t check = decl.argChecks[rec.id];
        g_argType[p] = type;
        // Every slot of the position is written, so nothing of an earlier instruction remains in
        // the slots this declaration does not fill.
        char* text = g_argStr[p];
        if (type == ARG_RAW) {
            g_argInt[p] = 0;
            if (text) text[0] = '\0';
            g_argExpr[p] = expr;
            g_argVar[p] = 0;
            g_argElem[p] = 0;
            g_argIsRef[p] = 0;
            continue;
        }
        g_argExpr[p] = nullptr;
        const bool anyKind = stringsAsCallLabels && type == ARG_STRING;
        if (!anyKind && (rec.kind < 1 || rec.kind >= EVALUATOR_KINDS)) return Malformed(command);
        if (type == ARG_NUMBER) {
            if (text) text[0] = '\0';
            const int64_t value = EvalNumberOfKind(rec.kind, RecordTranslation(thread, pc, p - 1), expr, rec.length);
            g_argInt[p] = value;
            TakeLastReference(p);
            // Range checks apply to numbers only: a string or raw argument has no value to test.
            if (check != 0 && CheckArgumentRange(command, rec.id, check, value) != 0) return -1;
        } else {
            g_argInt[p] = 0;
            if (!text) text = g_argStr[p] = static_cast<char*>(std::malloc(STRING_VALUE_SIZE));
            if (!text) {
                g_argVar[p] = 0;
                g_argElem[p] = 0;
                g_argIsRef[p] = 0;
                ReportErrorAt(ERR_OUT_OF_MEMORY, 1);
                return -1;
            }
            text[0] = '\0';
            const bool skip = anyKind && rec.id == 0 && BoundCallLabel(rec) >= 0 && SkipStringLiteral(expr, rec.length);
            if (!skip) (anyKind ? EvalStringExpr : StringEvaluators[rec.kind])(text, STRING_VALUE_SIZE, expr, rec.length);
            TakeLastReference(p);
        }
    }
    return 0;
}

}  // namespace

int FetchCommandArgs(int command) { return FetchArgs(command, false); }

namespace {
constexpr uint8_t NUMBER = 1 << ARG_NUMBER, STRING = 1 << ARG_STRING, RAW = 1 << ARG_RAW;

// The position of argument `id` for a read that can take the declared types `types`; 0 when
// absent. A read is refused (reported, 0) when the handler's command table lets the argument be
// declared as a type the read cannot take, or when the fetch evaluated it as such a type.
int TypedPosition(int id, uint8_t types) {
    if (id < 0 || id >= ARG_SLOTS) return 0;  // an id no instruction can carry: absent
    const int p = ArgPosition(id);
    if ((AcceptedArgTypes(g_argCommand, id) & ~types) == 0 && (p == 0 || (types >> g_argType[p] & 1))) return p;
    Malformed(g_argCommand);
    return 0;
}

// A number or raw argument: the raw expression evaluated by `raw`, a number as it is.
template <class T>
T ValueArg(int id, T (*raw)(const RawExpr&)) {
    const int p = TypedPosition(id, NUMBER | RAW);
    if (p == 0) return T{};
    if (g_argType[p] == ARG_NUMBER) return static_cast<T>(g_argInt[p]);
    return raw(RawExpr{g_argExpr[p], g_argLen[p], g_argKind[p]});
}
}  // namespace

int64_t NumberArg(int id) {
    int p = TypedPosition(id, NUMBER);
    return p ? g_argInt[p] : 0;
}

const char* StringArg(int id) {
    int p = TypedPosition(id, STRING);
    return p ? g_argStr[p] : "";
}

RawExpr RawArg(int id) {
    int p = TypedPosition(id, RAW);
    return p ? RawExpr{g_argExpr[p], g_argLen[p], g_argKind[p]} : RawExpr{};
}

double RawArgAsFloat(int id) {
    return ValueArg<double>(id, [](const RawExpr& e) { return FloatEvaluators[e.kind](e.expr, e.length); });
}

int64_t RawArgAsNumber(int id) {
    return ValueArg<int64_t>(id, [](const RawExpr& e) { return NumericEvaluators[e.kind](e.expr, e.length); });
}

double FloatArg(int id) {
    return ValueArg<double>(id, [](const RawExpr& e) { return EvalFloatExpr(e.expr, e.length); });
}

ArgVarRef VarRefArg(int id) {
    int p = TypedPosition(id, NUMBER | STRING);
    return p ? ArgVarRef{true, g_argVar[p], g_argElem[p], g_argIsRef[p]} : ArgVarRef{};
}

int32_t ArgOperator(int id) {
    int p = ArgPosition(id);
    return p ? g_argOp[p] : 0;
}

int FetchCallArgs(int command) { return FetchArgs(command, true); }

namespace {
// Clears the slots after the first `filled` up to the level's mark, which then marks those.
void ClearSlotsAfter(const ValueSlots& slots, int filled) {
    for (int k = filled + 1; k <= *slots.used; ++k) {
        slots.ints[k] = 0;
        slots.floats[k] = 0.0;
        if (slots.strings[k]) slots.strings[k][0] = '\0';
    }
    *slots.used = static_cast<uint8_t>(filled);
}

int FilledSlots(int count) { return count < 0 ? 0 : count < CALL_SLOTS - 1 ? count : CALL_SLOTS - 1; }
}  // namespace

void SetValueSlots(const ValueSlots& slots, int count, int intBase, int floatBase, int stringBase) {
    const int filled = FilledSlots(count);
    // The ids lie below 31, inside the map.
    for (int k = 1; k <= filled; ++k) {
        if (const int p = g_argPos[intBase + k]) {
            slots.ints[k] = g_argInt[p];
        } else if (const int q = g_argPos[floatBase + k]) {
            slots.floats[k] = g_argType[q] == ARG_NUMBER ? static_cast<double>(g_argInt[q]) : EvalFloatExpr(g_argExpr[q], g_argLen[q]);
        } else if (const int r = g_argPos[stringBase + k]) {
            AssignStringSlot(&slots.strings[k], g_argStr[r]);
        }
    }
    ClearSlotsAfter(slots, filled);
}

bool PlanNumberSlots(int command, bool labelled, const ArgumentRecord* records, int count,
                     const CompiledExpr* const* compiled, const uint8_t* exprData, int intBase, NumberSlotsPlan* plan) {
    if (static_cast<uint32_t>(command) >= g_commandCount || count > CALL_SLOTS) return false;
    const CommandDecl& decl = g_commands[command];
    NumberSlotsPlan out{};
    // As the fetch counts them, the label among the values of a call.
    out.filled = static_cast<uint8_t>(FilledSlots(labelled ? count - 1 : count));
    CompiledExpr& e = out.effects;
    bool hasLabel = false;
    // The label's evaluation clears the first index and the first slot's double half: before a
    // translation, that translation's run does so; after the last, the run does at its end.
    bool labelClears = false;
    for (int p = 0; p < count; ++p) {
        const ArgumentRecord& rec = records[p];
        if (rec.id >= decl.argCount) return false;
        const uint8_t type = decl.argTypes[rec.id];
        if (labelled && rec.id == 0) {
            if (hasLabel || BoundCallLabel(rec) < 0 || type != ARG_STRING || !IsStringLiteral(exprData + rec.offset, rec.length)) {
                return false;
            }
            hasLabel = true;
            out.label = BoundCallLabel(rec);
            labelClears = true;
            e.firstSlotFloat = std::max<uint8_t>(e.firstSlotFloat, 1);
            out.labelLast = p + 1 == count ? 1 : 0;
            continue;
        }
        const int k = rec.id - intBase;
        if (k < 1 || k >= CALL_SLOTS || type != ARG_NUMBER || decl.argChecks[rec.id] != 0) return false;
        if ((rec.kind != EVAL_INT && rec.kind != EVAL_STRING_INT) || !compiled[p]) return false;
        const CompiledExpr& c = *compiled[p];
        NumberSlotsPlan::Record& step = out.records[out.translations];
        step.expr = &c;
        step.clearsFirstSlot = c.firstSlotFloat != 0 || labelClears ? 1 : 0;
        labelClears = false;
        if (k <= out.filled) {
            step.slot = static_cast<uint8_t>(k);
            out.given = static_cast<uint16_t>(out.given | 1u << k);
        }
        ++out.translations;
        // Each field of the effects comes from the last translation that writes it.
        if (c.hasLastVariable) {
            e.hasLastVariable = 1;
            e.lastVariable = c.lastVariable;
            e.lastIsElement = c.lastIsElement;
        }
        e.lastSigil = c.lastSigil;
        e.reference = c.reference;
        e.indexCount = c.indexCount;
        e.indicesWritten = std::max(e.indicesWritten, c.indicesWritten);
        e.firstSlotFloat = std::max(e.firstSlotFloat, c.firstSlotFloat);
    }
    if (labelled && !hasLabel) return false;
    *plan = out;
    return true;
}

template <bool RESULT>
int SetNumberSlots(const NumberSlotsPlan& plan, ScriptThread& t, int level) {
    // values[0] takes the values that fill no slot.
    int64_t values[CALL_SLOTS];
    int64_t last = 0;
    ExprRun run;
    if (plan.translations != 0) {
        // A translation's run reads only variables and call slots, none of which another's run or
        // the label's skip writes: the runs one after another see what the fetch's evaluations
        // would. One run state serves them all, as what each leaves for the effects is either
        // written again by every later record (the first index, the first slot's double half
        // where the plan clears it) or by none (the element, the other indices).
        if (g_lastVarRef.declarationMode != 0 || !g_exprVariablesAllowed) return -1;
        run.failed = false;
        run.element = 0;
        run.firstSlot = 0.0;
        for (int p = 0; p < plan.translations; ++p) {
            const NumberSlotsPlan::Record& step = plan.records[p];
            if (step.clearsFirstSlot) run.firstSlot = 0.0;
            run.indices[0] = 0;
            last = ExprValue(step.expr->root, run);
            values[step.slot] = last;
        }
        if (run.failed) return -1;
        // The label's evaluation after the last translation clears what the plan takes from the run.
        if (plan.labelLast) {
            run.firstSlot = 0.0;
            run.indices[0] = 0;
        }
        // The label's skip before a translation leaves nothing the later effects do not write
        // again, besides the interpreter's working state that every evaluation starts afresh.
        g_evalMode = EVAL_INT;
        ApplyTranslation(plan.effects, last, run);
    }
    if (plan.labelLast) LeaveStringLiteral();
    int64_t* ints = (RESULT ? t.returnInt : t.paramInt)[level];
    for (unsigned given = plan.given; given != 0; given &= given - 1) {
        const int k = std::countr_zero(given);
        ints[k] = values[k];
    }
    uint8_t& used = (RESULT ? t.returnSlotsUsed : t.paramSlotsUsed)[level];
    if (used > plan.filled) {
        ClearSlotsAfter(LevelSlots(t, RESULT, level), plan.filled);
    } else {
        used = plan.filled;
    }
    return plan.label;
}
template int SetNumberSlots<false>(const NumberSlotsPlan& plan, ScriptThread& t, int level);
template int SetNumberSlots<true>(const NumberSlotsPlan& plan, ScriptThread& t, int level);

int BoundCallLabel(const ArgumentRecord& record) {
    const uint32_t bound = static_cast<uint32_t>(record.kind | record.op << 8);
    return bound != 0 && bound <= g_labelCount ? static_cast<int>(bound - 1) : -1;
}

void InitArgs() { ShutdownArgs(); }

void ShutdownArgs() {
    for (char*& buffer : g_argStr) {
        std::free(buffer);
        buffer = nullptr;
    }
    g_argCount = 0;
    std::memset(g_argPos, 0, sizeof g_argPos);
    s_mappedCount = 0;
}
