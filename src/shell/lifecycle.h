// The life of the process: paths, system information, start-up and shutdown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

constexpr size_t ENGINE_PATH_SIZE = 261;

// Paths in Shift-JIS with "\" separators, "" (the working folder) until the start-up sets them.
extern char g_programDir[ENGINE_PATH_SIZE];  // ending in "\"
extern char g_gameDir[ENGINE_PATH_SIZE];
extern char g_appDataDir[ENGINE_PATH_SIZE];
extern char g_documentsDir[ENGINE_PATH_SIZE];

extern uint8_t g_osVersion;
extern LocalTime g_startTime;
