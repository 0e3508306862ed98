/*
 * Tests the script expression evaluator by building postfix bytecode with the Expr builder and
 * running it through the int, float, cross-converting and string entry points. Most tests fill a
 * table of Case rows, and Run sends each row to the entry its Entry names. Run then compares the
 * value and requires that the report taken afterwards matches the expected code. Some tests switch
 * shared global state (g_lastVarRef.declarationMode, the installed expression ops) and switch it
 * back before they end, so later tests see the default mode.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "script/evaluator.h"
#include "script/variables.h"
#include "script_fixture.h"
#include "support/expr_builder.h"

namespace {

// Chooses the evaluator entry Run calls: STR_FLOAT uses the string entry that formats numbers as
// doubles, FLOAT_AS_INT evaluates as double and returns an integer, and INT_AS_FLOAT does the
// reverse.
enum Entry { INT, FLOAT, STR, STR_FLOAT, FLOAT_AS_INT, INT_AS_FLOAT };

// One table row, brace-initialized by position, so rows written as {name, expr, entry, number,
// text, error} depend on this field order.
struct Case {
    const char* name;
    Expr expr;
    Entry entry;
    double number = 0;      // expected for the numeric entries
    std::string text = "";  // expected for the string entries
    int error = 0;          // expected report (0 = none)
    // Used when the expected integer is beyond what a double holds exactly, such as INT64_MAX;
    // useExact tells Run to compare against this instead of number.
    int64_t exact = 0;      // expected for INT when `number` cannot hold it
    bool useExact = false;
};

// Builds an INT row whose expected value is compared as a full 64-bit integer.
Case Exact(const char* name, Expr e, int64_t value) { return {name, std::move(e), INT, 0, "", 0, value, true}; }
// Builds a row that expects the given report; Run then ignores the value for the INT, FLOAT and
// string entries.
Case Error(const char* name, Expr e, int code, Entry entry = INT) { return {name, std::move(e), entry, 0, "", code}; }

class EvaluatorTest : public ScriptTest {
protected:
    // The base fixture is set up first, so the variables the cases read are declared on top of it.
    void SetUp() override {
        ScriptTest::SetUp();
        DeclareEvaluatorVariables();
    }

    // Runs one case and compares its value and its report.
    void Run(const Case& c) {
        // Tags any failure inside this call with the case name, since one test runs many rows.
        SCOPED_TRACE(c.name);
        char out[STRING_VALUE_SIZE_FOR_TEST];
        // The sentinel lets a row check that the string entry wrote nothing, e.g. when the
        // expression yields a number.
        std::strcpy(out, "untouched");
        switch (c.entry) {
        case INT: {
            int64_t v = EvalIntExpr(c.expr.Data(), c.expr.Size());
            if (!c.error) {
                // The cast truncates number toward zero, which is exact for the small integers the
                // table rows use.
                EXPECT_EQ(v, c.useExact ? c.exact : static_cast<int64_t>(c.number));
            }
            break;
        }
        case FLOAT: {
            double v = EvalFloatExpr(c.expr.Data(), c.expr.Size());
            if (!c.error) {
                EXPECT_DOUBLE_EQ(v, c.number);
            }
            break;
        }
        // These two entries are compared even when an error is expected.
        case FLOAT_AS_INT: EXPECT_EQ(EvalFloatExprAsInt(c.expr.Data(), c.expr.Size()), static_cast<int64_t>(c.number)); break;
        case INT_AS_FLOAT: EXPECT_DOUBLE_EQ(EvalIntExprAsFloat(c.expr.Data(), c.expr.Size()), c.number); break;
        case STR:
        case STR_FLOAT: {
            uint32_t n = c.entry == STR ? EvalStringExpr(out, sizeof out, c.expr.Data(), c.expr.Size())
                                        : EvalStringExprFloat(out, sizeof out, c.expr.Data(), c.expr.Size());
            if (!c.error) {
                EXPECT_EQ(std::string(out), c.text);
                // An expected text of "untouched" means the entry must return length 0; otherwise
                // the returned length must equal the text length.
                EXPECT_EQ(n, c.text == "untouched" ? 0u : c.text.size());
            }
            break;
        }
        }
        // Every run must leave exactly the expected report, and the ended flag is set only when
        // there is one, so no report carries over into the next row.
        bool ended = false;
        EXPECT_EQ(TakeReport(&ended), c.error);
        EXPECT_EQ(ended, c.error != 0);
    }
    // String results are cut to 4095 characters plus the terminator, which the long-string rows
    // rely on.
    static constexpr size_t STRING_VALUE_SIZE_FOR_TEST = 4096;
};

TEST_F(EvaluatorTest, LiteralsAndArithmetic) {
    // Operands are pushed and operators pop them, so I(2).I(3).Op('+').I(4).Op('*').I(1).Op('-')
    // is ((2+3)*4)-1 = 19. Division and remainder by zero yield 0 with no report. Overflow wraps:
    // INT64_MAX+1 gives INT64_MIN, and INT64_MIN/-1 gives INT64_MIN. NaN and 1e30 truncate to
    // INT64_MIN.
    const Case cases[] = {
        {"divide int", Expr().I(7).I(2).Op('/'), INT, 3},
        {"divide double", Expr().I(7).I(2).Op('/'), FLOAT, 3.5},
        {"divide by 0 int", Expr().I(7).I(0).Op('/'), INT, 0},
        {"divide by 0 double", Expr().I(7).I(0).Op('/'), FLOAT, 0.0},
        {"remainder int", Expr().I(-7).I(2).Op('%'), INT, -1},
        {"remainder double keeps left", Expr().I(-7).I(2).Op('%'), FLOAT, -7.0},
        {"remainder by 0", Expr().I(7).I(0).Op('%'), INT, 0},
        {"F truncates in int", Expr().F(2.9), INT, 2},
        {"F truncates toward zero", Expr().F(-2.9), INT, -2},
        {"float as int", Expr().F(2.9), FLOAT_AS_INT, 2},
        {"int as float", Expr().I(7), INT_AS_FLOAT, 7.0},
        {"B signed", Expr().B(-1), INT, -1},
        {"W signed", Expr().W(-300), INT, -300},
        {"I in double", Expr().I(-70000), FLOAT, -70000.0},
        Exact("L", Expr().L(int64_t{1} << 40), int64_t{1} << 40),
        {"add sub mul", Expr().I(2).I(3).Op('+').I(4).Op('*').I(1).Op('-'), INT, 19},
        {"double add", Expr().F(0.25).F(0.5).Op('+'), FLOAT, 0.75},
        {"negate", Expr().I(5).Op('R'), INT, -5},
        {"negate double", Expr().F(2.5).Op('R'), FLOAT, -2.5},
        {"separator", Expr().I(1).Op(',').I(2).Op('+'), INT, 3},
        // Wrapping without traps.
        Exact("min / -1", Expr().L(INT64_MIN).I(-1).Op('/'), INT64_MIN),
        Exact("min % -1", Expr().L(INT64_MIN).I(-1).Op('%'), 0),
        Exact("max + 1 wraps", Expr().L(INT64_MAX).I(1).Op('+'), INT64_MIN),
        Exact("max * 2 wraps", Expr().L(INT64_MAX).I(2).Op('*'), -2),
        Exact("min - 1 wraps", Expr().L(INT64_MIN).I(1).Op('-'), INT64_MAX),
        Exact("negate min", Expr().L(INT64_MIN).Op('R'), INT64_MIN),
        Exact("NaN truncates to min", Expr().F(std::nan("")), INT64_MIN),
        Exact("1e30 truncates to min", Expr().F(1e30), INT64_MIN),
    };
    for (const Case& c : cases) Run(c);
}

TEST_F(EvaluatorTest, ComparisonsAndLogic) {
    // In integer mode 'A', 'O' and '^' act bitwise (6 and 3 give 2, 7, 5). '&' and '|' act as
    // logical operators giving 1 or 0. In double mode 'A' keeps the left operand, so 6 and 3 give
    // 6.0.
    const Case cases[] = {
        {">", Expr().I(3).I(2).Op('>'), INT, 1},
        {"> signed", Expr().I(-1).I(1).Op('>'), INT, 0},
        {"<", Expr().I(3).I(2).Op('<'), INT, 0},
        {"Z equal", Expr().I(2).I(2).Op('Z'), INT, 1},
        {"S", Expr().I(3).I(2).Op('S'), INT, 0},
        {"=", Expr().I(2).I(2).Op('='), INT, 1},
        {"!", Expr().I(2).I(2).Op('!'), INT, 0},
        {"= double", Expr().F(0.5).F(0.5).Op('='), FLOAT, 1.0},
        {"> double", Expr().F(0.5).F(0.25).Op('>'), FLOAT, 1.0},
        {"and", Expr().I(6).I(3).Op('A'), INT, 2},
        {"or", Expr().I(6).I(3).Op('O'), INT, 7},
        {"xor", Expr().I(6).I(3).Op('^'), INT, 5},
        {"and double keeps left", Expr().F(6).F(3).Op('A'), FLOAT, 6.0},
        {"&", Expr().I(2).I(3).Op('&'), INT, 1},
        {"& with 0", Expr().I(2).I(0).Op('&'), INT, 0},
        {"|", Expr().I(0).I(5).Op('|'), INT, 1},
        {"| zeros", Expr().I(0).I(0).Op('|'), INT, 0},
        {"| double", Expr().F(0.5).F(0.0).Op('|'), FLOAT, 1.0},
    };
    for (const Case& c : cases) Run(c);
}

TEST_F(EvaluatorTest, StringsAndConversions) {
    // Both strings probe the 4095-character cap: big is longer than the cap, and 4094 'a's leave
    // room for one byte only, so an appended two-byte sequence is dropped whole.
    std::string big(5000, 'x');
    std::string sjisEdge = std::string(4094, 'a');
    // Mixing a string and a number in '+' or '=' must report 160010. String comparisons give 1 or
    // 0 in numeric entries. 's' formats integers plainly and doubles with six decimals. 'i' skips
    // leading spaces and parses a signed number, giving 0 without digits. Concatenating 3000 'a's
    // and 3000 'b's keeps 3000 + 1095 = 4095 characters.
    const Case cases[] = {
        {"literal", Expr().M("ab"), STR, 0, "ab"},
        {"escapes", Expr().M("a\\nb\\tc\\\\"), STR, 0, "a\nb\tc\\"},
        {"unknown escape drops the backslash", Expr().M("x\\qy"), STR, 0, "xqy"},
        {"escaped quote ends the literal", Expr().M("x\\\"y"), STR, 0, "x"},
        {"trail byte 0x5C is no escape", Expr().M("\x83\x5Cn"), STR, 0, "\x83\x5Cn"},
        {"missing closing quote ends at payload", Expr().Record('M', "\"abc"), STR, 0, "abc"},
        {"other quote byte", Expr().M("a\"b", '\''), STR, 0, "a\"b"},
        {"concatenate", Expr().M("ab").M("cd").Op('+').M("e").Op('+'), STR, 0, "abcde"},
        {"string + int", Expr().M("ab").I(1).Op('+'), STR, 0, "", 160010},
        {"int = string", Expr().I(1).M("ab").Op('='), INT, 0, "", 160010},
        {"string = in int", Expr().M("x").M("x").Op('='), INT, 1},
        {"string = in double", Expr().M("x").M("x").Op('='), FLOAT, 1.0},
        {"string ! in double", Expr().M("x").M("y").Op('!'), FLOAT, 1.0},
        {"string = differs", Expr().M("x").M("xy").Op('='), FLOAT, 0.0},
        {"string test and double test", Expr().H(1003).M("ab").Op('=').H(1002).F(1.0).Op('>').Op('&'), FLOAT, 1.0},
        {"numeric result leaves output", Expr().I(5), STR, 0, "untouched"},
        {"s of int", Expr().I(-42).Op('s'), STR, 0, "-42"},
        {"s of double", Expr().F(1.5).Op('s'), STR_FLOAT, 0, "1.500000"},
        {"s in string-float mode with int subscript", Expr().V(1004).I(5).I(2).Op('/').Close().Op('s'), STR_FLOAT, 0, "42.000000"},
        {"i", Expr().M(" -123x").Op('i'), INT, -123},
        {"i without digits", Expr().M("abc").Op('i'), INT, 0},
        {"i in double", Expr().M("12").Op('i'), FLOAT, 12.0},
        {"long literal is cut", Expr().M(big), STR, 0, std::string(4095, 'x')},
        {"long concatenation is cut", Expr().M(std::string(3000, 'a')).M(std::string(3000, 'b')).Op('+'), STR, 0,
         std::string(3000, 'a') + std::string(1095, 'b')},
        {"cut never splits a character", Expr().M(sjisEdge).M("\x82\xA0").Op('+'), STR, 0, sjisEdge},
    };
    for (const Case& c : cases) Run(c);

    // The text of the largest doubles fits: 309 digits and six decimals.
    Expr huge = Expr().F(1.7976931348623157e308).Op('s');
    char out[4096];
    ASSERT_EQ(EvalStringExprFloat(out, sizeof out, huge.Data(), huge.Size()), 316u);
    EXPECT_EQ(std::string(out).substr(0, 17), "17976931348623157");
    EXPECT_EQ(std::string(out).substr(309), ".000000");
    EXPECT_EQ(TakeReport(), 0);
}

TEST_F(EvaluatorTest, VariablesAndSubscripts) {
    // V ... Close reads an element; an index outside [0, dimension) reports 107010, and an index
    // is taken from its low 32 bits, so 2^32+1 reads the same element as index 1. Missing trailing
    // indices count as 0. Variable numbers beyond the table report 108010 for H, V and references
    // alike.
    const Case cases[] = {
        {"int var", Expr().H(1000), INT, 7},
        {"int var in double", Expr().H(1000), FLOAT, 7.0},
        {"double var truncated", Expr().H(1002), INT, 2},
        {"double var", Expr().H(1002), FLOAT, 2.5},
        {"string var", Expr().H(1003), STR, 0, "ab"},
        {"never declared reads 0", Expr().H(1010), INT, 0},
        {"system variable unset", Expr().H(5), INT, 0},
        {"subscript", Expr().V(1004).I(2).Close(), INT, 42},
        {"subscript index in int arithmetic", Expr().V(1004).I(5).I(2).Op('/').Close(), FLOAT, 42.0},
        {"three dimensions", Expr().V(1001).I(1).I(2).I(3).Close(), INT, 99},
        {"missing indices are 0", Expr().V(1001).I(1).Close(), INT, 77},
        {"nested subscript", Expr().V(1004).V(1004).I(0).Close().I(8).Op('-').Close(), INT, 42},
        {"index equal to dimension", Expr().V(1004).I(5).Close(), INT, 0, "", 107010},
        {"index -1", Expr().V(1004).I(-1).Close(), INT, 0, "", 107010},
        {"index uses its low 32 bits", Expr().V(1004).L((int64_t{1} << 32) + 1).Close(), INT, 11},
        {"string index", Expr().V(1004).M("1").Close(), INT, 0, "", 160010},
        {"reference pushes 0", Expr().Ref(1000), INT, 0},
        Error("H beyond the table", Expr().H(60000), 108010),
        Error("V beyond the table", Expr().V(60000).I(0).Close(), 108010),
        Error("v beyond the table", Expr().Ref(60000), 108010),
    };
    for (const Case& c : cases) Run(c);

    // After a read, g_lastVarRef keeps the last variable access: its number, the element number
    // (23 for indices 1, 2, 3 in this variable), the sigil code (2 for '#'), how many indices were
    // given and whether it was a reference.
    EvalIntExpr(Expr().V(1001, '#').I(1).I(2).I(3).Close().Data(), Expr().V(1001).I(1).I(2).I(3).Close().Size());
    EXPECT_EQ(g_lastVarRef.variable, 1001u);
    EXPECT_EQ(g_lastVarRef.element, 23);
    EXPECT_EQ(g_lastVarRef.sigil, 2);
    EXPECT_EQ(g_lastVarRef.indexCount, 3);
    EXPECT_EQ(g_lastVarRef.reference, 0);
    // A reference with the 'x' sigil sets the reference flag and records sigil code 0.
    Expr ref = Expr().Ref(1003, 'x');
    EvalIntExpr(ref.Data(), ref.Size());
    EXPECT_EQ(g_lastVarRef.variable, 1003u);
    EXPECT_EQ(g_lastVarRef.reference, 1);
    EXPECT_EQ(g_lastVarRef.sigil, 0);
}

TEST_F(EvaluatorTest, LongVariableTextIsCutWhenRead) {
    std::string longText(10000, 'q');
    // The stored element holds 10000 characters; reading it cuts the text to 4095, so the appended
    // "!" no longer fits.
    ASSERT_EQ(StoreStringVar(1003, 0, longText.c_str()), 0);
    Run({"long element", Expr().H(1003).M("!").Op('+'), STR, 0, std::string(4095, 'q')});
}

TEST_F(EvaluatorTest, MalformedExpressionsStop) {
    // These inputs sit one past each limit the evaluator enforces: 129 nested subscripts, 1025
    // stack slots, 1024 string literals and nine indices on one variable.
    Expr deep;
    for (int k = 0; k < 129; ++k) deep.V(1004);
    Expr full;
    for (int k = 0; k < 1025; ++k) full.I(1);
    Expr manyStrings;
    for (int k = 0; k < 1024; ++k) manyStrings.M("s");
    Expr nineIndices = Expr().V(1001);
    for (int k = 0; k < 9; ++k) nineIndices.I(0);
    nineIndices.Close();
    // Every malformed input reports 900030 and sets the ended flag: a truncated payload, an
    // unknown opcode, too few operands, a close with no open subscript, and an operator that would
    // pop a pending subscript marker.
    const Case cases[] = {
        Error("unknown opcode", Expr().I(1).Op('X'), 900030),
        Error("record past the end", Expr().Record('I', std::string("\x01\x00", 2)).Then(Expr()), 900030),
        Error("short B", Expr().Record('B', ""), 900030),
        Error("short W", Expr().Record('W', "\x01"), 900030),
        Error("short L", Expr().Record('L', "1234567"), 900030),
        Error("short F", Expr().Record('F', "1234567"), 900030),
        Error("short variable", Expr().Record('H', std::string("`\xE8", 2)), 900030),
        Error("empty literal payload", Expr().Record('M', ""), 900030, STR),
        Error("operator on one slot", Expr().I(1).Op('+'), 900030),
        Error("negate on empty stack", Expr().Op('R'), 900030),
        Error("close without open", Expr().Op(')'), 900030),
        Error("operator eats the marker", Expr().I(1).V(1004).Op('+').Close(), 900030),
        Error("nine indices", nineIndices, 900030),
        Error("129 subscript levels", deep, 900030),
        Error("1025 slots", full, 900030),
        Error("1024 strings", manyStrings, 900030, STR),
    };
    for (const Case& c : cases) Run(c);

    // A record header cut short, and a payload length that runs past the end.
    const uint8_t cut[] = {'I', 4};
    // Raw bytes reach a record header that is cut short and a payload length that runs past the
    // buffer; both take the same malformed-input report.
    EvalIntExpr(cut, sizeof cut);
    EXPECT_EQ(TakeReport(), 900030);
    const uint8_t past[] = {'I', 4, 0, 1, 2, 3};
    EvalIntExpr(past, sizeof past);
    EXPECT_EQ(TakeReport(), 900030);

    // 1023 strings are allowed.
    Expr most;
    // At 1023 literals the expression is accepted, and the last literal pushed is the result.
    for (int k = 0; k < 1023; ++k) most.M("s");
    Run({"1023 strings", most, STR, 0, "s"});
}

TEST_F(EvaluatorTest, StringOutputRespectsCapacity) {
    Expr name = Expr().M("abcd");
    // Capacity includes the terminator: five bytes hold "abcd". With four, the entry returns 0 and
    // leaves an empty string rather than a shorter name.
    char out[5] = "zzzz";
    EXPECT_EQ(EvalStringExpr(out, 5, name.Data(), name.Size()), 4u);
    EXPECT_STREQ(out, "abcd");
    // A name that does not fit is not cut to a shorter name.
    EXPECT_EQ(EvalStringExpr(out, 4, name.Data(), name.Size()), 0u);
    EXPECT_STREQ(out, "");
}

TEST_F(EvaluatorTest, DeclarationModeCollectsDimensions) {
    Expr target = Expr().V(1020).I(10).V(1004).I(2).Close().Close();
    // In declaration mode the evaluator collects the indices into g_lastVarRef without checking or
    // reading the target; the nested V(1004)[2] is still read, supplying 42 as the second index.
    g_lastVarRef.declarationMode = 1;
    EvalIntExpr(target.Data(), target.Size());
    EXPECT_EQ(TakeReport(), 0);  // 1020 has no record yet: not checked, not read
    EXPECT_EQ(g_lastVarRef.variable, 1020u);
    EXPECT_EQ(g_lastVarRef.indexCount, 2);
    EXPECT_EQ(g_lastVarRef.indices[0], 10);
    EXPECT_EQ(g_lastVarRef.indices[1], 42);
    Expr plain = Expr().H(1030, '#');
    EvalIntExpr(plain.Data(), plain.Size());
    EXPECT_EQ(TakeReport(), 0);
    EXPECT_EQ(g_lastVarRef.variable, 1030u);
    EXPECT_EQ(g_lastVarRef.indexCount, 0);
    EXPECT_EQ(g_lastVarRef.sigil, 2);
    // The flag is global, so it is cleared here before other tests read variables.
    g_lastVarRef.declarationMode = 0;
}

TEST_F(EvaluatorTest, LoadTimeModeRefusesVariables) {
    // With ops 0 installed, any variable access sets g_exprError to 1 instead of taking a report,
    // while a plain string literal still evaluates.
    InstallExprOps(0);
    for (const Expr& e : {Expr().H(1000), Expr().V(1004).I(0).Close(), Expr().Ref(1000)}) {
        g_exprError = 0;
        char out[64] = "";
        EvalStringExpr(out, sizeof out, e.Data(), e.Size());
        EXPECT_EQ(g_exprError, 1);
        EXPECT_EQ(TakeReport(), 0);
    }
    g_exprError = 0;
    Expr label = Expr().M("LABEL");
    char out[64] = "";
    EXPECT_EQ(EvalStringExpr(out, sizeof out, label.Data(), label.Size()), 5u);
    EXPECT_EQ(g_exprError, 0);
    // Installing ops 1 restores variable reads for the tests that follow.
    InstallExprOps(1);
    Run({"variables again", Expr().H(1000), INT, 7});
}

TEST_F(EvaluatorTest, KindTablesPickTheEntries) {
    Expr e = Expr().I(7).I(2).Op('/');
    // Each table is indexed by a kind number: NumericEvaluators maps 1 to the int entry and 2 to
    // float-then-truncate. FloatEvaluators maps 3 to int-as-float (7/2 gives 3.0) and 4 to the
    // float entry (3.5). StringEvaluators maps 1 and 4 to the int-text and float-text entries.
    EXPECT_EQ(NumericEvaluators[0], nullptr);
    EXPECT_EQ(NumericEvaluators[1](e.Data(), e.Size()), 3);
    EXPECT_EQ(NumericEvaluators[2](e.Data(), e.Size()), 3);  // 3.5 truncated
    EXPECT_DOUBLE_EQ(FloatEvaluators[3](e.Data(), e.Size()), 3.0);
    EXPECT_DOUBLE_EQ(FloatEvaluators[4](e.Data(), e.Size()), 3.5);
    Expr s = Expr().I(7).I(2).Op('/').Op('s');
    char out[64];
    StringEvaluators[1](out, sizeof out, s.Data(), s.Size());
    EXPECT_STREQ(out, "3");
    StringEvaluators[4](out, sizeof out, s.Data(), s.Size());
    EXPECT_STREQ(out, "3.500000");
}

}  // namespace
