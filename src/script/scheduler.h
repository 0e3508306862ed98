// The script scheduler: every script pass runs each ready script thread until a handler yields,
// fails or the quit request is set. Also the pause while the main window is inactive, the waits
// and timers of the script commands #87 and #76, and the optional engine thread that runs the
// frames instead of the main thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "script/script_thread.h"

struct TreeNode;

extern ScriptThread* g_currentThread;  // the thread whose instruction runs, or null
extern TreeNode* g_currentThreadNode;
extern uint32_t g_currentPc;           // that instruction's index (the thread's pc is past it)
extern uint64_t g_frameCounter;        // advanced by the frame step before each script pass
extern int g_lastHandlerResult;
// Read by the sound thread too.
extern std::atomic<uint8_t> g_paused;       // 1 while paused because the main window is inactive
extern std::atomic<uint8_t> g_keepRunning;  // keep running while the main window is inactive
extern uint32_t g_pauseStart;
extern std::atomic<uint8_t> g_suppressScreenSaver;  // written by #76, read by the window thread
// 255 never started, 0 started (set before the thread exists), 1 ended; under g_engineLock.
extern uint8_t g_engineThreadState;
// Called first on the engine thread when set: tests delay the thread's first frame with it.
extern void (*g_engineThreadStartHook)();

// Script timers 1..4 (entry 0 unused).
constexpr int SCRIPT_TIMERS = 4;
extern uint8_t g_timerRunning[SCRIPT_TIMERS + 1];
extern uint32_t g_timerBase[SCRIPT_TIMERS + 1];
extern uint32_t g_timerStop[SCRIPT_TIMERS + 1];

// The debug escape: instructions counted in debug mode and the corners visited.
extern uint64_t g_debugInstructionCount;
extern uint8_t g_debugCornerMask;

// What the scheduler needs of the application shell. The shell fills these in; the defaults
// serve a run without a window: the window is always active, there are no messages, debug mode
// is off and there are no frames to run.
struct SchedulerShell {
    bool (*isMainWindowActive)();
    // Dispatches every waiting window message; true when the quit message came.
    bool (*pumpMessages)();
    // The message text step of a thread, run before its instructions.
    void (*updateMessageText)(ScriptThread* thread);
    // Debug mode of the project settings, the cursor position on the screen and the screen size.
    bool (*debugMode)();
    void (*cursorOnScreen)(int* x, int* y);
    void (*screenSize)(int* width, int* height);
    // Window 0's game size, for the range checks of positions.
    void (*gameSize)(int* width, int* height);
    // One frame step (non-zero ends the frames) and the end of the program after the last one.
    int (*runFrame)();
    void (*requestProgramEnd)();
};
extern SchedulerShell g_schedulerShell;

// One script pass over the children of a group (recursing into groups); returns 0.
int RunScriptThreads(TreeNode* group);
// Handler array 0 of every instruction: holds the thread while paused, then runs the instruction.
int CommandPauseGate();
void UpdatePauseState();
void BeginPause();
void EndPause();

// A thread node that a command ended while it may still be current: freed after the pass.
void DeferThreadNodeFree(TreeNode* node);

// Value of script timer t (1..4): milliseconds since its base, up to its stop time while stopped;
// t = 0 gives the clock itself.
uint32_t ScriptTimerValue(int t);
// Sets the four timer bases to now and starts them (start-up).
void StartScriptTimers();

int CmdWait();
int CmdTimerSettings();

// The engine thread: runs the frames until the frame step ends them, then sets the state to 1.
// The starter sets the state to 0 before it starts the thread.
void ScriptThreadProc();
void RunEngineFrames();

// The source name and line of the instruction being executed, for error positions.
bool CurrentScriptPosition(const char** file, int* line);

void InitScheduler();
void ShutdownScheduler();
