// The evaluator runs for every argument of every instruction: a typical integer condition over
// variables with a subscript (on the byte interpreter and as the translation scripts run), and a
// string concatenation with a variable. Items are records, so items_per_second gives the cost per
// opcode.
#include <benchmark/benchmark.h>

#include "core/errors.h"
#include "script/evaluator.h"
#include "script/expr_compiler.h"
#include "script/variables.h"
#include "shell/system_variables.h"
#include "support/expr_builder.h"

namespace {

void SetUpVariables() {
    InitErrorReporting();
    InitEvaluator();
    InitVariables(1100);
    InitSystemVariables();
    uint32_t hundred[] = {100};
    DeclareIntVar(1000, 1, hundred, 0);  // a[100]
    for (int k = 0; k < 100; ++k) StoreVarInt(1000, k, k * 11);
    DeclareIntVar(1001, 0, nullptr, 42);  // i
    DeclareIntVar(1002, 0, nullptr, 50);  // b
    DeclareIntVar(1003, 0, nullptr, 1000);  // c
    DeclareStringVar(1004, 0, nullptr, "player", 6);
}

// a[i] * 3 + b % 7 > c
Expr Condition() { return Expr().V(1000).H(1001).Close().I(3).Op('*').H(1002).I(7).Op('%').Op('+').H(1003).Op('>'); }

void BM_IntegerCondition(benchmark::State& state) {
    SetUpVariables();
    Expr e = Condition();
    for (auto _ : state) benchmark::DoNotOptimize(EvalIntExpr(e.Data(), e.Size()));
    state.SetItemsProcessed(state.iterations() * 10);
    ShutdownVariables();
    ShutdownEvaluator();
}
BENCHMARK(BM_IntegerCondition);

void BM_IntegerConditionCompiled(benchmark::State& state) {
    SetUpVariables();
    Expr e = Condition();
    CompiledExprSet set;
    int32_t index = set.Add(e.Data(), e.Size());
    set.Finish();
    const CompiledExpr* c = set.Get(index);
    for (auto _ : state) benchmark::DoNotOptimize(EvalIntCompiled(c, e.Data(), e.Size()));
    state.SetItemsProcessed(state.iterations() * 10);
    ShutdownVariables();
    ShutdownEvaluator();
}
BENCHMARK(BM_IntegerConditionCompiled);

void BM_StringConcatenation(benchmark::State& state) {
    SetUpVariables();
    // "Hello, " + name$ + "!"
    Expr e = Expr().M("Hello, ").H(1004).Op('+').M("!").Op('+');
    char out[4096];
    for (auto _ : state) benchmark::DoNotOptimize(EvalStringExpr(out, sizeof out, e.Data(), e.Size()));
    state.SetItemsProcessed(state.iterations() * 5);
    ShutdownVariables();
    ShutdownEvaluator();
}
BENCHMARK(BM_StringConcatenation);

}  // namespace
