// The evaluator over arbitrary bytecode: the first byte picks the entry (and declaration mode),
// the rest is the expression, run against a few declared variables of every type. The expression
// also runs through its translation beside the byte interpreter: any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/engine.h"
#include "core/errors.h"
#include "script/evaluator.h"
#include "script/variables.h"
#include "shell/system_variables.h"
#include "support/expr_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = [] {
        InitErrorReporting();
        InitEvaluator();
        InitVariables(1100);
        InitSystemVariables();
        uint32_t box[] = {2, 3, 4};
        DeclareIntVar(1000, 3, box, 5);
        DeclareFloatVar(1001, 1, box, 2.5);
        DeclareStringVar(1002, 2, box, "text", 4);
        DeclareIntVar(10, 0, nullptr, 0);
        return true;
    }();
    (void)initialised;
    if (size == 0) return 0;
    const uint8_t* expr = data + 1;
    uint32_t length = static_cast<uint32_t>(size - 1);
    InstallExprOps((data[0] & 0x10) ? 0 : 1);
    g_lastVarRef.declarationMode = (data[0] & 0x08) ? 1 : 0;
    char out[4096];
    switch (data[0] & 7) {
    case 0: EvalIntExpr(expr, length); break;
    case 1: EvalFloatExpr(expr, length); break;
    case 2: EvalFloatExprAsInt(expr, length); break;
    case 3: EvalIntExprAsFloat(expr, length); break;
    case 4: EvalStringExpr(out, sizeof out, expr, length); break;
    case 5: EvalStringExprFloat(out, sizeof out, expr, length); break;
    default: EvalStringExpr(out, 16, expr, length); break;
    }
    const std::string difference = CompareExprPaths(expr, length);
    if (!difference.empty()) {
        std::fprintf(stderr, "translated expression differs: %s\n", difference.c_str());
        std::abort();
    }
    g_lastVarRef.declarationMode = 0;
    g_quitRequested.store(false);
    return 0;
}
