// System variables: numbers below 1000, whose values the engine produces on every read and some of
// which accept writes. Their values belong to the folders above the script machine; the shell
// fills this table at start-up (shell/system_variables.cpp).
#pragma once

#include <cstdint>

#include "script/variables.h"  // SYSVAR_PARAM_INT, SYSVAR_RESULT_INT

struct SystemVariables {
    int64_t (*getInt)(uint32_t number, int64_t element);
    double (*getFloat)(uint32_t number, int64_t element);
    // Writes the text and its NUL into `out` (4096 bytes); numbers without a text give "".
    void (*getString)(uint32_t number, int64_t element, char* out);
    // A script's write; 0, or -1 after reporting a number that accepts none.
    int (*setInt)(uint32_t number, int64_t element, int64_t value);
    int (*setString)(uint32_t number, int64_t element, const char* text);
};
extern SystemVariables g_systemVariables;
