/*
 * Tests the system variable accessors that read and write numbered engine values as int, float or
 * text. The fixture loads two error texts so that a reported code can be read back through
 * TakeReport, and it zeroes the key tables before each test. TearDown clears the current thread
 * and the window table, because the tests point them at local objects. The tests cover the clock
 * and timers, key counters and their group layout, values of the running thread, texts and paths,
 * fixed engine values, and which numbers accept writes.
 */
#include "shell/system_variables.h"

#include <numbers>
#include <cstring>
#include <string>

#include "core/engine.h"
#include "core/errors.h"
#include "core/pack.h"
#include "core/tree.h"
#include "desktop/input.h"
#include "desktop/window.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/compiled_data.h"
#include "script/scheduler.h"
#include "shell/lifecycle.h"
#include "shell/settings.h"
#include "support/engine_fixture.h"
#include "support/qze_writer.h"
#include "text/message_text.h"

namespace {

class SystemVariablesTest : public EngineTest {
protected:
    // Error codes 101150 and 107010 get the texts "E101150" and "E107010", so a report shows up as
    // that text in g_errorText.
    void SetUp() override {
        EngineTest::SetUp();
        std::string image = MakeQzeImage({{101150, "E101150"}, {107010, "E107010"}});
        ParseErrorTexts(reinterpret_cast<const uint8_t*>(image.data()), image.size());
        std::memset(g_keyDown, 0, sizeof g_keyDown);
        std::memset(g_keyStates, 0, sizeof g_keyStates);
        std::memset(g_keyPressCount, 0, sizeof g_keyPressCount);
        std::memset(g_keyMap, 0, sizeof g_keyMap);
    }
    void TearDown() override {
        g_currentThread = nullptr;
        g_currentThreadNode = nullptr;
        for (WindowObject*& w : g_windows) w = nullptr;
        EngineTest::TearDown();
    }
    // The buffer is filled with 'x' first, so a text left without a terminator would show up in
    // the result instead of passing silently.
    std::string Text(uint32_t number, int64_t e = 0) {
        char out[4096];
        std::memset(out, 'x', sizeof out);
        GetSystemVarString(number, e, out);
        return out;
    }
    // The code reported since the last call ("" = none).
    std::string TakeReport() {
        // The quit request is reset along with the text, so each check starts with no report and
        // no quit pending.
        std::string text = g_errorText;
        g_errorText[0] = '\0';
        g_quitRequested.store(false);
        return text;
    }
};

// LocalTime lists the weekday after the seconds, but number 0 reads it fourth. Indexes 0 to 7 read
// now as year, month, day, weekday, hour, minute, second and millisecond, and 8 to 15 read the
// start time in the same order. Indexes 16 and -1 read 0.
TEST_F(SystemVariablesTest, ClockDateAndTimers) {
    LocalTime now{2026, 12, 12, 14, 30, 45, 6, 789};
    SetFakeLocalTime(&now);
    g_startTime = LocalTime{2026, 12, 11, 9, 8, 7, 5, 321};
    const int64_t expected[] = {2026, 12, 12, 6, 14, 30, 45, 789, 2026, 12, 11, 5, 9, 8, 7, 321, 0};
    for (int e = 0; e <= 16; ++e) EXPECT_EQ(GetSystemVarInt(0, e), expected[e]) << e;
    EXPECT_EQ(GetSystemVarInt(0, -1), 0);

    // With the clock at 1000, index 0 of number 1 reads the clock itself, and a running timer t
    // reads now minus its base: 1000 - 400 = 600.
    UseFakeClock(1000);
    for (int t = 1; t <= SCRIPT_TIMERS; ++t) {
        g_timerRunning[t] = 1;
        g_timerBase[t] = 400;
    }
    g_timerBase[4] = 1500;  // a base after now: the unsigned difference
    EXPECT_EQ(GetSystemVarInt(1, 0), 1000);
    EXPECT_EQ(GetSystemVarInt(1, 1), 600);
    // 1000 - 1500 wraps as 32 bits: 4294967296 - 500 = 4294966796.
    EXPECT_EQ(GetSystemVarInt(1, 4), 4294966796);
    EXPECT_EQ(GetSystemVarInt(1, 5), 0);
    // A stopped timer reads stop minus base, 700 - 400 = 300, however far the clock moves. Timer 1
    // keeps running and reads 1250 - 400 = 850.
    g_timerRunning[2] = 0;
    g_timerStop[2] = 700;
    AdvanceFakeClock(250);
    EXPECT_EQ(GetSystemVarInt(1, 2), 300);
    EXPECT_EQ(GetSystemVarInt(1, 2), 300);
    EXPECT_EQ(GetSystemVarInt(1, 1), 850);
}

TEST_F(SystemVariablesTest, KeyCountersByPositionGroupAndSlot) {
    g_keyMap[0] = 65;    // number 95, 229 and 363
    g_keyMap[128] = 13;  // number 223, and 357 for its press count
    g_keyStates[65] = -3;
    g_keyPressCount[65] = 4;
    g_keyStates[13] = 8;
    g_keyPressCount[13] = 2;
    // Through the map, number 95 reads the held counter of key 65, 229 its press count and 363 the
    // key code itself.
    EXPECT_EQ(GetSystemVarInt(95, 0), -3);
    EXPECT_EQ(GetSystemVarInt(229, 0), 4);
    EXPECT_EQ(GetSystemVarInt(363, 0), 65);
    EXPECT_EQ(GetSystemVarInt(223, 0), 8);
    EXPECT_EQ(GetSystemVarInt(357, 0), 2);
    EXPECT_EQ(SetSystemVarInt(357, 0, 9), 0);
    EXPECT_EQ(g_keyPressCount[13], 9);

    // Held counters keep the sign of the key's state.
    EXPECT_EQ(SetSystemVarInt(95, 0, 5), 0);
    // The key is not down, so a positive value is stored as 0 and a negative one is kept.
    EXPECT_EQ(g_keyStates[65], 0);
    EXPECT_EQ(SetSystemVarInt(95, 0, -5), 0);
    EXPECT_EQ(g_keyStates[65], -5);
    // Once the key is down the rule flips: a negative value becomes 0 and a positive one is kept.
    g_keyDown[65] = 2;
    EXPECT_EQ(SetSystemVarInt(95, 0, -5), 0);
    EXPECT_EQ(g_keyStates[65], 0);
    EXPECT_EQ(SetSystemVarInt(95, 0, 1), 0);
    EXPECT_EQ(g_keyStates[65], 1);

    // Groups: direction slot d of group g is 256 + 36g + d, numbered slot e is 260 + 36(e / 32) +
    // e mod 32; codes outside the 1024-entry tables read 0 and take no write.
    struct Case {
        // Each case gives one group's held, press and code numbers, the index e, and the key code
        // that the code number reports. For example, 495 with e 679 gives 679 / 32 = 21 and 679
        // mod 32 = 7, so 260 + 756 + 7 = 1023, the last table entry; e 680 gives 1024, just
        // outside.
        uint32_t held, press, code;
        int64_t e;
        int64_t key;
    } cases[] = {
        {224, 358, 491, 0, 256},  {227, 361, 494, 1, 295}, {224, 358, 491, 21, 1012},
        {224, 358, 491, 22, 1048}, {228, 362, 495, 33, 297}, {228, 362, 495, 679, 1023},
        {228, 362, 495, 680, 1024}, {224, 358, 491, INT64_MAX / 10, 0},
    };
    for (const Case& c : cases) {
        // For the huge index only the held and press reads (0) and the ignored writes are checked,
        // not the code number.
        if (c.e < INT64_MAX / 10) {
            EXPECT_EQ(GetSystemVarInt(c.code, c.e), c.key) << c.e;
        }
        // Keys inside the table are seeded so the reads prove the mapping. Outside it, reads give
        // 0 and writes still return 0 without changing any entry.
        bool inTable = c.key >= 0 && c.key < 1024 && c.e < INT64_MAX / 10;
        if (inTable) {
            g_keyStates[c.key] = -7;
            g_keyPressCount[c.key] = 11;
        }
        EXPECT_EQ(GetSystemVarInt(c.held, c.e), inTable ? -7 : 0) << c.e;
        EXPECT_EQ(GetSystemVarInt(c.press, c.e), inTable ? 11 : 0) << c.e;
        EXPECT_EQ(SetSystemVarInt(c.held, c.e, -2), 0);
        EXPECT_EQ(SetSystemVarInt(c.press, c.e, 3), 0);
        if (inTable) {
            EXPECT_EQ(g_keyStates[c.key], -2);
            EXPECT_EQ(g_keyPressCount[c.key], 3);
        }
    }
    // Number 92 indexes the held counters by key code from 1.
    g_keyStates[0] = 5;
    g_keyStates[1023] = 6;
    // Index 0 reads 0 even though entry 0 holds 5, and 1024 is past the end. Writes at 0 and 5000
    // are dropped, and 1023 is written.
    EXPECT_EQ(GetSystemVarInt(92, 0), 0);
    EXPECT_EQ(GetSystemVarInt(92, 1023), 6);
    EXPECT_EQ(GetSystemVarInt(92, 1024), 0);
    EXPECT_EQ(SetSystemVarInt(92, 0, -9), 0);
    EXPECT_EQ(g_keyStates[0], 5);
    EXPECT_EQ(SetSystemVarInt(92, 5000, -9), 0);
    EXPECT_EQ(SetSystemVarInt(92, 1023, -9), 0);
    EXPECT_EQ(g_keyStates[1023], -9);
    // None of the out-of-range reads or writes above reported an error.
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(SystemVariablesTest, ThreadValuesNeedARunningThread) {
    // With no current thread, every thread number reads 0, 0.0 or an empty text.
    for (uint32_t n : {32u, 34u, 38u, 42u}) EXPECT_EQ(GetSystemVarInt(n, 1), 0) << n;
    for (uint32_t n : {35u, 39u, 43u}) EXPECT_EQ(GetSystemVarFloat(n, 1), 0.0) << n;
    for (uint32_t n : {36u, 40u, 44u, 73u}) EXPECT_EQ(Text(n, 1), "") << n;

    BuildSystemTrees();
    // The count is read before the thread is made, so number 74 must read exactly one more
    // afterwards.
    const int64_t threadsBefore = GetSystemVarInt(74, 0);
    TreeNode* node = CreateNamedNode(g_threadTreeRoot, "worker", false, 1);
    ASSERT_NE(node, nullptr);
    ScriptThread* thread = AllocScriptThread(node);
    ASSERT_NE(thread, nullptr);
    g_currentThread = thread;
    g_currentThreadNode = node;
    EXPECT_EQ(GetSystemVarInt(32, 0), 0);  // no loop open
    // With two loops open, number 32 reads loopCounter[1], the entry at depth minus one.
    thread->loopDepth = 2;
    thread->loopCounter[1] = 3;
    // At call depth 1, parameters and return values are read from row 1 by the index e. Thread
    // arguments are read by e alone.
    thread->callDepth = 1;
    thread->paramInt[1][1] = 42;
    thread->paramFloat[1][10] = 2.5;
    // The thread owns its texts and frees them with its node.
    thread->paramString[1][1] = strdup("param");
    thread->returnInt[1][2] = -4;
    thread->returnFloat[1][1] = 0.25;
    thread->returnString[1][1] = strdup("ret");
    thread->threadArgInt[1] = 7;
    thread->threadArgFloat[2] = 1.5;
    thread->threadArgString[3] = strdup("arg");
    EXPECT_EQ(GetSystemVarInt(32, 0), 3);
    EXPECT_EQ(GetSystemVarInt(34, 1), 42);
    EXPECT_EQ(GetSystemVarFloat(35, 10), 2.5);
    EXPECT_EQ(Text(36, 1), "param");
    EXPECT_EQ(Text(36, 2), "");  // a slot without a text
    EXPECT_EQ(GetSystemVarInt(38, 2), -4);
    EXPECT_EQ(GetSystemVarFloat(39, 1), 0.25);
    EXPECT_EQ(Text(40, 1), "ret");
    EXPECT_EQ(GetSystemVarInt(42, 1), 7);
    EXPECT_EQ(GetSystemVarFloat(43, 2), 1.5);
    EXPECT_EQ(Text(44, 3), "arg");
    // Number 73 reads the name of the current thread's node.
    EXPECT_EQ(Text(73), "worker");
    EXPECT_EQ(GetSystemVarInt(74, 0), threadsBefore + 1);
    // Slots outside 0..10 read nothing.
    for (int64_t e : {-1, 11, 1000000}) {
        EXPECT_EQ(GetSystemVarInt(34, e), 0);
        EXPECT_EQ(GetSystemVarFloat(39, e), 0.0);
        EXPECT_EQ(Text(44, e), "");
    }
}

TEST_F(SystemVariablesTest, TextsFoldersAndBasePaths) {
    g_commandLine[0] = "/games/x/tavren";
    g_commandLine[8] = "last";
    // Slots 0 to 8 of the command line are readable, and 9 and -1 give an empty text.
    EXPECT_EQ(Text(12, 0), "/games/x/tavren");
    EXPECT_EQ(Text(12, 8), "last");
    EXPECT_EQ(Text(12, 9), "");
    EXPECT_EQ(Text(12, -1), "");
    // These globals outlive the test, so they are cleared right after use.
    g_commandLine[0].clear();
    g_commandLine[8].clear();
    EXPECT_EQ(Text(57), "save\\");
    g_programDir = "c:\\g\\";
    EXPECT_EQ(Text(55), "c:\\g\\");
    g_programDir.clear();
    // Number 75 gives the character of code e. 321 = 256 + 65 also gives "A", so only the low byte
    // counts, and code 0 gives an empty text.
    EXPECT_EQ(Text(75, 65), "A");
    EXPECT_EQ(Text(75, 321), "A");
    EXPECT_EQ(Text(75, 0), "");
    EXPECT_EQ(Text(99), "");

    // Dropped names: none held, so any index is an error and the count cannot be raised.
    EXPECT_EQ(Text(14, 0), "");
    // Reading index 0 reports code 107010 and yields an empty text.
    EXPECT_EQ(TakeReport(), "E107010");
    EXPECT_EQ(SetSystemVarInt(15, 0, 5), 0);
    EXPECT_EQ(GetSystemVarInt(15, 0), 0);

    // Base paths hold 255 bytes: a longer text is cut there, never inside a character.
    std::string base = std::string(254, 'a') + Sjis("表") + "tail";
    // The two-byte character would end at byte 256, past the 255-byte limit, so the text is cut
    // before it and 254 bytes remain.
    EXPECT_EQ(SetSystemVarString(76, 0, base.c_str()), 0);
    EXPECT_EQ(Text(76), std::string(254, 'a'));
    EXPECT_EQ(SetSystemVarString(79, 0, "menu/"), 0);
    EXPECT_EQ(Text(79), "menu/");
    // Numbers 77 and 78 take no write: each returns -1 and reports 101150.
    EXPECT_EQ(SetSystemVarString(77, 0, "x"), -1);
    EXPECT_EQ(TakeReport(), "E101150");
    EXPECT_EQ(SetSystemVarString(78, 0, "x"), -1);
    EXPECT_EQ(TakeReport(), "E101150");

    // The message buffers.
    EXPECT_EQ(Text(70), "");
    std::memset(g_messageState->textBytes, 'b', MESSAGE_BUFFER_SIZE);  // no terminator at all
    EXPECT_EQ(Text(70), std::string(4095, 'b'));  // cut to a string value
    // Numbers 70 and 71 are written and read back separately.
    EXPECT_EQ(SetSystemVarString(70, 0, Sjis("本文").c_str()), 0);
    EXPECT_EQ(SetSystemVarString(71, 0, "22E"), 0);
    EXPECT_EQ(Text(70), Sjis("本文"));
    EXPECT_EQ(Text(71), "22E");
}

TEST_F(SystemVariablesTest, EngineValuesAndWrites) {
    // These numbers give fixed values with no setup. Unused numbers such as 496 and 999 read 0.
    EXPECT_EQ(GetSystemVarInt(33, 0), 999);
    EXPECT_EQ(GetSystemVarInt(60, 0), 550);
    EXPECT_EQ(GetSystemVarFloat(10, 0), std::numbers::pi);
    EXPECT_EQ(GetSystemVarFloat(11, 0), 0.0);
    EXPECT_EQ(GetSystemVarInt(496, 0), 0);
    EXPECT_EQ(GetSystemVarInt(999, 0), 0);
    g_scriptIndexValue = 0xFFFFFFFF;
    // The value reads back as 4294967295, not -1, so it is widened as unsigned 32 bits.
    EXPECT_EQ(GetSystemVarInt(72, 0), 4294967295);
    g_scriptIndexValue = 0;
    g_screenSize[0] = 1920;
    g_screenSize[1] = 1080;
    g_screenSize[2] = 32;
    // Numbers 63, 64 and 62 read g_screenSize[0], [1] and [2].
    EXPECT_EQ(GetSystemVarInt(63, 0), 1920);
    EXPECT_EQ(GetSystemVarInt(64, 0), 1080);
    EXPECT_EQ(GetSystemVarInt(62, 0), 32);
    // Numbers 5, 6 and 7 come from the host, so only their bounds are checked.
    EXPECT_GE(GetSystemVarInt(5, 0), GetSystemVarInt(7, 0));
    EXPECT_GT(GetSystemVarInt(5, 0), 0);
    EXPECT_LE(GetSystemVarInt(6, 0), 100);

    WindowObject windows[2];
    windows[0].mouseX = 10;
    windows[0].mouseY = 20;
    windows[1].mouseX = 30;
    windows[1].mouseY = 40;
    g_windows[0] = &windows[0];
    g_windows[2] = &windows[1];
    // Numbers 82 to 84 read the mouse X of windows 0 to 2, and 87 to 89 the mouse Y. A missing
    // window reads 0, and 81 also reads window 0's X here.
    EXPECT_EQ(GetSystemVarInt(81, 0), 10);
    EXPECT_EQ(GetSystemVarInt(82, 0), 10);
    EXPECT_EQ(GetSystemVarInt(84, 0), 30);
    EXPECT_EQ(GetSystemVarInt(83, 0), 0);  // window 1 does not exist
    EXPECT_EQ(GetSystemVarInt(87, 0), 20);
    EXPECT_EQ(GetSystemVarInt(89, 0), 40);

    // Requests take the low byte; the others their whole width.
    EXPECT_EQ(SetSystemVarInt(65, 0, 0x102), 0);
    EXPECT_EQ(GetSystemVarInt(65, 0), 2);
    EXPECT_EQ(SetSystemVarInt(67, 0, 0), 0);
    EXPECT_EQ(GetSystemVarInt(67, 0), 0);
    EXPECT_EQ(SetSystemVarInt(80, 0, -1), 0);
    EXPECT_EQ(GetSystemVarInt(80, 0), -1);
    // 0x100000041 reads back as 0x41, which is both its low byte and its low 32 bits.
    EXPECT_EQ(SetSystemVarInt(93, 0, 0x100000041), 0);
    EXPECT_EQ(GetSystemVarInt(93, 0), 0x41);
    EXPECT_EQ(SetSystemVarInt(94, 0, 4), 0);
    EXPECT_EQ(GetSystemVarInt(94, 0), 4);
    EXPECT_EQ(TakeReport(), "");
    // Read-only numbers reject each write with -1 and report 101150. The report is taken after
    // every write, so each one is seen.
    for (uint32_t n : {0u, 1u, 33u, 60u, 363u, 491u, 495u, 496u}) {
        EXPECT_EQ(SetSystemVarInt(n, 0, 1), -1) << n;
        EXPECT_EQ(TakeReport(), "E101150") << n;
    }
}

}  // namespace
