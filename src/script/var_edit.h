// The variable edit (#84) and variable information (#85) commands.
#pragma once

#include <cstdint>

// Resizes a one-dimensional variable to `length` elements, keeping the first ones and giving new
// ones the empty value of the type. 0, or -1 after a report (a length outside 1..4,000,000, no
// memory); the variable changes only on success.
int ResizeVarStorage(uint32_t number, int64_t length);

int CmdArrayEdit();
int CmdVarInfo();
