// The evaluator over arbitrary bytecode: the first byte picks the entry (and declaration mode),
// the rest is the expression, run against a few declared variables of every type. The expression
// also runs through its translation beside the byte interpreter, and as the value of an
// assignment to a plain variable with and without the plan the loader makes: any difference
// aborts.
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
#include "support/expr_builder.h"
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
    std::string difference = CompareExprPaths(expr, length);
    if (!difference.empty()) {
        std::fprintf(stderr, "translated expression differs: %s\n", difference.c_str());
        std::abort();
    }
    // The target by the first byte's upper bits: a number array, a float array, a string or an
    // undeclared variable; set or add.
    const uint16_t targets[] = {1000, 1001, 1002, 1099};
    const std::string target = Expr().Ref(targets[(data[0] >> 5) & 3]).Bytes();
    const std::string value(reinterpret_cast<const char*>(expr), length);
    difference = CompareAssignPaths(target, static_cast<uint8_t>(data[0] >> 7), value, 1, 1100);
    if (!difference.empty()) {
        std::fprintf(stderr, "translated assignment differs: %s\n", difference.c_str());
        std::abort();
    }
    g_lastVarRef.declarationMode = 0;
    g_quitRequested.store(false);
    return 0;
}
