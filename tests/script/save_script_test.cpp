// Scripts compiled with qzasm that save and load their variables and read and write system
// variables, run from "SYSTEM_START" as a game runs them.
#include <gtest/gtest.h>

#include <string>

#include "core/engine.h"
#include "core/errors.h"
#include "core/tree.h"
#include "desktop/input.h"
#include "desktop/window.h"
#include "platform/platform.h"
#include "script/compiled_data.h"
#include "script/save_data.h"
#include "script/scheduler.h"
#include "script/variables.h"
#include "support/engine_fixture.h"
#include "support/save_writer.h"
#include "support/script_fixture.h"

namespace {

// Each test builds the system trees and starts the script timers before a script is loaded.
class ScriptGameTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        BuildSystemTrees();
        StartScriptTimers();
    }
    void Load(const char* script) {
        // The script is assembled and written to "qzbin", which LoadCompiledData then reads.
        WriteCompiledSetTo(AssembleOrFail({{"main.qzs", script}}), "qzbin");
        ASSERT_EQ(LoadCompiledData(), 0);
    }
    // Script passes, the clock advancing 10 ms before each, until the quit request or `passes`.
    void Run(int passes) {
        for (int k = 0; k < passes && !g_quitRequested.load(); ++k) {
            AdvanceFakeClock(10);
            // The frame counter advances with the clock on each pass, as it does in a game.
            ++g_frameCounter;
            RunScriptThreads(g_threadTreeRoot);
        }
    }
};

// Variables from 1000 in order of declaration.
constexpr uint32_t SCORE = 1000, GRID = 1001, RATIO = 1002, NAMES = 1003, DONE = 1004;

// The script caches slots 1 to 3 without a name, then names "Slot1" with slot 4, writing all four
// to save/slot1.sd. It zeroes the values and loads them back, and caches slot 5, which flushsave
// discards. It then writes names[2] into slot 1 of the same file. "&" marks a whole variable, and
// "wait 1000" keeps the thread alive.
const char* const kSaveScript =
    "global int score = 7\n"
    "global int grid[2][3]\n"
    "global float ratio = 0.5\n"
    "global str names[3]\n"
    "global int done = 0\n"
    "*SYSTEM_START\n"
    "    grid[1][2] = 12\n"
    "    names[2] = \"三\"\n"
    "    savedata slot=1, var=score\n"
    "    savedata slot=2, var=&grid\n"
    "    savedata slot=3, var=&names\n"
    "    savedata \"Slot1\", slot=4, var=ratio\n"
    "    score = 0\n"
    "    grid[1][2] = 0\n"
    "    names[2] = \"\"\n"
    "    ratio = 0.0\n"
    "    loaddata \"slot1\", 1, score\n"
    "    loaddata \"slot1\", 2, &grid\n"
    "    loaddata \"slot1\", 3, &names\n"
    "    loaddata \"slot1\", 4, ratio\n"
    "    savedata slot=5, var=score\n"
    "    flushsave\n"
    "    savedata \"slot1\", slot=1, var=names[2]\n"  // slot 1 again: rewritten in place
    "    done = 1\n"
    "    wait 1000\n";

TEST_F(ScriptGameTest, ScriptsSaveAndLoadEveryShape) {
    Load(kSaveScript);
    Run(3);
    // done == 1 shows the script ran to its end within three passes; the message shows any report
    // otherwise.
    ASSERT_EQ(FetchVarInt(DONE, 0), 1) << g_errorText;
    EXPECT_EQ(FetchVarInt(SCORE, 0), 7);
    EXPECT_EQ(FetchVarInt(GRID, 5), 12);
    EXPECT_EQ(FetchVarFloat(RATIO, 0), 0.5);
    EXPECT_EQ(std::string(FetchVarString(NAMES, 2)), Sjis("三"));
    EXPECT_TRUE(g_saveCache[4].empty());  // discarded by flushsave
    std::string none;
    // Slot 1 now holds the single string, and slot 5 was never written.
    EXPECT_EQ(ReadFile("save/slot1.sd"),
              MakeSaveFile({{1, 0, RawVariable(3, {}, StringData({Sjis("三")}))},
                            {2, 0, RawVariable(1, {2, 3}, Int64Data({0, 0, 0, 0, 0, 12}))},
                            {3, 0, RawVariable(3, {3}, StringData({none, none, Sjis("三")}))},
                            {4, 0, RawVariable(2, {}, DoubleData({0.5}))}}));
    EXPECT_FALSE(g_quitRequested.load());
}

TEST_F(ScriptGameTest, ADamagedSaveEndsTheScriptAndChangesNothing) {
    // The file is cut 8 bytes into slot 1's record, so the load is refused.
    WriteFile("save/old.sd", MakeSaveFile({{1, 0, RawVariable(1, {}, Int64Data({99}))}}).substr(0, 4120));
    Load("global int score = 7\n"
         "*SYSTEM_START\n"
         "    loaddata \"old\", 1, score\n"
         "    score = 8\n");
    Run(2);
    // The failed load ends the run, so "score = 8" never executes and the file keeps its 4120
    // bytes.
    EXPECT_TRUE(g_quitRequested.load());
    EXPECT_EQ(FetchVarInt(SCORE, 0), 7);
    EXPECT_EQ(ReadFile("save/old.sd").size(), 4120u);
}

// timer[2] reads the same before and after the 50 ms wait, and timer[1] keeps running. keyheld
// takes the negative count but not the positive one while the key is up. The last two writes test
// what the system variables accept.
const char* const kSystemScript =
    "global int clock0\n"
    "global int stopped1\n"
    "global int stopped2\n"
    "global int running\n"
    "global int month\n"
    "global int held\n"
    "global int raised\n"
    "global str letter\n"
    "global str folder\n"
    "global str base\n"
    "global float circle\n"
    "global int done\n"
    "*SYSTEM_START\n"
    "    timer timer2=0\n"
    "    clock0 = timer[0]\n"
    "    wait ms=100\n"
    "    stopped1 = timer[2]\n"
    "    running = timer[1]\n"
    "    wait ms=50\n"
    "    stopped2 = timer[2]\n"
    "    month = time[1]\n"
    "    keyheld[65] = -4\n"
    "    held = keyheld[65]\n"
    "    keyheld[66] = 4\n"
    "    raised = keyheld[66]\n"
    "    letter = char[321]\n"
    "    folder = savefolder\n"
    "    layerbase = \"ui/\"\n"
    "    base = layerbase\n"
    "    closerequest = 0\n"
    "    menucommand = 77\n"
    "    circle = pi\n"
    "    done = 1\n"
    "    pi = 3.0\n"  // accepted without effect
    "    scriptvalue = 1\n";  // refused: ends the run

TEST_F(ScriptGameTest, ScriptsReadAndWriteSystemVariables) {
    // Month 7 is what the script reads back through time[1].
    LocalTime now{2026, 7, 4, 12, 0, 0, 6, 0};
    SetFakeLocalTime(&now);
    // Starting at 1 shows that the script's "closerequest = 0" really clears it.
    g_closeRequest = 1;
    Load(kSystemScript);
    uint32_t start = NowMs();
    Run(40);
    // Maps the first seven names to variables 1000 to 1006 in order of declaration, or -1 for any
    // other name.
    auto value = [](const char* name) {
        static const char* const kNames[] = {"clock0", "stopped1", "stopped2", "running", "month", "held", "raised"};
        for (uint32_t k = 0; k < 7; ++k) {
            if (std::string(kNames[k]) == name) return FetchVarInt(1000 + k, 0);
        }
        return int64_t{-1};
    };
    ASSERT_EQ(FetchVarInt(1011, 0), 1) << g_errorText;
    // The first pass advances the clock 10 ms before running, so timer[0] reads start + 10.
    EXPECT_EQ(value("clock0"), start + 10);
    EXPECT_EQ(value("stopped1"), value("stopped2"));
    // timer[1] was read after "wait ms=100", so it has advanced at least that far.
    EXPECT_GE(value("running"), 100);
    EXPECT_EQ(value("month"), 7);
    EXPECT_EQ(value("held"), -4);
    EXPECT_EQ(value("raised"), 0);  // the key is up: a positive count is not taken
    EXPECT_STREQ(FetchVarString(1007, 0), "A");
    EXPECT_STREQ(FetchVarString(1008, 0), "save\\");
    EXPECT_STREQ(FetchVarString(1009, 0), "ui/");
    EXPECT_STREQ(g_layerBasePath, "ui/");
    EXPECT_EQ(g_closeRequest.load(), 0);
    EXPECT_EQ(g_menuCommand.load(), 77u);
    // "pi = 3.0" ran after circle was set, and pi kept its value, so the write had no effect.
    EXPECT_EQ(FetchVarFloat(1010, 0), 3.141592653589793);
    // The write to a read-only number is reported with the end flag.
    EXPECT_TRUE(g_quitRequested.load());
    // The refusal text is Shift-JIS, so the search uses the Sjis encoding.
    EXPECT_NE(std::string(g_errorText).find(Sjis("代入できません")), std::string::npos) << g_errorText;
}

// loopcounter counts 1 to 3 inside the loop and reads 0 outside it. The call passes p1 and s2, and
// the return sets r1 and s2, which the caller reads through result[1] and results[2].
TEST_F(ScriptGameTest, LoopCounterParametersAndReturnsFollowTheThread) {
    Load("global int seen[4]\n"
         "global int outside\n"
         "global int inner\n"
         "global int back\n"
         "global str note\n"
         "global int done\n"
         "*SYSTEM_START\n"
         "    loop 3\n"
         "        seen[loopcounter] = loopcounter\n"
         "    endloop\n"
         "    outside = loopcounter\n"
         "    call \"sub\", p1=41, s2=\"two\"\n"
         "    back = result[1]\n"
         "    note = results[2]\n"
         "    done = 1\n"
         "    wait 1000\n"
         "*sub\n"
         "    inner = param[1]\n"
         "    return r1=inner + 1, s2=params[2] + \"!\"\n");
    Run(3);
    // Variables 1000 to 1005 are seen, outside, inner, back, note and done, in order of
    // declaration.
    ASSERT_EQ(FetchVarInt(1005, 0), 1) << g_errorText;
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(FetchVarInt(1000, k), k);
    EXPECT_EQ(FetchVarInt(1001, 0), 0);  // no loop open
    EXPECT_EQ(FetchVarInt(1002, 0), 41);
    EXPECT_EQ(FetchVarInt(1003, 0), 42);
    EXPECT_STREQ(FetchVarString(1004, 0), "two!");
}

}  // namespace
