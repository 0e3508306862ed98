// Shared between the platform's window code and its backends; not part of the interface.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

// What a backend keeps of a window beside the record (sdl: its SDL window, renderer and texture;
// headless: nothing). Each backend that needs one defines it in its own files.
struct BackendWindow;

struct PlatformWindow {
    int id = 0;
    WindowProcedure procedure = nullptr;
    uint32_t style = 0;
    PlatformRect outer{};  // outer rectangle in screen coordinates
    int clientWidth = 0, clientHeight = 0;
    bool visible = false, iconic = false, maximized = false;
    bool topmost = false;
    bool fullScreen = false;
    PlatformRect windowedRect{};  // outer rectangle before full screen
    std::string title;  // Shift-JIS
    PlatformRect restoreRect{};  // outer rectangle before maximising
    std::optional<std::vector<PlatformRect>> shape;  // none: the whole rectangle
    int menuBarHeight = 0;  // rows of the menu bar between the frame's top and the client area
    int aspectWidth = 0, aspectHeight = 0;  // the client area's ratio kept while sized (0: none)
    PresentedFrame presented;
    PresentedFrame menuBar;  // headless: what the bar shows
    BackendWindow* backend = nullptr;
};

// The rows the menu bar takes now: none in full screen, where the engine shows its bar over the
// client area (the record keeps the height for the way back).
inline int MenuBarRows(const PlatformWindow& w) { return w.fullScreen ? 0 : w.menuBarHeight; }

// The index of the rectangle that holds the point, else of the one nearest to it; -1 for none.
int NearestRect(const std::vector<PlatformRect>& rects, int x, int y);

// The record of a live window, or null. Valid until the next call that creates or destroys one.
PlatformWindow* FindPlatformWindow(int window);
// The id of the first window made that still exists, 0 when none.
int FirstPlatformWindow();
// Queues a message without taking the queue's input effects into account yet.
void QueueWindowMessage(const WindowMessage& message);
// Records the active window without sending anything (the system reported the change).
void SetActivePlatformWindow(int window);
int ActivePlatformWindow();
// Makes `window` (0: none) the active window, sending WM_ACTIVATE with WA_INACTIVE to the window
// that loses it and WA_ACTIVE to this one.
void SwitchActiveWindow(int window);
// Posts the key message of a virtual key going down or up (WM_SYSKEYDOWN for F10 and Alt, and
// while Alt is held); `flags` are added to its lParam (KEY_UP_BY_FOCUS_LOSS).
void PostKeyMessage(int window, uint8_t vk, bool down, int64_t flags = 0);
// Posts a mouse message (WM_MOUSEMOVE or a client button message) at a client point; a point on
// the window's menu bar (above the client area) goes as the matching non-client message.
void PostMouseMessage(int window, uint32_t message, int clientX, int clientY);
// Adds a name to the drop being collected for a window; PostCollectedDrop posts it.
void CollectDroppedFile(int window, const char* utf8Name);
void PostCollectedDrop(int window);
