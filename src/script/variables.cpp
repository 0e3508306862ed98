/*
 * Keeps the table of variable records, declares variables into it, reads and stores their
 * elements, and supplies the compound assignment routines. InitVariables must run before the other
 * calls, and ShutdownVariables frees every record's storage. A declaration checks the number and
 * shape, builds the new storage, and only then replaces the record. It then calls SyncIntElements
 * so that g_intElements mirrors the record's integer storage. Reads of numbers below
 * FIRST_SCRIPT_VARIABLE take their values from g_systemVariables, and a system string is first
 * copied into the record's own element.
 */
#include "script/variables.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "script/system_variables.h"
#include "script/values.h"

// Allocated with calloc in InitVariables, so every record starts as VAR_NONE with count 0 and null
// storage.
VariableRecord* g_variables = nullptr;
SystemVariables g_systemVariables;
uint32_t g_variableCount = 0;
// Indexed by variable number; ShutdownVariables clears only the entries below g_variableCount.
IntElements g_intElements[MAX_VARIABLE_COUNT];

// Numbers beyond the table are ignored. Integer dims {5} give {ints, 5}, and dims {2,3} give
// {ints, 0}. A float or string script variable gets {nullptr, 0}, and system numbers other than
// the two call-slot numbers are left untouched.
void SyncIntElements(uint32_t number) {
    if (number >= g_variableCount) return;
    const VariableRecord& var = g_variables[number];
    const bool holds = var.type == VAR_INT && var.count > 0;
    // A one-dimensional array's count is its dimension.
    const uint32_t length = holds && var.dimCount == 1 ? var.dims[0] : 0;
    if (number >= FIRST_SCRIPT_VARIABLE) {
        g_intElements[number] = {holds ? var.ints : nullptr, length};
    } else if (number == SYSVAR_PARAM_INT || number == SYSVAR_RESULT_INT) {
        g_intElements[number] = {nullptr, length};  // their values lie in the thread's call slots
    }
}

namespace {

// Frees exactly `count` element blocks, so `count` must match the blocks allocated.
// DeclareStringVar's failure path lowers it for this reason; null entries and null arrays pass
// harmlessly to free.
void FreeStrings(VariableRecord* var) {
    if (var->strings) {
        for (int64_t k = 0; k < var->count; ++k) free(var->strings[k]);
    }
    free(var->strings);
    free(var->capacities);
    var->strings = nullptr;
    var->capacities = nullptr;
}

// Frees every storage of the record; the type and dimensions stay.
void FreeStorage(VariableRecord* var) {
    // Integer and float storage are freed unconditionally; a null pointer is a no-op for free.
    if (var->type == VAR_STRING) FreeStrings(var);
    free(var->ints);
    free(var->floats);
    var->ints = nullptr;
    var->floats = nullptr;
}

bool InRange(const VariableRecord* var, int64_t element) { return element >= 0 && element < var->count; }

// An undeclared record has count 0, so every element of it is out of range and gives null.
VariableRecord* FindElement(uint32_t number, int64_t element) {
    VariableRecord* var = FindVariable(number);
    return var && InRange(var, element) ? var : nullptr;
}

// Checks the variable number and the dimensions of a declaration; the record is not touched.
VariableRecord* PrepareDeclaration(uint32_t number, int dimCount, const uint32_t* dims, int64_t* count) {
    VariableRecord* var = FindVariable(number);
    if (!var) {
        ReportErrorAt(ERR_NO_SUCH_VARIABLE, 1);
        return nullptr;
    }
    // ComputeElementCount reports its own error before returning -1.
    return ComputeElementCount(dimCount, dims, count) < 0 ? nullptr : var;
}

// Replaces the record's storage and shape with the new ones.
void CommitDeclaration(VariableRecord* var, VarType type, int dimCount, const uint32_t* dims, int64_t count) {
    FreeStorage(var);
    var->type = type;
    var->dimCount = static_cast<int8_t>(dimCount);
    for (int k = 0; k < MAX_DIMENSIONS; ++k) var->dims[k] = k < dimCount ? dims[k] : 0;
    var->count = count;
}

// Each declaration's count is at least 1, because no dimensions give 1 and zero dimensions are
// rejected, so the size passed is never 0.
void* AllocOrReport(size_t size) {
    void* p = malloc(size);
    if (!p) ReportErrorAt(ERR_OUT_OF_MEMORY, 1);
    return p;
}

// Shared by every FetchVarString of a system number; each call overwrites it before copying it
// into the element.
char s_systemText[STRING_VALUE_SIZE];  // a system string variable's current text

// OP selects CompoundInt's case per table entry; the double argument is ignored.
template <uint8_t OP>
void AssignInt(VariableRecord* v, int64_t e, int64_t x, double) {
    if (InRange(v, e)) v->ints[e] = CompoundInt(OP, v->ints[e], x);
}

void AssignFloatSet(VariableRecord* v, int64_t e, int64_t, double x) { if (InRange(v, e)) v->floats[e] = x; }
void AssignFloatAdd(VariableRecord* v, int64_t e, int64_t, double x) { if (InRange(v, e)) v->floats[e] += x; }
void AssignFloatSub(VariableRecord* v, int64_t e, int64_t, double x) { if (InRange(v, e)) v->floats[e] -= x; }
void AssignFloatMul(VariableRecord* v, int64_t e, int64_t, double x) { if (InRange(v, e)) v->floats[e] *= x; }
void AssignFloatDiv(VariableRecord* v, int64_t e, int64_t, double x) {
    if (InRange(v, e) && x != 0.0) v->floats[e] /= x;
}
// The remainder and the bitwise operators work on both sides truncated to int64. A right side that
// truncates to 0 leaves the element unchanged, as 0.0 does.
void AssignFloatRem(VariableRecord* v, int64_t e, int64_t, double x) {
    int64_t right = TruncToInt64(x);
    if (InRange(v, e) && right != 0) v->floats[e] = static_cast<double>(WrapRem(TruncToInt64(v->floats[e]), right));
}
void AssignFloatAnd(VariableRecord* v, int64_t e, int64_t, double x) {
    if (InRange(v, e)) v->floats[e] = static_cast<double>(TruncToInt64(v->floats[e]) & TruncToInt64(x));
}
void AssignFloatOr(VariableRecord* v, int64_t e, int64_t, double x) {
    if (InRange(v, e)) v->floats[e] = static_cast<double>(TruncToInt64(v->floats[e]) | TruncToInt64(x));
}
void AssignFloatXor(VariableRecord* v, int64_t e, int64_t, double x) {
    if (InRange(v, e)) v->floats[e] = static_cast<double>(TruncToInt64(v->floats[e]) ^ TruncToInt64(x));
}

}  // namespace

// An operator's double entry sits ASSIGN_OPERATORS places after its int64 entry, e.g. add is 1 for
// int64 and 10 for double.
const AssignOp AssignOpTable[2 * ASSIGN_OPERATORS] = {
    AssignInt<0>,   AssignInt<1>,   AssignInt<2>,   AssignInt<3>,   AssignInt<4>,   AssignInt<5>,
    AssignInt<6>,   AssignInt<7>,   AssignInt<8>,   AssignFloatSet, AssignFloatAdd, AssignFloatSub,
    AssignFloatMul, AssignFloatDiv, AssignFloatRem, AssignFloatAnd, AssignFloatOr,  AssignFloatXor,
};

int InitVariables(uint32_t count) {
    // Shutting down first lets a repeated call release the earlier table. The count is then
    // clamped, so 500 becomes 1000 and 70000 becomes 65536.
    ShutdownVariables();
    if (count < MIN_VARIABLE_COUNT) count = MIN_VARIABLE_COUNT;
    if (count > MAX_VARIABLE_COUNT) count = MAX_VARIABLE_COUNT;
    g_variables = static_cast<VariableRecord*>(calloc(count, sizeof(VariableRecord)));
    if (!g_variables) {
        // On failure the table stays empty with g_variableCount 0, so FindVariable gives null for
        // every number.
        ReportError(ERR_OUT_OF_MEMORY, 1);
        return -1;
    }
    g_variableCount = count;
    return 0;
}

void ShutdownVariables() {
    for (uint32_t n = 0; n < g_variableCount; ++n) {
        FreeStorage(&g_variables[n]);
        g_intElements[n] = {};
    }
    free(g_variables);
    g_variables = nullptr;
    g_variableCount = 0;
}

VariableRecord* FindVariable(uint32_t number) { return number < g_variableCount ? &g_variables[number] : nullptr; }

int ComputeElementCount(int dimCount, const uint32_t* dims, int64_t* count) {
    for (int k = 0; k < dimCount; ++k) {
        // The signed reading rejects dimensions of 2^31 or more, e.g. 4294967295 reads as -1.
        if (static_cast<int32_t>(dims[k]) <= 0) {
            ReportErrorAt(ERR_BAD_DIMENSION, 1);
            return -1;
        }
    }
    int64_t product = 1;
    // The limit is checked after each factor. For dims {2000, 3000}, the product 6,000,000 is
    // reported at the second dimension.
    for (int k = 0; k < dimCount; ++k) {
        product *= dims[k];  // at most 4000000 * (2^31 - 1): no overflow
        if (product > MAX_ELEMENTS) {
            ReportErrorAtF(ERR_TOO_MANY_ELEMENTS, 1, int64_t{MAX_ELEMENTS});
            return -1;
        }
    }
    *count = product;
    return 0;
}

int DeclareIntVar(uint32_t number, int dimCount, const uint32_t* dims, int64_t value) {
    int64_t count = 0;
    VariableRecord* var = PrepareDeclaration(number, dimCount, dims, &count);
    if (!var) return -1;
    // Allocation happens before CommitDeclaration, so a failed allocation leaves the old record
    // and its storage intact.
    auto* ints = static_cast<int64_t*>(AllocOrReport(static_cast<size_t>(count) * sizeof(int64_t)));
    if (!ints) return -1;
    for (int64_t k = 0; k < count; ++k) ints[k] = value;
    CommitDeclaration(var, VAR_INT, dimCount, dims, count);
    var->ints = ints;
    SyncIntElements(number);
    return 0;
}

int DeclareFloatVar(uint32_t number, int dimCount, const uint32_t* dims, double value) {
    int64_t count = 0;
    VariableRecord* var = PrepareDeclaration(number, dimCount, dims, &count);
    if (!var) return -1;
    auto* floats = static_cast<double*>(AllocOrReport(static_cast<size_t>(count) * sizeof(double)));
    if (!floats) return -1;
    for (int64_t k = 0; k < count; ++k) floats[k] = value;
    CommitDeclaration(var, VAR_FLOAT, dimCount, dims, count);
    var->floats = floats;
    SyncIntElements(number);
    return 0;
}

int DeclareStringVar(uint32_t number, int dimCount, const uint32_t* dims, const char* text, size_t length) {
    int64_t count = 0;
    VariableRecord* var = PrepareDeclaration(number, dimCount, dims, &count);
    if (!var) return -1;
    // A scratch record lets FreeStrings release a partial build without touching the variable.
    VariableRecord made{};
    made.count = count;
    made.strings = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
    made.capacities = static_cast<uint16_t*>(calloc(static_cast<size_t>(count), sizeof(uint16_t)));
    bool ok = made.strings && made.capacities;
    for (int64_t k = 0; ok && k < count; ++k) {
        made.strings[k] = static_cast<char*>(malloc(length + 1));
        if (!made.strings[k]) {
            // Lowering count to k frees only the k blocks already made. If the pointer array
            // itself failed, the loop never runs and the null array is skipped.
            made.count = k;
            ok = false;
            break;
        }
        memcpy(made.strings[k], text, length);
        made.strings[k][length] = '\0';
        // For a length of 65535 or more, the truncated capacity understates the block, so later
        // stores reallocate rather than overrun.
        made.capacities[k] = static_cast<uint16_t>(length + 1);
    }
    if (!ok) {
        FreeStrings(&made);
        ReportErrorAt(ERR_OUT_OF_MEMORY, 1);
        return -1;
    }
    CommitDeclaration(var, VAR_STRING, dimCount, dims, count);
    var->strings = made.strings;
    var->capacities = made.capacities;
    SyncIntElements(number);
    return 0;
}

int64_t FetchVarInt(uint32_t number, int64_t element) {
    const VariableRecord* var = FindElement(number, element);
    if (!var) return 0;
    // The record still bounds the element, but the value itself comes from g_systemVariables.
    if (number < FIRST_SCRIPT_VARIABLE) return g_systemVariables.getInt(number, element);
    if (var->type == VAR_INT) return var->ints[element];
    if (var->type == VAR_FLOAT) return TruncToInt64(var->floats[element]);
    return 0;
}

double FetchVarFloat(uint32_t number, int64_t element) {
    const VariableRecord* var = FindElement(number, element);
    if (!var) return 0.0;
    if (number < FIRST_SCRIPT_VARIABLE) return g_systemVariables.getFloat(number, element);
    if (var->type == VAR_FLOAT) return var->floats[element];
    if (var->type == VAR_INT) return static_cast<double>(var->ints[element]);
    return 0.0;
}

const char* FetchVarString(uint32_t number, int64_t element) {
    const VariableRecord* var = FindElement(number, element);
    if (!var || var->type != VAR_STRING) return nullptr;
    // The result of StoreStringVar is not checked; if it fails, the element's previous text is
    // returned.
    if (number < FIRST_SCRIPT_VARIABLE) {
        g_systemVariables.getString(number, element, s_systemText);
        StoreStringVar(number, element, s_systemText);
    }
    return var->strings[element];
}

int StoreVarInt(uint32_t number, int64_t element, int64_t value) {
    VariableRecord* var = FindElement(number, element);
    if (!var) return -1;
    if (var->type == VAR_INT) {
        var->ints[element] = value;
    } else if (var->type == VAR_FLOAT) {
        var->floats[element] = static_cast<double>(value);
    } else {
        ReportErrorAt(ERR_WRONG_VALUE_KIND, 1);
        return -1;
    }
    return 0;
}

int StoreVarFloat(uint32_t number, int64_t element, double value) {
    VariableRecord* var = FindElement(number, element);
    if (!var) return -1;
    if (var->type == VAR_FLOAT) {
        var->floats[element] = value;
    } else if (var->type == VAR_INT) {
        var->ints[element] = TruncToInt64(value);
    } else {
        ReportErrorAt(ERR_WRONG_VALUE_KIND, 1);
        return -1;
    }
    return 0;
}

int SetStringElement(uint32_t number, int64_t element, const char* bytes, size_t length) {
    VariableRecord* var = FindElement(number, element);
    if (!var) return -1;
    if (var->type != VAR_STRING) {
        ReportErrorAt(ERR_WRONG_VALUE_KIND, 1);
        return -1;
    }
    // The block grows only when it is too small, e.g. capacity 6 (5 characters) storing 10 bytes
    // reallocates to 11. A failed realloc keeps the old block, so the element still holds its
    // text.
    if (var->capacities[element] < length + 1) {
        char* grown = static_cast<char*>(realloc(var->strings[element], length + 1));
        if (!grown) {
            ReportErrorAt(ERR_OUT_OF_MEMORY, 1);
            return -1;
        }
        var->strings[element] = grown;
        var->capacities[element] = static_cast<uint16_t>(length + 1);
    }
    // memmove tolerates a source that overlaps the element's own block.
    memmove(var->strings[element], bytes, length);
    var->strings[element][length] = '\0';
    return 0;
}

int StoreStringVar(uint32_t number, int64_t element, const char* text) {
    return SetStringElement(number, element, text, strlen(text));
}

bool StoreNumberDirect(uint32_t number, int64_t element, int64_t value, bool zeroIfString) {
    VariableRecord* v = FindVariable(number);
    if (!v) return false;
    // An out-of-range element counts as success for the three declared types but as failure for
    // VAR_NONE. No SyncIntElements is needed, because the shape does not change.
    if (element < 0 || element >= v->count) return v->type >= VAR_INT && v->type <= VAR_STRING;
    switch (v->type) {
    case VAR_INT: v->ints[element] = value; return true;
    case VAR_FLOAT: v->floats[element] = static_cast<double>(value); return true;
    // The return is zeroIfString whatever the string store itself returns.
    case VAR_STRING:
        if (zeroIfString) StoreStringVar(number, element, "");
        return zeroIfString;
    default: return false;
    }
}
