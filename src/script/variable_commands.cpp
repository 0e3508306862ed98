// The declaration commands and the assignment command.
#include <cstdint>
#include <cstring>

#include "core/errors.h"
#include "script/args.h"
#include "script/evaluator.h"
#include "script/expr_compiler.h"
#include "script/scheduler.h"
#include "script/system_variables.h"
#include "script/values.h"
#include "script/variables.h"

namespace {

char s_valueText[STRING_VALUE_SIZE];  // a string value being declared or assigned
char s_joinedText[STRING_VALUE_SIZE];

// Evaluates a target expression in integer mode; the variable it names stands in g_lastVarRef.
// An expression that names none leaves a number without a record, never the previous target.
int EvalTarget(const CompiledExpr* compiled, const uint8_t* expr, uint32_t length) {
    g_lastVarRef.variable = UINT32_MAX;
    g_evalMode = EVAL_INT;
    return RunExpression(compiled, expr, length);
}

int ReportMalformed() {
    ReportErrorAt(ERR_BAD_EXPRESSION, 1);
    return -1;
}

bool ValidKind(uint32_t kind) { return kind >= 1 && kind < EVALUATOR_KINDS; }

// Evaluates a string value into s_valueText; "" when the expression gives no string.
uint32_t EvalStringValue(uint32_t kind, const uint8_t* expr, uint32_t length) {
    s_valueText[0] = '\0';
    return StringEvaluators[kind](s_valueText, sizeof s_valueText, expr, length);
}

int AssignString(uint32_t variable, int64_t element, uint8_t op, const ArgumentRecord& value, const uint8_t* data) {
    if (op > 1) {
        ReportErrorAt(ERR_WRONG_VALUE_KIND, 1);
        return -1;
    }
    uint32_t length = EvalStringValue(value.kind, data + value.offset, value.length);
    if (op == 0) return SetStringElement(variable, element, s_valueText, length);
    // Append: the joined text is a string value, cut at 4095 bytes on a character boundary.
    const char* current = FetchVarString(variable, element);
    if (!current) return -1;
    size_t used = CapStringValue(current, strlen(current));
    memcpy(s_joinedText, current, used);
    size_t added = SjisClampLength(s_valueText, length, MAX_STRING_VALUE - used);
    memcpy(s_joinedText + used, s_valueText, added);
    return SetStringElement(variable, element, s_joinedText, used + added);
}

// A write to a system variable: the value replaces the target whatever the operator.
int AssignSystem(const VariableRecord* var, uint32_t variable, int64_t element, const ArgumentRecord& value,
                 const uint8_t* data, const CompiledExpr* valueCode) {
    const uint8_t* expr = data + value.offset;
    switch (var->type) {
    case VAR_INT:
        return g_systemVariables.setInt(variable, element, EvalNumberOfKind(value.kind, valueCode, expr, value.length));
    case VAR_FLOAT:
        FloatEvaluators[value.kind](expr, value.length);  // accepted, without effect
        return 0;
    case VAR_STRING:
        EvalStringValue(value.kind, expr, value.length);
        return g_systemVariables.setString(variable, element, s_valueText);
    default:
        ReportErrorAt(ERR_SYSTEM_VAR_READ_ONLY, 1);
        return -1;
    }
}

// The assignment planned when the script loaded to a variable that is not an integer one with
// elements: as AssignPlanned.
[[gnu::noinline]] bool AssignPlannedOther(const CompiledAssign& plan) {
    if (plan.variable >= g_variableCount) return false;
    VariableRecord* var = &g_variables[plan.variable];
    if (var->type != VAR_INT && var->type != VAR_FLOAT) return false;
    int64_t result;
    ExprRun run;
    if (!RunTranslation(plan.run, &result, &run)) return false;
    ApplyTranslation<true>(plan.run, result, run);
    g_evalMode = EVAL_INT;
    if (var->type == VAR_INT) {
        AssignOpTable[plan.op](var, 0, result, 0.0);
    } else {
        AssignOpTable[ASSIGN_OPERATORS + plan.op](var, 0, 0, static_cast<double>(result));
    }
    return true;
}

// The assignment planned when the script loaded: false when the general way must run (the
// variable is missing or holds no number, or the value's run cannot finish), with nothing changed.
// OP and ROOT: the compound operator and the kind of the value's root, which the handler is made for.
template <int OP, int ROOT>
[[gnu::always_inline]] inline bool AssignPlanned(const CompiledAssign& plan) {
    // The common target, an integer variable: no translation changes a record, so it stays one.
    int64_t* elements = g_intElements[plan.variable].elements;
    if (!elements) return AssignPlannedOther(plan);
    int64_t result;
    ExprRun run;
    if (!RunTranslation<ROOT>(plan.run, &result, &run)) return false;
    ApplyTranslation<true>(plan.run, result, run);
    g_evalMode = EVAL_INT;
    elements[0] = CompoundInt(OP, elements[0], result);
    return true;
}

// A number stored into an element of a script number variable, both records translated and the
// value in integer mode: the target and the value run first, and nothing changes unless both
// finish; then their plans are applied in the order the interpreter evaluates them and the value
// is stored. False: Assign's general way must run.
bool AssignTranslated(const ArgumentRecord& target, const ArgumentRecord& value, const CompiledExpr* targetCode,
                      const CompiledExpr* valueCode) {
    if (!targetCode || !valueCode || !targetCode->hasLastVariable || target.op >= ASSIGN_OPERATORS ||
        (value.kind != EVAL_INT && value.kind != EVAL_STRING_INT)) {
        return false;
    }
    int64_t targetValue, result;
    ExprRun targetRun, valueRun;
    if (!RunTranslation(*targetCode, &targetValue, &targetRun)) return false;
    const uint32_t variable = targetCode->lastVariable;
    if (variable < FIRST_SCRIPT_VARIABLE || variable >= g_variableCount) return false;
    VariableRecord* var = &g_variables[variable];
    if (var->type != VAR_INT && var->type != VAR_FLOAT) return false;
    if (!RunTranslation(*valueCode, &result, &valueRun)) return false;
    ApplyTranslation(*targetCode, targetValue, targetRun);
    ApplyTranslation(*valueCode, result, valueRun);
    g_evalMode = EVAL_INT;
    const int64_t element = targetCode->lastIsElement ? targetRun.element : 0;
    if (var->type == VAR_INT) {
        AssignOpTable[target.op](var, element, result, 0.0);
    } else {
        AssignOpTable[ASSIGN_OPERATORS + target.op](var, element, 0, static_cast<double>(result));
    }
    return true;
}

// targetCode and valueCode are the records' translations (null: they run as bytes). Kept out of
// CmdAssign, so a planned assignment does not pay for its registers.
[[gnu::noinline]] int Assign(const ArgumentRecord& target, const ArgumentRecord& value, const uint8_t* data,
           const CompiledExpr* targetCode, const CompiledExpr* valueCode) {
    if (AssignTranslated(target, value, targetCode, valueCode)) return 0;
    if (!ValidKind(value.kind)) return ReportMalformed();
    if (EvalTarget(targetCode, data + target.offset, target.length) < 0) return -1;
    uint32_t variable = g_lastVarRef.variable;
    int64_t element = g_lastVarRef.element;
    VariableRecord* var = FindVariable(variable);
    if (!var) {
        ReportErrorAt(ERR_NO_SUCH_VARIABLE, 1);
        return -1;
    }
    if (variable < FIRST_SCRIPT_VARIABLE) return AssignSystem(var, variable, element, value, data, valueCode);
    const uint8_t* expr = data + value.offset;
    uint8_t op = target.op;
    switch (var->type) {
    case VAR_INT:
    case VAR_FLOAT:
        if (op >= ASSIGN_OPERATORS) return ReportMalformed();
        if (var->type == VAR_INT) {
            AssignOpTable[op](var, element, EvalNumberOfKind(value.kind, valueCode, expr, value.length), 0.0);
        } else {
            AssignOpTable[ASSIGN_OPERATORS + op](var, element, 0, FloatEvaluators[value.kind](expr, value.length));
        }
        return 0;
    case VAR_STRING:
        return AssignString(variable, element, op, value, data);
    default:
        ReportErrorAt(ERR_WRONG_VALUE_KIND, 1);
        return -1;
    }
}

// The assignment of the current instruction when no plan finished.
int AssignWithoutPlan(const ScriptThread* thread, const CompiledExpr* targetCode) {
    const ArgumentRecord* target = static_cast<const ArgumentRecord* const*>(thread->argRecords)[g_currentPc];
    return Assign(target[0], target[1], static_cast<const uint8_t*>(thread->exprData), targetCode,
                  RecordTranslation(thread, g_currentPc, 1));
}

}  // namespace

int DeclareVarFromArgs(VarType type) {
    RawExpr target = RawArg(0);
    if (!target.expr) return ReportMalformed();
    g_lastVarRef.declarationMode = 1;
    int evaluated = EvalTarget(nullptr, target.expr, target.length);
    g_lastVarRef.declarationMode = 0;
    if (evaluated < 0) return -1;
    uint32_t variable = g_lastVarRef.variable;
    int dimCount = g_lastVarRef.indexCount;
    uint32_t dims[MAX_DIMENSIONS] = {};
    for (int k = 0; k < dimCount; ++k) dims[k] = static_cast<uint32_t>(g_lastVarRef.indices[k]);

    // The initial value; without one the elements start at 0, 0.0 or "".
    RawExpr value = RawArg(1);
    const uint8_t* expr = value.expr;
    uint32_t length = value.length;
    uint32_t kind = static_cast<uint32_t>(value.kind);
    if (!ValidKind(kind)) return ReportMalformed();
    switch (type) {
    case VAR_INT:
        return DeclareIntVar(variable, dimCount, dims, expr ? NumericEvaluators[kind](expr, length) : 0);
    case VAR_FLOAT:
        return DeclareFloatVar(variable, dimCount, dims, expr ? FloatEvaluators[kind](expr, length) : 0.0);
    default: {
        s_valueText[0] = '\0';
        uint32_t textLength = expr ? EvalStringValue(kind, expr, length) : 0;
        return DeclareStringVar(variable, dimCount, dims, s_valueText, textLength);
    }
    }
}

// The assignment reads its two argument records itself: the target (whose operator byte is the
// compound operator) and the value.
int CmdAssign() {
    const ScriptThread* thread = g_currentThread;
    if (!thread) return -1;
    const auto* counts = static_cast<const uint8_t*>(thread->argCounts);
    if (counts[g_currentPc] < 2) return ReportMalformed();
    // An assignment with a plan runs in the handler script loading installs for it instead.
    return AssignWithoutPlan(thread, RecordTranslation(thread, g_currentPc, 0));
}

namespace {

// The handler of a planned assignment with its operator and the kind of its value's root.
template <int OP, int ROOT>
int AssignPlannedOf() {
    if (AssignPlanned<OP, ROOT>(*g_currentThread->compiledArgs[g_currentPc][0]->assign)) return 0;
    // Found again rather than kept across the run, so the common way saves no registers for it.
    const ScriptThread* thread = g_currentThread;
    return AssignWithoutPlan(thread, thread->compiledArgs[g_currentPc][0]);
}

template <int OP>
constexpr CommandHandler kAssignPlannedRoots[OPERAND_KINDS] = {AssignPlannedOf<OP, 0>, AssignPlannedOf<OP, 1>,
                                                                AssignPlannedOf<OP, 2>, AssignPlannedOf<OP, 3>};
constexpr const CommandHandler* kAssignPlanned[ASSIGN_OPERATORS] = {
    kAssignPlannedRoots<0>, kAssignPlannedRoots<1>, kAssignPlannedRoots<2>, kAssignPlannedRoots<3>, kAssignPlannedRoots<4>,
    kAssignPlannedRoots<5>, kAssignPlannedRoots<6>, kAssignPlannedRoots<7>, kAssignPlannedRoots<8>};

}  // namespace

CommandHandler PlannedAssignHandler(const CompiledAssign& plan) { return kAssignPlanned[plan.op][plan.run.root.kind]; }
