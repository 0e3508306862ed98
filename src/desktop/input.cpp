#include "desktop/input.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/error_dialog.h"
#include "desktop/window.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/scheduler.h"
#include "text/message_text.h"

uint8_t g_keyBuffer[KEY_CODE_COUNT];
uint8_t g_keyDown[KEY_CODE_COUNT];
int64_t g_keyStates[KEY_CODE_COUNT];
int64_t g_keyPressCount[KEY_CODE_COUNT];
KeyTransition g_keyTransitionTable[4];

// Backspace, Tab, Enter, Shift, Ctrl, Alt, Pause, Esc, Space, page and arrow keys, Print Screen,
// Insert, Delete, Help, digits, letters, numeric pad, F1-F24, Num Lock, Scroll Lock, left and
// right Shift, Ctrl and Alt, and the punctuation keys.
const uint8_t KEY_CODE_LIST[KEY_CODE_LIST_SIZE] = {
    8, 9, 13, 16, 17, 18, 19, 27, 32, 33, 34, 35, 36, 37, 38, 39, 40,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57,
    65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90,
    96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115,
    116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135,
    144, 145, 160, 161, 162, 163, 164, 165, 186, 187, 188, 189, 190, 191, 192, 219, 220, 221, 222, 226,
};

uint32_t g_frameTime;
std::atomic<int32_t> g_activeWindow{-1};
uint8_t g_keyboardInputOn = 1;
uint8_t g_mouseInputOn = 1;
std::atomic<uint8_t> g_mouseMoved{0};
std::atomic<int16_t> g_wheelDelta{0};
std::atomic<uint8_t> g_cursorState{1};
std::atomic<uint8_t> g_cursorRequest{0};
uint8_t g_autoHideOn = 1;
uint32_t g_autoHideDelay = 2500;
std::atomic<uint8_t> g_dragRequest{0};
std::atomic<int64_t> g_dragLParam{0};
std::atomic<int32_t> g_presentOffset[2];

namespace {

// PollInput (main thread) writes the snapshot; UpdateInputStates (frame thread) copies it.
std::mutex s_snapshotMutex;
uint8_t s_polledKeys[256];

void KeyReleasedTick(int k) { g_keyStates[k] -= 1; }

void KeyPressed(int k) {
    g_keyStates[k] = 1;
    g_keyDown[k] = 2;
    g_keyPressCount[k] += 1;
}

void KeyReleased(int k) {
    g_keyStates[k] = -1;
    g_keyDown[k] = 0;
}

void KeyHeldTick(int k) { g_keyStates[k] += 1; }

void Transition(int k, int down) { g_keyTransitionTable[g_keyDown[k] + down](k); }

void PollMousePositions() {
    int sx = 0, sy = 0;
    GetCursorScreenPos(&sx, &sy);
    for (int i = 0; i < WINDOW_COUNT; ++i) {
        WindowObject* w = g_windows[i];
        if (!w) continue;
        if (!w->hwnd) {
            w->mouseX = 0;
            w->mouseY = 0;
            w->mouseOutside = 1;
            continue;
        }
        int x = sx, y = sy;
        ScreenToClient(w->hwnd, &x, &y);
        if (i == 0) {
            x = ClientToGame(x, 0);
            y = ClientToGame(y, 1);
        }
        w->mouseX = x;
        w->mouseY = y;
        w->mouseOutside = x < 0 || y < 0 || x >= w->gameWidth || y >= w->gameHeight;
    }
}

void UpdateCursorAutoHide() {
    WindowObject* w = g_windows[0];
    if (!w) return;
    if (g_autoHideOn && !w->idleHideRunning && g_keyStates[KEY_ANY] > 0) {
        w->idleHideRunning = 1;
        w->idleStart = NowMs();
    }
    if (!w->idleHideRunning) return;
    if (w->idleStart + g_autoHideDelay < g_frameTime && g_cursorState == 1) {
        g_cursorRequest = 2;
        g_cursorState = 0;
    }
    if (!g_autoHideOn) return;
    bool reshow = w->mouseOutside || g_menuStripShown ||
                  (g_keyStates[KEY_MOUSE_MOVED] > 0 && w->reshowOnMove) ||
                  ((g_keyStates[KEY_MOUSE_LEFT] > 0 || g_keyStates[KEY_MOUSE_RIGHT] > 0 ||
                    g_keyStates[KEY_MOUSE_MIDDLE] > 0) && w->reshowOnClick) ||
                  ((g_keyStates[KEY_WHEEL_UP] > 0 || g_keyStates[KEY_WHEEL_DOWN] > 0) && w->reshowOnWheel);
    if (reshow) {
        w->idleHideRunning = 0;
        RequestCursorShow();
    }
}

// Window 0's game and display size on one axis; false when either is not positive (no scaling).
bool MainWindowScale(int axis, int64_t* game, int64_t* display) {
    WindowObject* w = g_windows[0];
    std::lock_guard<std::recursive_mutex> lock(g_windowSizeLock);
    *game = w ? (axis == 0 ? w->gameWidth : w->gameHeight) : 0;
    *display = g_displaySize[axis];
    return *game > 0 && *display > 0;
}

}  // namespace

int32_t ClientToGame(int32_t client, int axis) {
    int64_t game = 0, display = 0;
    const int64_t x = static_cast<int64_t>(client) - g_presentOffset[axis];
    return static_cast<int32_t>(MainWindowScale(axis, &game, &display) ? x * game / display : x);
}

int32_t GameToClient(int32_t value, int axis) {
    int64_t game = 0, display = 0;
    int64_t x = value;
    if (MainWindowScale(axis, &game, &display)) {
        // ClientToGame truncates toward zero; the smallest client pixel (largest, below zero)
        // that reads as the value is the quotient rounded away from zero.
        const int64_t product = x * display;
        x = product / game + (product % game != 0 ? (product > 0 ? 1 : -1) : 0);
    }
    return static_cast<int32_t>(x + g_presentOffset[axis]);
}

void InitInput() {
    ShutdownInput();
    InstallKeyTransitions();
    g_showCursorForDialog = [] {
        RequestCursorShow();
        ApplyCursorRequest();
    };
    g_messageKeyStates = g_keyStates;
}

void ShutdownInput() {
    std::memset(g_keyBuffer, 0, sizeof g_keyBuffer);
    std::memset(g_keyDown, 0, sizeof g_keyDown);
    std::memset(g_keyStates, 0, sizeof g_keyStates);
    std::memset(g_keyPressCount, 0, sizeof g_keyPressCount);
    g_activeWindow = -1;
    g_keyboardInputOn = 1;
    g_mouseInputOn = 1;
    g_mouseMoved = 0;
    g_wheelDelta = 0;
    g_cursorState = 1;
    g_cursorRequest = 0;
    g_autoHideOn = 1;
    g_autoHideDelay = 2500;
    g_dragRequest = 0;
    g_dragLParam = 0;
    g_presentOffset[0] = g_presentOffset[1] = 0;
    g_showCursorForDialog = nullptr;
    std::lock_guard<std::mutex> lock(s_snapshotMutex);
    std::memset(s_polledKeys, 0, sizeof s_polledKeys);
}

void InstallKeyTransitions() {
    g_keyTransitionTable[0] = KeyReleasedTick;
    g_keyTransitionTable[1] = KeyPressed;
    g_keyTransitionTable[2] = KeyReleased;
    g_keyTransitionTable[3] = KeyHeldTick;
}

void PollInput() {
    int active = -1;
    for (int i = 0; i < WINDOW_COUNT; ++i) {
        if (g_windows[i] && g_windows[i]->active) {
            active = i;
            break;
        }
    }
    g_activeWindow = active;
    if (active < 0) {
        // In the background no key stays down.
        ClearKeyboardState();
        std::lock_guard<std::mutex> lock(s_snapshotMutex);
        std::memset(s_polledKeys, 0, sizeof s_polledKeys);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s_snapshotMutex);
        GetKeyboardSnapshot(s_polledKeys);
    }
}

void UpdateInputStates() {
    // The pointer is read from the desktop once a frame, as the frame takes its input: with the
    // frames on the engine thread the main loop polls every millisecond, and a query of the X
    // server on each poll would cost an idle game its processor time. Moves of any origin count
    // on the next frame. In the background the positions keep their last values.
    if (g_activeWindow >= 0) RunOnMainThread(PollMousePositions);
    {
        std::lock_guard<std::mutex> lock(s_snapshotMutex);
        std::memcpy(g_keyBuffer, s_polledKeys, sizeof s_polledKeys);
    }
    // The hit test of a click on the drag layer, here on the thread that owns the layers.
    bool dragHit = false;
    uint8_t dragRequest = g_dragRequest.exchange(0);
    if (dragRequest) {
        WindowObject* w = g_windows[dragRequest - 1];
        dragHit = w && w->hwnd && g_dragLayer && g_dragLayerHitTest &&
                  g_dragLayerHitTest(dragRequest - 1, w->mouseX, w->mouseY);
    }

    uint8_t moved = g_mouseMoved.exchange(0);
    int16_t wheel = g_wheelDelta.exchange(0);
    if (g_mouseInputOn) {
        int active = g_activeWindow;
        if (active >= 0 && g_windows[active]) {
            if (g_windows[active]->mouseOutside && !g_fullScreen && !g_maximized) {
                // A button pressed outside is not seen; one held since inside stays down.
                for (int k : {1, 2, 4, 5, 6, 7}) {
                    if (g_keyStates[k] <= 0) g_keyBuffer[k] = 0;
                }
            } else {
                if (wheel > 0) g_keyBuffer[KEY_WHEEL_UP] = 0x80;
                if (wheel < 0) g_keyBuffer[KEY_WHEEL_DOWN] = 0x80;
                g_keyBuffer[KEY_MOUSE_MOVED] = moved;
            }
        }
        for (int k = 1; k <= 7; ++k) Transition(k, g_keyBuffer[k] >> 7);
    }

    if (g_keyboardInputOn) {
        int any = 0;
        for (uint8_t k : KEY_CODE_LIST) {
            int down = g_keyBuffer[k] >> 7;
            any |= down;
            Transition(k, down);
        }
        Transition(KEY_ANY, any);
    }

    UpdateCursorAutoHide();
    ApplyCursorRequest();
    for (WindowObject* w : g_windows) {
        if (w && w->hwnd && IsPlatformWindowIconic(w->hwnd)) w->active = 0;
    }
    UpdatePauseState();
    if (dragHit) {
        WindowObject* w = g_windows[dragRequest - 1];
        PostWindowMessage(w->hwnd, WM_NCLBUTTONDOWN, static_cast<uint64_t>(HTCAPTION), g_dragLParam);
    }
}

void RequestCursorShow() {
    if (g_cursorState != 0) return;
    if (g_windows[0]) g_windows[0]->idleHideRunning = 0;
    g_cursorRequest = 1;
    g_cursorState = 1;
}

void ApplyCursorRequest() {
    uint8_t request = g_cursorRequest.exchange(0);
    if (request == 1) ShowPlatformCursor(true);
    if (request == 2) ShowPlatformCursor(false);
}

int CmdInputEnable() {
    if (FetchCommandArgs(CMD_INPUT) != 0) return -1;
    SetInputEnable(HasArg(0), NumberArg(0), HasArg(2), NumberArg(2));
    return 0;
}

void SetInputEnable(bool hasKeyboard, int64_t keyboard, bool hasMouse, int64_t mouse) {
    if (hasKeyboard) g_keyboardInputOn = static_cast<uint8_t>(keyboard);
    if (hasMouse) {
        if (g_mouseInputOn && mouse == 0) {
            g_cursorRequest = 2;
            g_cursorState = 0;
        } else if (!g_mouseInputOn && mouse == 1) {
            g_cursorRequest = 1;
            g_cursorState = 1;
        }
        g_mouseInputOn = static_cast<uint8_t>(mouse);
    }
}
