// The compiled data of a game under "qzbin\".
#pragma once

#include <cstdint>

extern uint32_t g_scriptIndexValue;  // the value qzt.qzb gives for system variable 72
