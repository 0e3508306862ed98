/*
 * Tests the script variable table: its size, declarations and their dimension checks, element
 * reads and stores with type conversion, the compound-assignment handler table, and the declare
 * and assign commands driven through argument arrays and instruction records. Every test starts
 * from a table of 1100 entries set up by the fixture. Failures are checked through TakeReport,
 * which gives the reported code and, through an optional pointer, whether the end flag was set.
 * The command fixture builds expressions with Expr and keeps them alive while raw pointers into
 * them sit in the global argument arrays. It also points g_currentThread at a thread it owns and
 * clears it again on teardown.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "script/command_numbers.h"
#include "script/args.h"
#include "script/commands.h"
#include "script/evaluator.h"
#include "script/scheduler.h"
#include "script/variables.h"
#include "script_fixture.h"
#include "support/expr_builder.h"

namespace {

class VariablesTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // 1100 entries: numbers 1000 to 1099 are free for the tests, while 2000, 5000 and 60000
        // lie past the end.
        ASSERT_EQ(InitVariables(1100), 0);
    }
};

TEST_F(VariablesTest, TableHoldsEverySystemNumberAndAtMost65536) {
    // A request below 1000 is raised to 1000 and one above 65536 is capped. So 10 gives 1000
    // entries (999 found, 1000 not), and 70000 gives 65536 (65535 found).
    ASSERT_EQ(InitVariables(10), 0);
    EXPECT_EQ(g_variableCount, 1000u);
    EXPECT_NE(FindVariable(999), nullptr);
    EXPECT_EQ(FindVariable(1000), nullptr);
    ASSERT_EQ(InitVariables(70000), 0);
    EXPECT_EQ(g_variableCount, 65536u);
    EXPECT_NE(FindVariable(65535), nullptr);
}

TEST_F(VariablesTest, DeclarationsCheckTheirDimensions) {
    // The limit lies between 2000×2000 = 4,000,000 elements, which is accepted, and 2001×2000 =
    // 4,002,000, which is refused with 101100. A zero dimension, or one with the top bit set such
    // as 0x80000000 or 0xFFFFFFFF, is refused with 101110. No dimensions give a scalar of count 1,
    // and eight dimensions are accepted: 2·3·4·5 = 120.
    struct Case {
        std::vector<uint32_t> dims;
        int error;
        int64_t count;
    } cases[] = {
        {{}, 0, 1},
        {{2000, 2000}, 0, 4000000},
        {{2, 3, 4, 1, 1, 1, 1, 5}, 0, 120},
        {{2001, 2000}, 101100, 0},
        {{0}, 101110, 0},
        {{5, 0}, 101110, 0},
        {{0xFFFFFFFF, 0xFFFFFFFF}, 101110, 0},  // -1 by -1 is no count of 1
        {{0x80000000}, 101110, 0},
        {{65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536}, 101100, 0},  // would wrap
        {{2000, 2000, 0}, 101110, 0},
    };
    uint32_t three[] = {3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dims.size());
        // Each case first declares a fresh 3-element variable holding 9, so a failed declaration
        // can be checked against a known earlier state.
        ASSERT_EQ(DeclareIntVar(1000, 1, three, 9), 0);
        int result = DeclareIntVar(1000, static_cast<int>(c.dims.size()), c.dims.data(), 5);
        bool ended = false;
        // TakeReport gives the reported code, 0 when nothing was reported, and sets ended when the
        // report carried the end flag.
        EXPECT_EQ(TakeReport(&ended), c.error);
        const VariableRecord* var = FindVariable(1000);
        if (c.error) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(ended);
            // A failed declaration leaves the earlier one whole.
            EXPECT_EQ(var->count, 3);
            EXPECT_EQ(var->dimCount, 1);
            EXPECT_EQ(var->dims[0], 3u);
            EXPECT_EQ(FetchVarInt(1000, 2), 9);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(var->type, VAR_INT);
            EXPECT_EQ(var->count, c.count);
            EXPECT_EQ(var->dimCount, static_cast<int>(c.dims.size()));
            // The last element, at count − 1, holds the initial value 5, so the storage reaches
            // the new count.
            EXPECT_EQ(FetchVarInt(1000, c.count - 1), 5);
        }
    }
    // None of these reports leaves any error text.
    EXPECT_STREQ(g_errorText, "");
    DeclareIntVar(2000, 0, nullptr, 1);  // beyond the table
    // A declaration past the table is reported, unlike the reads and stores past it further down,
    // which fail silently.
    EXPECT_EQ(TakeReport(), 108010);
}

TEST_F(VariablesTest, RedeclaringReplacesStorageAndType) {
    uint32_t ten[] = {10}, three[] = {3};
    // DeclareStringVar takes the initial text and its length. Element 9, the last of ten, is
    // overwritten so that shrinking can be checked.
    ASSERT_EQ(DeclareStringVar(1005, 1, ten, "old", 3), 0);
    ASSERT_EQ(StoreStringVar(1005, 9, "last"), 0);
    // Redeclaring with 3 elements fills each of them with the new initial text instead of keeping
    // the old contents, and element 3 no longer exists.
    ASSERT_EQ(DeclareStringVar(1005, 1, three, "new", 3), 0);
    EXPECT_EQ(FindVariable(1005)->count, 3);
    for (int k = 0; k < 3; ++k) EXPECT_STREQ(FetchVarString(1005, k), "new");
    EXPECT_EQ(FetchVarString(1005, 3), nullptr);
    // A string variable declared again as a double.
    ASSERT_EQ(DeclareFloatVar(1005, 0, nullptr, 1.25), 0);
    // Once the type is double, the variable no longer reads as a string.
    EXPECT_EQ(FetchVarString(1005, 0), nullptr);
    EXPECT_DOUBLE_EQ(FetchVarFloat(1005, 0), 1.25);
}

TEST_F(VariablesTest, ElementReadsAndStores) {
    uint32_t four[] = {4};
    ASSERT_EQ(DeclareIntVar(1000, 1, four, 0), 0);
    ASSERT_EQ(DeclareFloatVar(1001, 1, four, 0.0), 0);
    ASSERT_EQ(DeclareStringVar(1002, 1, four, "", 0), 0);

    // A double stored into an integer element is truncated toward zero: −2.7 becomes −2, not −3.
    EXPECT_EQ(StoreVarFloat(1000, 1, -2.7), 0);
    EXPECT_EQ(FetchVarInt(1000, 1), -2);
    EXPECT_EQ(StoreVarInt(1001, 1, 5), 0);
    EXPECT_DOUBLE_EQ(FetchVarFloat(1001, 1), 5.0);
    // NaN has no integer value, and the element ends as INT64_MIN.
    EXPECT_EQ(StoreVarFloat(1000, 2, std::nan("")), 0);
    EXPECT_EQ(FetchVarInt(1000, 2), INT64_MIN);
    EXPECT_EQ(StoreVarFloat(1001, 2, 7.75), 0);
    EXPECT_EQ(FetchVarInt(1001, 2), 7);  // a double read as an integer is truncated
    EXPECT_DOUBLE_EQ(FetchVarFloat(1000, 1), -2.0);
    EXPECT_EQ(TakeReport(), 0);

    // Out of range: stores do nothing and say so, reads give nothing; no report.
    for (int64_t e : {int64_t{-1}, int64_t{4}, int64_t{1} << 32}) {
        // 2^32 is among the indices because, cut to 32 bits, it would read as the valid element 0;
        // the expected −1 shows the full index is checked.
        EXPECT_EQ(StoreVarInt(1000, e, 1), -1);
        EXPECT_EQ(StoreVarFloat(1001, e, 1), -1);
        EXPECT_EQ(StoreStringVar(1002, e, "x"), -1);
        EXPECT_EQ(FetchVarInt(1000, e), 0);
        EXPECT_EQ(FetchVarFloat(1001, e), 0.0);
        EXPECT_EQ(FetchVarString(1002, e), nullptr);
    }
    // 60000 lies past the 1100-entry table. The read gives 0 and the store fails, both without a
    // report.
    EXPECT_EQ(FetchVarInt(60000, 0), 0);
    EXPECT_EQ(StoreVarInt(60000, 0, 1), -1);
    EXPECT_EQ(TakeReport(), 0);

    // The wrong kind is reported and fails.
    bool ended = false;
    // A store whose kind differs from the variable's type reports 101140 with the end flag.
    EXPECT_EQ(StoreVarInt(1002, 0, 5), -1);
    EXPECT_EQ(TakeReport(&ended), 101140);
    EXPECT_TRUE(ended);
    EXPECT_EQ(StoreVarFloat(1002, 0, 5), -1);
    EXPECT_EQ(TakeReport(), 101140);
    EXPECT_EQ(StoreStringVar(1000, 0, "x"), -1);
    EXPECT_EQ(TakeReport(), 101140);
    EXPECT_EQ(StoreVarInt(1010, 0, 5), -1);  // never declared
    EXPECT_EQ(TakeReport(), 0);              // it has no element 0
    // Reading an integer variable as a string gives null, not a converted text.
    EXPECT_EQ(FetchVarString(1000, 0), nullptr);

    // Strings grow, shrink and may hold a NUL; a long text is kept whole in the element.
    std::string longText(70000, 'w');
    // 70000 bytes, well past the 4095-byte limit on an appended string value seen in the
    // assignment test, are stored and read back unchanged.
    EXPECT_EQ(StoreStringVar(1002, 3, longText.c_str()), 0);
    EXPECT_EQ(std::string(FetchVarString(1002, 3)), longText);
    EXPECT_EQ(StoreStringVar(1002, 3, "short"), 0);
    EXPECT_STREQ(FetchVarString(1002, 3), "short");
    // With an explicit length of 5 the inner NUL is kept. Comparing 6 bytes also checks the
    // terminator after "cd".
    EXPECT_EQ(SetStringElement(1002, 3, "ab\0cd", 5), 0);
    EXPECT_EQ(std::memcmp(FetchVarString(1002, 3), "ab\0cd", 6), 0);
}

TEST_F(VariablesTest, CompoundOperators) {
    // op indexes AssignOpTable; element is the value before the call, value the operand and
    // expected the value after it.
    struct IntCase {
        int op;
        int64_t element, value, expected;
    } intCases[] = {
        {0, 5, 9, 9},         {1, 5, 2, 7},           {2, 5, 7, -2},           {3, -5, 3, -15},
        {4, 7, 2, 3},         {4, -7, 2, -3},         {4, 7, 0, 7},            {5, -7, 2, -1},
        {5, 7, 0, 7},         {6, 6, 3, 2},           {7, 6, 3, 7},            {8, 6, 3, 5},
        {4, INT64_MIN, -1, INT64_MIN},                {5, INT64_MIN, -1, 0},   {1, INT64_MAX, 1, INT64_MIN},
        {3, INT64_MAX, 2, -2},
    };
    ASSERT_EQ(DeclareIntVar(1000, 0, nullptr, 0), 0);
    VariableRecord* var = FindVariable(1000);
    // From the cases: op 0 assigns, 1 adds, 2 subtracts and 3 multiplies. Op 4 divides truncating
    // toward zero (−7/2 = −3), op 5 keeps the dividend's sign (−7%2 = −1), and ops 6 to 8 give 6&3
    // = 2, 6|3 = 7 and 6^3 = 5. A zero divisor leaves the element alone. INT64_MIN/−1 stays
    // INT64_MIN with remainder 0. Addition and multiplication wrap: INT64_MAX+1 = INT64_MIN and
    // INT64_MAX·2 = −2.
    for (const IntCase& c : intCases) {
        SCOPED_TRACE(c.op);
        StoreVarInt(1000, 0, c.element);
        // Integer handlers take their operand from the third argument; the double is unused here.
        AssignOpTable[c.op](var, 0, c.value, 0.0);
        EXPECT_EQ(FetchVarInt(1000, 0), c.expected);
    }
    struct FloatCase {
        int op;
        double element, value, expected;
    } floatCases[] = {
        {0, 1.5, 2.25, 2.25}, {1, 1.5, 2.25, 3.75}, {2, 1.5, 2.25, -0.75}, {3, 1.5, 2.0, 3.0},
        {4, 1.5, 0.5, 3.0},   {4, 1.5, 0.0, 1.5},   {5, 7.9, 2.5, 1.0},    {5, 7.9, 0.0, 7.9},
        {5, 7.9, 0.5, 7.9},   {6, 6.7, 3.2, 2.0},   {7, 6.7, 3.2, 7.0},    {8, 6.7, 3.2, 5.0},
    };
    ASSERT_EQ(DeclareFloatVar(1001, 0, nullptr, 0.0), 0);
    var = FindVariable(1001);
    // Float handlers sit ASSIGN_OPERATORS entries after the integer ones and take the double.
    // Remainder and the bit operators work on truncated integers: 7.9 rem 2.5 is 7%2 = 1.0 and
    // 6.7&3.2 is 6&3 = 2.0. A divisor of 0.5 truncates to 0, so, like 0.0, it leaves 7.9 alone.
    // Division stays real: 1.5/0.5 = 3.0.
    for (const FloatCase& c : floatCases) {
        SCOPED_TRACE(c.op);
        StoreVarFloat(1001, 0, c.element);
        AssignOpTable[ASSIGN_OPERATORS + c.op](var, 0, 0, c.value);
        EXPECT_DOUBLE_EQ(FetchVarFloat(1001, 0), c.expected);
    }
    // Elements out of range are left alone.
    AssignOpTable[0](FindVariable(1000), 1, 5, 0.0);
    AssignOpTable[ASSIGN_OPERATORS](FindVariable(1001), -1, 0, 5.0);
    // These out-of-range calls make no report either.
    EXPECT_EQ(TakeReport(), 0);
}

// Commands over the argument arrays and the current instruction's records.
class VariableCommandsTest : public VariablesTest {
protected:
    // g_currentThread points into m_thread, which this fixture destroys, so it is cleared before
    // the base teardown.
    void TearDown() override {
        g_currentThread = nullptr;
        VariablesTest::TearDown();
    }
    // Puts a raw argument with id `id` at position `position`.
    void SetArg(int id, int position, const Expr& e, int kind = 1) {
        m_keep.push_back(e);
        // Every argument set here uses CMD_DIM_INT, yet DeclareVarFromArgs(VAR_FLOAT) still
        // declares a double, so the type follows its parameter.
        g_argCommand = CMD_DIM_INT;
        // g_argPos maps an argument id to its slot. The per-slot arrays then hold the raw
        // expression bytes, their length and the value kind.
        g_argPos[id] = static_cast<uint8_t>(position);
        g_argType[position] = ARG_RAW;
        g_argExpr[position] = m_keep.back().Data();
        g_argLen[position] = m_keep.back().Size();
        g_argKind[position] = kind;
    }
    // With every position zeroed and no SetArg after it, DeclareVarFromArgs finds no target and
    // reports 900030.
    void ClearArgs() { std::memset(g_argPos, 0, sizeof g_argPos); }

    // Runs the assignment `target op= value` as the current instruction.
    int Assign(const Expr& target, uint8_t op, const Expr& value, uint8_t valueKind = 1, uint8_t targetKind = 1) {
        // The target's bytes come first and the value's right after. So record 1 gives
        // target.Size() as the value's offset into exprData, while record 0 carries the operator
        // and target kind at offset 0.
        m_data = target.Bytes() + value.Bytes();
        m_records[0] = {0, 0, targetKind, op, target.Size(), 0};
        m_records[1] = {1, 0, valueKind, 0, value.Size(), target.Size()};
        m_first = m_records;
        m_count = 2;
        // The thread's count and record tables each hold one entry here, which g_currentPc 0
        // selects.
        m_thread = std::make_unique<ScriptThread>();
        m_thread->argCounts = &m_count;
        m_thread->argRecords = &m_first;
        m_thread->exprData = reinterpret_cast<const uint8_t*>(m_data.data());
        g_currentThread = m_thread.get();
        g_currentPc = 0;
        return CmdAssign();
    }

    std::deque<Expr> m_keep;  // keeps the expressions in place while the arrays point at them
    std::string m_data;
    ArgumentRecord m_records[2];
    const ArgumentRecord* m_first;
    uint8_t m_count;
    std::unique_ptr<ScriptThread> m_thread;
};

TEST_F(VariableCommandsTest, DeclareFromArguments) {
    ClearArgs();
    // The target names 1040 with dimensions 3 and 2*2 = 4, so 12 elements, with 11 the last.
    SetArg(0, 1, Expr().V(1040).I(3).I(2).I(2).Op('*').Close());
    SetArg(1, 2, Expr().F(2.75), 2);
    ASSERT_EQ(DeclareVarFromArgs(VAR_INT), 0);
    const VariableRecord* var = FindVariable(1040);
    EXPECT_EQ(var->dimCount, 2);
    EXPECT_EQ(var->dims[0], 3u);
    EXPECT_EQ(var->dims[1], 4u);
    EXPECT_EQ(FetchVarInt(1040, 11), 2);  // the double 2.75 through the kind-2 entry
    EXPECT_EQ(g_lastVarRef.declarationMode, 0);

    ClearArgs();
    SetArg(0, 1, Expr().H(1041));
    // With kind 4 the value 7/2 comes out as 3.5, not the integer 3.
    SetArg(1, 2, Expr().I(7).I(2).Op('/'), 4);
    ASSERT_EQ(DeclareVarFromArgs(VAR_FLOAT), 0);
    EXPECT_DOUBLE_EQ(FetchVarFloat(1041, 0), 3.5);

    ClearArgs();
    SetArg(0, 1, Expr().V(1042).V(1040).I(0).I(0).Close().Close());  // dimension from an element
    SetArg(1, 2, Expr().M("ab").M("cd").Op('+'));
    ASSERT_EQ(DeclareVarFromArgs(VAR_STRING), 0);
    // Element (0,0) of 1040 holds the initial value 2, so 1042 gets two elements.
    EXPECT_EQ(FindVariable(1042)->count, 2);
    EXPECT_STREQ(FetchVarString(1042, 1), "abcd");

    ClearArgs();  // no initial value
    SetArg(0, 1, Expr().H(1043));
    ASSERT_EQ(DeclareVarFromArgs(VAR_STRING), 0);
    // Without a value argument a string variable starts empty.
    EXPECT_STREQ(FetchVarString(1043, 0), "");
    EXPECT_EQ(TakeReport(), 0);

    struct Failure {
        Expr target;
        int error;
    } failures[] = {
        {Expr().H(5000), 108010},
        {Expr().V(1044).I(2001).I(2000).Close(), 101100},
        {Expr().V(1044).I(-1).I(-1).Close(), 101110},
        {Expr().V(1044).I(0).Close(), 101110},
        {Expr().I(5), 108010},  // names no variable: never the previous target
    };
    // Each failure gets a fresh target and an initial value of 1. 2001 by 2000 and the −1 or 0
    // dimensions give the same codes as with DeclareIntVar.
    for (const Failure& f : failures) {
        ClearArgs();
        SetArg(0, 1, f.target);
        SetArg(1, 2, Expr().I(1));
        EXPECT_EQ(DeclareVarFromArgs(VAR_INT), -1);
        EXPECT_EQ(TakeReport(), f.error);
    }
    // None of the failed attempts gave 1044 a type.
    EXPECT_EQ(FindVariable(1044)->type, VAR_NONE);
    ClearArgs();
    EXPECT_EQ(DeclareVarFromArgs(VAR_INT), -1);  // no target
    EXPECT_EQ(TakeReport(), 900030);
}

TEST_F(VariableCommandsTest, AssignCombinesByTypeAndOperator) {
    uint32_t three[] = {3};
    ASSERT_EQ(DeclareIntVar(1000, 1, three, 10), 0);
    ASSERT_EQ(DeclareFloatVar(1001, 0, nullptr, 7.9), 0);
    ASSERT_EQ(DeclareStringVar(1002, 1, three, "ab", 2), 0);

    // Op 1 on element 2 adds: 10 + 5 = 15, and element 1 keeps 10.
    EXPECT_EQ(Assign(Expr().V(1000).I(2).Close(), 1, Expr().I(5)), 0);
    EXPECT_EQ(FetchVarInt(1000, 2), 15);
    EXPECT_EQ(FetchVarInt(1000, 1), 10);
    EXPECT_EQ(Assign(Expr().V(1000).I(1).Close(), 4, Expr().I(0)), 0);  // divide by 0: unchanged
    EXPECT_EQ(FetchVarInt(1000, 1), 10);
    // Float remainder as in the handler table: 7 % 2 gives 1.0.
    EXPECT_EQ(Assign(Expr().H(1001), 5, Expr().F(2.5), 2), 0);
    EXPECT_DOUBLE_EQ(FetchVarFloat(1001, 0), 1.0);
    // Op 0 with a kind 2 value stores 7/2 as 3.5.
    EXPECT_EQ(Assign(Expr().H(1001), 0, Expr().I(7).I(2).Op('/'), 2), 0);
    EXPECT_DOUBLE_EQ(FetchVarFloat(1001, 0), 3.5);

    // On a string, op 1 appends and op 0 replaces; I(12).Op('s') gives the text "12".
    EXPECT_EQ(Assign(Expr().V(1002).I(1).Close(), 1, Expr().M("cd")), 0);
    EXPECT_STREQ(FetchVarString(1002, 1), "abcd");
    EXPECT_EQ(Assign(Expr().V(1002).I(0).Close(), 0, Expr().I(12).Op('s')), 0);
    EXPECT_STREQ(FetchVarString(1002, 0), "12");
    EXPECT_EQ(TakeReport(), 0);

    // An appended text is a string value: it stops at 4095 bytes, on a character boundary.
    std::string long4094(4094, 'a');
    ASSERT_EQ(StoreStringVar(1002, 2, long4094.c_str()), 0);
    // 4094 bytes plus the two-byte text would make 4096. Only one byte fits, which would split the
    // pair, so nothing is appended.
    EXPECT_EQ(Assign(Expr().V(1002).I(2).Close(), 1, Expr().M("\x82\xA0")), 0);
    EXPECT_EQ(std::string(FetchVarString(1002, 2)), long4094);
    std::string huge(9000, 'h');
    ASSERT_EQ(StoreStringVar(1002, 2, huge.c_str()), 0);
    // The element holds 9000 bytes, but the combined value is cut at 4095 bytes, so the x and the
    // rest of the h's are lost.
    EXPECT_EQ(Assign(Expr().V(1002).I(2).Close(), 1, Expr().M("x")), 0);
    EXPECT_EQ(std::string(FetchVarString(1002, 2)), std::string(4095, 'h'));

    struct Failure {
        Expr target;
        uint8_t op;
        int error;
    } failures[] = {
        {Expr().V(1002).I(0).Close(), 2, 101140},  // subtract on a string
        {Expr().H(1010), 0, 101140},               // never declared
        {Expr().H(5), 0, 101150},                  // a system number without a type
        {Expr().H(1000), 9, 900030},               // no such operator
        {Expr().V(1000).I(3).Close(), 0, 107010},
        {Expr().I(1000), 0, 108010},  // names no variable: never the previous target
    };
    // Op 9 lies past the operators 0 to 8 used above, and element 3 lies past the 3-element
    // variable.
    for (const Failure& f : failures) {
        EXPECT_EQ(Assign(f.target, f.op, Expr().I(1)), -1);
        EXPECT_EQ(TakeReport(), f.error);
    }

    // System variables: the value replaces the target; doubles are accepted without effect.
    ASSERT_EQ(DeclareIntVar(80, 0, nullptr, 0), 0);
    ASSERT_EQ(DeclareIntVar(60, 0, nullptr, 0), 0);
    ASSERT_EQ(DeclareFloatVar(10, 0, nullptr, 0.0), 0);
    EXPECT_EQ(Assign(Expr().H(10), 1, Expr().F(1.0), 2), 0);
    EXPECT_EQ(TakeReport(), 0);
    EXPECT_EQ(Assign(Expr().H(60), 1, Expr().I(1)), -1);  // a number that accepts no write
    EXPECT_EQ(TakeReport(), 101150);
}

}  // namespace
