// The tray icon: a freedesktop StatusNotifierItem on the session bus, registered with the
// desktop's StatusNotifierWatcher. A thread of its own talks to the bus, so no call here waits
// for the bus or the desktop. Both backends use it; without a session bus or a watcher the icon is
// not shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The object path and interface the item serves, and the watcher it registers with.
constexpr const char* TRAY_ITEM_PATH = "/StatusNotifierItem";
constexpr const char* TRAY_ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* TRAY_WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* TRAY_WATCHER_PATH = "/StatusNotifierWatcher";
// The item's menu, served as a dbusmenu; the item's Menu property names it.
constexpr const char* TRAY_MENU_PATH = "/MenuBar";
constexpr const char* TRAY_MENU_INTERFACE = "com.canonical.dbusmenu";

// What the icon shows and where its clicks go. A click is posted to `window` as `message` with
// wParam `id` and lParam the mouse message it stands for: the item's activation (a left click)
// WM_LBUTTONDOWN, its secondary activation (a middle click) WM_LBUTTONDBLCLK, its context menu
// (a right click) WM_RBUTTONDOWN. A click on an entry of the icon's menu is posted to `window` as
// WM_COMMAND with the entry's command. Repeated calls from the bus keep at most one message of
// each kind waiting.
struct TrayIconView {
    int window;
    uint32_t message;
    uint64_t id;
    const uint8_t* bgra;  // top-down, stride 4 × width
    int width, height;
    std::string_view tip;  // Shift-JIS
};

// One entry of the icon's menu, as the engine's menus hold it.
struct TrayMenuItem {
    std::string text;      // Shift-JIS; "&" marks the access key, "&&" is a plain "&"
    uint32_t command = 0;  // posted as WM_COMMAND when the entry is clicked
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    bool submenu = false;  // `items` is a submenu (it may be empty)
    std::vector<TrayMenuItem> items;
};

// Shows the icon, or updates the one shown; the view's data is copied.
void ShowPlatformTrayIcon(const TrayIconView& view);
// Takes the icon off the tray (the item leaves the bus); nothing when none is shown.
void RemovePlatformTrayIcon();
// The icon's menu from now on (kept while the icon is removed and shown again); a panel that
// shows it is told the layout changed.
void SetPlatformTrayMenu(std::vector<TrayMenuItem> items);
// Stops the tray thread once it has applied the last request, and leaves the bus (the
// platform's shutdown). It never waits for the bus: calls still unanswered are dropped.
void ShutdownPlatformTray();

struct DBusMessage;
// Answers a call to the icon's menu object for `menu` as the tray thread does, without a bus: the
// reply or the error (the caller's to free), null for a call the menu object does not answer.
// Clicks reach no window. libdbus must be loaded (LoadDbus). For the fuzz harness.
DBusMessage* AnswerTrayMenuCall(const std::vector<TrayMenuItem>& menu, DBusMessage* call);

// Called at most once per run when the icon cannot be shown: on the caller's thread when libdbus
// cannot be loaded or the tray thread cannot be woken; on the tray thread when there is no session
// bus (none named, none reachable, or it did not answer), no watcher on it, or the watcher refused
// it. `reason` is ASCII. Null: nothing is said. Atomic, as the engine sets and clears it while the
// tray thread may be reading it.
extern std::atomic<void (*)(const char* reason)> g_trayUnavailableNote;
