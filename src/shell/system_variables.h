// The system variables' values (the script machine reads and writes them through
// g_systemVariables, script/system_variables.h).
#pragma once

#include <cstdint>

// Fills g_systemVariables with the functions below.
void InitSystemVariables();

int64_t GetSystemVarInt(uint32_t number, int64_t element);
double GetSystemVarFloat(uint32_t number, int64_t element);
// Writes the text and its NUL into `out` (4096 bytes); numbers without a text give "".
void GetSystemVarString(uint32_t number, int64_t element, char* out);

// Sets the held counter of key code `code` to `value` when the value has the sign of the key's
// state (positive while down, negative while up), else to 0. Codes outside the key tables are
// ignored.
void StoreKeyCounter(int64_t code, int64_t value);

// A script's write to a system variable; 0, or -1 after reporting a number that accepts none.
int SetSystemVarInt(uint32_t number, int64_t element, int64_t value);
int SetSystemVarString(uint32_t number, int64_t element, const char* text);
