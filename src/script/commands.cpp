#include "script/commands.h"

uint32_t g_commandCount = 0;
CommandDecl* g_commands = nullptr;
const char* g_crtErrorTexts[CRT_ERROR_TEXT_COUNT];
uint8_t g_keyMap[256];

const char* CommandName(uint32_t command) {
    return command < g_commandCount ? g_commands[command].name : "";
}
