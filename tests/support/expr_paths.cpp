#include "support/expr_paths.h"

#include <cstring>

#include "core/engine.h"
#include "core/errors.h"
#include "script/evaluator.h"
#include "script/expr_compiler.h"

namespace {

struct State {
    int64_t value;
    int64_t int0;
    uint64_t float0;  // the bits, so NaN and -0.0 compare exactly
    uint16_t string0;
    LastVarRef ref;
    uint8_t mode;
    uint8_t exprError;
    std::string report;
    bool quit;
};

State Take(int64_t value) {
    State s{value, g_valueStack.ints[0], 0, g_valueStack.strings[0], g_lastVarRef, g_evalMode, g_exprError,
            g_errorText, g_quitRequested.load()};
    std::memcpy(&s.float0, &g_valueStack.floats[0], sizeof s.float0);
    return s;
}

void Restore(const State& s) {
    g_valueStack.ints[0] = s.int0;
    std::memcpy(&g_valueStack.floats[0], &s.float0, sizeof s.float0);
    g_valueStack.strings[0] = s.string0;
    g_lastVarRef = s.ref;
    g_evalMode = s.mode;
    g_exprError = s.exprError;
    std::memcpy(g_errorText, s.report.c_str(), s.report.size() + 1);
    g_quitRequested.store(s.quit);
}

std::string Differ(const char* what, int64_t bytes, int64_t fast) {
    return std::string(what) + ": interpreter " + std::to_string(bytes) + ", translation " + std::to_string(fast);
}

std::string Difference(const State& a, const State& b) {
    if (a.value != b.value) return Differ("value", a.value, b.value);
    if (a.int0 != b.int0) return Differ("slot 0 int", a.int0, b.int0);
    if (a.float0 != b.float0) return Differ("slot 0 double bits", static_cast<int64_t>(a.float0), static_cast<int64_t>(b.float0));
    if (a.string0 != b.string0) return Differ("slot 0 string", a.string0, b.string0);
    if (a.ref.variable != b.ref.variable) return Differ("variable", a.ref.variable, b.ref.variable);
    if (a.ref.element != b.ref.element) return Differ("element", a.ref.element, b.ref.element);
    if (a.ref.declarationMode != b.ref.declarationMode) return Differ("declaration mode", a.ref.declarationMode, b.ref.declarationMode);
    if (a.ref.reference != b.ref.reference) return Differ("reference", a.ref.reference, b.ref.reference);
    if (a.ref.sigil != b.ref.sigil) return Differ("sigil", a.ref.sigil, b.ref.sigil);
    if (a.ref.indexCount != b.ref.indexCount) return Differ("index count", a.ref.indexCount, b.ref.indexCount);
    for (int k = 0; k < MAX_INDICES; ++k) {
        if (a.ref.indices[k] != b.ref.indices[k]) return Differ(("index " + std::to_string(k)).c_str(), a.ref.indices[k], b.ref.indices[k]);
    }
    if (a.mode != b.mode) return Differ("mode", a.mode, b.mode);
    if (a.exprError != b.exprError) return Differ("g_exprError", a.exprError, b.exprError);
    if (a.report != b.report) return "report: interpreter \"" + a.report + "\", translation \"" + b.report + "\"";
    if (a.quit != b.quit) return Differ("quit request", a.quit, b.quit);
    return "";
}

}  // namespace

std::string CompareExprPaths(const uint8_t* expr, uint32_t length, bool* translated) {
    CompiledExprSet set;
    const int32_t index = set.Add(expr, length);
    set.Finish();
    if (translated) *translated = index >= 0;
    const State before = Take(0);
    const State bytes = Take(EvalIntExpr(expr, length));
    Restore(before);
    const State fast = Take(EvalIntCompiled(set.Get(index), expr, length));
    return Difference(bytes, fast);
}
