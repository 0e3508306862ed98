#include "script/expr_compiler.h"

#include <algorithm>
#include <cstring>

#include "script/evaluator.h"
#include "script/scheduler.h"
#include "script/system_variables.h"
#include "script/values.h"
#include "script/variables.h"

namespace {

constexpr int LOCAL_VALUES = 64;  // values the translator follows at once
constexpr int LOCAL_SUBSCRIPTS = 16;

// The thread's own call slots and loop counter: system numbers whose read only looks at state, so
// a read that a fall-back repeats changes nothing.
bool PlainSystemRead(uint32_t number) {
    switch (number) {
    case 32: case 34: case 35: case 38: case 39: case 42: case 43: return true;
    default: return false;
    }
}

// The same for any variable; of the system variables only the plain ones.
inline int64_t ReadInt(uint32_t number, int64_t element, ExprRun& run) {
    if (number >= FIRST_SCRIPT_VARIABLE) return ReadScriptInt(number, element, run);
    if (number >= g_variableCount || !PlainSystemRead(number)) {
        run.failed = true;
        return 0;
    }
    const VariableRecord& var = g_variables[number];
    if (var.type == VAR_INT) return FetchVarInt(number, element);
    if (var.type == VAR_FLOAT) return TruncToInt64(FetchVarFloat(number, element));
    if (var.type == VAR_STRING) run.failed = true;
    return 0;
}

int64_t SystemRead(const ExprNode& n, ExprRun& run) { return ReadInt(static_cast<uint32_t>(n.operands[0].value), 0, run); }

// The node of a reference (`v`): the value 0, for a variable that exists.
int64_t Reference(const ExprNode& n, ExprRun& run) {
    if (static_cast<uint64_t>(n.operands[0].value) >= g_variableCount) run.failed = true;
    return 0;
}

using Eval = int64_t (*)(const ExprNode&, ExprRun&);

// Operand forms known when a node is made, so the node's code needs no switch on them: 0 a literal,
// 1 a variable read, 2 a node, 3 a call slot.
int FormOf(const ExprOperand& o) { return o.kind; }

// An operator's code for each pair of operand forms. A comparison gives 1 or 0 and writes both
// halves of its slot: in the first slot the double half outlives it.
template <auto F, bool COMPARISON>
struct Forms {
    template <int L, int R>
    static int64_t Run(const ExprNode& n, ExprRun& run) {
        const int64_t a = ExprValue<L>(n.operands[0], run);
        const int64_t b = ExprValue<R>(n.operands[1], run);
        if constexpr (!COMPARISON) {
            return F(a, b);
        } else {
            const int64_t truth = F(a, b) ? 1 : 0;
            if (n.capture) run.firstSlot = static_cast<double>(truth);
            return truth;
        }
    }
    static constexpr Eval table[OPERAND_KINDS][OPERAND_KINDS] = {{Run<0, 0>, Run<0, 1>, Run<0, 2>, Run<0, 3>},
                                                                  {Run<1, 0>, Run<1, 1>, Run<1, 2>, Run<1, 3>},
                                                                  {Run<2, 0>, Run<2, 1>, Run<2, 2>, Run<2, 3>},
                                                                  {Run<3, 0>, Run<3, 1>, Run<3, 2>, Run<3, 3>}};
};

int64_t Negate(const ExprNode& n, ExprRun& run) { return WrapNeg(ExprValue(n.operands[0], run)); }

// The element of a subscript node at the given indices.
inline int64_t Element(const ExprNode& n, const int64_t* index, int count, ExprRun& run) {
    if (n.variable >= g_variableCount) {
        run.failed = true;
        return 0;
    }
    // As the interpreter: each index as an unsigned 32-bit value against its dimension, the last
    // fastest; missing ones are 0, extra ones ignored.
    const VariableRecord& var = g_variables[n.variable];
    int64_t flat = 0;
    int64_t multiplier = 1;
    for (int k = var.dimCount - 1; k >= 0; --k) {
        const uint32_t i = k < count ? static_cast<uint32_t>(index[k]) : 0;
        if (i > var.dims[k] - 1) {
            run.failed = true;
            return 0;
        }
        flat += static_cast<int64_t>(i) * multiplier;
        multiplier *= var.dims[k];
    }
    // Most subscripts have one index: then a move, not a block copy.
    if (count > 0) run.indices[0] = index[0];
    if (count > 1) std::memcpy(run.indices + 1, index + 1, sizeof(int64_t) * static_cast<size_t>(count - 1));
    run.element = flat;
    return ReadInt(n.variable, flat, run);
}

// A one-index subscript that the fast way does not cover; kept out of line, so the fast way needs
// no frame.
[[gnu::noinline]] int64_t Element1(const ExprNode& n, int64_t index, ExprRun& run) { return Element(n, &index, 1, run); }

int64_t Subscript(const ExprNode& n, ExprRun& run) {
    int64_t index[MAX_INDICES];
    for (int k = 0; k < n.count; ++k) index[k] = ExprValue(n.indices[k], run);
    return Element(n, index, n.count, run);
}

// The common subscript: one index, of a known form.
template <int FORM>
int64_t Subscript1(const ExprNode& n, ExprRun& run) {
    const int64_t index = ExprValue<FORM>(n.indices[0], run);
    // Most such subscripts name a script integer array of one dimension.
    const IntElements& array = g_intElements[n.variable];
    const uint32_t i = static_cast<uint32_t>(index);
    if (i < array.length) {
        run.indices[0] = index;
        run.element = i;
        return array.elements[i];
    }
    return Element1(n, index, run);
}
constexpr Eval kSubscript1[OPERAND_KINDS] = {Subscript1<0>, Subscript1<1>, Subscript1<2>, Subscript1<3>};

// The integer call slots of the current thread: parameter (system number 34) or return value (38)
// at its call level, read in place. Declared otherwise than as one dimension of integers, or at an
// index outside it, the read goes the general way.
template <int FORM, bool RESULT>
int64_t CallSlot1(const ExprNode& n, ExprRun& run) {
    const int64_t index = ExprValue<FORM>(n.indices[0], run);
    const uint32_t i = static_cast<uint32_t>(index);
    // The declared length: 0 unless the variable is one dimension of integers.
    if (i >= g_intElements[n.variable].length) return Element1(n, index, run);
    run.indices[0] = index;
    run.element = i;
    const ScriptThread* t = g_currentThread;
    if (!t || i >= CALL_SLOTS) return 0;
    return (RESULT ? t->returnInt : t->paramInt)[CallSlotLevel(*t)][i];
}
constexpr Eval kCallSlot1[2][OPERAND_KINDS] = {
    {CallSlot1<0, false>, CallSlot1<1, false>, CallSlot1<2, false>, CallSlot1<3, false>},
    {CallSlot1<0, true>, CallSlot1<1, true>, CallSlot1<2, true>, CallSlot1<3, true>}};

// The code of a one-index subscript of `variable` whose index has the given form.
Eval OneIndexSubscript(uint32_t variable, int form) {
    if (variable == SYSVAR_PARAM_INT) return kCallSlot1[0][form];
    if (variable == SYSVAR_RESULT_INT) return kCallSlot1[1][form];
    return kSubscript1[form];
}

int64_t Div(int64_t a, int64_t b) { return b == 0 ? 0 : WrapDiv(a, b); }
int64_t Rem(int64_t a, int64_t b) { return b == 0 ? 0 : WrapRem(a, b); }
// By a literal other than 0 and -1, which needs neither check.
int64_t DivPlain(int64_t a, int64_t b) { return a / b; }
int64_t RemPlain(int64_t a, int64_t b) { return a % b; }
int64_t And(int64_t a, int64_t b) { return a & b; }
int64_t Or(int64_t a, int64_t b) { return a | b; }
int64_t Xor(int64_t a, int64_t b) { return a ^ b; }
bool Eq(int64_t a, int64_t b) { return a == b; }
bool Ne(int64_t a, int64_t b) { return a != b; }
bool Gt(int64_t a, int64_t b) { return a > b; }
bool Lt(int64_t a, int64_t b) { return a < b; }
bool Ge(int64_t a, int64_t b) { return a >= b; }
bool Le(int64_t a, int64_t b) { return a <= b; }
bool LogicalAnd(int64_t a, int64_t b) { return a != 0 && b != 0; }
bool LogicalOr(int64_t a, int64_t b) { return a != 0 || b != 0; }

struct OperatorEntry {
    char opcode;
    const Eval (*forms)[OPERAND_KINDS];
    bool comparison;
};
constexpr OperatorEntry kOperators[] = {
    {'+', Forms<WrapAdd, false>::table, false},   {'-', Forms<WrapSub, false>::table, false},
    {'*', Forms<WrapMul, false>::table, false},   {'/', Forms<Div, false>::table, false},
    {'%', Forms<Rem, false>::table, false},       {'A', Forms<And, false>::table, false},
    {'O', Forms<Or, false>::table, false},        {'^', Forms<Xor, false>::table, false},
    {'=', Forms<Eq, true>::table, true},          {'!', Forms<Ne, true>::table, true},
    {'>', Forms<Gt, true>::table, true},          {'<', Forms<Lt, true>::table, true},
    {'Z', Forms<Ge, true>::table, true},          {'S', Forms<Le, true>::table, true},
    {'&', Forms<LogicalAnd, true>::table, true},  {'|', Forms<LogicalOr, true>::table, true},
};

// Follows the byte interpreter's stack through the records without running them, building the
// tree. `slots` counts the interpreter's slots (subscript markers included).
struct Translator {
    std::vector<ExprNode>& nodes;
    std::vector<ExprOperand>& indexList;
    CompiledExpr& out;
    int slots = 0;
    ExprOperand values[LOCAL_VALUES];  // filled as records push: never read above count
    int count = 0;
    struct Level {
        int valuesAtOpen;
        uint32_t variable;
        uint8_t sigil;
    };
    Level levels[LOCAL_SUBSCRIPTS];  // never read above depth
    int depth = 0;

    Translator(std::vector<ExprNode>& n, std::vector<ExprOperand>& i, CompiledExpr& o) : nodes(n), indexList(i), out(o) {}

    // The lowest value the innermost open subscript may consume: its own indices only.
    int Floor() const { return depth > 0 ? levels[depth - 1].valuesAtOpen : 0; }

    bool Push(ExprOperand o) {
        if (count >= LOCAL_VALUES) return false;
        values[count++] = o;
        ++slots;
        return true;
    }

    ExprOperand AddNode(const ExprNode& node) {
        nodes.push_back(node);
        return {ExprOperand::NODE, static_cast<int64_t>(nodes.size() - 1), nullptr};
    }

    // The first push lands in slot 0; a subscript marker or a reference writes its double half.
    void NoteFirstSlotZero() {
        if (slots == 0) out.firstSlotFloat = 1;
    }

    void NoteVariable(uint32_t variable, uint8_t sigil, bool element) {
        out.hasLastVariable = 1;
        out.lastVariable = variable;
        out.lastSigil = sigil;
        out.lastIsElement = element ? 1 : 0;
    }

    bool Record(uint8_t opcode, const uint8_t* p, uint32_t length) {
        switch (opcode) {
        case 'B': case 'W': case 'I': case 'L': {
            const int bytes = opcode == 'B' ? 1 : opcode == 'W' ? 2 : opcode == 'I' ? 4 : 8;
            if (length < static_cast<uint32_t>(bytes)) return false;
            return Push({ExprOperand::LITERAL, ReadExprLiteral(p, bytes), nullptr});
        }
        case 'F': {
            if (length < 8) return false;
            double x;
            std::memcpy(&x, p, 8);
            return Push({ExprOperand::LITERAL, TruncToInt64(x), nullptr});
        }
        case 'H': case 'v': case 'V': {
            if (length < 3) return false;
            const auto [variable, sigil] = DecodeExprVariable(p);
            NoteVariable(variable, sigil, false);
            if (opcode == 'H') {
                if (variable >= FIRST_SCRIPT_VARIABLE) return Push({ExprOperand::READ, variable, nullptr});
                return Push(AddNode({SystemRead, {{ExprOperand::LITERAL, variable, nullptr}}, nullptr, 0, 0, 0, 0}));
            }
            NoteFirstSlotZero();
            if (opcode == 'v') {
                out.reference = 1;
                return Push(AddNode({Reference, {{ExprOperand::LITERAL, variable, nullptr}}, nullptr, 0, 0, 0, 0}));
            }
            if (depth >= LOCAL_SUBSCRIPTS) return false;
            levels[depth++] = {count, variable, sigil};
            ++slots;  // the marker: a slot of the interpreter, no value
            return true;
        }
        case ')': {
            if (depth == 0) return false;
            const Level level = levels[--depth];
            const int indices = count - level.valuesAtOpen;
            if (indices > MAX_INDICES) return false;
            NoteVariable(level.variable, level.sigil, true);
            out.indexCount = static_cast<uint8_t>(indices);
            out.indicesWritten = std::max(out.indicesWritten, static_cast<uint8_t>(indices));
            // A subscript may have no index at all: values[count - 1] is its index only with one.
            if (indices == 1 && (level.variable == SYSVAR_PARAM_INT || level.variable == SYSVAR_RESULT_INT) &&
                values[count - 1].kind == ExprOperand::LITERAL && values[count - 1].value >= 0 &&
                values[count - 1].value < CALL_SLOTS) {
                const ExprOperand slot{ExprOperand::CALL_SLOT, values[count - 1].value, nullptr,
                                       static_cast<uint8_t>(level.variable == SYSVAR_RESULT_INT ? 1 : 0)};
                count = level.valuesAtOpen;
                slots -= 2;  // the index and the marker, whose slot takes the value
                return Push(slot);
            }
            const Eval eval = indices == 1 ? OneIndexSubscript(level.variable, FormOf(values[count - 1])) : Subscript;
            ExprNode node{eval, {}, nullptr, static_cast<uint32_t>(indexList.size()), level.variable,
                          static_cast<uint8_t>(indices), 0};
            indexList.insert(indexList.end(), values + level.valuesAtOpen, values + count);
            count = level.valuesAtOpen;
            slots -= indices + 1;  // the indices and the marker, whose slot takes the element
            return Push(AddNode(node));
        }
        case ',':
            return true;
        case 'R':
            if (count - 1 < Floor()) return false;
            values[count - 1] = AddNode({Negate, {values[count - 1]}, nullptr, 0, 0, 0, 0});
            return true;
        default:
            break;
        }
        for (const OperatorEntry& o : kOperators) {
            if (o.opcode != opcode) continue;
            if (count - 2 < Floor()) return false;
            // A comparison in slot 0 leaves its truth in the slot's double half.
            const uint8_t capture = o.comparison && slots == 2 ? 1 : 0;
            if (capture) out.firstSlotFloat = 2;
            const ExprOperand& left = values[count - 2];
            const ExprOperand& right = values[count - 1];
            const bool plainDivisor = right.kind == ExprOperand::LITERAL && right.value != 0 && right.value != -1;
            const Eval (*forms)[OPERAND_KINDS] = !plainDivisor ? o.forms
                                     : opcode == '/' ? Forms<DivPlain, false>::table
                                     : opcode == '%' ? Forms<RemPlain, false>::table
                                                     : o.forms;
            values[count - 2] = AddNode({forms[FormOf(left)][FormOf(right)], {left, right}, nullptr, 0, 0, 0, capture});
            --count;
            --slots;
            return true;
        }
        return false;  // strings, conversions and unknown records stay with the interpreter
    }
};

}  // namespace

int32_t CompiledExprSet::Add(const uint8_t* expr, uint32_t length) {
    const size_t firstNode = m_nodes.size();
    const size_t firstIndex = m_indices.size();
    CompiledExpr out{};
    out.assignIndex = -1;
    Translator t{m_nodes, m_indices, out};
    bool covered = length > 0;
    for (uint32_t offset = 0; covered && offset < length;) {
        const uint32_t payload = length - offset < 3 ? 0 : static_cast<uint32_t>(expr[offset + 1] | expr[offset + 2] << 8);
        covered = length - offset >= 3 && payload <= length - offset - 3 && t.Record(expr[offset], expr + offset + 3, payload);
        offset += 3 + payload;
    }
    // One value left, in slot 0: anything else reads what an earlier evaluation left.
    if (!covered || t.depth != 0 || t.count != 1) {
        m_nodes.resize(firstNode);
        m_indices.resize(firstIndex);
        return -1;
    }
    out.plainReference = t.nodes.size() == firstNode + 1 && t.nodes.back().eval == Reference ? 1 : 0;
    out.root = t.values[0];
    m_exprs.push_back(out);
    return static_cast<int32_t>(m_exprs.size() - 1);
}

void CompiledExprSet::AddAssignment(int32_t target, int32_t value, uint8_t op, uint8_t kind) {
    if (target < 0 || value < 0 || op >= ASSIGN_OPERATORS || (kind != EVAL_INT && kind != EVAL_STRING_INT)) return;
    CompiledExpr& targetExpr = m_exprs[static_cast<size_t>(target)];
    if (!targetExpr.plainReference || targetExpr.lastVariable < FIRST_SCRIPT_VARIABLE) return;
    CompiledAssign plan{m_exprs[static_cast<size_t>(value)], targetExpr.lastVariable, op};
    // The value's evaluation overwrites the rest of what the target's leaves.
    if (!plan.run.hasLastVariable) {
        plan.run.hasLastVariable = 1;
        plan.run.lastVariable = targetExpr.lastVariable;
        plan.run.lastIsElement = 0;
    }
    if (plan.run.firstSlotFloat == 0) plan.run.firstSlotFloat = 1;
    targetExpr.assignIndex = static_cast<int32_t>(m_assigns.size());
    m_assigns.push_back(plan);
}

void CompiledExprSet::Finish() {
    auto link = [this](ExprOperand& o) {
        if (o.kind == ExprOperand::NODE) o.node = &m_nodes[static_cast<size_t>(o.value)];
    };
    for (ExprNode& node : m_nodes) {
        link(node.operands[0]);
        link(node.operands[1]);
        node.indices = m_indices.data() + node.firstIndex;
    }
    for (ExprOperand& o : m_indices) link(o);
    for (CompiledAssign& a : m_assigns) link(a.run.root);
    for (CompiledExpr& e : m_exprs) {
        link(e.root);
        if (e.assignIndex >= 0) e.assign = &m_assigns[static_cast<size_t>(e.assignIndex)];
    }
}

const CompiledExpr* CompiledExprSet::Get(int32_t index) const { return index < 0 ? nullptr : &m_exprs[index]; }

int RunExpression(const CompiledExpr* compiled, const uint8_t* expr, uint32_t length) {
    int64_t result;
    ExprRun run;
    if (!compiled || g_evalMode != EVAL_INT || !RunTranslation(*compiled, &result, &run)) {
        return EvalExpression(expr, length);
    }
    ApplyTranslation(*compiled, result, run);
    return 0;
}

