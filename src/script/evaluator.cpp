/*
 * Runs compiled expression bytecode: EvalExpression walks the records and calls, for each opcode
 * byte, the handler that InstallExprOps placed in g_exprOpTable. Handlers push and combine slots
 * of the shared g_valueStack. Each slot carries an int64 half, a double half and a string-buffer
 * index, and g_evalMode together with the open subscript depth picks the numeric half that
 * arithmetic uses. Strings live in a pool of heap buffers kept across evaluations; each evaluation
 * hands them out again from buffer 1. Variable records also update g_lastVarRef, including the
 * flat element a subscript selects. The public entries set the mode, run the records and read slot
 * 0, and the string modes copy slot 0's text to the caller's buffer.
 */
#include "script/evaluator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/engine.h"
#include "core/errors.h"
#include "core/sjis.h"
#include "script/system_variables.h"
#include "script/values.h"
#include "script/variables.h"

ValueStack g_valueStack;
LastVarRef g_lastVarRef;
// Odd modes (EVAL_INT, EVAL_STRING_INT) do integer arithmetic, even modes do double arithmetic.
uint8_t g_evalMode = EVAL_INT;
uint8_t g_exprError = 0;
bool g_exprVariablesAllowed = true;
// EvalExpression calls the entry for each opcode without a null check, so InstallExprOps (or
// InitEvaluator) must run before the first evaluation.
ExprOp g_exprOpTable[256];

namespace {


// One open `V` subscript. OpOpenSubscript records it and pushes a zeroed marker slot; the index
// expressions push their values above the marker, and OpCloseSubscript takes them and drops them
// together with the marker.
struct SubscriptLevel {
    uint16_t marker;  // the slot of the level's marker: the value-stack top at the opening
    uint32_t variable;
    uint8_t sigil;
};

// Index 0 is never allocated, because a string index of 0 in a slot marks a number. Buffers are
// allocated on first use and released only by ShutdownEvaluator.
char* s_stringBuffers[STRING_BUFFERS];  // kept across evaluations
// Reset to 1 by EvalExpression, so the strings of one evaluation are overwritten by the next one.
uint16_t s_nextString = 1;
SubscriptLevel s_subscripts[MAX_SUBSCRIPT_DEPTH];
// While greater than 0, IntArith forces integer arithmetic, so index values always land in the int
// halves.
int s_depth = 0;
// Destination set by EvalString; EvalExpression copies a string result into it only in the string
// modes.
char* s_out = nullptr;
uint32_t s_outCapacity = 0;
uint32_t s_outLength = 0;

ValueStack& S = g_valueStack;

// Integer arithmetic in the odd modes and inside subscripts, double arithmetic otherwise.
bool IntArith() { return (g_evalMode & 1) != 0 || s_depth > 0; }

// Gives -1, so a handler can report and stop in a single return.
int Malformed() {
    ReportErrorAt(ERR_BAD_EXPRESSION, 1);
    return -1;
}

// The next string buffer of this evaluation, allocated on first use; 0 after a failure (too many
// strings is a malformed expression; no memory sets the quit request without a report).
uint16_t NewStringBuffer() {
    // Index 0 is reserved, so one evaluation can hold at most STRING_BUFFERS - 1 strings.
    if (s_nextString >= STRING_BUFFERS) {
        Malformed();
        return 0;
    }
    uint16_t n = s_nextString;
    // A buffer left from an earlier evaluation is reused as it stands.
    if (!s_stringBuffers[n]) {
        s_stringBuffers[n] = static_cast<char*>(malloc(STRING_VALUE_SIZE));
        if (!s_stringBuffers[n]) {
            // Nothing is reported here; the 0 return makes the caller fail.
            g_quitRequested.store(true);
            return 0;
        }
    }
    ++s_nextString;
    return n;
}

// Both numeric halves are zeroed, so a string read as a number gives 0 in either arithmetic.
void SetString(int slot, uint16_t buffer) {
    S.ints[slot] = 0;
    S.floats[slot] = 0.0;
    S.strings[slot] = buffer;
}

// Only the half of the current arithmetic is written; the other half keeps what the slot held
// before.
void SetNumber(int slot, int64_t value) {
    if (IntArith()) {
        S.ints[slot] = value;
    } else {
        S.floats[slot] = static_cast<double>(value);
    }
    S.strings[slot] = 0;
}

// A comparison or logical result; it lands in both halves, so it reads right in either arithmetic.
void SetTruth(int slot, bool value) {
    S.ints[slot] = value ? 1 : 0;
    S.floats[slot] = value ? 1.0 : 0.0;
    S.strings[slot] = 0;
}

int PushNumber(int64_t value) {
    if (S.top >= VALUE_STACK_SLOTS) return Malformed();
    SetNumber(S.top++, value);
    return 0;
}


template <int BYTES>
int OpInteger(const uint8_t* p, uint32_t length) {
    if (length < BYTES) return Malformed();
    return PushNumber(ReadExprLiteral(p, BYTES));
}

// The 8-byte payload is a double in host byte order. In integer arithmetic it is truncated with
// TruncToInt64, and only the half of the current arithmetic is written.
int OpFloat(const uint8_t* p, uint32_t length) {
    if (length < 8) return Malformed();
    double x;
    memcpy(&x, p, 8);
    if (S.top >= VALUE_STACK_SLOTS) return Malformed();
    if (IntArith()) {
        S.ints[S.top] = TruncToInt64(x);
    } else {
        S.floats[S.top] = x;
    }
    S.strings[S.top++] = 0;
    return 0;
}

// String literal: quote byte, text, quote byte, all inside the payload. A missing closing quote
// ends the text at the payload's end.
int OpString(const uint8_t* p, uint32_t length) {
    // With an empty payload there is not even the opening quote byte.
    if (length < 1) return Malformed();
    if (S.top >= VALUE_STACK_SLOTS) return Malformed();
    // The buffer is taken before any text is written; 0 means the failure was already reported or
    // the quit request set.
    uint16_t n = NewStringBuffer();
    if (n == 0) return -1;
    char* out = s_stringBuffers[n];
    size_t used = 0;
    const uint8_t quote = p[0];
    uint32_t i = 1;
    // The loop stops at the first byte equal to the opening quote, so bytes after the closing
    // quote are ignored.
    while (i < length && p[i] != quote) {
        uint8_t c = p[i];
        // A Shift-JIS pair is copied verbatim, so a trail byte equal to the quote or to a
        // backslash neither ends the text nor starts an escape. A lead byte at the end of the
        // payload, or a pair that would not fit, ends the text.
        if (IsSjisLead(c)) {
            if (i + 1 >= length || used + 2 > MAX_STRING_VALUE) break;
            out[used++] = static_cast<char>(c);
            out[used++] = static_cast<char>(p[i + 1]);
            i += 2;
            continue;
        }
        // Only \\, \n and \t are translated, so `a\nb` gives three bytes. For any other byte the
        // backslash is dropped and i is not advanced, so that byte is handled by the next pass. A
        // backslash as the last byte ends the text.
        if (c == '\\') {
            if (++i >= length) break;
            c = p[i];
            if (c == '\\' || c == 'n' || c == 't') {
                if (used >= MAX_STRING_VALUE) break;
                out[used++] = c == 'n' ? '\n' : c == 't' ? '\t' : '\\';
                ++i;
            }
            continue;  // any other byte after a backslash is treated as usual
        }
        // Text beyond MAX_STRING_VALUE bytes is cut off, not reported.
        if (used >= MAX_STRING_VALUE) break;
        out[used++] = static_cast<char>(c);
        ++i;
    }
    out[used] = '\0';
    SetString(S.top++, n);
    return 0;
}

// The element is reset to 0, while indexCount and indices keep what the last closing subscript
// left.
void NoteVariable(ExprVariablePayload v) {
    g_lastVarRef.variable = v.variable;
    g_lastVarRef.element = 0;
    g_lastVarRef.sigil = v.sigil;
}

// Only the number is checked against g_variableCount; whether a record exists is decided later by
// FindVariable.
int CheckExists(uint32_t variable) {
    if (variable < g_variableCount) return 0;
    ReportErrorAt(ERR_NO_SUCH_VARIABLE, 1);
    return -1;
}

// In declaration mode the top-level variable is the one being declared: it is neither checked
// nor read.
bool DeclaringTopLevel() { return g_lastVarRef.declarationMode != 0 && s_depth == 0; }

int ReadInto(uint32_t variable, int64_t element, int slot) {
    return IntArith() ? ReadVarAsInt(variable, element, slot) : ReadVarAsFloat(variable, element, slot);
}

// The `H` record: a sigil byte and a 16-bit variable number. The variable is noted even in
// declaration mode, where nothing is pushed, so the declaring command still learns which name it
// is.
int OpReadVar(const uint8_t* p, uint32_t length) {
    if (length < 3) return Malformed();
    ExprVariablePayload v = DecodeExprVariable(p);
    NoteVariable(v);
    if (DeclaringTopLevel()) return 0;
    if (CheckExists(v.variable) < 0) return -1;
    if (S.top >= VALUE_STACK_SLOTS) return Malformed();
    if (ReadInto(v.variable, 0, S.top) < 0) return -1;
    ++S.top;
    return 0;
}

// The check runs at the opening, so a missing variable is reported before its index expressions
// run. In declaration mode s_depth is still 0 here for the outermost subscript, so the declared
// name is not checked.
int OpOpenSubscript(const uint8_t* p, uint32_t length) {
    if (length < 3) return Malformed();
    ExprVariablePayload v = DecodeExprVariable(p);
    NoteVariable(v);
    if (!DeclaringTopLevel() && CheckExists(v.variable) < 0) return -1;
    if (s_depth >= MAX_SUBSCRIPT_DEPTH || S.top >= VALUE_STACK_SLOTS) return Malformed();
    s_subscripts[s_depth++] = {S.top, v.variable, v.sigil};
    S.ints[S.top] = 0;
    S.floats[S.top] = 0.0;
    S.strings[S.top++] = 0;
    return 0;
}

int OpCloseSubscript(const uint8_t*, uint32_t) {
    if (s_depth <= 0) return Malformed();
    const SubscriptLevel level = s_subscripts[--s_depth];
    int first = level.marker + 1;
    // The indices are the slots above the marker: with the marker in slot 3 and top 6, slots 4 and
    // 5 hold two indices. A negative count means operators consumed the marker.
    int count = S.top - first;
    if (count < 0 || count > MAX_INDICES) return Malformed();
    g_lastVarRef.variable = level.variable;
    g_lastVarRef.sigil = level.sigil;
    g_lastVarRef.indexCount = static_cast<int8_t>(count);
    for (int k = 0; k < count; ++k) {
        if (S.strings[first + k] != 0) {
            ReportErrorAt(ERR_STRING_MIXED, 1);
            return -1;
        }
        // The indices were computed while s_depth was above 0, so their int halves hold them.
        g_lastVarRef.indices[k] = S.ints[first + k];
    }
    // The element read below takes the slot where the marker stood.
    S.top = level.marker;
    // s_depth was already decremented, so this holds for the outermost subscript of a declaration.
    if (DeclaringTopLevel()) return 0;  // the indices are the dimensions to declare

    const VariableRecord* var = FindVariable(level.variable);
    if (!var) return CheckExists(level.variable);
    // Each index is checked as an unsigned 32-bit value against its dimension and that same value
    // enters the flat index, last index fastest. Missing indices count as 0; indices beyond the
    // variable's dimensions are ignored.
    int64_t flat = 0;
    int64_t multiplier = 1;
    for (int k = var->dimCount - 1; k >= 0; --k) {
        uint32_t index = k < count ? static_cast<uint32_t>(g_lastVarRef.indices[k]) : 0;
        if (index > var->dims[k] - 1) {
            ReportErrorAt(ERR_INDEX_OUT_OF_RANGE, 1);
            return -1;
        }
        // With dims {3, 4} and indices {2, 1}: at k = 1, flat = 1 and the multiplier becomes 4; at
        // k = 0, flat = 1 + 2 * 4 = 9. An index of -1 turns into 4294967295 and fails the range
        // check.
        flat += static_cast<int64_t>(index) * multiplier;
        multiplier *= var->dims[k];
    }
    g_lastVarRef.element = flat;
    if (ReadInto(level.variable, flat, S.top) < 0) return -1;
    ++S.top;
    return 0;
}

// The `v` record pushes a zeroed placeholder and sets the reference flag without reading the
// variable. Unlike `H` and `V`, the existence check also runs in declaration mode.
int OpReference(const uint8_t* p, uint32_t length) {
    if (length < 3) return Malformed();
    ExprVariablePayload v = DecodeExprVariable(p);
    NoteVariable(v);
    g_lastVarRef.reference = 1;
    if (CheckExists(v.variable) < 0) return -1;
    if (S.top >= VALUE_STACK_SLOTS) return Malformed();
    S.ints[S.top] = 0;
    S.floats[S.top] = 0.0;
    S.strings[S.top++] = 0;
    return 0;
}

// Installed for `H`, `V` and `v` when variables are refused; it stops the evaluation without a
// report.
int OpNoVariables(const uint8_t*, uint32_t) {
    g_exprError = 1;
    return -1;
}

int OpUnknown(const uint8_t*, uint32_t) { return Malformed(); }

// The `,` separator: operands already pushed stay on the stack.
int OpNothing(const uint8_t*, uint32_t) { return 0; }

int OpNegate(const uint8_t*, uint32_t) {
    if (S.top < 1) return Malformed();
    int t = S.top - 1;
    if (IntArith()) {
        S.ints[t] = WrapNeg(S.ints[t]);
    } else {
        S.floats[t] = -S.floats[t];
    }
    return 0;
}

// Converts the top slot in place. 42 in integer arithmetic gives "42", and 1.5 in double
// arithmetic gives "1.500000", since %f prints six decimals.
int OpToString(const uint8_t*, uint32_t) {
    if (S.top < 1) return Malformed();
    int t = S.top - 1;
    char text[512];  // "%f" of the largest double needs about 320 bytes
    int n = IntArith() ? snprintf(text, sizeof text, "%lld", static_cast<long long>(S.ints[t]))
                       : snprintf(text, sizeof text, "%f", S.floats[t]);
    return PushStringValue(t, text, static_cast<size_t>(n));
}

// Decimal int64 of a string: leading white space, an optional sign, digits up to the first other
// byte; no digits give 0. Digits beyond the int64 range wrap.
int64_t ParseDecimal(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    // White space is the space and the bytes '\t' through '\r'.
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    uint64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) v = v * 10 + static_cast<uint64_t>(*s - '0');
    // The magnitude is negated in unsigned arithmetic: "-12x" gives v = 12, and 0 - 12 wraps to
    // the bit pattern of -12.
    return static_cast<int64_t>(negative ? 0 - v : v);
}

// The `i` record. A number is left as it is, so a double in the float half is not truncated. A
// parsed string fills both halves.
int OpToInteger(const uint8_t*, uint32_t) {
    if (S.top < 1) return Malformed();
    int t = S.top - 1;
    if (S.strings[t] == 0) return 0;  // already a number
    S.ints[t] = ParseDecimal(s_stringBuffers[S.strings[t]]);
    S.floats[t] = static_cast<double>(S.ints[t]);
    S.strings[t] = 0;
    return 0;
}

// Operators on the two top slots; the result replaces the left one.
template <class IntFn, class FloatFn>
int Binary(IntFn intFn, FloatFn floatFn) {
    // Only the half of the current arithmetic is computed, and the string index is cleared; the
    // right slot is dropped.
    if (S.top < 2) return Malformed();
    int l = S.top - 2, r = S.top - 1;
    if (IntArith()) {
        S.ints[l] = intFn(S.ints[l], S.ints[r]);
    } else {
        S.floats[l] = floatFn(S.floats[l], S.floats[r]);
    }
    S.strings[l] = 0;
    --S.top;
    return 0;
}

template <class IntFn, class FloatFn>
int Compare(IntFn intFn, FloatFn floatFn) {
    // SetTruth fills both halves, so the result reads right whichever arithmetic follows.
    if (S.top < 2) return Malformed();
    int l = S.top - 2, r = S.top - 1;
    SetTruth(l, IntArith() ? intFn(S.ints[l], S.ints[r]) : floatFn(S.floats[l], S.floats[r]));
    --S.top;
    return 0;
}

// +, = and ! look at the string indices first: 1 when both operands are strings, 0 when neither,
// -1 after reporting a string mixed with a number.
int StringOperands() {
    // A stack with fewer than two slots also gives -1, after Malformed reported it.
    if (S.top < 2) return Malformed();
    bool l = S.strings[S.top - 2] != 0, r = S.strings[S.top - 1] != 0;
    if (l != r) {
        ReportErrorAt(ERR_STRING_MIXED, 1);
        return -1;
    }
    return l ? 1 : 0;
}

int OpAdd(const uint8_t*, uint32_t) {
    int strings = StringOperands();
    if (strings < 0) return -1;
    if (strings == 0) return Binary(WrapAdd, [](double a, double b) { return a + b; });
    // Strings are concatenated in place in the left operand's buffer; the right operand's buffer
    // stays in use until the next evaluation.
    char* left = s_stringBuffers[S.strings[S.top - 2]];
    const char* right = s_stringBuffers[S.strings[S.top - 1]];
    size_t used = strlen(left);
    // At most MAX_STRING_VALUE - used bytes of the right text are appended, so the result never
    // exceeds one string value.
    size_t add = SjisClampLength(right, strlen(right), MAX_STRING_VALUE - used);
    memcpy(left + used, right, add);
    left[used + add] = '\0';
    --S.top;
    return 0;
}

int StringEquality(bool wantEqual) {
    int strings = StringOperands();
    if (strings < 0) return -1;
    if (strings == 0) {
        return wantEqual ? Compare([](int64_t a, int64_t b) { return a == b; }, [](double a, double b) { return a == b; })
                         : Compare([](int64_t a, int64_t b) { return a != b; }, [](double a, double b) { return a != b; });
    }
    int l = S.top - 2, r = S.top - 1;
    // strcmp compares byte by byte, so equality is exact and case-sensitive.
    bool equal = strcmp(s_stringBuffers[S.strings[l]], s_stringBuffers[S.strings[r]]) == 0;
    SetTruth(l, equal == wantEqual);
    S.strings[r] = 0;
    --S.top;
    return 0;
}

int OpEqual(const uint8_t*, uint32_t) { return StringEquality(true); }
int OpNotEqual(const uint8_t*, uint32_t) { return StringEquality(false); }

// Used by %, A, O and ^ in double arithmetic: the result is the left operand unchanged.
double KeepLeft(double a, double) { return a; }

int OpSub(const uint8_t*, uint32_t) { return Binary(WrapSub, [](double a, double b) { return a - b; }); }
int OpMul(const uint8_t*, uint32_t) { return Binary(WrapMul, [](double a, double b) { return a * b; }); }
// Division by zero gives 0 in both arithmetics instead of trapping.
int OpDiv(const uint8_t*, uint32_t) {
    return Binary([](int64_t a, int64_t b) { return b == 0 ? 0 : WrapDiv(a, b); },
                  [](double a, double b) { return b == 0.0 ? 0.0 : a / b; });
}
int OpRem(const uint8_t*, uint32_t) {
    return Binary([](int64_t a, int64_t b) { return b == 0 ? 0 : WrapRem(a, b); }, KeepLeft);
}
int OpAnd(const uint8_t*, uint32_t) { return Binary([](int64_t a, int64_t b) { return a & b; }, KeepLeft); }
int OpOr(const uint8_t*, uint32_t) { return Binary([](int64_t a, int64_t b) { return a | b; }, KeepLeft); }
int OpXor(const uint8_t*, uint32_t) { return Binary([](int64_t a, int64_t b) { return a ^ b; }, KeepLeft); }
int OpGreater(const uint8_t*, uint32_t) {
    return Compare([](int64_t a, int64_t b) { return a > b; }, [](double a, double b) { return a > b; });
}
int OpLess(const uint8_t*, uint32_t) {
    return Compare([](int64_t a, int64_t b) { return a < b; }, [](double a, double b) { return a < b; });
}
int OpGreaterEqual(const uint8_t*, uint32_t) {
    return Compare([](int64_t a, int64_t b) { return a >= b; }, [](double a, double b) { return a >= b; });
}
int OpLessEqual(const uint8_t*, uint32_t) {
    return Compare([](int64_t a, int64_t b) { return a <= b; }, [](double a, double b) { return a <= b; });
}
// There is no short-circuit: both operands were already evaluated before this record ran.
int OpLogicalAnd(const uint8_t*, uint32_t) {
    return Compare([](int64_t a, int64_t b) { return a != 0 && b != 0; },
                   [](double a, double b) { return a != 0.0 && b != 0.0; });
}
int OpLogicalOr(const uint8_t*, uint32_t) {
    return Compare([](int64_t a, int64_t b) { return a != 0 || b != 0; },
                   [](double a, double b) { return a != 0.0 || b != 0.0; });
}

// Reads one element into a slot. System numbers ask the engine through the getter of their
// declared type; script variables read their storage, bounded by the element count.
int ReadVariable(uint32_t variable, int64_t element, int slot, bool asInt) {
    const VariableRecord* var = FindVariable(variable);
    // A number without a record reads as type VAR_NONE and gives 0 in both halves.
    uint8_t type = var ? var->type : uint8_t{VAR_NONE};
    int64_t i = 0;
    double d = 0.0;
    if (type == VAR_STRING) {
        // System string variables are filled by g_systemVariables.getString into a fresh buffer,
        // then cut with CapStringValue.
        if (variable < FIRST_SCRIPT_VARIABLE) {
            uint16_t n = NewStringBuffer();
            if (n == 0) return -1;
            g_systemVariables.getString(variable, element, s_stringBuffers[n]);
            s_stringBuffers[n][CapStringValue(s_stringBuffers[n], strlen(s_stringBuffers[n]))] = '\0';
            SetString(slot, n);
            return 0;
        }
        // A null text from FetchVarString reads as the empty string.
        const char* text = FetchVarString(variable, element);
        return PushStringValue(slot, text ? text : "", text ? strlen(text) : 0);
    }
    if (type == VAR_INT) {
        i = FetchVarInt(variable, element);
        d = static_cast<double>(i);
    } else if (type == VAR_FLOAT) {
        d = FetchVarFloat(variable, element);
        // A double is truncated for the int half; only the half that was asked for is written.
        i = TruncToInt64(d);
    }
    if (asInt) {
        S.ints[slot] = i;
    } else {
        S.floats[slot] = d;
    }
    S.strings[slot] = 0;
    return 0;
}

// s_outLength is cleared before the run, so 0 is returned unless a string result was copied.
template <EvalMode MODE>
uint32_t EvalString(char* out, uint32_t capacity, const uint8_t* expr, uint32_t length) {
    g_evalMode = MODE;
    s_out = out;
    s_outCapacity = capacity;
    s_outLength = 0;
    EvalExpression(expr, length);
    return s_outLength;
}

}  // namespace

// Little-endian with sign extension: bytes {0xFE, 0xFF} with bytes = 2 give v = 0xFFFE; its top
// bit is set, so the result is -2.
int64_t ReadExprLiteral(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | p[k];
    if (bytes < 8 && (v >> (8 * bytes - 1)) != 0) v |= ~uint64_t{0} << (8 * bytes);  // sign-extend
    return static_cast<int64_t>(v);
}

ExprVariablePayload DecodeExprVariable(const uint8_t* p) {
    // The sigil byte is the backtick (0x60) or '#' (0x23); the variable number follows in two
    // little-endian bytes, so it ranges up to 65535.
    uint8_t sigil = p[0] == 0x60 ? 1 : p[0] == 0x23 ? 2 : 0;
    return {static_cast<uint32_t>(p[1] | p[2] << 8), sigil};
}

int PushStringValue(int slot, const char* text, size_t length) {
    uint16_t n = NewStringBuffer();
    if (n == 0) return -1;
    size_t used = CapStringValue(text, length);
    memcpy(s_stringBuffers[n], text, used);
    s_stringBuffers[n][used] = '\0';
    SetString(slot, n);
    return 0;
}

int ReadVarAsInt(uint32_t variable, int64_t element, int slot) { return ReadVariable(variable, element, slot, true); }
int ReadVarAsFloat(uint32_t variable, int64_t element, int slot) { return ReadVariable(variable, element, slot, false); }

void InstallExprOps(int withVariables) {
    g_exprVariablesAllowed = withVariables != 0;
    // Every byte starts as OpUnknown, so any opcode not listed below reports a malformed
    // expression.
    for (ExprOp& op : g_exprOpTable) op = OpUnknown;
    g_exprOpTable['M'] = OpString;
    g_exprOpTable['H'] = withVariables ? OpReadVar : OpNoVariables;
    g_exprOpTable['V'] = withVariables ? OpOpenSubscript : OpNoVariables;
    g_exprOpTable['v'] = withVariables ? OpReference : OpNoVariables;
    // The closing subscript stays installed without variables; a `)` without an open subscript
    // reports as malformed.
    g_exprOpTable[')'] = OpCloseSubscript;
    g_exprOpTable['B'] = OpInteger<1>;
    g_exprOpTable['W'] = OpInteger<2>;
    g_exprOpTable['I'] = OpInteger<4>;
    g_exprOpTable['L'] = OpInteger<8>;
    g_exprOpTable['F'] = OpFloat;
    g_exprOpTable['R'] = OpNegate;
    g_exprOpTable['s'] = OpToString;
    g_exprOpTable['i'] = OpToInteger;
    g_exprOpTable['+'] = OpAdd;
    g_exprOpTable['-'] = OpSub;
    g_exprOpTable['*'] = OpMul;
    g_exprOpTable['/'] = OpDiv;
    g_exprOpTable['%'] = OpRem;
    g_exprOpTable['='] = OpEqual;
    g_exprOpTable['!'] = OpNotEqual;
    g_exprOpTable['>'] = OpGreater;
    g_exprOpTable['<'] = OpLess;
    g_exprOpTable['Z'] = OpGreaterEqual;
    g_exprOpTable['S'] = OpLessEqual;
    g_exprOpTable['A'] = OpAnd;
    g_exprOpTable['O'] = OpOr;
    g_exprOpTable['^'] = OpXor;
    g_exprOpTable['&'] = OpLogicalAnd;
    g_exprOpTable['|'] = OpLogicalOr;
    g_exprOpTable[','] = OpNothing;
}

// The value stack and the last variable reference are zeroed; the string buffers already allocated
// are kept.
void InitEvaluator() {
    InstallExprOps(1);
    g_evalMode = EVAL_INT;
    g_exprError = 0;
    g_lastVarRef = {};
    g_valueStack = {};
}

void ShutdownEvaluator() {
    for (char*& buffer : s_stringBuffers) {
        free(buffer);
        // Cleared to null, so a later evaluation allocates the buffers again through
        // NewStringBuffer.
        buffer = nullptr;
    }
}

// Only the per-evaluation state is reset; the variable, element and declarationMode of
// g_lastVarRef keep their values until a variable record overwrites them.
int EvalExpression(const uint8_t* expr, uint32_t length) {
    s_nextString = 1;
    S.top = 0;
    s_depth = 0;
    g_lastVarRef.indexCount = 0;
    g_lastVarRef.indices[0] = 0;
    g_lastVarRef.sigil = 0;
    g_lastVarRef.reference = 0;
    // Clearing slot 0's string index makes an empty expression read as a number in the string
    // modes.
    S.strings[0] = 0;
    uint32_t offset = 0;
    while (offset < length) {
        if (length - offset < 3) return Malformed();
        uint8_t opcode = expr[offset];
        uint32_t payload = static_cast<uint32_t>(expr[offset + 1] | expr[offset + 2] << 8);
        // The payload must fit in what remains after the 3-byte header.
        if (payload > length - offset - 3) return Malformed();
        const uint8_t* p = expr + offset + 3;
        // The offset is advanced before the handler runs, and a non-zero return stops the walk.
        offset += 3 + payload;
        if (g_exprOpTable[opcode](p, payload) != 0) return -1;
    }
    // Only slot 0 is looked at; slots left above it are ignored.
    if ((g_evalMode == EVAL_STRING_INT || g_evalMode == EVAL_STRING_FLOAT) && S.strings[0] != 0) {
        const char* text = s_stringBuffers[S.strings[0]];
        size_t n = strlen(text);
        // A text fits only when its NUL fits too: with capacity 8, a 7-byte text is copied and an
        // 8-byte one gives "".
        if (n < s_outCapacity) {
            memcpy(s_out, text, n + 1);
            s_outLength = static_cast<uint32_t>(n);
        } else if (s_outCapacity > 0) {
            s_out[0] = '\0';
        }
    }
    return 0;
}

int64_t EvalIntExpr(const uint8_t* expr, uint32_t length) {
    g_evalMode = EVAL_INT;
    EvalExpression(expr, length);
    return S.ints[0];
}

// The expression runs in double arithmetic and the result is truncated with TruncToInt64.
int64_t EvalFloatExprAsInt(const uint8_t* expr, uint32_t length) {
    g_evalMode = EVAL_FLOAT;
    EvalExpression(expr, length);
    return TruncToInt64(S.floats[0]);
}

double EvalIntExprAsFloat(const uint8_t* expr, uint32_t length) {
    g_evalMode = EVAL_INT;
    EvalExpression(expr, length);
    return static_cast<double>(S.ints[0]);
}

double EvalFloatExpr(const uint8_t* expr, uint32_t length) {
    g_evalMode = EVAL_FLOAT;
    EvalExpression(expr, length);
    return S.floats[0];
}

uint32_t EvalStringExpr(char* out, uint32_t capacity, const uint8_t* expr, uint32_t length) {
    return EvalString<EVAL_STRING_INT>(out, capacity, expr, length);
}

uint32_t EvalStringExprFloat(char* out, uint32_t capacity, const uint8_t* expr, uint32_t length) {
    return EvalString<EVAL_STRING_FLOAT>(out, capacity, expr, length);
}

// The expression must be exactly one `M` record whose payload holds at least the quote byte.
bool IsStringLiteral(const uint8_t* expr, uint32_t length) {
    return length >= 4 && expr[0] == 'M' && static_cast<uint32_t>(expr[1] | expr[2] << 8) == length - 3;
}

void LeaveStringLiteral() {
    // As EvalString and EvalExpression with one OpString: the literal takes buffer 1 and slot 0.
    g_evalMode = EVAL_STRING_INT;
    s_depth = 0;
    g_lastVarRef.indexCount = 0;
    g_lastVarRef.indices[0] = 0;
    g_lastVarRef.sigil = 0;
    g_lastVarRef.reference = 0;
    // Buffer 1 counts as used, as it would be after OpString, but no text is written into it.
    s_nextString = 2;
    S.top = 1;
    SetString(0, 1);
}

bool SkipStringLiteral(const uint8_t* expr, uint32_t length) {
    if (!IsStringLiteral(expr, length)) return false;
    LeaveStringLiteral();
    return true;
}

// Kinds 1 and 3 evaluate numbers in integer arithmetic and kinds 2 and 4 in double arithmetic;
// among the string entries, only kind 4 uses the float string mode.
const NumericEvaluator NumericEvaluators[EVALUATOR_KINDS] = {nullptr, EvalIntExpr, EvalFloatExprAsInt, EvalIntExpr,
                                                             EvalFloatExprAsInt};
const FloatEvaluator FloatEvaluators[EVALUATOR_KINDS] = {nullptr, EvalIntExprAsFloat, EvalFloatExpr,
                                                         EvalIntExprAsFloat, EvalFloatExpr};
const StringEvaluator StringEvaluators[EVALUATOR_KINDS] = {nullptr, EvalStringExpr, EvalStringExpr, EvalStringExpr,
                                                           EvalStringExprFloat};
