/*
 * Storage for the per-key down flags, state counters and press counts.
 */
#include "shell/input.h"

uint8_t g_keyDown[KEY_CODE_COUNT];
int64_t g_keyStates[KEY_CODE_COUNT];
int64_t g_keyPressCount[KEY_CODE_COUNT];
