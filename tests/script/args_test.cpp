#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "core/tree.h"
#include "platform/platform.h"
#include "qzasm/command_list.h"
#include "qzasm/formats.h"
#include "script/args.h"
#include "script/commands.h"
#include "script/compiled_data.h"
#include "script/scheduler.h"
#include "script/script_file.h"
#include "shell/modules.h"
#include "support/engine_fixture.h"
#include "support/script_fixture.h"

namespace {

const uint8_t* Bytes(const std::string& image) { return reinterpret_cast<const uint8_t*>(image.data()); }

constexpr uint8_t PROBE = 24;
int g_fetchResult;

int ProbeHandler() {
    g_fetchResult = FetchCommandArgs(PROBE);
    return -1;
}

class ArgsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Error texts that show their arguments, so a test reads what a report carried.
        std::string qze = MakeQzeImage({{ERR_ARG_RANGE, "101000 %s %s %d %d %d"},
                                        {ERR_ARG_MINIMUM, "101010 %s %s %d %d"},
                                        {ERR_ARG_COLOUR_OR_NONE, "101020 %s %s %d"},
                                        {ERR_ARG_COLOUR, "101030 %s %s %d"},
                                        {ERR_ARG_ABOVE_MAXIMUM, "101210 %s %s %d %d"},
                                        {ERR_ARG_NEGATIVE, "101220 %s %s %d"}});
        ParseErrorTexts(Bytes(qze), qze.size());
        // Command 24 "probe": a number with check 3, a string, a raw expression, a number with
        // check 27, a number checked against the game width, another string and raw expression.
        std::vector<CommandEntry> commands = CanonicalCommands();
        commands[PROBE] = {"probe",
                           {{"flag", 0, 3}, {"text", 1, 0}, {"raw", 2, 0}, {"mode", 0, 27}, {"x", 0, 25}, {"text2", 1, 0}, {"raw2", 2, 0}}};
        std::string qzc = MakeQzcImage(commands);
        ASSERT_EQ(ParseCommandTable(Bytes(qzc), qzc.size()), 0);
        InstallCommandHandlers();
        g_commandTable[PROBE] = ProbeHandler;
        g_commandArgTypes[PROBE] = "nsrnnsr";
        g_fetchResult = 99;
    }

    // Runs one probe instruction whose arguments are (id, expression) in record order.
    void Run(const std::vector<std::pair<uint8_t, std::string>>& args) {
        ScriptCode code;
        Instruction probe{PROBE, {}, 5};
        for (const auto& [id, expr] : args) {
            probe.args.push_back({id, 1, static_cast<uint8_t>(id == 2 ? 3 : 0), static_cast<uint32_t>(expr.size()),
                                  static_cast<uint32_t>(code.exprData.size())});
            code.exprData += expr;
        }
        code.code = {probe};
        RunCodeOnSystemThread(code);
        ++g_frameCounter;
        RunScriptThreads(g_threadTreeRoot);
    }
    std::string Reported() { return g_recordedMessageBoxes.empty() ? "" : g_recordedMessageBoxes.back().text; }
};

TEST_F(ArgsTest, FetchFillsTheArraysByPositionAndId) {
    Run({{3, ExprInt(2)}, {1, ExprString("abc")}, {2, ExprInt(7)}});
    ASSERT_EQ(g_fetchResult, 0);
    EXPECT_EQ(g_argCount, 3);
    EXPECT_EQ(g_argPos[3], 1);
    EXPECT_EQ(g_argPos[1], 2);
    EXPECT_EQ(g_argPos[2], 3);
    EXPECT_EQ(g_argPos[0], 0);  // an id the instruction does not carry
    EXPECT_EQ(g_argInt[1], 2);
    EXPECT_STREQ(g_argStr[2], "abc");
    EXPECT_EQ(g_argOp[3], 3);
    EXPECT_EQ(g_argExpr[3][0], 'B');  // raw: the expression itself, not evaluated
    EXPECT_EQ(g_argId[2], 1);
    EXPECT_EQ(g_argKind[1], 1);
}

TEST_F(ArgsTest, RangeChecksReportWithTheirBounds) {
    struct Case {
        uint8_t id;
        int64_t value;
        const char* report;  // "" when the value passes
    };
    const Case cases[] = {
        {0, 1, ""},
        {0, -1, "101000 probe flag -1 0 1"},
        {0, 4294967297LL, ""},  // only the low 32 bits are judged
        {0, 2, "101000 probe flag 2 0 1"},
        {3, 3, ""},
        {3, 4, "101210 probe mode 4 3"},
        {3, -1, "101220 probe mode -1"},
        {3, 4294967296LL, "101210 probe mode 4294967296 3"},  // compared whole
        {4, 639, ""},
        {4, 640, "101000 probe x 640 0 639"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " = " + std::to_string(c.value));
        ClearMessageBoxRecords();
        g_errorDialogShown = 0;
        g_quitRequested.store(false);
        Run({{c.id, ExprInt(c.value)}});
        // The report follows the position header of the instruction.
        const std::string shown = Reported();
        EXPECT_EQ(shown.substr(shown.find("101") == std::string::npos ? shown.size() : shown.find("101")), c.report);
        if (*c.report) {
            EXPECT_NE(shown.find("test.qzs"), std::string::npos);
        }
        EXPECT_EQ(g_fetchResult, *c.report ? -1 : 0);
        if (!*c.report) {
            EXPECT_EQ(g_argInt[1], c.value);
        }
    }
}

TEST_F(ArgsTest, EveryCheckCodeHasItsBounds) {
    // Command 87's first argument name serves as the argument; 640 x 480 is the game size.
    LoadCanonicalCommands();
    struct Case {
        uint8_t code;
        int64_t pass, fail;
    };
    const Case cases[] = {
        {1, 0, -1},      {2, 1, 0},        {4, 2, 3},        {5, 3, 4},        {6, 1, 0},
        {7, 4, 5},       {8, 8, 9},        {9, 15, 16},      {10, 18, 19},     {11, 256, 257},
        {12, 1, 0},      {13, 512, 513},   {14, 1024, 1025}, {15, 1024, 0},    {16, 128, 127},
        {17, 2048, 2049}, {18, 1, 2049},   {19, 8192, 8193}, {20, 8192, 0},    {21, 16, 15},
        {22, 128, 8193}, {23, -1, 0x1000000}, {23, 0xFFFFFF, -2}, {24, 0xFFFFFF, -1}, {26, 479, 480},
        {0, -5, INT64_MIN}, {28, INT64_MIN, INT64_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CheckArgumentRange(87, 0, c.code, c.pass), 0);
        g_quitRequested.store(false);
        if (c.code != 0 && c.code != 28) {
            EXPECT_EQ(CheckArgumentRange(87, 0, c.code, c.fail), -1);
            EXPECT_TRUE(g_quitRequested.load());
            g_quitRequested.store(false);
        }
    }
}

TEST_F(ArgsTest, AFailedCheckStopsTheFetch) {
    Run({{0, ExprInt(1)}, {3, ExprInt(2)}, {4, ExprInt(17)}});
    ASSERT_EQ(g_fetchResult, 0);
    EXPECT_EQ(g_argInt[3], 17);
    Run({{0, ExprInt(0)}, {3, ExprInt(9)}, {4, ExprInt(5)}});
    EXPECT_EQ(g_fetchResult, -1);
    EXPECT_EQ(g_argInt[2], 9);
    EXPECT_EQ(g_argInt[3], 17);  // position 3 keeps the value of the earlier fetch
    EXPECT_NE(Reported().find("101210"), std::string::npos);
}

// Each fetch maps the ids of its own instruction only: no id of an earlier one stays given, also
// after a fetch that stopped at a failed check.
TEST_F(ArgsTest, EachFetchMapsOnlyItsOwnIds) {
    using Args = std::vector<std::pair<uint8_t, std::string>>;
    const Args all = {{0, ExprInt(1)}, {1, ExprString("a")}, {2, ExprInt(3)}, {3, ExprInt(2)},
                      {4, ExprInt(5)}, {5, ExprString("b")}, {6, ExprInt(4)}};
    struct Step {
        Args args;
        std::vector<int> given;
    };
    const Step steps[] = {
        {all, {0, 1, 2, 3, 4, 5, 6}},
        {{{5, ExprString("c")}, {3, ExprInt(9)}, {0, ExprInt(1)}}, {5, 3}},  // stops at id 3
        {{{1, ExprString("d")}}, {1}},
        {{}, {}},
        {all, {0, 1, 2, 3, 4, 5, 6}},
        {{{6, ExprInt(1)}, {2, ExprInt(1)}}, {6, 2}},
    };
    int step = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(step++);
        g_quitRequested.store(false);
        g_errorDialogShown = 0;
        g_fetchResult = 99;
        Run(s.args);
        ASSERT_NE(g_fetchResult, 99);
        for (int id = 0; id < ARG_SLOTS; ++id) {
            const bool given = std::find(s.given.begin(), s.given.end(), id) != s.given.end();
            EXPECT_EQ(HasArg(id), given) << "id " << id;
        }
    }
}

TEST_F(ArgsTest, ChecksApplyToNumbersOnly) {
    // A check declared on a string argument judges nothing.
    std::vector<CommandEntry> commands = CanonicalCommands();
    commands[PROBE] = {"probe", {{"text", 1, 3}}};
    g_commandArgTypes[PROBE] = "s";
    std::string qzc = MakeQzcImage(commands);
    ASSERT_EQ(ParseCommandTable(Bytes(qzc), qzc.size()), 0);
    g_argInt[1] = -1;
    Run({{0, ExprString("x")}});
    EXPECT_EQ(g_fetchResult, 0);
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
}

TEST_F(ArgsTest, TheCallFetchReadsStringsWhateverTheirKindByte) {
    // Load-time binding leaves a label index in the kind byte of a call's label argument.
    g_commandTable[PROBE] = [] {
        g_fetchResult = FetchCallArgs(PROBE);
        return -1;
    };
    ScriptCode code;
    std::string label = ExprString("somewhere");
    code.exprData = label;
    code.code = {{PROBE, {{1, 1, 0, static_cast<uint32_t>(label.size()), 0}}, 1}};
    ASSERT_NE(RunCodeOnSystemThread(code), nullptr);
    ArgumentRecord* rec = g_scripts[0]->argRecords[0];
    rec->kind = 0x34;
    rec->op = 0x12;
    ++g_frameCounter;
    RunScriptThreads(g_threadTreeRoot);
    EXPECT_EQ(g_fetchResult, 0);
    EXPECT_STREQ(g_argStr[1], "somewhere");
}

TEST_F(ArgsTest, ArgsOnlyHandlersFetchAndDoNothingElse) {
    std::vector<CommandEntry> commands = CanonicalCommands();
    commands[59] = {"argsonly59", {{"v", 0, 3}}};
    std::string qzc = MakeQzcImage(commands);
    ASSERT_EQ(ParseCommandTable(Bytes(qzc), qzc.size()), 0);
    ScriptCode code;
    std::string bad = ExprInt(5);
    code.exprData = bad;
    code.code = {{59, {{0, 1, 0, static_cast<uint32_t>(bad.size()), 0}}, 1}};
    RunCodeOnSystemThread(code);
    ++g_frameCounter;
    RunScriptThreads(g_threadTreeRoot);
    EXPECT_EQ(g_lastHandlerResult, -1);
    EXPECT_NE(Reported().find("101000"), std::string::npos);
}

TEST_F(ArgsTest, TypedAccessReadsOnlyWhatTheFetchProducedForTheDeclaredType) {
    // The first instruction fills every slot of positions 1..3 with values of all three types;
    // the second carries the number at position 1, the string at 2 and the raw expression at 3,
    // so each slot of another type still holds a stale value that typed access must never give.
    Run({{1, ExprString("stale")}, {0, ExprInt(1)}, {2, ExprInt(66)}});
    Run({{2, ExprInt(5)}, {3, ExprInt(1)}, {0, ExprInt(0)}});
    Run({{0, ExprInt(1)}, {1, ExprString("abc")}, {2, ExprInt(7)}});
    ASSERT_EQ(g_fetchResult, 0);
    ASSERT_TRUE(g_recordedMessageBoxes.empty());
    // Read as declared: the values, no report.
    EXPECT_EQ(NumberArg(0), 1);
    EXPECT_STREQ(StringArg(1), "abc");
    EXPECT_EQ(RawArg(2).expr[0], 'B');
    EXPECT_EQ(RawArg(2).length, ExprInt(7).size());
    EXPECT_EQ(ArgOperator(2), 3);
    EXPECT_EQ(RawArgAsNumber(2), 7);
    EXPECT_TRUE(VarRefArg(0).present);
    // Absent: the defaults, no report.
    EXPECT_FALSE(HasArg(3));
    EXPECT_EQ(NumberArg(3), 0);
    EXPECT_STREQ(StringArg(5), "");
    EXPECT_EQ(RawArg(6).expr, nullptr);
    EXPECT_FALSE(VarRefArg(3).present);
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
    EXPECT_FALSE(g_quitRequested.load());

    // Read as another type: the default and a report that ends the program.
    struct Case {
        const char* read;
        bool (*isDefault)();
    };
    const Case cases[] = {
        {"number of a string", [] { return NumberArg(1) == 0; }},
        {"number of a raw expression", [] { return NumberArg(2) == 0; }},
        {"string of a number", [] { return StringArg(0)[0] == '\0'; }},
        {"string of a raw expression", [] { return StringArg(2)[0] == '\0'; }},
        {"raw expression of a number", [] { return RawArg(0).expr == nullptr; }},
        {"raw expression of a string", [] { return RawArg(1).expr == nullptr && RawArgAsFloat(1) == 0.0; }},
        {"variable of a raw expression", [] { return !VarRefArg(2).present; }},
        // The handler's letters judge a read even when the instruction does not carry it.
        {"number of an absent string", [] { return NumberArg(5) == 0; }},
        {"raw expression of an absent number", [] { return RawArg(3).expr == nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        ClearMessageBoxRecords();
        g_errorDialogShown = 0;
        g_quitRequested.store(false);
        EXPECT_TRUE(c.isDefault());
        EXPECT_EQ(g_recordedMessageBoxes.size(), 1u);
        EXPECT_TRUE(g_quitRequested.load());
    }
}

}  // namespace
