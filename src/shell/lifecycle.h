// The life of the process: paths, start-up and shutdown.
#pragma once

#include <cstddef>

constexpr size_t ENGINE_PATH_SIZE = 261;

// The program's folder in Shift-JIS with "\" separators, ending in "\"; "" (the working folder)
// until the start-up sets it.
extern char g_programDir[ENGINE_PATH_SIZE];
// The folder of the game's data: the program's folder, or the one the script compiler names; ""
// (the working folder) until the start-up sets it.
extern char g_gameDir[ENGINE_PATH_SIZE];
