// Translated expressions: the fast path of the evaluator for the integer mode.
//
// When a script loads, each argument expression that uses only numbers, numeric variables,
// subscripts and the numeric operators is decoded once into a tree: literals and variable numbers
// in place, each operator a direct call with its operands, no value stack. The effects the byte
// interpreter leaves behind (g_lastVarRef, the first value-stack slot) are worked out ahead as a
// plan that is applied when the run succeeds. Anything the translation does not cover, and any run
// that meets what the fast path does not handle (a string or system variable, an index out of
// range, a missing variable, declaration mode, variables refused), runs on the byte interpreter
// instead. The fast path only reads and applies its plan at the very end, so such a fall-back
// starts from exactly the state the interpreter would have seen: results, reports and side effects
// are the interpreter's in every case.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "script/evaluator.h"
#include "script/scheduler.h"
#include "script/script_thread.h"
#include "script/values.h"
#include "script/variables.h"

struct CompiledAssign;
struct ExprNode;
struct ExprRun;

// A value of the tree: a literal, a variable read (element 0), the result of a node, or a call
// slot of the current thread at a literal index (param[k] or result[k]).
struct ExprOperand {
    enum Kind : uint8_t { LITERAL, READ, NODE, CALL_SLOT } kind;
    int64_t value;         // the literal, the variable number, the node's index until Finish, or the slot
    const ExprNode* node;  // set by Finish
    uint8_t result = 0;    // a call slot: 1 a return value's, 0 a parameter's
};
constexpr int OPERAND_KINDS = 4;

struct ExprNode {
    int64_t (*eval)(const ExprNode& node, ExprRun& run);
    ExprOperand operands[2];  // an operator's left and right; negation's one; a leaf's value
    const ExprOperand* indices;  // a subscript's, set by Finish
    uint32_t firstIndex;         // ... their place in the set's index list
    uint32_t variable;           // a subscript's variable
    uint8_t count;               // ... and its number of indices
    uint8_t capture;  // a comparison in the first slot: its truth becomes that slot's double half
};

struct CompiledExpr {
    ExprOperand root;
    uint8_t hasLastVariable;  // the last variable record sets variable and sigil
    uint8_t lastIsElement;    // ... and it was a subscript, whose element is then taken
    uint8_t lastSigil;
    uint8_t indexCount;       // count of the last subscript (0 without one)
    uint8_t indicesWritten;   // largest subscript count: indices[0..n) are taken
    uint8_t reference;        // a `v` record ran
    uint8_t firstSlotFloat;   // 0 untouched, 1 set to 0.0, 2 set to the captured comparison
    uint8_t plainReference;   // the expression is one `v` record
    uint32_t lastVariable;
    int32_t assignIndex;           // an assignment's target: its plan's index, or -1
    const CompiledAssign* assign;  // ... the plan (set by Finish), or null
};

// An assignment `variable op= value` of a number value in integer mode to a plain script
// variable, planned when the script loads: `run` is the value's translation with the plan of
// both records merged, the target's leftovers (the variable, element 0, the first slot's double
// half 0.0) wherever the value's own replace none.
struct CompiledAssign {
    CompiledExpr run;
    uint32_t variable;
    uint8_t op;  // compound operator, below ASSIGN_OPERATORS
};

// The translations of one script's expressions; the pointers stay valid while it lives.
class CompiledExprSet {
public:
    // Translates one expression: its index, or -1 when it is not covered.
    int32_t Add(const uint8_t* expr, uint32_t length);
    // Plans the assignment whose target and value records have the translations at these indices
    // from Add, with the target record's compound operator and the value's evaluator kind; the
    // target's translation then carries the plan. Nothing happens for an assignment the plan does
    // not cover.
    void AddAssignment(int32_t target, int32_t value, uint8_t op, uint8_t kind);
    // Fixes the pointers; call once after the last Add.
    void Finish();
    // The translation at an index from Add (null for -1).
    const CompiledExpr* Get(int32_t index) const;

private:
    std::vector<ExprNode> m_nodes;
    std::vector<ExprOperand> m_indices;
    std::vector<CompiledExpr> m_exprs;
    std::vector<CompiledAssign> m_assigns;
};

// What a run of a translation leaves for its plan besides its value.
struct ExprRun {
    bool failed;                   // the interpreter must run instead
    int64_t element;               // of the last subscript
    int64_t indices[MAX_INDICES];  // each from the last subscript that had it
    double firstSlot;              // the captured comparison
};

// Reads an element of a script variable as the interpreter does in integer mode; a read it must
// do itself (a missing or string variable) fails the run.
inline int64_t ReadScriptInt(uint32_t number, int64_t element, ExprRun& run) {
    if (number >= g_variableCount) {
        run.failed = true;
        return 0;
    }
    const VariableRecord& var = g_variables[number];
    const bool inRange = element >= 0 && element < var.count;
    if (var.type == VAR_INT) return inRange ? var.ints[element] : 0;
    if (var.type == VAR_FLOAT) return inRange ? TruncToInt64(var.floats[element]) : 0;
    if (var.type == VAR_STRING) run.failed = true;
    return 0;
}

// Element 0 of a script variable: one load for an integer variable, else as ReadScriptInt. The
// number comes from an expression's 16 bits, inside g_intElements.
inline int64_t ReadScriptInt0(uint32_t number, ExprRun& run) {
    if (const int64_t* elements = g_intElements[number].elements) return elements[0];
    return ReadScriptInt(number, 0, run);
}

// param[k] or result[k] at a literal k below CALL_SLOTS: the current thread's slot at its call
// level, read in place. The system variable declared otherwise than as one dimension of integers
// holding k, or no thread running, fails the run, and the interpreter reads it.
inline int64_t ReadCallSlot(const ExprOperand& o, ExprRun& run) {
    const ScriptThread* t = g_currentThread;
    const uint32_t k = static_cast<uint32_t>(o.value);
    if (k >= g_intElements[o.result ? SYSVAR_RESULT_INT : SYSVAR_PARAM_INT].length || !t) {
        run.failed = true;
        return 0;
    }
    run.indices[0] = k;
    run.element = k;
    return (o.result ? t->returnInt : t->paramInt)[CallSlotLevel(*t)][k];
}

// The value of an operand of a kind known when the code is built; KIND -1 looks at the kind. A
// READ names a script variable; a system variable's read is a node (the call slots' with a
// literal index an operand of their own).
template <int KIND = -1>
[[gnu::always_inline]] inline int64_t ExprValue(const ExprOperand& o, ExprRun& run) {
    if constexpr (KIND == ExprOperand::LITERAL) return o.value;
    if constexpr (KIND == ExprOperand::READ) return ReadScriptInt0(static_cast<uint32_t>(o.value), run);
    if constexpr (KIND == ExprOperand::NODE) return o.node->eval(*o.node, run);
    if constexpr (KIND == ExprOperand::CALL_SLOT) return ReadCallSlot(o, run);
    if constexpr (KIND < 0) {
        switch (o.kind) {
        case ExprOperand::LITERAL: return ExprValue<ExprOperand::LITERAL>(o, run);
        case ExprOperand::READ: return ExprValue<ExprOperand::READ>(o, run);
        case ExprOperand::CALL_SLOT: return ExprValue<ExprOperand::CALL_SLOT>(o, run);
        default: return ExprValue<ExprOperand::NODE>(o, run);
        }
    }
}

// The fast path in two steps, for a command that runs several expressions before it acts.
// RunTranslation runs one in integer mode and changes nothing: false when the interpreter must
// run it (declaration mode, variables refused, or a run the fast path cannot finish).
// ApplyTranslation then leaves what the interpreter's evaluation of it leaves.
// ROOT: the kind of the translation's root when the caller knows it.
template <int ROOT = -1>
inline bool RunTranslation(const CompiledExpr& compiled, int64_t* result, ExprRun* run) {
    if (g_lastVarRef.declarationMode != 0 || !g_exprVariablesAllowed) return false;
    run->failed = false;
    run->element = 0;
    run->indices[0] = 0;
    run->firstSlot = 0.0;
    *result = ExprValue<ROOT>(compiled.root, *run);
    return !run->failed;
}

// PLANNED: the plan of a CompiledAssign, which always names a variable and sets the first slot.
template <bool PLANNED = false>
inline void ApplyTranslation(const CompiledExpr& compiled, int64_t result, const ExprRun& run) {
    ValueStack& s = g_valueStack;
    s.ints[0] = result;
    s.strings[0] = 0;
    // Without a capture the run's double stays 0.0, what a `v` or subscript in slot 0 leaves.
    if (PLANNED || compiled.firstSlotFloat != 0) s.floats[0] = run.firstSlot;
    LastVarRef& r = g_lastVarRef;
    if (PLANNED || compiled.hasLastVariable) {
        r.variable = compiled.lastVariable;
        r.element = compiled.lastIsElement ? run.element : 0;
    }
    r.sigil = compiled.lastSigil;
    r.reference = compiled.reference;
    r.indexCount = static_cast<int8_t>(compiled.indexCount);
    // The run's first index stays 0 without a subscript, as the interpreter clears it.
    r.indices[0] = run.indices[0];
    if (compiled.indicesWritten > 1) {
        std::memcpy(r.indices + 1, run.indices + 1, sizeof(int64_t) * (compiled.indicesWritten - 1u));
    }
}

// EvalExpression with a translation (null runs the bytes): the same results, reports and effects.
int RunExpression(const CompiledExpr* compiled, const uint8_t* expr, uint32_t length);
// EvalIntExpr with a translation; inline, as every number argument of a command comes this way.
// Its fast path alone: true with the result and the evaluation's effects; false, having set only
// the integer mode, when the bytes must run (a null translation, or a run it cannot finish).
[[gnu::always_inline]] inline bool EvalIntTranslated(const CompiledExpr* compiled, int64_t* result) {
    g_evalMode = EVAL_INT;
    ExprRun run;
    if (!compiled || !RunTranslation(*compiled, result, &run)) return false;
    ApplyTranslation(*compiled, *result, run);
    return true;
}
inline int64_t EvalIntCompiled(const CompiledExpr* compiled, const uint8_t* expr, uint32_t length) {
    int64_t result;
    if (EvalIntTranslated(compiled, &result)) return result;
    EvalExpression(expr, length);
    return g_valueStack.ints[0];
}
// NumericEvaluators[kind] with a translation; kind must be 1..4.
inline int64_t EvalNumberOfKind(uint32_t kind, const CompiledExpr* compiled, const uint8_t* expr, uint32_t length) {
    if (kind == EVAL_INT || kind == EVAL_STRING_INT) return EvalIntCompiled(compiled, expr, length);
    return NumericEvaluators[kind](expr, length);
}
