#include "shell/settings.h"

uint8_t g_debugMode = 0;
