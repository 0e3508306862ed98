#include "script/scheduler.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "core/tree.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/compiled_data.h"
#include "script/script_file.h"

ScriptThread* g_currentThread = nullptr;
TreeNode* g_currentThreadNode = nullptr;
uint32_t g_currentPc = 0;
uint64_t g_frameCounter = 0;
int g_lastHandlerResult = 0;
std::atomic<uint8_t> g_paused{0};
std::atomic<uint8_t> g_keepRunning{1};
uint32_t g_pauseStart = 0;
std::atomic<uint8_t> g_suppressScreenSaver{1};
uint8_t g_engineThreadState = 255;
void (*g_engineThreadStartHook)() = nullptr;
uint8_t g_timerRunning[SCRIPT_TIMERS + 1];
uint32_t g_timerBase[SCRIPT_TIMERS + 1];
uint32_t g_timerStop[SCRIPT_TIMERS + 1];
uint64_t g_debugInstructionCount = 0;
uint8_t g_debugCornerMask = 0;

namespace {

bool AlwaysActive() { return true; }
bool NoMessages() { return false; }
bool DebugOff() { return false; }
void CursorAtOrigin(int* x, int* y) { *x = *y = 0; }
void NoScreen(int* width, int* height) { *width = *height = 0; }
void DefaultGameSize(int* width, int* height) {
    *width = 640;
    *height = 480;
}
int NoFrames() { return 1; }
void QuitOnly() { g_quitRequested.store(true); }

const SchedulerShell kWindowlessShell = {AlwaysActive, NoMessages, nullptr, DebugOff,
                                         CursorAtOrigin, NoScreen, DefaultGameSize, NoFrames, QuitOnly};

int s_passDepth = 0;                     // nesting of RunScriptThreads
std::vector<TreeNode*> s_endedThreads;   // freed when the outermost pass ends

// Every 1024 instructions in debug mode: the cursor in the four screen corners, in any order
// across checks, offers to end the program.
void CheckDebugEscape() {
    if (++g_debugInstructionCount % 1024 != 0) return;
    int x = 0, y = 0, width = 0, height = 0;
    g_schedulerShell.cursorOnScreen(&x, &y);
    g_schedulerShell.screenSize(&width, &height);
    if (x <= 8 && y <= 8) {
        g_debugCornerMask |= 1;
    } else if (x <= 8 && y >= height - 9) {
        g_debugCornerMask |= 2;
    } else if (x >= width - 9 && y <= 8) {
        g_debugCornerMask |= 4;
    } else if (x >= width - 9 && y >= height - 9) {
        g_debugCornerMask |= 8;
    }
    if (g_debugCornerMask != 15) return;
    g_debugCornerMask = 0;
    static const std::string caption = Utf8ToCp932("[デバッグ機能]");
    static const std::string text =
        Utf8ToCp932("マウスによる画面四隅への移動を検出しました。\n\n強制的に終了します。よろしいですか？");
    // A message box belongs to the window thread: an engine thread hands the question to it and
    // waits for the answer, as the script would wait on the main thread. Once the main loop has
    // ended nothing is asked and the program ends anyway.
    int answer = ANSWER_NO;
    RunOnMainThread(
        [&answer] { answer = ShowMessageBox(caption.c_str(), text.c_str(), MSGBOX_YESNO | MSGBOX_ICONINFORMATION); });
    if (answer == ANSWER_YES) g_quitRequested.store(true);
}

// One turn of a thread: its instructions until a handler returns non-zero or quit is requested.
// The result is stored when the turn ends: only the pass's caller reads it.
template <bool DEBUG>
void RunThreadTurn(ScriptThread* thread) {
    for (;;) {
        uint32_t pc = thread->pc;
        if (pc >= thread->codeCount) {
            // Only a malformed script runs off its end or jumps past it.
            const char* name = thread->scriptNo < g_scriptCount ? g_scriptNames[thread->scriptNo] : "";
            ReportErrorF(ERR_SCRIPT_PAST_END, 1, name, pc);
            g_lastHandlerResult = -1;
            return;
        }
        thread->pc = pc + 1;
        g_currentPc = pc;
        int array = (g_keepRunning || !g_paused) ? 1 : 0;
        const int result = thread->handlers[array][pc]();
        if constexpr (DEBUG) CheckDebugEscape();
        if (result != 0 || g_quitRequested.load()) {
            g_lastHandlerResult = result;
            return;
        }
    }
}

}  // namespace

SchedulerShell g_schedulerShell = kWindowlessShell;

int RunScriptThreads(TreeNode* group) {
    ++s_passDepth;
    // The children take turns from the last position to the first, the position counted in the
    // list as it stands at each step: a turn that starts, ends or moves a child of this group
    // shifts the positions, and the next child is then found by its position again. Otherwise
    // it is the previous sibling, so a pass costs one step per child.
    TreeNode* child = nullptr;
    uint32_t changes = 0;
    for (uint32_t i = group->childCount; i >= 1; --i) {
        child = child && group->childChanges == changes ? child->prevSibling : NthChild(group, i);
        changes = group->childChanges;
        if (!child || !child->payload) continue;
        auto* thread = static_cast<ScriptThread*>(child->payload);
        if ((thread->enabled1 & thread->enabled2) == 0) continue;
        if (child->isGroup) {
            RunScriptThreads(child);
            continue;
        }
        g_currentThread = thread;
        g_currentThreadNode = child;
        if (thread->frameStamp == g_frameCounter) continue;
        thread->frameStamp = g_frameCounter;
        if (g_schedulerShell.updateMessageText) g_schedulerShell.updateMessageText(thread);
        if (thread->messageBusy) continue;
        if (thread->waitFrames != 0) --thread->waitFrames;
        if (thread->wakeTime != 0 && ClockDiff(NowMs(), thread->wakeTime) >= 0) thread->wakeTime = 0;
        if (thread->waitFrames != 0 || thread->wakeTime != 0) continue;
        g_lastHandlerResult = 0;
        if (g_quitRequested.load()) continue;
        if (!thread->handlers) continue;  // a thread that has no script yet
        if (g_schedulerShell.debugMode()) {
            RunThreadTurn<true>(thread);
        } else {
            RunThreadTurn<false>(thread);
        }
    }
    if (--s_passDepth == 0) {
        g_currentThread = nullptr;
        g_currentThreadNode = nullptr;
        for (TreeNode* node : s_endedThreads) FreeThreadNodeTree(node);
        s_endedThreads.clear();
    }
    return 0;
}

void DeferThreadNodeFree(TreeNode* node) {
    if (node) s_endedThreads.push_back(node);
}

int CommandPauseGate() {
    if (g_paused == 1) {
        // The wait for the focus can last: the frame lock goes meanwhile (the close box).
        FrameLockReleased wait;
        while (g_paused == 1) {
            UpdatePauseState();
            if (g_schedulerShell.pumpMessages()) return 1;
            if (g_quitRequested.load()) return 1;
            SleepMs(10);
        }
    }
    return g_currentThread->handlers[1][g_currentPc]();
}

void UpdatePauseState() {
    if (g_keepRunning) {
        g_paused = 0;
        return;
    }
    bool active = g_schedulerShell.isMainWindowActive();
    if (!active && !g_paused) {
        BeginPause();
    } else if (active && g_paused) {
        EndPause();
    }
}

void BeginPause() {
    g_paused = 1;
    g_pauseStart = NowMs();
}

void EndPause() {
    uint32_t pausedFor = NowMs() - g_pauseStart;
    for (int t = 1; t <= SCRIPT_TIMERS; ++t) {
        if (g_timerRunning[t]) g_timerBase[t] += pausedFor;
    }
    g_paused = 0;
    g_pauseStart = 0;
}

uint32_t ScriptTimerValue(int t) {
    uint32_t now = NowMs();
    if (t < 1 || t > SCRIPT_TIMERS) return now;
    return (g_timerRunning[t] ? now : g_timerStop[t]) - g_timerBase[t];
}

void StartScriptTimers() {
    uint32_t now = NowMs();
    for (int t = 1; t <= SCRIPT_TIMERS; ++t) {
        g_timerRunning[t] = 1;
        g_timerBase[t] = now;
        g_timerStop[t] = 0;
    }
}

int CmdWait() {
    if (FetchCommandArgs(CMD_WAIT) != 0) return -1;
    // A negative count means no wait; counts are capped where the clock comparison stays exact.
    int64_t frames = HasArg(0) ? std::max<int64_t>(NumberArg(0), 0) : 0;
    int64_t ms = HasArg(1) ? std::max<int64_t>(NumberArg(1), 0) : 0;
    if (frames != 0) {
        g_currentThread->waitFrames = static_cast<uint32_t>(std::min<int64_t>(frames, UINT32_MAX));
        return -1;
    }
    if (ms != 0) {
        uint32_t wake = NowMs() + static_cast<uint32_t>(std::min<int64_t>(ms, INT32_MAX));
        g_currentThread->wakeTime = wake != 0 ? wake : 1;  // 0 would mean "no wait"
        return -1;
    }
    return 0;
}

int CmdTimerSettings() {
    if (FetchCommandArgs(CMD_TIMER_SETTINGS) != 0) return -1;
    if (HasArg(0)) g_suppressScreenSaver = static_cast<uint8_t>(NumberArg(0));
    if (HasArg(1) && g_schedulerShell.isMainWindowActive()) g_keepRunning = static_cast<uint8_t>(NumberArg(1));
    for (int t = 1; t <= SCRIPT_TIMERS; ++t) {
        if (!HasArg(1 + t)) continue;
        int64_t value = NumberArg(1 + t);
        uint32_t now = NowMs();
        if (g_timerRunning[t] && value == 0) {
            g_timerRunning[t] = 0;
            g_timerStop[t] = now;
        } else if (!g_timerRunning[t] && value == 1) {
            g_timerRunning[t] = 1;
            g_timerBase[t] += now - g_timerStop[t];
            g_timerStop[t] = 0;
        }
    }
    return 0;
}

void ScriptThreadProc() {
    if (g_engineThreadStartHook) g_engineThreadStartHook();
    RunEngineFrames();
    std::lock_guard<std::recursive_mutex> lock(g_engineLock);
    g_engineThreadState = 1;
}

void RunEngineFrames() {
    while (g_schedulerShell.runFrame() == 0) {
    }
    g_schedulerShell.requestProgramEnd();
}

bool CurrentScriptPosition(const char** file, int* line) {
    const ScriptThread* thread = g_currentThread;
    if (!thread || !thread->lines || g_currentPc >= thread->codeCount || thread->scriptNo >= g_scriptCount) {
        return false;
    }
    *file = g_scriptNames[thread->scriptNo];
    *line = static_cast<int>(thread->lines[g_currentPc]);
    return true;
}

void InitScheduler() {
    ShutdownScheduler();
    g_scriptPositionSource = CurrentScriptPosition;
    g_threadTreePayloads = {BuildThreadTree, ReleaseScriptThread};
}

void ShutdownScheduler() {
    for (TreeNode* node : s_endedThreads) FreeThreadNodeTree(node);
    s_endedThreads.clear();
    s_passDepth = 0;
    g_currentThread = nullptr;
    g_currentThreadNode = nullptr;
    g_currentPc = 0;
    g_frameCounter = 0;
    g_lastHandlerResult = 0;
    g_paused = 0;
    g_keepRunning = 1;
    g_pauseStart = 0;
    g_suppressScreenSaver = 1;
    g_engineThreadState = 255;
    g_engineThreadStartHook = nullptr;
    for (int t = 0; t <= SCRIPT_TIMERS; ++t) {
        g_timerRunning[t] = 1;
        g_timerBase[t] = 0;
        g_timerStop[t] = 0;
    }
    g_debugInstructionCount = 0;
    g_debugCornerMask = 0;
    g_schedulerShell = kWindowlessShell;
    if (g_scriptPositionSource == CurrentScriptPosition) g_scriptPositionSource = nullptr;
}
