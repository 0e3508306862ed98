#include "script/scheduler.h"

ScriptThread* g_currentThread = nullptr;
uint32_t g_currentPc = 0;
