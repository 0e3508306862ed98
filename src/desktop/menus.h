// The engine's menus: the menu tree's items (commands #48 to #51), the three menu sets built from
// branches of that tree (set 0 the menu bar, set 1 the popup at the cursor, set 2 the tray icon's
// popup) and the requests that show them. The view that draws and runs them is menu_view.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TreeNode;

constexpr int MENU_SETS = 3;
constexpr int MENU_HANDLES = 128;  // menus per set: the outer menu and its submenus

// One entry of a built menu, taken from a MenuItem when the set was filled.
struct MenuEntry {
    std::string text;  // Shift-JIS; "&" marks the access key, "&&" is a plain "&"
    uint32_t id = 0;   // sent with WM_COMMAND when the entry is chosen
    bool separator = false;
    bool greyed = false;
    bool checked = false;
    int submenu = -1;  // handle index of the submenu in the same set, -1 for none
};

struct BuiltMenu {
    std::vector<MenuEntry> entries;
};

// A set's handles (null where no menu was made) and the index of the next free handle.
struct MenuSet {
    std::array<std::optional<BuiltMenu>, MENU_HANDLES> handles;
    int next = 0;
};
extern MenuSet g_menus[MENU_SETS];

// Frees every menu of the set; its handles are cleared.
void DestroyMenuSet(int set);
// Fills the set's menu at the handle index the counter holds with the visible children of `node`,
// making a submenu for every group child that has children and a text; 0, or -1 when the set
// would need a 128th menu.
int FillMenuFromTree(int set, TreeNode* node);
// Builds set 0 from the branch at the normalised path and attaches it as window's menu bar; an
// empty path removes the bar. A missing branch is reported (101250 with #88's name, or 100230 for
// a missing group); 0 or -1.
int BuildMenuBar(const char* path, int window);
// Attaches set 0's outer menu (or no bar when `attach` is false) to the window: window 0's bar
// takes the top rows of its window, the outer size staying (in full screen it shows on the strip).
void AttachMenuBar(int window, bool attach);
// Builds a popup set (1 or 2) from a menu node: an outer menu with the one entry "MENUSET" whose
// submenu, handle 1, holds the node's children. 0, or -1 when the fill fails.
int BuildPopupMenuSet(int set, TreeNode* node);
// A branch named for a built menu (#49, #82): `text` normalised into `path` (false when it cannot
// be) and the group or leaf it names, or null.
bool LookUpMenuBranch(const char* text, char* path, TreeNode** node);
// Whether the set has an outer menu.
bool MenuSetBuilt(int set);

int CmdMenuItem();
int CmdMenuPopup();
int CmdMenuDelete();
int CmdMenuInfo();

// The "menus" module's start and end: no set built, no request, the view closed.
void ShutdownMenus();
