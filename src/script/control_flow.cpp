#include "script/control_flow.h"

#include <cstdlib>
#include <cstring>

#include "script/script_thread.h"

int OpenIfLevel(ScriptThread* t, uint32_t ifPc, uint32_t endPc) {
    int level = t->ifDepth;
    if (level >= MAX_OPEN_LEVELS) return -1;
    t->ifPc[level] = ifPc;
    t->ifSavedLoopDepth[level] = static_cast<uint8_t>(t->loopDepth);
    t->ifEnd[level] = endPc;
    t->ifDepth = static_cast<int8_t>(level + 1);
    return 0;
}

int CloseIfLevel(ScriptThread* t) {
    if (t->ifDepth <= 0) return -1;
    t->ifDepth = static_cast<int8_t>(t->ifDepth - 1);
    t->ifEnd[t->ifDepth] = 0;
    return 0;
}

int LeaveIfLevels(ScriptThread* t, int32_t n) {
    if (n < 1) return 0;
    int m = t->ifDepth - n + 1;
    if (m <= 0) return -1;
    // The IF-end reached next closes level m, so n levels are left in all.
    t->ifDepth = static_cast<int8_t>(m);
    t->pc = t->ifEnd[m - 1];
    t->loopDepth = static_cast<int8_t>(t->ifSavedLoopDepth[m - 1]);
    return 0;
}

int RetestIfLevel(ScriptThread* t, int32_t n) {
    if (n < 1) return 0;
    int m = t->ifDepth - n + 1;
    if (m <= 0) return -1;
    // The IF command reached next opens the level again and tests its condition anew.
    t->loopDepth = static_cast<int8_t>(t->ifSavedLoopDepth[m - 1]);
    t->pc = t->ifPc[m - 1];
    t->ifDepth = static_cast<int8_t>(m - 1);
    return 0;
}

int OpenLoopLevel(ScriptThread* t, uint32_t bodyStart, uint32_t exitPc, int64_t count) {
    int level = t->loopDepth;
    if (level >= MAX_OPEN_LEVELS) return -1;
    t->loopBodyStart[level] = bodyStart;
    t->loopSavedIfDepth[level] = static_cast<uint8_t>(t->ifDepth);
    t->loopExit[level] = exitPc;
    t->loopCount[level] = count;
    t->loopCounter[level] = 1;
    t->loopDepth = static_cast<int8_t>(level + 1);
    if (count == 0) {
        // The LOOP-end closes the level without running the body.
        t->loopCounter[level] = 0;
        t->pc = exitPc;
    }
    return 0;
}

int EndLoopPass(ScriptThread* t) {
    if (t->loopDepth <= 0) return -1;
    int top = t->loopDepth - 1;
    if (t->loopCount[top] != -1 && t->loopCounter[top] >= t->loopCount[top]) {
        t->loopDepth = static_cast<int8_t>(top);
        t->loopCounter[top] = 0;
        t->loopCount[top] = 0;
        t->loopBodyStart[top] = 0;
        return 0;
    }
    t->loopCounter[top] = static_cast<int64_t>(static_cast<uint64_t>(t->loopCounter[top]) + 1u);
    t->pc = t->loopBodyStart[top];
    t->ifDepth = static_cast<int8_t>(t->loopSavedIfDepth[top]);
    return 0;
}

int LeaveLoopLevels(ScriptThread* t, int32_t n, bool keepCount) {
    if (n < 1) return 0;
    int m = t->loopDepth - n + 1;
    if (m <= 0) return -1;
    t->loopDepth = static_cast<int8_t>(m);
    t->pc = t->loopExit[m - 1];
    t->ifDepth = static_cast<int8_t>(t->loopSavedIfDepth[m - 1]);
    if (!keepCount) {
        // The LOOP-end reached next closes the level.
        t->loopCounter[m - 1] = 0;
        t->loopCount[m - 1] = 0;
    }
    return 0;
}

int PushCallLevel(ScriptThread* t, uint32_t returnPc) {
    int level = t->callDepth;
    if (level >= MAX_OPEN_LEVELS) return -1;
    t->returnPc[level] = returnPc;
    t->returnScript[level] = t->scriptNo;
    t->callSavedIfDepth[level] = static_cast<uint8_t>(t->ifDepth);
    t->callSavedLoopDepth[level] = static_cast<uint8_t>(t->loopDepth);
    t->callDepth = static_cast<int8_t>(level + 1);
    return 0;
}

uint16_t PopCallLevel(ScriptThread* t) {
    int m = t->callDepth - 1;
    t->callDepth = static_cast<int8_t>(m);
    t->pc = t->returnPc[m];
    t->ifDepth = static_cast<int8_t>(t->callSavedIfDepth[m]);
    t->loopDepth = static_cast<int8_t>(t->callSavedLoopDepth[m]);
    return t->returnScript[m];
}

int EnterLabelDepths(ScriptThread* t, int ifDepth, int loopDepth) {
    if (t->callDepth > 0) {
        ifDepth += t->callSavedIfDepth[t->callDepth - 1];
        loopDepth += t->callSavedLoopDepth[t->callDepth - 1];
    }
    if (ifDepth > MAX_OPEN_LEVELS) return -1;
    if (loopDepth > MAX_OPEN_LEVELS) return -2;
    t->ifDepth = static_cast<int8_t>(ifDepth);
    t->loopDepth = static_cast<int8_t>(loopDepth);
    return 0;
}

int AssignStringSlot(char** slot, const char* text) {
    if (!text) {
        if (*slot) (*slot)[0] = '\0';
        return 0;
    }
    size_t length = std::strlen(text);
    if (!*slot || std::strlen(*slot) < length) {
        char* grown = static_cast<char*>(std::realloc(*slot, length + 1));
        if (!grown) return -1;
        *slot = grown;
    }
    std::memcpy(*slot, text, length + 1);
    return 0;
}
