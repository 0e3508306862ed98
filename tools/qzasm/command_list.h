// The project's canonical command list and system variables: what qzasm writes into qzc.qzb and
// declares in qzv.qzb, and the names that scripts use. One table each, in command_list.cpp;
// each part of the engine that gains a command adds its argument declarations there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qzasm/formats.h"

// All 101 commands by number (index = command number).
const std::vector<CommandEntry>& CanonicalCommands();
// The command number of a name, or -1.
int FindCommand(const std::string& name);

struct SystemVariable {
    const char* name;
    uint16_t number;
    uint8_t type;  // 1 int64, 2 double, 3 string
    std::vector<uint32_t> dims;
};
const std::vector<SystemVariable>& SystemVariables();

// The texts qzasm writes into qze.qzb: one for every code of core/error_codes.h (UTF-8).
struct ErrorText {
    int code;
    const char* text;
};
const std::vector<ErrorText>& ErrorTexts();
