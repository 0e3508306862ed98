// The graphics interface's major version, stated in the system report and to scripts; 0 when none
// is found.
#pragma once

#include <cstdint>

extern int32_t g_directXVersion;
