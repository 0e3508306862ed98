#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "core/tree.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "qzasm/formats.h"
#include "script/commands.h"
#include "script/compiled_data.h"
#include "script/scheduler.h"
#include "script/script_file.h"
#include "script/script_thread.h"
#include "support/engine_fixture.h"
#include "support/script_fixture.h"
#include "support/wait_limit.h"

namespace {

// Test commands in slots without a handler: 24 records the running thread, 25 yields, 26 ends
// the program with a fatal report.
constexpr uint8_t RECORD = 24;
constexpr uint8_t YIELD = 25;
constexpr uint8_t FATAL = 26;
constexpr uint8_t EMPTY = 9;
constexpr uint8_t WAIT = 87;
constexpr uint8_t TIMER = 76;

std::vector<std::string> g_ran;

int RecordHandler() {
    g_ran.push_back(g_currentThreadNode->name);
    return 0;
}
int YieldHandler() { return -1; }
int FatalHandler() {
    ReportErrorAt(ERR_UNKNOWN_COMMAND, 1);
    return -1;
}

Instruction Op(uint8_t command, uint32_t line = 1) { return Instruction{command, {}, line}; }

// An instruction with number arguments by id, each a literal expression.
Instruction WithArgs(ScriptCode* code, uint8_t command, std::vector<std::pair<uint8_t, int64_t>> args) {
    Instruction instruction{command, {}, 1};
    for (auto [id, value] : args) {
        std::string expr = ExprInt(value);
        instruction.args.push_back({id, 1, 0, static_cast<uint32_t>(expr.size()), static_cast<uint32_t>(code->exprData.size())});
        code->exprData += expr;
    }
    return instruction;
}

class SchedulerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_ran.clear();
        BuildSystemTrees();
        LoadCanonicalCommands();
        g_commandTable[RECORD] = RecordHandler;
        g_commandTable[YIELD] = YieldHandler;
        g_commandTable[FATAL] = FatalHandler;
    }

    // Runs a script pass the way the frame step does.
    void Pass() {
        ++g_frameCounter;
        RunScriptThreads(g_threadTreeRoot);
    }

    ScriptThread* AddThread(const char* name, int64_t key) {
        TreeNode* node = CreateNamedNode(g_threadTreeRoot, name, false, key);
        ScriptThread* thread = AllocScriptThread(node);
        AttachThreadToScript(thread, 0);
        return thread;
    }
};

TEST_F(SchedulerTest, ThreadsTakeTurnsInDescendingKeyOrder) {
    ScriptCode code;
    code.code = {Op(RECORD), Op(YIELD), Op(RECORD), Op(YIELD)};
    RunCodeOnSystemThread(code);
    AddThread("a", 100);
    AddThread("b", 50);
    AddThread("c", 200);
    Pass();
    // Among equal keys the later inserted runs first: "a" came after "SYSTEM".
    EXPECT_EQ(g_ran, (std::vector<std::string>{"c", "a", "SYSTEM", "b"}));
    // A second pass of the same frame counter value gives no thread a second turn.
    RunScriptThreads(g_threadTreeRoot);
    EXPECT_EQ(g_ran.size(), 4u);
}

TEST_F(SchedulerTest, DisabledThreadsAndGroupsDoNotRun) {
    ScriptCode code;
    code.code = {Op(RECORD), Op(YIELD), Op(RECORD), Op(YIELD)};
    RunCodeOnSystemThread(code);
    ScriptThread* a = AddThread("a", 10);
    a->enabled1 = 2;  // 2 AND 1 is 0
    TreeNode* group = CreateNamedNode(g_threadTreeRoot, "g", true, 5);
    ASSERT_NE(group, nullptr);
    ScriptThread* groupState = AllocScriptThread(group);
    AttachThreadToScript(AllocScriptThread(CreateNamedNode(g_threadTreeRoot, "g/inner", false, 1)), 0);
    groupState->enabled2 = 0;
    Pass();
    EXPECT_EQ(g_ran, (std::vector<std::string>{"SYSTEM"}));
    groupState->enabled2 = 1;
    Pass();
    EXPECT_EQ(g_ran, (std::vector<std::string>{"SYSTEM", "SYSTEM", "inner"}));
}

TEST_F(SchedulerTest, AFatalReportStopsThePass) {
    ScriptCode code;
    code.code = {Op(FATAL), Op(RECORD), Op(YIELD)};
    RunCodeOnSystemThread(code);
    AddThread("first", 500);
    Pass();
    EXPECT_TRUE(g_quitRequested.load());
    EXPECT_TRUE(g_ran.empty());
}

TEST_F(SchedulerTest, WaitsCountPassesAndMilliseconds) {
    struct Case {
        int64_t frames, ms;
        int passOfRecord;     // pass on which the instruction after the wait runs
        uint32_t msPerPass;
    };
    const Case cases[] = {
        {1, 0, 2, 0},     // one frame: on with the next pass
        {3, 0, 4, 0},     // three frames: two passes skipped
        {0, 0, 1, 0},     // no wait: goes on at once
        {-5, 0, 1, 0},    // a negative count is no wait
        {2, 100000, 3, 0},  // with both, only the frames count
        {0, 100, 4, 40},  // 100 ms at 40 ms per pass: awake at 120 ms
        {0, -1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.ms) + " ms");
        g_ran.clear();
        ScriptCode code;
        std::vector<std::pair<uint8_t, int64_t>> args = {{0, c.frames}};
        if (c.ms) args.push_back({1, c.ms});
        code.code = {WithArgs(&code, WAIT, args), Op(RECORD), Op(YIELD)};
        ScriptThread* thread = RunCodeOnSystemThread(code);
        thread->frameStamp = g_frameCounter;
        int ranOn = 0;
        for (int pass = 1; pass <= 6 && !ranOn; ++pass) {
            Pass();
            if (!g_ran.empty()) ranOn = pass;
            AdvanceFakeClock(c.msPerPass);
        }
        EXPECT_EQ(ranOn, c.passOfRecord);
        ShutdownCompiledData();
    }
}

TEST_F(SchedulerTest, AWaitAcrossTheClockWrapWaitsItsTime) {
    UseFakeClock(0xFFFFFFF0u);
    ScriptCode code;
    code.code = {WithArgs(&code, WAIT, {{1, 100}}), Op(RECORD), Op(YIELD)};
    ScriptThread* thread = RunCodeOnSystemThread(code);
    Pass();
    EXPECT_NE(thread->wakeTime, 0u);
    AdvanceFakeClock(50);  // the clock has wrapped; the wake time is still ahead
    Pass();
    EXPECT_TRUE(g_ran.empty());
    AdvanceFakeClock(50);
    Pass();
    EXPECT_EQ(g_ran.size(), 1u);
}

TEST_F(SchedulerTest, RunningOffTheEndOfAScriptIsReported) {
    ScriptCode code;
    code.code = {Op(RECORD), Op(EMPTY)};
    RunCodeOnSystemThread(code);
    Pass();
    EXPECT_EQ(g_ran.size(), 1u);
    EXPECT_TRUE(g_quitRequested.load());
    EXPECT_EQ(g_recordedMessageBoxes.size(), 1u);
}

TEST_F(SchedulerTest, ReportsCarryTheScriptNameAndLine) {
    ScriptCode code;
    code.code = {Op(EMPTY, 3), Op(FATAL, 7)};
    RunCodeOnSystemThread(code);
    Pass();
    ASSERT_NE(g_errorFile, nullptr);
    EXPECT_STREQ(g_errorFile, "test.qzs");
    EXPECT_EQ(g_errorLine, 7);
}

TEST_F(SchedulerTest, InactiveWindowPausesThreadsAndTimers) {
    static bool active;
    static int pumps;
    active = false;
    pumps = 0;
    g_schedulerShell.isMainWindowActive = [] { return active; };
    g_schedulerShell.pumpMessages = [] {
        if (++pumps == 30) active = true;  // the window comes back after about 300 ms
        return false;
    };
    StartScriptTimers();
    g_keepRunning = 0;
    AdvanceFakeClock(1000);
    UpdatePauseState();
    EXPECT_EQ(g_paused, 1);

    ScriptCode code;
    code.code = {Op(RECORD), Op(YIELD)};
    RunCodeOnSystemThread(code);
    Pass();  // the instruction waits in the pause gate until the window is active again
    EXPECT_EQ(g_ran.size(), 1u);
    EXPECT_EQ(g_paused, 0);
    EXPECT_GE(pumps, 30);
    // The timers did not count the 300 ms of the pause.
    for (int t = 1; t <= 4; ++t) EXPECT_EQ(ScriptTimerValue(t), NowMs() - 300u);

    // Keep-running clears the pause without touching the timers.
    g_keepRunning = 1;
    active = false;
    BeginPause();
    UpdatePauseState();
    EXPECT_EQ(g_paused, 0);
}

TEST_F(SchedulerTest, TheQuitMessageEndsAPausedTurn) {
    g_schedulerShell.isMainWindowActive = [] { return false; };
    g_schedulerShell.pumpMessages = [] { return true; };
    g_keepRunning = 0;
    UpdatePauseState();
    ScriptCode code;
    code.code = {Op(RECORD), Op(YIELD)};
    RunCodeOnSystemThread(code);
    Pass();
    EXPECT_TRUE(g_ran.empty());
    EXPECT_EQ(g_lastHandlerResult, 1);
    EXPECT_EQ(g_paused, 1);
}

TEST_F(SchedulerTest, StoppedTimerFallsBehindByItsStop) {
    StartScriptTimers();
    ScriptCode code;
    code.code = {WithArgs(&code, TIMER, {{4, 0}}), Op(YIELD), WithArgs(&code, TIMER, {{4, 1}, {0, 0}}), Op(YIELD)};
    RunCodeOnSystemThread(code);
    Pass();
    AdvanceFakeClock(5000);
    EXPECT_EQ(ScriptTimerValue(3), 0u);
    Pass();
    AdvanceFakeClock(1000);
    EXPECT_EQ(ScriptTimerValue(1), 6000u);
    EXPECT_EQ(ScriptTimerValue(2), 6000u);
    EXPECT_EQ(ScriptTimerValue(3), 1000u);
    EXPECT_EQ(ScriptTimerValue(4), 6000u);
    EXPECT_EQ(g_suppressScreenSaver, 0);
}

TEST_F(SchedulerTest, KeepRunningChangesOnlyWhileTheWindowIsActive) {
    static bool active = false;
    g_schedulerShell.isMainWindowActive = [] { return active; };
    ScriptCode code;
    code.code = {WithArgs(&code, TIMER, {{1, 0}}), Op(YIELD), WithArgs(&code, TIMER, {{1, 0}}), Op(YIELD)};
    RunCodeOnSystemThread(code);
    Pass();
    EXPECT_EQ(g_keepRunning, 1);
    active = true;
    Pass();
    EXPECT_EQ(g_keepRunning, 0);
}

TEST_F(SchedulerTest, DebugModeCornersOfferToEndTheProgram) {
    static int corner;
    static const int kCorners[][2] = {{0, 0}, {100, 100}, {0, 479}, {639, 0}, {639, 479}};
    g_schedulerShell.debugMode = [] { return true; };
    g_schedulerShell.screenSize = [](int* w, int* h) {
        *w = 640;
        *h = 480;
    };
    g_schedulerShell.cursorOnScreen = [](int* x, int* y) {
        *x = kCorners[corner][0];
        *y = kCorners[corner][1];
    };
    ScriptCode code;
    for (int k = 0; k < 1023; ++k) code.code.push_back(Op(EMPTY));
    code.code.push_back(Op(YIELD));
    ScriptThread* thread = RunCodeOnSystemThread(code);
    auto pass = [&](int c) {
        corner = c;
        thread->pc = 0;
        Pass();
    };
    QueueMessageBoxAnswer(ANSWER_NO);
    for (int c : {0, 1, 2, 3, 4}) pass(c);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].type, MSGBOX_YESNO | MSGBOX_ICONINFORMATION);
    EXPECT_FALSE(g_quitRequested.load());
    EXPECT_EQ(g_debugCornerMask, 0);
    // After No the corners count again from none.
    QueueMessageBoxAnswer(ANSWER_YES);
    for (int c : {4, 3, 2}) pass(c);
    EXPECT_EQ(g_recordedMessageBoxes.size(), 1u);
    pass(0);
    EXPECT_EQ(g_recordedMessageBoxes.size(), 2u);
    EXPECT_TRUE(g_quitRequested.load());
}

// On the engine thread the question is put by the window thread, which owns the message boxes,
// and the engine thread waits for its answer.
TEST_F(SchedulerTest, DebugEscapeOnTheEngineThreadAsksTheWindowThread) {
    static int corner;
    static const int kCorners[][2] = {{0, 0}, {0, 479}, {639, 0}, {639, 479}};
    static std::atomic<int> askedOnWindowThread{-1};
    g_schedulerShell.debugMode = [] { return true; };
    g_schedulerShell.screenSize = [](int* w, int* h) {
        *w = 640;
        *h = 480;
    };
    g_schedulerShell.cursorOnScreen = [](int* x, int* y) {
        *x = kCorners[corner][0];
        *y = kCorners[corner][1];
    };
    PlatformBackend backend = *g_platformBackend;
    backend.messageBox = [](const char*, const char*, uint32_t) -> int {
        askedOnWindowThread.store(IsWindowThread() ? 1 : 0);
        return ANSWER_YES;
    };
    const PlatformBackend* saved = g_platformBackend;
    g_platformBackend = &backend;
    ScriptCode code;
    for (int k = 0; k < 1023; ++k) code.code.push_back(Op(EMPTY));
    code.code.push_back(Op(YIELD));
    ScriptThread* thread = RunCodeOnSystemThread(code);
    for (int c : {0, 1, 2}) {
        corner = c;
        thread->pc = 0;
        Pass();
    }
    corner = 3;
    thread->pc = 0;
    std::atomic<bool> finished{false};
    std::thread engine([&] {
        Pass();
        finished.store(true);
    });
    WindowMessage message{};
    {
        WaitLimit limit("the end of the engine thread's pass");
        while (!finished.load()) PeekWindowMessage(&message);
        engine.join();
    }
    g_platformBackend = saved;
    EXPECT_EQ(askedOnWindowThread.load(), 1);
    EXPECT_TRUE(g_quitRequested.load());
}

TEST_F(SchedulerTest, AThreadEndedDuringThePassIsFreedAfterIt) {
    static TreeNode* ended;
    g_commandTable[27] = [] {
        ended = g_currentThreadNode;
        UnlinkTreeNode(ended);
        DeferThreadNodeFree(ended);
        return -1;
    };
    ScriptCode code;
    code.code = {Op(27), Op(RECORD)};
    RunCodeOnSystemThread(code);
    AddThread("worker", 300);
    Pass();
    // Both threads ended themselves; the pass went on safely over the rest of the tree.
    EXPECT_EQ(g_threadTreeRoot->childCount, 1u);  // the empty-named group
    EXPECT_EQ(g_currentThread, nullptr);
}

// A turn that starts, ends or moves threads of the group being run shifts the positions the
// pass counts down: the next turn goes to the thread at the next lower position of the list as
// it now stands, so a thread moved past the count waits for the next pass. The tree is, by key:
// c 50, the empty-named group 100, SYSTEM 100, b 200, a 300; "b" acts in its turn.
TEST_F(SchedulerTest, AChangeDuringThePassCountsPositionsAsTheyStand) {
    struct Case {
        const char* what;
        void (*act)();
        std::vector<std::string> ran;
    };
    static TreeNode* (*find)(const char*) = [](const char* name) {
        return FindChildNode(g_threadTreeRoot, name, std::strlen(name), NodeKind::LEAF);
    };
    static ScriptThread* (*start)(const char*, int64_t) = [](const char* name, int64_t key) {
        ScriptThread* thread = AllocScriptThread(CreateNamedNode(g_threadTreeRoot, name, false, key));
        AttachThreadToScript(thread, 0);
        return thread;
    };
    static void (*end)(TreeNode*) = [](TreeNode* node) {
        UnlinkTreeNode(node);
        DeferThreadNodeFree(node);
    };
    const Case cases[] = {
        {"nothing", [] {}, {"a", "b", "SYSTEM", "c"}},
        {"starts one in front", [] { start("n", 10); }, {"a", "b", "c", "n"}},
        {"starts one behind", [] { start("n", 250); }, {"a", "b", "SYSTEM", "c"}},
        {"ends itself", [] { end(g_currentThreadNode); }, {"a", "b", "SYSTEM", "c"}},
        {"ends one in front", [] { end(find("c")); }, {"a", "b", "SYSTEM"}},
        {"moves itself to the front", [] { ReinsertNodeByOrder(g_currentThreadNode, 10); }, {"a", "b", "c"}},
        {"moves SYSTEM to the back", [] { ReinsertNodeByOrder(find("SYSTEM"), 400); }, {"a", "b", "c"}},
        {"swaps with the one in front", [] { SwapNodeOrder(g_currentThreadNode, find("c")); }, {"a", "b", "SYSTEM"}},
    };
    static void (*s_act)();
    g_commandTable[27] = [] {
        if (std::string(g_currentThreadNode->name) == "b") s_act();
        return 0;
    };
    ScriptCode code;
    code.code = {Op(27), Op(RECORD), Op(YIELD)};
    RunCodeOnSystemThread(code);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DestroySystemTrees();
        BuildSystemTrees();
        g_ran.clear();
        AttachThreadToScript(static_cast<ScriptThread*>(find("SYSTEM")->payload), 0);
        start("a", 300);
        start("b", 200);
        start("c", 50);
        s_act = c.act;
        Pass();
        EXPECT_EQ(g_ran, c.ran);
    }
}

TEST_F(SchedulerTest, EngineThreadRunsFramesUntilTheStepEnds) {
    static int frames;
    frames = 0;
    g_schedulerShell.runFrame = [] { return ++frames == 3 ? 1 : 0; };
    std::thread engine(ScriptThreadProc);
    engine.join();
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(g_engineThreadState, 1);
    EXPECT_TRUE(g_quitRequested.load());
}

}  // namespace
