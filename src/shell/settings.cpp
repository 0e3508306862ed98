#include "shell/settings.h"

std::string g_commandLine[COMMAND_LINE_ENTRIES];
int32_t g_commandLineCount = 0;
uint8_t g_userSettingFlag = 0;
uint8_t g_debugMode = 0;
uint8_t g_soundEnabled = 0;
uint8_t g_folderNotWritable = 0;
