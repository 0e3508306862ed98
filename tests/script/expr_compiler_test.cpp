// The translated expressions against the byte interpreter: random expressions (generated ones and
// the evaluator's fuzz corpus) run through both paths from the same state must give the same value,
// reports and effects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "script/evaluator.h"
#include "script/expr_compiler.h"
#include "script/scheduler.h"
#include "script/var_edit.h"
#include "script/variables.h"
#include "script_fixture.h"
#include "support/expr_builder.h"
#include "support/expr_paths.h"

namespace {

// Script variables of every type and shape, missing ones, and system variables: plain reads
// (loop counter, parameters), another number, a string.
const uint16_t kVariables[] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1099, 1100, 65535, 32, 34, 35, 2, 12};
const char kOperators[] = "+-*/%AO^=!><ZS&|";
const char kSigils[] = "`#$";

class ExprCompilerTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        DeclareEvaluatorVariables();
        uint32_t eleven[] = {11};
        uint32_t three[] = {3};
        StoreVarInt(1001, 5, -40);
        StoreVarInt(1004, 4, INT64_MIN);
        DeclareFloatVar(1006, 1, three, 1e300);
        StoreVarFloat(1006, 1, -2.75);
        StoreVarFloat(1006, 2, std::numeric_limits<double>::quiet_NaN());
        DeclareIntVar(32, 0, nullptr, 0);
        DeclareIntVar(34, 1, eleven, 0);
        DeclareFloatVar(35, 1, eleven, 0.0);
        DeclareIntVar(2, 0, nullptr, 0);
        DeclareStringVar(12, 1, eleven, "", 0);
    }
    void TearDown() override {
        InstallExprOps(1);
        g_lastVarRef.declarationMode = 0;
        ScriptTest::TearDown();
    }

    // Runs one expression through both paths in the state given; a difference fails the test with
    // the expression's bytes.
    bool Check(const std::string& bytes, bool declaring, bool variables) {
        InstallExprOps(variables ? 1 : 0);
        g_lastVarRef.declarationMode = declaring ? 1 : 0;
        bool translated = false;
        const std::string difference =
            CompareExprPaths(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &translated);
        EXPECT_EQ(difference, "") << "expression " << Hex(bytes) << (declaring ? " declaring" : "") << (variables ? "" : " without variables");
        TakeReport();
        return translated;
    }

    static std::string Hex(const std::string& bytes) {
        std::string hex;
        for (unsigned char c : bytes) {
            char two[4];
            std::snprintf(two, sizeof two, "%02x", c);
            hex += two;
        }
        return hex;
    }

    // Leaves earlier evaluations' traces in the state the paths start from.
    void Scramble() {
        g_lastVarRef.variable = m_rng() % 70000;
        g_lastVarRef.element = static_cast<int64_t>(m_rng()) - 100;
        g_lastVarRef.sigil = static_cast<uint8_t>(m_rng() % 3);
        g_lastVarRef.reference = static_cast<uint8_t>(m_rng() % 2);
        g_lastVarRef.indexCount = static_cast<int8_t>(m_rng() % 9);
        for (int64_t& index : g_lastVarRef.indices) index = static_cast<int64_t>(m_rng());
        g_valueStack.ints[0] = static_cast<int64_t>(m_rng());
        g_valueStack.floats[0] = static_cast<double>(m_rng()) / 7.0;
    }

    int Pick(int n) { return static_cast<int>(m_rng() % static_cast<uint32_t>(n)); }
    uint16_t Variable() { return kVariables[Pick(sizeof kVariables / sizeof kVariables[0])]; }
    char Sigil() { return kSigils[Pick(3)]; }

    void Literal(Expr& e) {
        switch (Pick(6)) {
        case 0: e.B(static_cast<int8_t>(Pick(9) - 2)); break;
        case 1: e.W(static_cast<int16_t>(Pick(70000) - 35000)); break;
        case 2: e.I(static_cast<int32_t>(m_rng())); break;
        case 3: e.L(Pick(2) ? INT64_MIN : -1); break;
        case 4: e.F(Pick(2) ? 2.5 : -7.75); break;
        default: e.F(Pick(2) ? 1e300 : std::numeric_limits<double>::quiet_NaN()); break;
        }
    }

    // A random value: mostly what the translation covers, sometimes what it leaves to the
    // interpreter, sometimes a malformed record.
    void Value(Expr& e, int depth) {
        switch (depth > 4 ? Pick(3) : Pick(14)) {
        case 0: Literal(e); break;
        case 1: e.H(Variable(), Sigil()); break;
        case 2: e.Ref(Variable(), Sigil()); break;
        case 3:
        case 4: {
            e.V(Variable(), Sigil());
            const int indices = Pick(10) == 0 ? 9 : Pick(4);
            for (int k = 0; k < indices; ++k) {
                if (Pick(3) != 0) {
                    e.B(static_cast<int8_t>(Pick(6) - 1));
                } else {
                    Value(e, depth + 1);
                }
            }
            e.Close();
            break;
        }
        case 5:
            Value(e, depth + 1);
            e.Op('R');
            break;
        case 6: case 7: case 8: case 9: case 10:
            Value(e, depth + 1);
            Value(e, depth + 1);
            e.Op(kOperators[Pick(16)]);
            break;
        case 11:
            Value(e, depth + 1);
            e.Op(Pick(2) ? ',' : 's');
            break;
        case 12:
            e.M("7x");
            if (Pick(2)) e.Op('i');
            break;
        default:
            e.Record(static_cast<uint8_t>(m_rng()), std::string(static_cast<size_t>(Pick(4)), 'B'));
            break;
        }
    }

    std::mt19937 m_rng{27};
};

TEST_F(ExprCompilerTest, GeneratedExpressionsAgree) {
    int translated = 0;
    const int total = 30000;
    for (int n = 0; n < total; ++n) {
        Expr e;
        Value(e, 0);
        std::string bytes = e.Bytes();
        if (Pick(20) == 0) bytes.pop_back();  // a record cut short
        if (Pick(20) == 0) bytes += e.Bytes();  // two values left
        Scramble();
        translated += Check(bytes, Pick(12) == 0, Pick(12) != 0);
    }
    // Most generated expressions are of the kind the translation covers.
    EXPECT_GT(translated, total / 3);
}

TEST_F(ExprCompilerTest, FuzzCorpusAgrees) {
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TAVREN_FUZZ_SEEDS "/evaluator")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (data.empty()) continue;
        ++seeds;
        // The harness's flags: 0x10 variables refused, 0x08 declaration mode.
        const bool variables = (data[0] & 0x10) == 0;
        const bool declaring = (data[0] & 0x08) != 0;
        const std::string expr = data.substr(1);
        for (size_t length = 0; length <= expr.size(); ++length) {
            Scramble();
            Check(expr.substr(0, length), declaring, variables);
        }
        for (size_t at = 0; at < expr.size(); ++at) {
            for (uint8_t change : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
                std::string changed = expr;
                changed[at] = static_cast<char>(changed[at] ^ change);
                Scramble();
                Check(changed, declaring, variables);
                Check(changed, false, true);
            }
        }
    }
    EXPECT_GT(seeds, 0);
}

// The assignment with its translations against the assignment without: random targets (plain,
// subscripted, system, missing, of every type), operators and values.
TEST_F(ExprCompilerTest, GeneratedAssignmentsAgree) {
    for (int n = 0; n < 20000; ++n) {
        Expr target;
        if (Pick(2)) {
            target.Ref(Variable(), Sigil());
        } else {
            target.V(Variable(), Sigil());
            for (int k = Pick(4); k > 0; --k) target.B(static_cast<int8_t>(Pick(6) - 1));
            target.Close();
        }
        if (Pick(30) == 0) target = Expr().B(1);  // names no variable
        Expr value;
        Value(value, 1);
        const uint8_t op = static_cast<uint8_t>(Pick(30) == 0 ? 9 + Pick(3) : Pick(9));
        const uint8_t kind = static_cast<uint8_t>(1 + Pick(4));
        Scramble();
        InstallExprOps(Pick(20) ? 1 : 0);
        g_lastVarRef.declarationMode = 0;
        const std::string difference = CompareAssignPaths(target.Bytes(), op, value.Bytes(), kind, 1100);
        EXPECT_EQ(difference, "") << "target " << Hex(target.Bytes()) << " op " << int{op} << " value "
                                  << Hex(value.Bytes()) << " kind " << int{kind};
        TakeReport();
    }
}

// The translations find integer variables through a table kept beside the records: every change
// of a record's type, size or storage must reach it, or a read would see stale or freed elements.
TEST_F(ExprCompilerTest, ReadsAndAssignmentsFollowEveryChangeOfAVariable) {
    const std::string reads = Expr().H(1000).V(1004).B(4).Close().Op('+').H(1004).Op('-').Bytes();
    const std::string target = Expr().Ref(1000).Bytes();
    const std::string value = Expr().H(1000).B(3).Op('*').V(1004).B(2).Close().Op('+').Bytes();
    uint32_t two[] = {2};
    const std::function<void()> changes[] = {
        [] {},
        [] { DeclareFloatVar(1000, 0, nullptr, -2.5); },
        [] { DeclareStringVar(1000, 0, nullptr, "x", 1); },
        [&] { DeclareIntVar(1000, 1, two, 9); },
        [] { ResizeVarStorage(1004, 3); },  // element 4 now outside
        [] { ResizeVarStorage(1004, 40); },
        [&] { DeclareStringVar(1004, 1, two, "y", 1); },
        [&] { DeclareFloatVar(1004, 1, two, 6.5); },
        [] { InitVariables(1100); },  // every variable gone
        [] { DeclareIntVar(1000, 0, nullptr, -4); },
    };
    int step = 0;
    for (const auto& change : changes) {
        SCOPED_TRACE(step++);
        change();
        TakeReport();
        for (uint8_t op : {0, 1, 5}) {
            Scramble();
            Check(reads, false, true);
            EXPECT_EQ(CompareAssignPaths(target, op, value, EVAL_INT, 1100), "") << "op " << int{op};
            TakeReport();
        }
    }
}

// The translation reads param[e] and result[e] (system numbers 34 and 38) from the current thread's
// call slots in place: against the interpreter at several call depths, at indices inside and
// outside the slots and the declaration, and with either number declared otherwise.
TEST_F(ExprCompilerTest, CallSlotReadsAgreeWithTheInterpreter) {
    auto thread = std::make_unique<ScriptThread>();
    for (int level = 0; level < MAX_NEST; ++level) {
        for (int e = 0; e < CALL_SLOTS; ++e) {
            thread->paramInt[level][e] = 1000 * level + e;
            thread->returnInt[level][e] = -1000 * level - e;
        }
    }
    ScriptThread* previous = g_currentThread;
    uint32_t eleven[] = {11}, twenty[] = {20}, square[] = {11, 11};
    const std::function<void()> declarations[] = {
        [&] { DeclareIntVar(34, 1, eleven, 0), DeclareIntVar(38, 1, eleven, 0); },
        [&] { DeclareIntVar(34, 1, twenty, 0), DeclareIntVar(38, 1, twenty, 0); },  // slots end first
        [&] { DeclareFloatVar(34, 1, eleven, 0.0), DeclareStringVar(38, 1, eleven, "", 0); },
        [&] { DeclareIntVar(34, 2, square, 0), DeclareIntVar(38, 0, nullptr, 0); },
    };
    int step = 0;
    for (const auto& declare : declarations) {
        declare();
        for (ScriptThread* current : {thread.get(), static_cast<ScriptThread*>(nullptr)}) {
            g_currentThread = current;
            for (int depth : {0, 1, 5, MAX_NEST - 1}) {
                thread->callDepth = static_cast<int8_t>(depth);
                for (uint16_t number : {34, 38}) {
                    for (int index : {0, 1, 10, 11, 15, 19, 20, -1}) {
                        SCOPED_TRACE(::testing::Message() << "declaration " << step << " variable " << number
                                                          << " index " << index << " depth " << depth);
                        Scramble();
                        // Also as either operand and with a computed index.
                        Check(Expr().V(number).W(static_cast<int16_t>(index)).Close().Bytes(), false, true);
                        Check(Expr().V(number).W(static_cast<int16_t>(index)).Close().B(3).Op('*').Bytes(), false, true);
                        Check(Expr().H(1000).V(number).W(static_cast<int16_t>(index)).Close().Op('>').Bytes(), false, true);
                        Check(Expr().V(number).H(1000).W(static_cast<int16_t>(index)).Op('+').Close().B(3).Op('*').Bytes(), false, true);
                    }
                }
            }
        }
        ++step;
    }
    g_currentThread = previous;
}

// Division and remainder by a literal divisor take a form without the checks of 0 and -1: exact
// against the plain operators (truncating) for every sign and size of dividend and divisor, the
// dividend a literal or a variable; the table's cases through both paths, then random ones against
// the operators alone.
TEST_F(ExprCompilerTest, DivisionByALiteralIsExact) {
    const int64_t dividends[] = {INT64_MIN, INT64_MIN + 1, -1000000007, -100, -99, -7, -1, 0, 1, 6, 7, 99, 100,
                                 int64_t{1} << 40, INT64_MAX - 1, INT64_MAX};
    const int64_t divisors[] = {1, 2, 3, 7, 10, 100, 1000, 1 << 16, int64_t{1} << 62, INT64_MAX, 641, -2, -3, -7,
                                -100, -(int64_t{1} << 40), INT64_MIN + 1, INT64_MIN};
    int64_t* dividendVariable = g_intElements[1000].elements;
    ASSERT_NE(dividendVariable, nullptr);
    auto check = [&](int64_t a, int64_t d, bool bothPaths) {
        for (const char op : {'/', '%'}) {
            const int64_t expected = op == '/' ? a / d : a % d;
            *dividendVariable = a;
            for (const Expr& e : {Expr().L(a).L(d).Op(op), Expr().H(1000).L(d).Op(op)}) {
                CompiledExprSet set;
                const int32_t index = set.Add(e.Data(), e.Size());
                ASSERT_GE(index, 0);
                set.Finish();
                int64_t result = 0;
                ExprRun run;
                ASSERT_TRUE(RunTranslation(*set.Get(index), &result, &run));
                ASSERT_EQ(result, expected) << a << ' ' << op << ' ' << d;
                if (bothPaths) Check(e.Bytes(), false, true);
            }
        }
    };
    for (const int64_t a : dividends) {
        for (const int64_t d : divisors) check(a, d, true);
    }
    std::mt19937_64 rng{39};
    for (int n = 0; n < 20000; ++n) {
        // Operands of every width, so small divisors and large dividends both come up.
        const int64_t a = static_cast<int64_t>(rng()) >> (rng() % 64);
        const int64_t d = static_cast<int64_t>(rng()) >> (rng() % 64);
        if (d == 0 || d == -1) continue;
        check(a, d, false);
    }
}

// What the compiler writes for loops and assignments is translated; strings and conversions are
// left to the interpreter.
TEST_F(ExprCompilerTest, CoversTheCommonShapes) {
    const Expr covered[] = {
        Expr().H(1000).V(1004).H(1000).B(5).Op('%').Close().B(3).Op('*').Op('+').H(1000).B(7).Op('%').Op('+'),
        Expr().Ref(1000),
        Expr().V(1001).B(1).B(2).B(3).Close(),
        Expr().H(1000).I(10).Op('<').H(1002).B(0).Op('!').Op('&'),
        Expr().V(34).B(1).Close().F(2.5).Op('*').Op('R'),
    };
    const Expr left[] = {Expr().M("a"), Expr().H(1000).Op('s'), Expr().M("5").Op('i'), Expr(), Expr().B(1).B(2),
                         Expr().V(1001).B(1)};
    CompiledExprSet set;
    for (const Expr& e : covered) EXPECT_GE(set.Add(e.Data(), e.Size()), 0) << e.Bytes();
    for (const Expr& e : left) EXPECT_EQ(set.Add(e.Data(), e.Size()), -1) << e.Bytes();
}

}  // namespace
