// The command declarations loaded from qzc.qzb: names, argument names, value types and range-check
// codes per argument id, and the runtime library's error texts that follow them.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int CRT_ERROR_TEXT_COUNT = 37;
constexpr int MAX_COMMAND_ARGS = 96;  // argument ids 0..95

struct CommandDecl {
    const char* name;              // Shift-JIS, inside the kept qzc.qzb image
    uint8_t argCount;              // declared arguments: ids 0..argCount-1
    const char* argNames[MAX_COMMAND_ARGS];
    uint8_t argTypes[MAX_COMMAND_ARGS];
    uint8_t argChecks[MAX_COMMAND_ARGS];
};

extern uint32_t g_commandCount;      // declarations loaded from qzc.qzb
extern CommandDecl* g_commands;      // g_commandCount declarations, by command number
extern const char* g_crtErrorTexts[CRT_ERROR_TEXT_COUNT];
extern uint8_t g_keyMap[256];

// The declared name of a command, "" when it has none.
const char* CommandName(uint32_t command);
