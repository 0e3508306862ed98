// The script scheduler's view of the instruction being executed, and the script timers.
#pragma once

#include <cstdint>

#include "script/script_thread.h"

struct TreeNode;

extern ScriptThread* g_currentThread;  // the thread whose instruction runs, or null
extern TreeNode* g_currentThreadNode;
extern uint32_t g_currentPc;           // that instruction's index

// Script timers 1..4 (entry 0 unused).
constexpr int SCRIPT_TIMERS = 4;
extern uint8_t g_timerRunning[SCRIPT_TIMERS + 1];
extern uint32_t g_timerBase[SCRIPT_TIMERS + 1];
extern uint32_t g_timerStop[SCRIPT_TIMERS + 1];

// Value of script timer t (1..4): milliseconds since its base, up to its stop time while stopped;
// t = 0 gives the clock itself.
uint32_t ScriptTimerValue(int t);
