#include "script/compiled_data.h"

uint32_t g_scriptIndexValue = 0;
