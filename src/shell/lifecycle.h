// The life of the process: the one-instance guard, the start-up sequence, the shutdown sequence
// and the restart a script can ask for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/pack.h"
#include "desktop/window.h"
#include "platform/platform.h"

// Paths in Shift-JIS with "\" separators. The game folder plays the part of the executable's
// folder: the instance is the game, so a copy of a game in another folder runs on its own.
extern char g_exePath[ENGINE_PATH_SIZE];       // the program, lower-cased
extern char g_instanceName[ENGINE_PATH_SIZE];  // the game folder as named, "\" turned into ":"
// g_programDir and g_gameDir (core/pack.h): the game folder.
extern char g_appDataDir[ENGINE_PATH_SIZE];
extern char g_documentsDir[ENGINE_PATH_SIZE];

extern uint8_t g_osVersion;
extern uint8_t g_cpuCount;
extern int8_t g_workerCount;
// g_screenSize, g_displayBits, g_clientSize, g_displaySize and g_presentBuffer: desktop/window.h.
extern uint8_t g_joystickCount;
extern LocalTime g_startTime;
extern uint8_t g_restartOnExit;

void InitLifecycle();
void ShutdownLifecycle();

// The whole process for the game in the native folder `gameFolder`: returns the exit code.
int RunEngineProcess(int argc, const char* const* argv, const std::string& gameFolder);

void InitModulePaths(const std::string& gameFolder);
void QuerySystemInfo();
void InitEngineTables();
// 0: run the main loop; -1: start-up stopped; 1: the compiled data failed to load.
int StartEngine(int argc, const char* const* argv);
void ShutdownEngine();
uint8_t CountJoysticks();
// Starts the program again, without arguments, in the working folder. Returns 0 when it started.
int RestartProgram();

