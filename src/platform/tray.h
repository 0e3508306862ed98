// The tray icon: a freedesktop StatusNotifierItem on the session bus, registered with the
// desktop's StatusNotifierWatcher. A thread of its own talks to the bus, so no call here waits
// for the bus or the desktop. Both backends use it; without a session bus or a watcher the icon is
// not shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

// The object path and interface the item serves, and the watcher it registers with.
constexpr const char* TRAY_ITEM_PATH = "/StatusNotifierItem";
constexpr const char* TRAY_ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* TRAY_WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* TRAY_WATCHER_PATH = "/StatusNotifierWatcher";

// What the icon shows and where its clicks go. A click is posted to `window` as `message` with
// wParam `id` and lParam the mouse message it stands for: the item's activation (a left click)
// WM_LBUTTONDOWN, its secondary activation (a middle click) WM_LBUTTONDBLCLK, its context menu
// (a right click) WM_RBUTTONDOWN.
struct TrayIconView {
    int window;
    uint32_t message;
    uint64_t id;
    const uint8_t* bgra;  // top-down, stride 4 × width
    int width, height;
    std::string_view tip;  // Shift-JIS
};

// Shows the icon, or updates the one shown; the view's data is copied.
void ShowPlatformTrayIcon(const TrayIconView& view);
// Takes the icon off the tray (the item leaves the bus); nothing when none is shown.
void RemovePlatformTrayIcon();
// Stops the tray thread once it has applied the last request, and leaves the bus (the
// platform's shutdown).
void ShutdownPlatformTray();

// A private connection to the session bus, registered on it, or null (also when libdbus cannot be
// loaded). The address is read from
// DBUS_SESSION_BUS_ADDRESS at each call (libdbus's own lookup keeps the first it found for the life
// of the process); without it, libdbus looks for the user's bus.
struct DBusConnection;
DBusConnection* OpenSessionBus();

// Called at most once per run when the icon cannot be shown: on the caller's thread when libdbus
// cannot be loaded or the tray thread cannot be woken; on the tray thread when there is no session
// bus, or no watcher on it, or the watcher refused it. `reason` is ASCII. Null: nothing is said.
// Atomic, as the engine sets and clears it while the tray thread may be reading it.
extern std::atomic<void (*)(const char* reason)> g_trayUnavailableNote;
