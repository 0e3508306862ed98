// Input states: the keyboard and mouse as per-key counters that change once per frame. PollInput
// takes a snapshot of the key state on every pass of the main loop; the frame reads the cursor's
// position and turns the snapshot into counters with UpdateInputStates.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int KEY_CODE_COUNT = 1024;  // virtual keys 0..255 and pseudo-keys; 1023 names no key
constexpr int KEY_CODE_LIST_SIZE = 117;

// Pseudo-keys.
enum : int {
    KEY_ANY = 0,
    KEY_MOUSE_LEFT = 1,
    KEY_MOUSE_RIGHT = 2,
    KEY_MOUSE_MIDDLE = 4,
    KEY_WHEEL_UP = 5,
    KEY_WHEEL_DOWN = 6,
    KEY_MOUSE_MOVED = 7,
};

extern uint8_t g_keyBuffer[KEY_CODE_COUNT];
extern uint8_t g_keyDown[KEY_CODE_COUNT];      // 0 up, 2 down
extern int64_t g_keyStates[KEY_CODE_COUNT];    // 1, 2, 3 … while held; -1, -2 … after release
extern int64_t g_keyPressCount[KEY_CODE_COUNT];
extern const uint8_t KEY_CODE_LIST[KEY_CODE_LIST_SIZE];

using KeyTransition = void (*)(int key);
// Indexed by g_keyDown[k] + down bit: released tick, pressed, released, held tick.
extern KeyTransition g_keyTransitionTable[4];

// The clock at the start of the current frame (the frame loop sets it); the idle hide of the
// cursor compares with it.
extern uint32_t g_frameTime;
extern std::atomic<int32_t> g_activeWindow;   // first active window, -1 when none
extern uint8_t g_keyboardInputOn;
extern uint8_t g_mouseInputOn;
extern std::atomic<uint8_t> g_mouseMoved;     // 0x80 after a mouse move, cleared each frame
extern std::atomic<int16_t> g_wheelDelta;     // last wheel turn, cleared each frame
extern std::atomic<uint8_t> g_cursorState;    // 1 shown
extern std::atomic<uint8_t> g_cursorRequest;  // 1 show, 2 hide
extern uint8_t g_autoHideOn;
extern uint32_t g_autoHideDelay;
extern std::atomic<uint8_t> g_dragRequest;    // window index + 1 of a click that may start a drag
extern std::atomic<int64_t> g_dragLParam;
// The frame's place in a full-screen client area: written by the present on the frame thread, read
// by the mouse positions on the main thread.
extern std::atomic<int32_t> g_presentOffset[2];

void InitInput();
void ShutdownInput();
void InstallKeyTransitions();

// Main thread, every pass of the main loop.
void PollInput();
// Frame thread, at the start of every frame.
void UpdateInputStates();

// Window 0's mapping between its client area and game pixels on one axis (0 x, 1 y): the frame's
// offset in the client area and the scaling from the game size to the display size. ClientToGame is
// what the frame reads; GameToClient is its inverse, the first client pixel that reads as `game`
// (the same pixel when the frame is not scaled).
int32_t ClientToGame(int32_t client, int axis);
int32_t GameToClient(int32_t game, int axis);

// Cursor requests: shown again (clearing window 0's idle hide), and carried out once per frame.
void RequestCursorShow();
void ApplyCursorRequest();

// The input switches of the input command: keyboard on/off and mouse on/off, each only when
// given. Turning the mouse off hides the cursor, turning it on shows it.
void SetInputEnable(bool hasKeyboard, int64_t keyboard, bool hasMouse, int64_t mouse);
// #35: keyboard on/off (id 0), id 1 accepted and ignored, mouse on/off (id 2).
int CmdInputEnable();
