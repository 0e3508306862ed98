#include "script/scheduler.h"

#include "platform/platform.h"

ScriptThread* g_currentThread = nullptr;
TreeNode* g_currentThreadNode = nullptr;
uint32_t g_currentPc = 0;
uint8_t g_timerRunning[SCRIPT_TIMERS + 1];
uint32_t g_timerBase[SCRIPT_TIMERS + 1];
uint32_t g_timerStop[SCRIPT_TIMERS + 1];

uint32_t ScriptTimerValue(int t) {
    uint32_t now = NowMs();
    if (t < 1 || t > SCRIPT_TIMERS) return now;
    return (g_timerRunning[t] ? now : g_timerStop[t]) - g_timerBase[t];
}
