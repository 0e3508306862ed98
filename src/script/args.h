// The argument arrays of the command calling convention: after the argument fetch, a handler
// reads argument id k at position g_argPos[k] (0 = not given) of the arrays below. They are
// single engine globals, overwritten by every fetch.
#pragma once

#include <cstdint>

constexpr int ARG_SLOTS = 96;  // positions 1..95; entry 0 is not used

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

// One argument record of a compiled instruction, as it lies in the script file.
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

// Evaluates the arguments of the current instruction into the arrays above by the value types
// that qzc.qzb declares for `command`, and applies each number argument's declared range check;
// 0, or -1 after a reported failure (later arguments are then not evaluated).
int FetchCommandArgs(int command);
// The fetch of the call command: string arguments are always evaluated with EvalStringExpr,
// because load-time binding writes the label index over the kind byte of the label argument.
int FetchCallArgs(int command);

// The range check of `code` on a number argument; 0, or -1 after its report.
int CheckArgumentRange(int command, int id, uint8_t code, int64_t value);

void InitArgs();
void ShutdownArgs();  // frees the string buffers
