/*
 * Runs qzasm end to end: scripts go through AssembleScripts or AssembleOrFail into a CompiledSet
 * of named images, and the engine's own parsers read those images back. The tests check expression
 * bytecode, block branch indices, label depths, error messages, the canonical command table, and
 * that every error code in the engine header has a text. The QzasmTest fixture keeps the last set
 * and parsed script, and TearDown frees that script. CompileOne must run before ExprOf, which
 * indexes the parsed script.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "qzasm/assembler.h"
#include "qzasm/command_list.h"
#include "qzasm/formats.h"
#include "script/commands.h"
#include "script/compiled_data.h"
#include "script/script_file.h"
#include "support/engine_fixture.h"
#include "support/script_fixture.h"

namespace {

// The pointer aims into the string's own buffer, so it stays valid only while that string lives
// unchanged.
const uint8_t* Bytes(const std::string& image) { return reinterpret_cast<const uint8_t*>(image.data()); }

class QzasmTest : public EngineTest {
protected:
    // Compiles one script and parses it back (script 0) for inspection.
    ScriptFile* CompileOne(const std::string& text) {
        // The set is kept in the member so a test can later look up other images of the same
        // compilation, such as the label table.
        m_set = AssembleOrFail({{"main.qzs", text}});
        LoadCanonicalCommands();
        // qzt00000.qzb is the image of the first source script (a second script gives
        // qzt00001.qzb). A null result returns null, and the caller's ASSERT_NE then fails.
        const std::string* image = m_set.Find("qzt00000.qzb");
        if (!image) return nullptr;
        m_script = ParseScriptImage(Bytes(*image), image->size(), "main");
        return m_script;
    }
    void TearDown() override {
        // The script parsed by CompileOne is freed before the engine fixture's own teardown runs.
        FreeScriptFile(m_script);
        EngineTest::TearDown();
    }
    // The expression bytes of record `k` of instruction `i`.
    std::string ExprOf(int i, int k) {
        // Each argument record holds an offset and length into the script's shared exprData
        // buffer, so the result is exactly the bytes the ExprInt, ExprVariable and ExprRecord
        // builders are compared with.
        const ArgumentRecord& rec = m_script->argRecords[i][k];
        return std::string(reinterpret_cast<const char*>(m_script->exprData) + rec.offset, rec.length);
    }
    std::string AssembleError(const std::vector<SourceFile>& sources) {
        CompiledSet set;
        std::string error;
        // A successful assembly fails this expectation, but the function still returns whatever
        // the error string holds.
        EXPECT_EQ(AssembleScripts(sources, &set, &error), -1);
        return error;
    }
    CompiledSet m_set;
    ScriptFile* m_script = nullptr;
};

TEST_F(QzasmTest, EveryErrorCodeHasAText) {
    // Parses the header as text from the source tree instead of using the enum, so a code added
    // there without a text fails here.
    std::ifstream header(TAVREN_SOURCE_DIR "/src/core/error_codes.h");
    ASSERT_TRUE(header);
    std::set<int> withText;
    for (const ErrorText& text : ErrorTexts()) withText.insert(text.code);
    // Lines of the form "    ERR_NAME = 123456,".
    std::string line;
    int codes = 0;
    while (std::getline(header, line)) {
        size_t name = line.find("ERR_"), equals = line.find(" = ");
        // A line counts only if it holds "ERR_", " = " and a comma after the equals. Comments and
        // the enum's opening and closing lines are therefore skipped.
        if (name == std::string::npos || equals == std::string::npos || line.find(',', equals) == std::string::npos) continue;
        ++codes;
        // std::stoi stops at the comma, so "    ERR_NAME = 123456," yields 123456.
        EXPECT_TRUE(withText.count(std::stoi(line.substr(equals + 3)))) << line;
    }
    // Guards against the line pattern matching nothing, which would let the test pass with no
    // checks.
    EXPECT_GT(codes, 20);
}

TEST_F(QzasmTest, TheCommandListHasEverySlotOnce) {
    const auto& commands = CanonicalCommands();
    ASSERT_EQ(commands.size(), 101u);
    std::set<std::string> names;
    // std::set::insert returns false in .second for a name already present, so any duplicate name
    // is reported.
    for (const CommandEntry& entry : commands) EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    // Value types that behaviour depends on.
    EXPECT_EQ(commands[36].args[0].type, ARG_RAW);
    EXPECT_EQ(commands[36].args[1].type, ARG_RAW);
    EXPECT_EQ(commands[41].args[1].type, ARG_RAW);
    // Argument ids 11 to 20 of command 29 and ids 10 to 19 of command 62 are raw, while id 21 of
    // command 29 is a string.
    for (int id = 11; id <= 20; ++id) EXPECT_EQ(commands[29].args[id].type, ARG_RAW);
    for (int id = 10; id <= 19; ++id) EXPECT_EQ(commands[62].args[id].type, ARG_RAW);
    EXPECT_EQ(commands[29].args[21].type, ARG_STRING);
    // FindCommand returns the entry's index in this table, and -1 for a name it does not hold.
    EXPECT_EQ(FindCommand("wait"), 87);
    EXPECT_EQ(FindCommand("nothing"), -1);
}

TEST_F(QzasmTest, ExpressionsCompileToTheEvaluatorsBytecode) {
    ScriptFile* script = CompileOne(
        "global int n = 4\n"
        "global float f\n"
        "global str t = \"a\"\n"
        "global int grid[3][4]\n"
        "n += 1\n"
        "f = 7 / 2\n"
        "t = t + str(n)\n"
        "grid[1][n - 2] = -n\n"
        "wait frames=3, ms=1.5 * 2\n"
        "t = \"say \\\"hi\\\"\\n\"\n");
    ASSERT_NE(script, nullptr);
    // The four global declarations yield no instructions. The six are the four assignments, the
    // wait and the final string assignment.
    ASSERT_EQ(script->count, 6u);
    // n += 1: the target is a reference with the compound operator, the value integer.
    EXPECT_EQ(script->argRecords[0][0].op, 1);
    // Globals are numbered from 1000 in declaration order: n 1000, f 1001, t 1002, grid 1003. A
    // write target and a plain read of the same variable use different tag characters ('v' and
    // 'H').
    EXPECT_EQ(ExprOf(0, 0), ExprVariable('v', 1000));
    EXPECT_EQ(ExprOf(0, 1), ExprInt(1));
    // A float target takes double arithmetic.
    EXPECT_EQ(script->argRecords[1][1].kind, 2);
    // The bytecode is postfix, with both operands pushed before the operator record. So 7 / 2
    // becomes 7, 2, '/', and kind 2 alone makes the division a double one.
    EXPECT_EQ(ExprOf(1, 1), ExprInt(7) + ExprInt(2) + ExprRecord('/'));
    EXPECT_EQ(ExprOf(2, 1), ExprVariable('H', 1002) + ExprVariable('H', 1000) + ExprRecord('s') + ExprRecord('+'));
    // The array target pushes grid's reference, then each index in order (n - 2 already in
    // postfix), then a closing record.
    EXPECT_EQ(ExprOf(3, 0), ExprVariable('V', 1003) + ExprInt(1) + ExprVariable('H', 1000) + ExprInt(2) +
                                ExprRecord('-') + ExprRecord(')'));
    EXPECT_EQ(ExprOf(3, 1), ExprVariable('H', 1000) + ExprRecord('R'));
    // Named arguments by id; a float makes the evaluator kind the double one.
    EXPECT_EQ(script->argRecords[4][1].id, 1);
    EXPECT_EQ(script->argRecords[4][1].kind, 2);
    EXPECT_EQ(script->argRecords[4][0].kind, 1);
    // The quote byte is one the text does not hold; the evaluator's escapes pass through.
    EXPECT_EQ(ExprOf(5, 1), ExprRecord('M', "'say \"hi\"\\n'"));
}

TEST_F(QzasmTest, BlocksGetTheirBranchAndEndIndices) {
    ScriptFile* script = CompileOne(
        "global int a\n"
        "if a == 1\n"          // 0
        "  a = 2\n"            // 1, then 2: branch end
        "elseif a == 2\n"      // 3
        "  loop 3\n"           // 4, then a = 5 at 5
        "*inner\n"
        "    a = 5\n"
        "  endloop\n"          // 6, then 7: branch end
        "else\n"               // 8
        "  a = 3\n"            // 9
        "endif\n"              // 10
        "*after\n");
    ASSERT_NE(script, nullptr);
    // Each instruction takes a 4-byte slot after the script header, and its first byte is the
    // opcode collected here.
    const uint8_t* commands = script->image.data() + SCRIPT_HEADER_SIZE;
    std::vector<int> sequence;
    for (uint32_t i = 0; i < script->count; ++i) sequence.push_back(commands[4 * i]);
    // Eleven instructions for nine source commands: the branch ends at 2 and 7 are added by the
    // assembler.
    EXPECT_EQ(sequence, (std::vector<int>{30, 39, 31, 11, 41, 39, 44, 31, 11, 39, 34}));
    // Branch targets are instruction indices stored in the length field of argument records 1 and
    // 2, for example IF at 0 pointing to 3 (ELSE-IF) and 10 (IF-end).
    EXPECT_EQ(script->argRecords[0][1].length, 3u);   // IF: next branch, the ELSE-IF
    EXPECT_EQ(script->argRecords[0][2].length, 10u);  // IF: the IF-end
    EXPECT_EQ(script->argRecords[3][1].length, 8u);   // ELSE-IF: next branch, the ELSE
    EXPECT_EQ(script->argCounts[8], 0);               // a plain ELSE has no arguments
    EXPECT_EQ(script->argRecords[4][1].length, 6u);   // LOOP: its LOOP-end

    const std::string* qzl = m_set.Find("qzl.qzb");
    // The name list mapping script 0 to main.qzs is built by the test, not taken from the set, and
    // is parsed before the label table.
    std::string names = MakeQztListImage({{0, "main.qzs"}});
    ASSERT_EQ(ParseScriptNameList(Bytes(names), names.size()), 0);
    ASSERT_EQ(ParseLabelTable(Bytes(*qzl), qzl->size()), 0);
    const LabelRecord& inner = g_labels[FindLabel("inner", 5)];
    EXPECT_EQ(inner.pc, 5u);
    EXPECT_EQ(inner.ifDepth, 1);
    EXPECT_EQ(inner.loopDepth, 1);
    const LabelRecord& after = g_labels[FindLabel("after", 5)];
    // A label after the last instruction gets pc 11, one past the final index 10, with every block
    // closed.
    EXPECT_EQ(after.pc, 11u);
    EXPECT_EQ(after.ifDepth, 0);
}

TEST_F(QzasmTest, MistakesAreReportedWithFileAndLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"\n\nfrobnicate 1\n", "main.qzs:3: unknown command frobnicate"},
        {"x = 1\n", "main.qzs:1: unknown command x"},
        {"global int n\nn = \"a\" + n\n", "main.qzs:2: '+' cannot take a string here (use str())"},
        {"if 1\nwait 1\n", "main.qzs:1: if without its endif"},
        {"*a\n*a\n", "main.qzs:2: label a defined twice"},
        {"wait frames=1, frames=2\n", "main.qzs:1: wait: argument frames given twice"},
        {"wait 1, 2, 3\n", "main.qzs:1: wait takes no further arguments"},
        {"wait \"x\n", "main.qzs:1: string without its closing quote"},
        {"endloop\n", "main.qzs:1: endloop without its loop"},
        {"global int wait\n", "main.qzs:1: name wait is taken"},
    };
    for (const Case& c : cases) EXPECT_EQ(AssembleError({{"main.qzs", c.text}}), c.error);
}

TEST_F(QzasmTest, WritesACompleteQzbinFolder) {
    CompiledSet set = AssembleOrFail({{"a.qzs", "*SYSTEM_START\nwait 1\n"}, {"b.qzs", "local int k = 2\n*B\nwait 2\n"}});
    WriteCompiledSetTo(set, "out");
    for (const char* name : {"qze.qzb", "qzc.qzb", "qzt.qzb", "qzt_list.qzb", "qzv.qzb", "qzl.qzb", "qzt00000.qzb",
                             "qzt00001.qzb"}) {
        EXPECT_TRUE(std::filesystem::exists(m_dir / "out" / name)) << name;
    }
    std::string qzt = ReadFile("out/qzt.qzb");
    // The 16-byte qzt.qzb image holds 16-bit little-endian fields at offsets 4 and 8.
    ASSERT_EQ(qzt.size(), 16u);
    // The low byte comes first, and the next byte is shifted left by 8.
    EXPECT_EQ(static_cast<uint8_t>(qzt[4]) | static_cast<uint8_t>(qzt[5]) << 8, 550);
    EXPECT_EQ(static_cast<uint8_t>(qzt[8]) | static_cast<uint8_t>(qzt[9]) << 8, 1000);  // variables 0..1000
}

}  // namespace
