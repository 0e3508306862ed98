// The project settings and the user settings.
#pragma once

#include <cstdint>

// Debug mode from the project settings: the error dialog offers its Edit button.
extern uint8_t g_debugMode;
