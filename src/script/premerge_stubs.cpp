// TEMPORARY: stand-ins for the evaluator, variables and file layer until those branches land.
#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "core/errors.h"
#include "core/files.h"
#include "core/pack.h"
#include "platform/platform.h"
#include "script/evaluator.h"
#include "script/variables.h"

uint8_t g_scriptKey[4];
uint32_t Crc32(const void* data, size_t length) {
    return static_cast<uint32_t>(crc32(0, static_cast<const Bytef*>(data), static_cast<uInt>(length)));
}
int LoadErrorTexts() { return 0; }
int OpenDataFile(LoadedFile* record, const char* name, int reportErrors, int) {
    std::string path = ResolveEnginePath(name);
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        if (reportErrors) ReportErrorF(ERR_FILE_MISSING, 1, name);
        return -1;
    }
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    record->data = static_cast<uint8_t*>(malloc(n + 1));
    record->size = static_cast<uint32_t>(fread(record->data, 1, n, f));
    fclose(f);
    return 0;
}
LastVarRef g_lastVarRef;
uint8_t g_exprError;
void InstallExprOps(int) {}
namespace {
int64_t StubInt(const uint8_t* e, uint32_t len) {
    if (len >= 7 && e[0] == 'I') { int32_t v; memcpy(&v, e + 3, 4); return v; }
    if (len >= 4 && e[0] == 'B') return static_cast<int8_t>(e[3]);
    if (len >= 5 && e[0] == 'W') { int16_t v; memcpy(&v, e + 3, 2); return v; }
    if (len >= 11 && e[0] == 'L') { int64_t v; memcpy(&v, e + 3, 8); return v; }
    return 0;
}
uint32_t StubStr(char* out, uint32_t cap, const uint8_t* e, uint32_t len) {
    if (len >= 5 && e[0] == 'M') {
        uint32_t n = (e[1] | e[2] << 8) - 2;
        if (n >= cap) return 0;
        memcpy(out, e + 4, n);
        out[n] = 0;
        return n;
    }
    g_exprError = 1;
    return 0;
}
}  // namespace
uint32_t EvalStringExpr(char* out, uint32_t cap, const uint8_t* e, uint32_t len) { return StubStr(out, cap, e, len); }
const NumericEvaluator NumericEvaluators[EVALUATOR_KINDS] = {nullptr, StubInt, StubInt, StubInt, StubInt};
const StringEvaluator StringEvaluators[EVALUATOR_KINDS] = {nullptr, StubStr, StubStr, StubStr, StubStr};
VariableRecord* g_variables;
uint32_t g_variableCount;
int InitVariables(uint32_t count) { g_variableCount = count; return 0; }
int DeclareIntVar(uint32_t, int, const uint32_t*, int64_t) { return 0; }
int DeclareFloatVar(uint32_t, int, const uint32_t*, double) { return 0; }
int DeclareStringVar(uint32_t, int, const uint32_t*, const char*, size_t) { return 0; }
int InitScrambleTables() { return 0; }
