#include "desktop/menus.h"

#include <cstring>

#include "core/errors.h"
#include "core/menu_item.h"
#include "core/sjis.h"
#include "core/tree.h"
#include "desktop/input.h"
#include "desktop/menu_view.h"
#include "desktop/window.h"
#include "layers/layer.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/value_operators.h"
#include "script/variables.h"

MenuSet g_menus[MENU_SETS];

namespace {

// What a menu command names in argument `id`: the normalised path, 1 for a group path or 0 for a
// leaf, and the node (null when missing).
struct MenuLookup {
    char path[OBJECT_PATH_SIZE];
    int kind = 0;
    TreeNode* node = nullptr;
};

// Fetches the command's arguments and looks up the node of argument `id`; false after a report (a
// bad path or a missing group).
bool FetchMenuNode(int command, int id, MenuLookup* out) {
    if (FetchCommandArgs(command) != 0) return false;
    out->kind = NormalizeObjectPath(out->path, StringArg(id), g_menuBasePath, 0);
    if (out->kind < 0) return false;
    TreeNode* group = ResolveGroupPath(out->path, g_menuTreeRoot);
    if (!group) return false;
    out->node = FindLayerInGroup(group, out->path, out->kind);
    return true;
}

MenuItem* ItemOf(const TreeNode* node) { return node ? static_cast<MenuItem*>(node->payload) : nullptr; }

void CopyItemText(MenuItem* item, const char* text) { SjisCopyBounded(item->text, MENU_TEXT_SIZE, text, std::strlen(text)); }

}  // namespace

bool LookUpMenuBranch(const char* text, char* path, TreeNode** node) {
    if (NormalizeObjectPath(path, text, g_menuBasePath, 0) < 0) return false;
    *node = FindLayerByPath(g_menuTreeRoot, path, 2);
    return true;
}

void DestroyMenuSet(int set) {
    for (auto& handle : g_menus[set].handles) handle.reset();
}

void ShutdownMenus() {
    CloseMenuView();
    for (int set = 0; set < MENU_SETS; ++set) {
        DestroyMenuSet(set);
        g_menus[set].next = 0;
    }
    g_popupRequest = 0;
    g_popupPos[0] = g_popupPos[1] = 0;
}

bool MenuSetBuilt(int set) { return g_menus[set].handles[0].has_value(); }

int FillMenuFromTree(int set, TreeNode* node) {
    MenuSet& menus = g_menus[set];
    const int index = menus.next;
    if (++menus.next >= MENU_HANDLES) return -1;
    for (uint32_t n = 1; n <= node->childCount; ++n) {
        TreeNode* child = NthChild(node, n);
        const MenuItem* item = ItemOf(child);
        if (!item || !item->visible) continue;
        MenuEntry entry;
        entry.text = item->text ? item->text : "";
        entry.separator = entry.text.empty();
        entry.greyed = item->enabled == 0 || entry.separator;
        entry.checked = item->checked == 1;
        entry.id = static_cast<uint32_t>(item->commandId);
        const bool submenu = child->isGroup && child->childCount > 0 && !entry.separator;
        if (submenu) {
            entry.submenu = menus.next;
            menus.handles[menus.next].emplace();
        }
        menus.handles[index]->entries.push_back(entry);
        if (submenu && FillMenuFromTree(set, child) != 0) return -1;
    }
    return 0;
}

int BuildPopupMenuSet(int set, TreeNode* node) {
    DestroyMenuSet(set);
    MenuSet& menus = g_menus[set];
    menus.handles[0].emplace();
    menus.next = 1;
    menus.handles[1].emplace();
    MenuEntry outer;
    outer.text = "MENUSET";
    outer.submenu = 1;
    menus.handles[0]->entries.push_back(outer);
    return FillMenuFromTree(set, node);
}

int BuildMenuBar(const char* path, int window) {
    if (path[0] == '\0') {
        DestroyMenuSet(0);
        g_menus[0].next = 0;
        AttachMenuBar(window, false);
        return 0;
    }
    TreeNode* group = ResolveGroupPath(path, g_menuTreeRoot);
    if (!group) return -1;
    TreeNode* node = FindLayerInGroup(group, path, 2);
    if (!node) {
        ReportErrorAtF(ERR_LAYER_PICTURE_MISSING, 1, CommandName(CMD_WINDOW), path);
        return -1;
    }
    DestroyMenuSet(0);
    g_menus[0].next = 0;
    g_menus[0].handles[0].emplace();
    if (FillMenuFromTree(0, node) == 0) AttachMenuBar(window, true);
    return 0;
}

void AttachMenuBar(int window, bool attach) {
    // Window 0 shows the bar in its own window, in rows added above the client area, which keeps
    // its size (in full screen the platform leaves those rows out and the view draws the bar over
    // the top of the screen); another window's set is built but not shown.
    if (!g_windows[0] || window != g_windows[0]->hwnd) return;
    SetMenuBarShown(attach ? &g_menus[0] : nullptr);
    SetPlatformMenuBar(window, attach ? g_menuHeight : 0);
    // The client area moved under the bar or back: the frame is shown whole again.
    RepaintWindow(g_windows[0]);
}

int CmdMenuItem() {
    MenuLookup found;
    if (!FetchMenuNode(CMD_MENU_ITEM, 0, &found)) return -1;
    TreeNode* node = found.node;
    const char* path = found.path;
    const bool hasText = HasArg(1);
    const char* text = hasText ? StringArg(1) : "";

    // The order key works on 32 bits; without the argument it is none (-1).
    int64_t key = -1;
    if (HasArg(2)) {
        const int64_t current = node ? static_cast<int32_t>(node->orderKey) : 1;
        key = static_cast<int32_t>(ApplyValueOperatorMin(ArgOperator(2), current, NumberArg(2), 1));
        if (node) ReinsertNodeByOrder(node, key);
    }
    if (node) {
        if (hasText) CopyItemText(ItemOf(node), text);
    } else {
        if (!hasText) {
            ReportErrorAtF(ERR_MENU_ITEM_NO_TEXT, 1, CommandName(CMD_MENU_ITEM), path);
            return -1;
        }
        if (key == -1) {
            ReportErrorAtF(ERR_LAYER_NO_ORDER_KEY, 1, CommandName(CMD_MENU_ITEM));
            return -1;
        }
        node = CreateNamedNode(g_menuTreeRoot, path, found.kind == 1, key);
        if (!node) return -1;
        if (!AllocMenuItem(node, text)) {
            UnlinkTreeNode(node);
            FreeNodeTree(node, ReleaseMenuItem);
            return -1;
        }
    }
    MenuItem* item = ItemOf(node);
    if (HasArg(3)) item->visible = static_cast<uint8_t>(NumberArg(3));
    if (HasArg(4)) item->enabled = static_cast<int16_t>(NumberArg(4));
    if (HasArg(5)) item->checked = static_cast<uint8_t>(NumberArg(5));
    if (HasArg(6)) item->commandId = NumberArg(6);
    return 0;
}

int CmdMenuPopup() {
    if (FetchCommandArgs(CMD_MENU_POPUP) != 0) return -1;
    char path[OBJECT_PATH_SIZE];
    TreeNode* node = nullptr;
    if (!LookUpMenuBranch(StringArg(0), path, &node)) return -1;
    if (!node || !HasArg(1) || NumberArg(1) != 1) return 0;
    BuildPopupMenuSet(1, node);
    int x = 0, y = 0;
    GetCursorScreenPos(&x, &y);
    g_popupPos[0] = x - g_presentOffset[0];
    g_popupPos[1] = y - g_presentOffset[1];
    g_popupRequest = 1;
    return 0;
}

int CmdMenuDelete() {
    MenuLookup found;
    if (!FetchMenuNode(CMD_MENU_DELETE, 0, &found)) return -1;
    TreeNode* node = found.node;
    if (!node) return 0;
    // The node goes with its children, each item's text and the item itself; built menus keep
    // their own copies.
    UnlinkTreeNode(node);
    FreeNodeTree(node, ReleaseMenuItem);
    return 0;
}

int CmdMenuInfo() {
    MenuLookup found;
    if (!FetchMenuNode(CMD_MENU_INFO, 1, &found)) return -1;
    const ArgVarRef out = VarRefArg(0);
    const TreeNode* node = found.node;
    if (!out.present) return 0;
    const uint32_t var = static_cast<uint32_t>(out.variable);
    const MenuItem* item = ItemOf(node);
    if (!item) {
        StoreNumberDirect(var, out.element, 0, true);
        return 0;
    }
    // Visible, enabled and checked read back sign-extended from their widths (255 reads -1).
    static const int SELECTORS[] = {3, 5, 6, 4, 7, 8, 2};
    for (int id : SELECTORS) {
        if (!HasArg(id)) continue;
        switch (id) {
        case 3:
            if (!StoreNumberDirect(var, out.element, 1, false)) ReportErrorAt(ERR_WRONG_VALUE_KIND, 1);
            break;
        case 5: StoreVarInt(var, out.element, static_cast<int8_t>(item->visible)); break;
        case 6: StoreVarInt(var, out.element, item->enabled); break;
        case 4: StoreVarInt(var, out.element, node->orderKey); break;
        case 7: StoreVarInt(var, out.element, static_cast<int8_t>(item->checked)); break;
        case 8: StoreVarInt(var, out.element, item->commandId); break;
        case 2: {
            const VariableRecord* v = FindVariable(var);
            if (v && v->type == VAR_STRING) StoreStringVar(var, out.element, item->text ? item->text : "");
            break;
        }
        }
        return 0;
    }
    return 0;
}
