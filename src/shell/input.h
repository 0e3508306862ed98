// Input states: the keyboard and mouse as per-key counters that change once per frame.
#pragma once

#include <cstdint>

constexpr int KEY_CODE_COUNT = 1024;  // virtual keys 0..255 and pseudo-keys; 1023 names no key

extern uint8_t g_keyDown[KEY_CODE_COUNT];      // 0 up, 2 down
extern int64_t g_keyStates[KEY_CODE_COUNT];    // 1, 2, 3 … while held; -1, -2 … after release
extern int64_t g_keyPressCount[KEY_CODE_COUNT];
