// The argument arrays of the command calling convention: after the argument fetch, argument id k
// lies at position g_argPos[k] (0 = not given) of the arrays below. They are single engine
// globals, overwritten by every fetch. Handlers read them only through the typed access below,
// which checks that the fetch produced the value asked for.
#pragma once

#include <cstdint>

#include "script/expr_compiler.h"
#include "script/script_thread.h"

constexpr int ARG_SLOTS = 96;  // positions 1..95; entry 0 is not used

extern int g_argCommand;  // the command the last fetch evaluated for (its argument letters apply)
extern uint8_t g_argCount;
extern uint8_t g_argPos[ARG_SLOTS];  // indexed by argument id
extern int32_t g_argId[ARG_SLOTS];
extern int32_t g_argKind[ARG_SLOTS];  // evaluator kind 1..4
extern int32_t g_argOp[ARG_SLOTS];    // value operator: 0 set, 1 add, 2 subtract, 3 multiply, 4 divide
extern uint32_t g_argLen[ARG_SLOTS];
extern uint32_t g_argOffset[ARG_SLOTS];
extern int64_t g_argInt[ARG_SLOTS];
extern char* g_argStr[ARG_SLOTS];  // 4096-byte buffers, allocated on first use
extern const uint8_t* g_argExpr[ARG_SLOTS];
extern int32_t g_argVar[ARG_SLOTS];
extern int32_t g_argElem[ARG_SLOTS];
extern uint8_t g_argIsRef[ARG_SLOTS];
extern uint8_t g_argType[ARG_SLOTS];  // the declared value type the fetch evaluated it by

// One argument record of a compiled instruction, as it lies in the script file.
struct CompiledExpr;

struct ArgumentRecord {
    uint8_t id;
    uint8_t unused;
    uint8_t kind;
    uint8_t op;
    uint32_t length;
    uint32_t offset;  // of the expression in the script's expression section
};
static_assert(sizeof(ArgumentRecord) == 12);

// The position of argument id k after a fetch, 0 when the instruction does not carry it.
inline int ArgPosition(int id) { return id >= 0 && id < ARG_SLOTS ? g_argPos[id] : 0; }

// ---- Typed access for handlers ----
// Each reads argument `id` of the last fetch. An argument the instruction does not carry gives
// the default (0, "", no expression, no variable). The argument letter of the handler's
// CommandSlot (script/commands.h) must allow only types the read can take, and ParseCommandTable
// holds qzc.qzb to those letters; a read outside them is reported as a malformed command list
// (the report ends the program) and gives the default, so no handler reads a slot the fetch did
// not fill.

// Whether the instruction carries argument `id`, whatever its type.
inline bool HasArg(int id) { return ArgPosition(id) != 0; }
// A number argument's value.
int64_t NumberArg(int id);
// A string argument's text (a 4096-byte buffer), "" when absent.
const char* StringArg(int id);
// A raw argument: its expression, left for the handler to evaluate.
struct RawExpr {
    const uint8_t* expr = nullptr;  // null when absent
    uint32_t length = 0;
    int32_t kind = 1;  // evaluator kind 1..4
};
RawExpr RawArg(int id);
// A raw argument ('r') evaluated by its own evaluator kind, or a number argument ('f') converted;
// 0 when absent.
double RawArgAsFloat(int id);
int64_t RawArgAsNumber(int id);
// A raw argument evaluated in floating point whatever its kind, or a number argument converted;
// 0.0 when absent.
double FloatArg(int id);
// The variable element an output argument ('o': declared as a number or a string) named last, as
// the evaluator left it.
struct ArgVarRef {
    bool present = false;
    int32_t variable = 0;
    int32_t element = 0;
    uint8_t reference = 0;
};
ArgVarRef VarRefArg(int id);
// The value operator of any argument (0 set, 1 add, ...), 0 when absent.
int32_t ArgOperator(int id);

// Evaluates the arguments of the current instruction into the arrays above by the value types
// that qzc.qzb declares for `command`, and applies each number argument's declared range check;
// 0, or -1 after a reported failure (later arguments are then not evaluated).
int FetchCommandArgs(int command);
// The fetch of the call command: string arguments are always evaluated with EvalStringExpr,
// because load-time binding writes the label index over the kind byte of the label argument. A
// bound label that is one string literal is not evaluated: its slot stays "", and the fetch
// leaves what its evaluation would.
int FetchCallArgs(int command);
// The label index that load-time binding keeps in the kind and operator bytes of a call's label
// record (as the index plus 1), or -1 when the label is looked up by name.
int BoundCallLabel(const ArgumentRecord& record);

// The value slots 1..10 of one call level of a thread (ScriptThread's parameter or return
// arrays at that level, and its mark of the slots that may hold a value).
struct ValueSlots {
    int64_t* ints;
    double* floats;
    char** strings;
    uint8_t* used;
};
// Call level `level` of a thread: its return values' slots (`result`) or its parameters'.
inline ValueSlots LevelSlots(ScriptThread& t, bool result, int level) {
    if (result) return {t.returnInt[level], t.returnFloat[level], t.returnString[level], &t.returnSlotsUsed[level]};
    return {t.paramInt[level], t.paramFloat[level], t.paramString[level], &t.paramSlotsUsed[level]};
}

// The value arguments of call and return: fills slots 1..10 of one call level from the ids
// intBase + k (a number), else floatBase + k (a number or a raw expression, evaluated now in
// floating point), else stringBase + k (a string), for k = 1..count; the slots after those are
// cleared (up to the level's mark, which becomes the count). It reads as NumberArg, FloatArg and
// StringArg would, without asking the handler's letters on each read: it serves only the two
// commands whose slots declare these ids n, f and s.
void SetValueSlots(const ValueSlots& slots, int count, int intBase, int floatBase, int stringBase);

// Call and return with number values only, in one step without the argument arrays. The loader
// asks PlanNumberSlots of each call (`labelled`) and return instruction: it makes a plan when
// every argument is a number of ids intBase + 1..10 with an integer translation and no range
// check, besides (the call) id 0 bound at load time and one string literal. SetNumberSlots runs
// such a plan: every translation in record order, then, only when all finished, the effects the
// fetch's evaluations leave (each field from the last record that writes it, worked out at load)
// and the level filled as the fetch and SetValueSlots would. It returns the bound label's index
// (labelled) or 0; -1 when a translation does not finish: nothing has been changed then, so the
// fetch runs from the very same state. RESULT: the level's return values' slots, else its
// parameters'.
struct NumberSlotsPlan {
    struct Record {
        const CompiledExpr* expr;
        uint8_t slot;             // the slot its value fills, 0 for none
        uint8_t clearsFirstSlot;  // it or the label before it leaves 0.0 or a comparison's truth in the double half
    };
    CompiledExpr effects;  // the merged plan of all translations, applied once
    int32_t label;         // the bound label's index, or 0 (return)
    uint8_t filled;        // slots the fill writes or clears up to
    uint8_t translations;  // records, in the order of the instruction's
    uint8_t labelLast;     // the call's label is the last record
    uint16_t given;        // bit k: slot k takes a value
    Record records[CALL_SLOTS];
};
bool PlanNumberSlots(int command, bool labelled, const ArgumentRecord* records, int count,
                     const CompiledExpr* const* compiled, const uint8_t* exprData, int intBase, NumberSlotsPlan* plan);
template <bool RESULT>
int SetNumberSlots(const NumberSlotsPlan& plan, ScriptThread& t, int level);

// The range check of `code` on a number argument; 0, or -1 after its report.
int CheckArgumentRange(int command, int id, uint8_t code, int64_t value);

void InitArgs();
void ShutdownArgs();  // frees the string buffers
