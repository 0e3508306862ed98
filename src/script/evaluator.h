// The expression evaluator: runs the stack bytecode of compiled expressions and yields an int64, a
// double or a string, and records the variable element the expression named last.
//
// An expression is a run of records [opcode u8][payload length u16 LE][payload]. Records are
// bounds-checked: a record that runs past the expression, a payload shorter than its opcode needs,
// or a stack, string or subscript limit exceeded is a malformed expression (900030).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int VALUE_STACK_SLOTS = 1024;
constexpr int STRING_BUFFERS = 1024;  // buffer indices 1..1023; 0 marks a number
constexpr int MAX_SUBSCRIPT_DEPTH = 128;
constexpr int MAX_INDICES = 8;

enum EvalMode : uint8_t { EVAL_INT = 1, EVAL_FLOAT = 2, EVAL_STRING_INT = 3, EVAL_STRING_FLOAT = 4 };

// Each slot has an int64 half, a double half and a string-buffer index (0 = a number).
struct ValueStack {
    int64_t ints[VALUE_STACK_SLOTS];
    double floats[VALUE_STACK_SLOTS];
    uint16_t strings[VALUE_STACK_SLOTS];
    uint16_t top;  // slots in use
};

struct LastVarRef {
    uint32_t variable;        // the variable named last
    int64_t element;          // its flat element index (0 for a plain variable)
    uint8_t declarationMode;  // set by the declaration commands around their evaluation
    uint8_t reference;        // 1 when a `v` record ran in this evaluation
    uint8_t sigil;            // kind of the last sigil: 1 backtick, 2 number sign, 0 other
    int8_t indexCount;        // indices collected by the last closing subscript
    int64_t indices[MAX_INDICES];
};

extern ValueStack g_valueStack;
extern LastVarRef g_lastVarRef;
extern uint8_t g_evalMode;
extern uint8_t g_exprError;  // set when a variable was read while variables are refused

// One opcode's handler, given its payload; 0, or non-zero to stop the evaluation.
using ExprOp = int (*)(const uint8_t* payload, uint32_t length);
extern ExprOp g_exprOpTable[256];

// Installs the opcode handlers; every other byte reports 900030. With withVariables = 0 the
// variable opcodes (H, V, v) refuse instead: they set g_exprError and stop without a report.
void InstallExprOps(int withVariables);
// False after InstallExprOps(0), until the handlers are installed with variables again.
extern bool g_exprVariablesAllowed;
void InitEvaluator();      // installs the handlers with variables
void ShutdownEvaluator();  // frees the string buffers

// Runs the records in the mode already set; 0, or -1 when a handler failed (already reported).
int EvalExpression(const uint8_t* expr, uint32_t length);

// The entries ignore a failure and give what the first slot holds.
int64_t EvalIntExpr(const uint8_t* expr, uint32_t length);
int64_t EvalFloatExprAsInt(const uint8_t* expr, uint32_t length);
double EvalIntExprAsFloat(const uint8_t* expr, uint32_t length);
double EvalFloatExpr(const uint8_t* expr, uint32_t length);
// String modes: a string result is copied with its NUL into out (capacity bytes) and its length
// returned. A numeric result leaves out untouched and gives 0. A string that does not fit the
// capacity is not cut: out becomes "" and 0 is returned, so a name that does not fit is never
// mistaken for a shorter one.
uint32_t EvalStringExpr(char* out, uint32_t capacity, const uint8_t* expr, uint32_t length);
uint32_t EvalStringExprFloat(char* out, uint32_t capacity, const uint8_t* expr, uint32_t length);
// When the expression is one string-literal record, leaves everything an EvalStringExpr of it
// leaves except the text in `out`, and gives true; else false, and nothing changes. A call whose
// label was bound at load time needs no text.
bool SkipStringLiteral(const uint8_t* expr, uint32_t length);
// The two halves of SkipStringLiteral: the test, and what the literal's evaluation leaves.
bool IsStringLiteral(const uint8_t* expr, uint32_t length);
void LeaveStringLiteral();

// Entries by evaluator kind 1..4; entry 0 is null.
using NumericEvaluator = int64_t (*)(const uint8_t*, uint32_t);
using FloatEvaluator = double (*)(const uint8_t*, uint32_t);
using StringEvaluator = uint32_t (*)(char*, uint32_t, const uint8_t*, uint32_t);
constexpr int EVALUATOR_KINDS = 5;
extern const NumericEvaluator NumericEvaluators[EVALUATOR_KINDS];
extern const FloatEvaluator FloatEvaluators[EVALUATOR_KINDS];
extern const StringEvaluator StringEvaluators[EVALUATOR_KINDS];

// Record decoding shared with the translation of expressions: a little-endian signed literal of
// `bytes` bytes, and the payload of a variable record (sigil byte, 16-bit number).
int64_t ReadExprLiteral(const uint8_t* p, int bytes);
struct ExprVariablePayload {
    uint32_t variable;
    uint8_t sigil;  // 1 backtick, 2 number sign, 0 other
};
ExprVariablePayload DecodeExprVariable(const uint8_t* p);

// Read element `element` of variable `variable` into slot `slot`: as int64 (doubles truncated) or
// as double (integers converted); strings give their text with both halves 0. An element outside
// the variable reads as 0 or "". 0, or -1 when no string buffer could be had.
int ReadVarAsInt(uint32_t variable, int64_t element, int slot);
int ReadVarAsFloat(uint32_t variable, int64_t element, int slot);

// Copies text (cut to a string value) into the next string buffer and makes slot hold it; -1 when
// no buffer can be had (too many strings in one evaluation, or no memory).
int PushStringValue(int slot, const char* text, size_t length);
