// The script scheduler's view of the instruction being executed.
#pragma once

#include <cstdint>

#include "script/script_thread.h"

extern ScriptThread* g_currentThread;  // the thread whose instruction runs, or null
extern uint32_t g_currentPc;           // that instruction's index
