// The sdl backend's input: SDL's events taken on the window thread and turned into window
// messages (keys as Windows virtual-key codes, the mouse, dropped files), the window thread's
// sleep, a window dragged by the cursor, and the cursor itself.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/sdl/backend.h"

namespace {

// The window being dragged (0: none), and where the cursor and its client area were at the start.
struct Drag {
    int window = 0;
    int cursorX = 0, cursorY = 0;
    int clientX = 0, clientY = 0;
};
Drag s_drag;
// The system cursors made so far (by shape) and the colour cursor set last; freed with the video.
SDL_Cursor* s_systemCursors[static_cast<int>(CursorShape::HAND) + 1];
SDL_Cursor* s_colorCursor = nullptr;
static_assert(static_cast<int>(CursorShape::WAIT_ARROW) == SDL_SYSTEM_CURSOR_WAITARROW &&
              static_cast<int>(CursorShape::HAND) == SDL_SYSTEM_CURSOR_HAND);

// The menu bar's rows at the top of a window's SDL area.
int BarRowsOf(int window) {
    const PlatformWindow* w = FindPlatformWindow(window);
    return w ? MenuBarRows(*w) : 0;
}

// Whether the key-ups at the head of SDL's queue (the one just taken among them) are SDL's own,
// made as `windowId` lost the keyboard: SDL lets every held key go then and queues the window's
// focus loss right behind them. The key may still be held: once another window of ours has the
// keyboard, its repeats come as new presses there.
bool ReleasedByFocusLoss(uint32_t windowId) {
    SDL_Event next[64];
    const int count = g_sdl.SDL_PeepEvents(next, 64, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int i = 0; i < count; ++i) {
        if (next[i].type == SDL_KEYUP && next[i].key.windowID == windowId) continue;
        return next[i].type == SDL_WINDOWEVENT && next[i].window.event == SDL_WINDOWEVENT_FOCUS_LOST &&
               next[i].window.windowID == windowId;
    }
    return false;
}

}  // namespace

void ForgetSdlInput() {
    for (SDL_Cursor*& cursor : s_systemCursors) {
        if (cursor) g_sdl.SDL_FreeCursor(cursor);
        cursor = nullptr;
    }
    if (s_colorCursor) g_sdl.SDL_FreeCursor(s_colorCursor);
    s_colorCursor = nullptr;
    s_drag = {};
}

void StartSdlDrag(PlatformWindow& w) {
    s_drag.window = w.id;
    g_sdl.SDL_GetGlobalMouseState(&s_drag.cursorX, &s_drag.cursorY);
    g_sdl.SDL_GetWindowPosition(w.backend->window, &s_drag.clientX, &s_drag.clientY);
}

// One step of a drag: the window moved by the cursor's way since the start, or the drag ended.
void FollowDrag() {
    PlatformWindow* w = FindPlatformWindow(s_drag.window);
    int x = 0, y = 0;
    const uint32_t buttons = g_sdl.SDL_GetGlobalMouseState(&x, &y);
    if (!w || !w->backend || !(buttons & SDL_BUTTON_LMASK)) {
        s_drag.window = 0;
        return;
    }
    g_sdl.SDL_SetWindowPosition(w->backend->window, s_drag.clientX + x - s_drag.cursorX, s_drag.clientY + y - s_drag.cursorY);
}

void SetSdlCursorScreenPos(int x, int y) {
    if (SdlVideoReady()) g_sdl.SDL_WarpMouseGlobal(x, y);
}

void GetSdlCursorScreenPos(int* x, int* y) {
    *x = *y = 0;
    if (!SdlVideoReady()) return;
    // The X server's pointer, wherever its move came from: SDL's record follows the mouse alone
    // and misses another program's moves (XTest, a warp) until the mouse itself moves.
    PlatformWindow* w = FindPlatformWindow(FirstPlatformWindow());
    bool held = false;
    if (w && w->backend && GetSdlServerPointer(*w, x, y, &held) == 0) return;
    g_sdl.SDL_GetGlobalMouseState(x, y);
}

int GetSdlKeyDown(uint8_t vk, bool* down) {
    PlatformWindow* w = FindPlatformWindow(FirstPlatformWindow());
    return SdlVideoReady() && w && w->backend ? GetSdlServerKeyDown(*w, vk, down) : -1;
}

void ShowSdlCursor(bool show) {
    if (SdlVideoReady()) g_sdl.SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void SetSdlSystemCursor(CursorShape shape) {
    if (!SdlVideoReady()) return;
    SDL_Cursor*& cursor = s_systemCursors[static_cast<int>(shape)];
    if (!cursor) cursor = g_sdl.SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(shape));
    if (cursor) g_sdl.SDL_SetCursor(cursor);
}

int SetSdlColorCursor(const uint8_t* bgra, int width, int height, int hotX, int hotY) {
    if (!SdlVideoReady()) return -1;
    // ARGB8888 is B, G, R, A in memory on a little-endian machine. SDL copies the picture.
    SDL_Surface* surface = g_sdl.SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bgra), width, height, 32,
                                                                     width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return -1;
    SDL_Cursor* cursor = g_sdl.SDL_CreateColorCursor(surface, hotX, hotY);
    g_sdl.SDL_FreeSurface(surface);
    if (!cursor) return -1;
    g_sdl.SDL_SetCursor(cursor);
    if (s_colorCursor) g_sdl.SDL_FreeCursor(s_colorCursor);
    s_colorCursor = cursor;
    return 0;
}

void PumpSdlEvents() {
    if (!SdlVideoReady()) return;
    if (s_drag.window) FollowDrag();
    SDL_Event e;
    while (g_sdl.SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_WINDOWEVENT: PostWindowEvent(e.window); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                uint8_t vk = VirtualKeyOfScancode(e.key.keysym.scancode);
                const int64_t flags = e.type == SDL_KEYUP && ReleasedByFocusLoss(e.key.windowID) ? KEY_UP_BY_FOCUS_LOSS : 0;
                if (vk) PostKeyMessage(FindWindowBySdlId(e.key.windowID), vk, e.type == SDL_KEYDOWN, flags);
                break;
            }
            case SDL_MOUSEMOTION: {
                const int window = FindWindowBySdlId(e.motion.windowID);
                PostMouseMessage(window, WM_MOUSEMOVE, e.motion.x, e.motion.y - BarRowsOf(window));
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                uint32_t message = 0;
                if (e.button.button == SDL_BUTTON_LEFT) message = WM_LBUTTONDOWN;
                if (e.button.button == SDL_BUTTON_RIGHT) message = WM_RBUTTONDOWN;
                if (e.button.button == SDL_BUTTON_MIDDLE) message = WM_MBUTTONDOWN;
                if (!message) break;
                if (e.type == SDL_MOUSEBUTTONUP) ++message;
                const int window = FindWindowBySdlId(e.button.windowID);
                PostMouseMessage(window, message, e.button.x, e.button.y - BarRowsOf(window));
                break;
            }
            case SDL_MOUSEWHEEL: {
                int delta = e.wheel.y * WHEEL_DELTA;
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
                if (delta != 0) {
                    PostWindowMessage(FindWindowBySdlId(e.wheel.windowID), WM_MOUSEWHEEL,
                                      (static_cast<uint64_t>(delta) & 0xFFFFu) << 16, 0);
                }
                break;
            }
            case SDL_DROPFILE:
                if (e.drop.file) {
                    CollectDroppedFile(FindWindowBySdlId(e.drop.windowID), e.drop.file);
                    g_sdl.SDL_free(e.drop.file);
                }
                break;
            case SDL_DROPCOMPLETE: PostCollectedDrop(FindWindowBySdlId(e.drop.windowID)); break;
            default: break;
        }
    }
}

void SleepSdlWindowThread(uint32_t ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const int fd = SdlVideoReady() ? SdlConnectionFd() : -1;
    if (fd < 0) {
        SleepRealMs(ms);
        return;
    }
    // Asleep, the thread still takes the X server's events as they come, so that ShowAtEvent
    // shows a window at each new size at once; the events wait in SDL's queue for the messages.
    // The wait is for the time left to the nanosecond: in whole milliseconds, rounded down, a
    // sleep would end up to a millisecond early (one of a millisecond would not sleep at all), and
    // rounded up, late by as much after each event.
    for (;;) {
        g_sdl.SDL_PumpEvents();
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        pollfd wait{fd, POLLIN, 0};
        const timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        ppoll(&wait, 1, &timeout, nullptr);
    }
}

// SDL keeps the desktop's screen saver inhibited from the start of its video until told otherwise.
void AllowSdlScreenSaver(bool allowed) {
    if (!SdlVideoReady()) return;
    if (allowed) {
        g_sdl.SDL_EnableScreenSaver();
    } else {
        g_sdl.SDL_DisableScreenSaver();
    }
}

uint8_t VirtualKeyOfScancode(int sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<uint8_t>('A' + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return static_cast<uint8_t>('1' + (sc - SDL_SCANCODE_1));
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return static_cast<uint8_t>(VK_F1 + (sc - SDL_SCANCODE_F1));
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return static_cast<uint8_t>(VK_F1 + 12 + (sc - SDL_SCANCODE_F13));
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return static_cast<uint8_t>(VK_NUMPAD0 + 1 + (sc - SDL_SCANCODE_KP_1));
    static const struct {
        int scancode;
        uint8_t vk;
    } kKeys[] = {
        {SDL_SCANCODE_0, '0'}, {SDL_SCANCODE_RETURN, VK_RETURN}, {SDL_SCANCODE_ESCAPE, VK_ESCAPE},
        {SDL_SCANCODE_BACKSPACE, VK_BACK}, {SDL_SCANCODE_TAB, VK_TAB}, {SDL_SCANCODE_SPACE, VK_SPACE},
        {SDL_SCANCODE_MINUS, VK_OEM_MINUS}, {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
        {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4}, {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
        {SDL_SCANCODE_BACKSLASH, VK_OEM_5}, {SDL_SCANCODE_NONUSHASH, VK_OEM_5},
        {SDL_SCANCODE_SEMICOLON, VK_OEM_1}, {SDL_SCANCODE_APOSTROPHE, VK_OEM_7}, {SDL_SCANCODE_GRAVE, VK_OEM_3},
        {SDL_SCANCODE_COMMA, VK_OEM_COMMA}, {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD}, {SDL_SCANCODE_SLASH, VK_OEM_2},
        {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL}, {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT},
        {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL}, {SDL_SCANCODE_PAUSE, VK_PAUSE}, {SDL_SCANCODE_INSERT, VK_INSERT},
        {SDL_SCANCODE_HOME, VK_HOME}, {SDL_SCANCODE_PAGEUP, VK_PRIOR}, {SDL_SCANCODE_DELETE, VK_DELETE},
        {SDL_SCANCODE_END, VK_END}, {SDL_SCANCODE_PAGEDOWN, VK_NEXT}, {SDL_SCANCODE_RIGHT, VK_RIGHT},
        {SDL_SCANCODE_LEFT, VK_LEFT}, {SDL_SCANCODE_DOWN, VK_DOWN}, {SDL_SCANCODE_UP, VK_UP},
        {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK}, {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},
        {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY}, {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT}, {SDL_SCANCODE_KP_PLUS, VK_ADD},
        {SDL_SCANCODE_KP_ENTER, VK_RETURN}, {SDL_SCANCODE_KP_0, VK_NUMPAD0}, {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},
        {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102}, {SDL_SCANCODE_INTERNATIONAL1, VK_OEM_102},
        {SDL_SCANCODE_INTERNATIONAL3, VK_OEM_5}, {SDL_SCANCODE_HELP, VK_HELP},
        {SDL_SCANCODE_LCTRL, VK_LCONTROL}, {SDL_SCANCODE_LSHIFT, VK_LSHIFT}, {SDL_SCANCODE_LALT, VK_LMENU},
        {SDL_SCANCODE_RCTRL, VK_RCONTROL}, {SDL_SCANCODE_RSHIFT, VK_RSHIFT}, {SDL_SCANCODE_RALT, VK_RMENU},
    };
    for (const auto& k : kKeys) {
        if (k.scancode == sc) return k.vk;
    }
    return 0;
}

SDL_Window* SdlWindowOf(int window) {
    PlatformWindow* w = FindPlatformWindow(window);
    return w && w->backend ? w->backend->window : nullptr;
}
