// A small game compiled with qzasm, loaded through LoadCompiledData and run from "SYSTEM_START".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/engine.h"
#include "core/errors.h"
#include "core/tree.h"
#include "platform/platform.h"
#include "qzasm/command_list.h"
#include "script/compiled_data.h"
#include "script/scheduler.h"
#include "script/script_file.h"
#include "script/variables.h"
#include "core/pack.h"
#include "support/engine_fixture.h"
#include "support/pack_fixture.h"
#include "support/script_fixture.h"

namespace {

const char* const kMain =
    "; the main script\n"
    "global int score = 10\n"
    "global str title = \"Tav\" + \"ren\"\n"
    "global float ratio = 0.25\n"
    "global int grid[2][3]\n"
    "local int steps = 3\n"
    "\n"
    "*SYSTEM_START\n"
    "    score = score + steps\n"
    "    wait frames=2\n"
    "    score += 100\n"
    "    timer timer2=0\n"
    "    wait ms=50\n"
    "    title = title + str(score)\n"
    "    grid[1][2] = score\n"
    "    grid[2][0] = 1\n"  // line 16: the index is outside the first dimension
    "*LYYWIMAA\n"
    "    wait 1\n"
    "*L7BTC173\n"
    "    wait 2\n";

const char* const kSub =
    "local str note = \"sub\" + str(2)\n"
    "*sub_entry\n"
    "    cmd24\n";

class GameTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        BuildSystemTrees();
        StartScriptTimers();
        m_set = AssembleOrFail({{"main.qzs", kMain}, {"sub.qzs", kSub}});
    }
    void Pass() {
        ++g_frameCounter;
        RunScriptThreads(g_threadTreeRoot);
    }
    CompiledSet m_set;
};

constexpr uint32_t SCORE = 1000, TITLE = 1001, RATIO = 1002, GRID = 1003, STEPS = 1004, NOTE = 1005;

TEST_F(GameTest, RunsFromSystemStart) {
    WriteCompiledSetTo(m_set, "qzbin");
    ASSERT_EQ(LoadCompiledData(), 0);
    EXPECT_EQ(FetchVarInt(SCORE, 0), 10);
    EXPECT_STREQ(FetchVarString(TITLE, 0), "Tavren");
    EXPECT_DOUBLE_EQ(FetchVarFloat(RATIO, 0), 0.25);
    EXPECT_EQ(FetchVarInt(STEPS, 0), 3);  // local to the start script, made when it loaded
    EXPECT_EQ(FindVariable(NOTE)->type, VAR_NONE);  // its script is not loaded yet
    EXPECT_EQ(g_scriptCount, 2u);
    EXPECT_STREQ(g_scriptNames[1], "sub.qzs");

    Pass();
    EXPECT_EQ(FetchVarInt(SCORE, 0), 13);
    Pass();
    Pass();  // the two frames of the wait are over
    EXPECT_EQ(FetchVarInt(SCORE, 0), 113);
    EXPECT_EQ(g_timerRunning[2], 0);
    Pass();
    EXPECT_EQ(FetchVarInt(GRID, 5), 0);  // still waiting for 50 ms
    AdvanceFakeClock(50);
    Pass();
    EXPECT_STREQ(FetchVarString(TITLE, 0), "Tavren113");
    EXPECT_EQ(FetchVarInt(GRID, 5), 113);
    // The bad subscript is reported at its script position, and the program ends.
    EXPECT_TRUE(g_quitRequested.load());
    ASSERT_NE(g_errorFile, nullptr);
    EXPECT_STREQ(g_errorFile, "main.qzs");
    EXPECT_EQ(g_errorLine, 16);
}

TEST_F(GameTest, LoadsFromAPack) {
    std::vector<PackInput> entries;
    for (const auto& [name, bytes] : m_set.files) entries.push_back(MakePackInput("qzbin\\" + name, bytes, true));
    WriteFile("game.qzp", BuildPackImage(entries));
    ASSERT_EQ(BuildPackIndex(), 0);
    ASSERT_FALSE(std::filesystem::exists(m_dir / "qzbin"));
    ASSERT_EQ(LoadCompiledData(), 0);
    Pass();
    EXPECT_EQ(FetchVarInt(SCORE, 0), 13);
    ASSERT_EQ(LoadScriptFile(1), 1);
    EXPECT_STREQ(FetchVarString(NOTE, 0), "sub2");
}

TEST_F(GameTest, LabelsAndScriptsLoadOnDemand) {
    WriteCompiledSetTo(m_set, "qzbin");
    ASSERT_EQ(LoadCompiledData(), 0);
    // Two labels with the same CRC-32 are both found.
    int a = FindLabel("LYYWIMAA", 8), b = FindLabel("L7BTC173", 8);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(g_labels[b].pc, g_labels[a].pc + 1);
    int sub = FindLabel("sub_entry", 9);
    ASSERT_GE(sub, 0);
    EXPECT_EQ(g_labels[sub].scriptNo, 1);

    ASSERT_EQ(LoadScriptFile(1), 1);
    EXPECT_STREQ(FetchVarString(NOTE, 0), "sub2");
    // A loaded script is never read again.
    std::filesystem::remove(m_dir / "qzbin" / "qzt00001.qzb");
    EXPECT_EQ(LoadScriptFile(1), 1);
    EXPECT_EQ(LoadScriptFile(2), 0);  // no such script

    // Command 24 has no handler: 900050 and the end of the program.
    TreeNode* node = FindChildNode(g_threadTreeRoot, "SYSTEM", 6, NodeKind::LEAF);
    auto* thread = static_cast<ScriptThread*>(node->payload);
    AttachThreadToScript(thread, 1);
    thread->pc = g_labels[sub].pc;
    Pass();
    EXPECT_EQ(g_lastHandlerResult, -1);
    EXPECT_TRUE(g_quitRequested.load());
}

TEST_F(GameTest, MissingOrWrongFilesFailTheStart) {
    struct Case {
        const char* file;  // removed, or replaced by `bytes`
        std::string bytes;
        int code;
    };
    const Case cases[] = {
        {"qzl.qzb", "", ERR_FILE_MISSING},
        {"qzc.qzb", "", ERR_FILE_MISSING},
        {"qzt.qzb", MakeQztImage(549, 1999, 0), ERR_COMPILED_VERSION},
        {"qzl.qzb", MakeQzlImage({{"elsewhere", 0, 0, 0, 0}}), ERR_START_LABEL_MISSING},
        {"qzt00000.qzb", "", ERR_START_LABEL_MISSING},
        {"qzt00000.qzb", "short", ERR_COMPILED_FILE_MALFORMED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ResetEngineForTest();
        BuildSystemTrees();
        std::filesystem::remove_all(m_dir / "qzbin");
        WriteCompiledSetTo(m_set, "qzbin");
        std::filesystem::remove(m_dir / "qzbin" / c.file);
        if (!c.bytes.empty()) WriteFile(std::string("qzbin/") + c.file, c.bytes);
        // Every text names its code; the missing-file text is the engine's own and names the file.
        std::vector<std::pair<int, std::string>> texts;
        for (const ErrorText& text : ErrorTexts()) texts.emplace_back(text.code, std::to_string(text.code) + " %s");
        WriteFile("qzbin/qze.qzb", MakeQzeImage(texts));
        EXPECT_NE(LoadCompiledData(), 0);
        EXPECT_TRUE(g_quitRequested.load());
        ASSERT_FALSE(g_recordedMessageBoxes.empty());
        const std::string& shown = g_recordedMessageBoxes[0].text;
        if (c.code == ERR_FILE_MISSING) {
            EXPECT_NE(shown.find(c.file), std::string::npos) << shown;
        } else {
            EXPECT_EQ(shown.substr(0, 6), std::to_string(c.code)) << shown;
        }
        ClearMessageBoxRecords();
    }
}

}  // namespace
