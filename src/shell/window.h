// The engine's windows: the WindowObject records and the requests that window events leave for
// scripts.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

constexpr int WINDOW_COUNT = 4;

struct WindowObject {
    std::atomic<int32_t> mouseX, mouseY;  // game pixels
};

extern WindowObject* g_windows[WINDOW_COUNT];

// Requests for scripts (window index + 1; the close request holds 1), cleared by scripts.
extern std::atomic<uint8_t> g_maximizeRequest;
extern std::atomic<uint8_t> g_minimizeRequest;
extern std::atomic<uint8_t> g_captionDoubleClickRequest;
extern std::atomic<uint8_t> g_closeRequest;
extern std::atomic<uint64_t> g_menuCommand;
extern std::atomic<int32_t> g_lastKeyDown;
extern std::atomic<int32_t> g_lastMouseButton;

// The names last dropped on a window (Shift-JIS). Scripts may lower the visible count; it never
// exceeds the number of names held.
uint32_t GetDroppedFileCount();
void SetDroppedFileCount(uint32_t count);
// Name e of the list; false when e is not below the visible count.
bool GetDroppedFile(uint32_t e, std::string* name);
