// The command line, the user settings and the project settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int COMMAND_LINE_ENTRIES = 9;  // the program path and the first eight arguments

// Command line, in Shift-JIS; missing entries are "".
extern std::string g_commandLine[COMMAND_LINE_ENTRIES];
extern int32_t g_commandLineCount;

extern uint8_t g_userSettingFlag;  // readable by scripts
extern uint8_t g_debugMode;        // the error dialog offers its Edit button
extern uint8_t g_soundEnabled;
extern uint8_t g_folderNotWritable;
