// Script variables: one record per variable number holding a typed array of up to 8 dimensions,
// the declaration routines, the element reads and stores every command uses, and the compound
// assignment operators. Numbers below 1000 are system variables, whose values come from the
// engine (system_variables.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/commands.h"
#include "script/values.h"

struct CompiledAssign;

constexpr int MAX_DIMENSIONS = 8;
constexpr int64_t MAX_ELEMENTS = 4000000;
constexpr uint32_t FIRST_SCRIPT_VARIABLE = 1000;  // numbers below are system variables
constexpr uint32_t MIN_VARIABLE_COUNT = 1000;     // the table always holds every system number
constexpr uint32_t MAX_VARIABLE_COUNT = 65536;    // expressions name variables with 16 bits

enum VarType : uint8_t { VAR_NONE = 0, VAR_INT = 1, VAR_FLOAT = 2, VAR_STRING = 3 };

struct VariableRecord {
    uint8_t type;
    int8_t dimCount;
    uint32_t dims[MAX_DIMENSIONS];  // 0 beyond dimCount
    int64_t count;                  // elements in storage; 0 until declared
    int64_t* ints;
    double* floats;
    char** strings;         // one heap block per element: its bytes and a NUL
    uint16_t* capacities;   // each block's size truncated to 16 bits, so it never overstates
};

extern VariableRecord* g_variables;  // indexed by variable number
extern uint32_t g_variableCount;

// For every number an expression can name, the elements of a script integer variable: the
// translated expressions read a number, or an element of an array of one dimension, through it
// with one load and no checks of the record. Every routine that changes a record's type, shape or
// storage calls SyncIntElements for it.
// The integer call slots of the current thread at its call level: a subroutine's parameters and
// the values its return left for the caller.
constexpr uint32_t SYSVAR_PARAM_INT = 34;
constexpr uint32_t SYSVAR_RESULT_INT = 38;

struct IntElements {
    int64_t* elements;  // null unless the number is a script integer variable with elements
    uint32_t length;    // the element count when it has one dimension, else 0; also kept for
                        // the integer call slots' system variables (SYSVAR_PARAM_INT, _RESULT_INT)
};
extern IntElements g_intElements[MAX_VARIABLE_COUNT];
void SyncIntElements(uint32_t number);

// Creates a zeroed table for `count` numbers (at least MIN_VARIABLE_COUNT, at most
// MAX_VARIABLE_COUNT), replacing any earlier one; 0, or -1 after reporting 100010.
int InitVariables(uint32_t count);
void ShutdownVariables();

// The record of a variable number, or null beyond the table.
VariableRecord* FindVariable(uint32_t number);

// Element count of the given dimensions (1 without any): 0, or -1 after reporting 101110 for a
// dimension that is 0 or negative as a signed 32-bit value, or 101100 above MAX_ELEMENTS.
int ComputeElementCount(int dimCount, const uint32_t* dims, int64_t* count);

// Give variable `number` its type, dimensions and every element the value; 0, or -1 after a
// report. The record changes only when the whole declaration succeeds.
int DeclareIntVar(uint32_t number, int dimCount, const uint32_t* dims, int64_t value);
int DeclareFloatVar(uint32_t number, int dimCount, const uint32_t* dims, double value);
int DeclareStringVar(uint32_t number, int dimCount, const uint32_t* dims, const char* text, size_t length);

// Element reads. Out of range: 0, 0.0, null. Numbers convert between int64 (truncation) and
// double; a string variable reads as 0. FetchVarString gives null for any other type; the text
// belongs to the variable and stays valid until the element is next stored.
int64_t FetchVarInt(uint32_t number, int64_t element);
double FetchVarFloat(uint32_t number, int64_t element);
const char* FetchVarString(uint32_t number, int64_t element);

// Element stores: 0; -1 without a report when the element is out of range; -1 after reporting
// 101140 when the variable does not hold the kind stored.
int StoreVarInt(uint32_t number, int64_t element, int64_t value);
int StoreVarFloat(uint32_t number, int64_t element, double value);
int SetStringElement(uint32_t number, int64_t element, const char* bytes, size_t length);
int StoreStringVar(uint32_t number, int64_t element, const char* text);
// Stores a number into an element of an integer or floating-point variable (a string variable's
// element gets the empty text when `zeroIfString`); false for another type. An element out of
// range stores nothing and is not a failure for a variable of the three types.
bool StoreNumberDirect(uint32_t number, int64_t element, int64_t value, bool zeroIfString);

// Compound assignment on one element: entries 0..8 for int64 variables (set, add, subtract,
// multiply, divide, remainder, and, or, exclusive or), 9..17 the same for double variables. The
// int64 routines use intValue, the double ones floatValue. An element out of range is left alone.
using AssignOp = void (*)(VariableRecord* var, int64_t element, int64_t intValue, double floatValue);
constexpr int ASSIGN_OPERATORS = 9;
extern const AssignOp AssignOpTable[2 * ASSIGN_OPERATORS];

// What an int64 element holding `old` becomes under compound operator `op` (below
// ASSIGN_OPERATORS) with the value x: a division or remainder by 0 leaves it as it is.
inline int64_t CompoundInt(uint8_t op, int64_t old, int64_t x) {
    switch (op) {
    case 0: return x;
    case 1: return WrapAdd(old, x);
    case 2: return WrapSub(old, x);
    case 3: return WrapMul(old, x);
    case 4: return x != 0 ? WrapDiv(old, x) : old;
    case 5: return x != 0 ? WrapRem(old, x) : old;
    case 6: return old & x;
    case 7: return old | x;
    case 8: return old ^ x;
    default: return old;
    }
}

// Handlers of the declaration commands (#36 int64, #20 double, #75 string) and the assignment
// command (#39). The declaration handlers fetch their arguments, then declare from them.
int CmdDeclareIntVar();
int CmdDeclareFloatVar();
int CmdDeclareStringVar();
int CmdAssign();
// The handler script loading installs in CmdAssign's place for an assignment that carries a plan:
// made for the plan's operator and the kind of its value, it finds the plan without CmdAssign's
// checks.
CommandHandler PlannedAssignHandler(const CompiledAssign& plan);

// The work of a declaration command over the fetched arguments: id 0 is the raw target (the
// variable with its dimensions as subscripts), id 1 the initial value.
int DeclareVarFromArgs(VarType type);
