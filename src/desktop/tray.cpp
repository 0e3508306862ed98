/*
 * Runs the tray icon command and the tray's clicks. The last tip is kept in a file-level buffer,
 * and the icon comes from a 16 × 16 picture layer or from a built-in image. Menu set 2 is mirrored
 * to the platform as the icon's own menu. s_shown records whether the platform holds an icon, so a
 * removal reaches the platform once, whether it comes from the command, from window 0's
 * destruction or from shutdown. Clicks reach OnTrayMessage through window 0's procedure and become
 * a repaint or a popup request for the frame loop. InitTray clears everything through ShutdownTray
 * and installs the log hook for a missing tray.
 */
#include "desktop/tray.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/sjis.h"
#include "desktop/input.h"
#include "desktop/menus.h"
#include "desktop/window.h"
#include "layers/layer.h"
#include "layers/layer_commands.h"
#include "platform/platform.h"
#include "platform/tray.h"
#include "platform/window.h"
#include "script/args.h"
#include "script/command_numbers.h"

namespace {

// Indexes of #82's arguments, in the order the command takes them.
enum : int { A_MODE = 0, A_TIP, A_ICON_LAYER, A_POPUP_MENU };

char s_tip[TRAY_TIP_SIZE];  // the last tip given, kept for later calls
// Set by the frame thread's #82, cleared there or by window 0's destruction on the window thread.
std::atomic<bool> s_shown{false};

// The entries of the set's menu at `handle` for the tray's own menu, submenus included.
std::vector<TrayMenuItem> TrayMenuOf(const MenuSet& set, int handle) {
    std::vector<TrayMenuItem> items;
    // A handle out of range or without a menu gives an empty list.
    if (handle < 0 || handle >= MENU_HANDLES || !set.handles[handle]) return items;
    for (const MenuEntry& entry : set.handles[handle]->entries) {
        TrayMenuItem item;
        item.text = entry.text;
        item.command = entry.id;
        item.separator = entry.separator;
        item.enabled = !entry.greyed;
        item.checked = entry.checked;
        // Submenus come after their menu in the set, so the walk ends.
        item.submenu = entry.submenu > handle && entry.submenu < MENU_HANDLES && set.handles[entry.submenu];
        if (item.submenu) item.items = TrayMenuOf(set, entry.submenu);
        items.push_back(std::move(item));
    }
    return items;
}

// The tray's popup (set 2) as the icon's own menu: the entries of the outer menu's one submenu.
void ExportTrayMenu() {
    const MenuSet& set = g_menus[2];
    // Without an outer menu that has at least one entry, the platform's tray menu is cleared.
    const bool built = set.handles[0] && !set.handles[0]->entries.empty();
    SetPlatformTrayMenu(built ? TrayMenuOf(set, set.handles[0]->entries[0].submenu) : std::vector<TrayMenuItem>{});
}

void NoteTrayUnavailable(const char* reason) { WriteInfoLog("", "No tray icon is shown: %s.", reason); }

void ShowTrayIcon(TreeNode* iconLayer) {
    // The built-in icon is the default; a layer without pixels or of another size shows an error
    // box and falls back to it.
    const uint8_t* pixels = BuiltInTrayIcon();
    if (iconLayer) {
        const LayerObject* layer = LayerOf(iconLayer);
        if (layer && layer->pixels && layer->width == TRAY_ICON_SIDE && layer->height == TRAY_ICON_SIDE) {
            pixels = layer->pixels;
        } else {
            ErrorBox(nullptr, Utf8ToCp932("ICON ERR.\r\nレイヤサイズが %dx%d ではありません。"), TRAY_ICON_SIDE, TRAY_ICON_SIDE);
        }
    }
    // Without a window 0 the icon is tied to window id 0.
    const WindowObject* main = g_windows[0];
    ShowPlatformTrayIcon({main ? main->hwnd.load() : 0, WM_TRAY_NOTIFY, TRAY_ICON_ID, pixels, TRAY_ICON_SIDE,
                          TRAY_ICON_SIDE, s_tip});
    // Set once the platform call is made, so the next RemoveTrayIcon reaches the platform.
    s_shown = true;
}

}  // namespace

int CmdTrayIcon() {
    if (FetchCommandArgs(CMD_TRAY_ICON) != 0) return -1;
    TreeNode* iconLayer = nullptr;
    if (HasArg(A_ICON_LAYER)) {
        bool failed = false;
        // A failed lookup is an error (-1); a layer that does not exist ends the command before
        // the tip, mode or menu is touched.
        iconLayer = FindPictureLayer(StringArg(A_ICON_LAYER), &failed);
        if (failed) return -1;
        if (!iconLayer) return 0;
    }
    if (HasArg(A_TIP)) {
        // Stored before the mode is handled, so a call giving both shows the new tip; without a
        // mode it waits for the next show.
        const char* tip = StringArg(A_TIP);
        SjisCopyBounded(s_tip, sizeof s_tip, tip, std::strlen(tip));
    }
    if (HasArg(A_MODE)) {
        if (NumberArg(A_MODE) == 1) {
            ShowTrayIcon(iconLayer);
        } else {
            RemoveTrayIcon();
        }
    }
    // The tray's popup (menu set 2), shown when the icon is clicked.
    if (HasArg(A_POPUP_MENU)) {
        char path[OBJECT_PATH_SIZE];
        TreeNode* node = nullptr;
        // A failed lookup is an error; a path that names no branch leaves set 2 as it was.
        if (!LookUpMenuBranch(StringArg(A_POPUP_MENU), path, &node)) return -1;
        if (node) {
            BuildPopupMenuSet(2, node);
            ExportTrayMenu();
        }
    }
    return 0;
}

void RemoveTrayIcon() {
    // The exchange lets only one caller, on the window thread or the frame thread, remove the
    // icon.
    if (!s_shown.exchange(false)) return;
    RemovePlatformTrayIcon();
}

bool IsTrayIconShown() { return s_shown; }

void OnTrayMessage(WindowObject* w, int64_t mouseMessage) {
    // Other mouse messages, such as button releases and moves, are ignored.
    if (mouseMessage != WM_LBUTTONDOWN && mouseMessage != WM_LBUTTONDBLCLK && mouseMessage != WM_RBUTTONDOWN) return;
    SetForegroundPlatformWindow(w->hwnd);
    if (mouseMessage == WM_LBUTTONDOWN) {
        RepaintWindow(w);
        return;
    }
    int x = 0, y = 0;
    GetCursorScreenPos(&x, &y);
    // The popup's place is the cursor's screen position less window 0's picture offset; 2 asks for
    // menu set 2.
    g_popupPos[0] = x - g_presentOffset[0];
    g_popupPos[1] = y - g_presentOffset[1];
    g_popupRequest = 2;
}

const uint8_t* BuiltInTrayIcon() {
    // A blue rounded square with a white triangle pointing right.
    static const auto icon = [] {
        std::array<uint8_t, TRAY_ICON_SIDE * TRAY_ICON_SIDE * 4> pixels{};
        for (int y = 0; y < TRAY_ICON_SIDE; ++y) {
            for (int x = 0; x < TRAY_ICON_SIDE; ++x) {
                // dx and dy are the distances beyond the inner square 2..13. At (0,0) they are 2
                // and 2, and 8 > 5 leaves it empty; at (0,2) they are 2 and 0, and 4 is drawn.
                const int dx = std::max({0, 2 - x, x - 13}), dy = std::max({0, 2 - y, y - 13});
                if (dx * dx + dy * dy > 5) continue;  // outside the rounded corners
                // The half-height narrows toward x = 11 around row 7.5: at x = 5, |2y−15| ≤ 9
                // gives rows 3..12; at x = 10, only rows 7 and 8.
                const bool triangle = x >= 5 && x <= 11 && 2 * std::abs(2 * y - 15) <= 3 * (11 - x) + 1;
                uint8_t* p = &pixels[4 * (y * TRAY_ICON_SIDE + x)];
                // BGRA order: p[0] is blue.
                p[0] = triangle ? 255 : 0xB0;
                p[1] = triangle ? 255 : 0x60;
                p[2] = triangle ? 255 : 0x28;
                p[3] = 255;
            }
        }
        return pixels;
    }();
    return icon.data();
}

void InitTray() {
    // Shutting down first lets a repeated init start clean.
    ShutdownTray();
    g_trayUnavailableNote = NoteTrayUnavailable;
}

void ShutdownTray() {
    RemoveTrayIcon();
    s_tip[0] = '\0';
    SetPlatformTrayMenu({});
    g_trayUnavailableNote = nullptr;
}
