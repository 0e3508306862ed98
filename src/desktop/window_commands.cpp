#include "desktop/window_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/errors.h"
#include "core/sjis.h"
#include "core/tree.h"
#include "desktop/cursor.h"
#include "desktop/display_modes.h"
#include "desktop/menus.h"
#include "desktop/tray.h"
#include "desktop/window.h"
#include "layers/compositor.h"
#include "layers/layer.h"
#include "platform/window.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/variables.h"

namespace {

// Range-check codes of the argument fetch (script/args.cpp): 0..3, 16..8192 and 128..8192.
constexpr uint8_t RANGE_WINDOW_NUMBER = 5;
constexpr uint8_t RANGE_GAME_HEIGHT = 21;
constexpr uint8_t RANGE_GAME_WIDTH = 22;
constexpr int NEW_WINDOW_SIZE = 128;

// Argument ids of #88.
enum : int {
    A_WINDOW = 0, A_TITLE, A_OPACITY, A_SHOWN, A_X, A_Y, A_ZORDER, A_GAME_WIDTH, A_GAME_HEIGHT,
    A_DISPLAY_WIDTH, A_DISPLAY_HEIGHT, A_FOREGROUND, A_MAXIMIZE_BOX, A_FULL_SCREEN, A_MINIMIZE,
    A_MAXIMIZE, A_SYSTEM_MAXIMIZE, A_SYSTEM_MINIMIZE, A_CLOSE_MODE, A_FLASH_COUNT, A_FLASH_TIMEOUT,
    A_ROOT_LAYER, A_MENU_BAR, A_SHAPE, A_DRAG_LAYER, A_SIZING_BORDER, A_FRAME_LAYER_SIZE,
};

// The window a command names in argument 0, or null after the range report (end flag).
WindowObject* WindowArg(int command) {
    const int64_t n = NumberArg(A_WINDOW);
    if (CheckArgumentRange(command, A_WINDOW, RANGE_WINDOW_NUMBER, n) != 0) return nullptr;
    return g_windows[n];
}

int Refuse(int command, int id, int64_t value) {
    ReportErrorAtF(ERR_WINDOW_ARG_REFUSED, 1, CommandName(command), CommandArgName(command, id), value);
    return -1;
}

bool MainWindowSizeLocked() { return g_fullScreen || g_maximized; }

// Moves an existing window so that its client area is width × height, keeping its left and top.
void SizeClientArea(const WindowObject* w, int width, int height) {
    PlatformRect outer{};
    if (GetPlatformWindowRect(w->hwnd, &outer) != 0) return;
    int frameWidth = 0, frameHeight = 0;
    GetPlatformFrameSize(w->hwnd, &frameWidth, &frameHeight);
    MovePlatformWindow(w->hwnd, outer.left, outer.top, frameWidth + width, frameHeight + height);
}

// Step 2: a display width or height (clamped to the screen) with the other side in the game's
// aspect ratio.
void ApplyDisplaySize(const WindowObject* w) {
    if (!w->hwnd || MainWindowSizeLocked() || w->gameWidth < 1 || w->gameHeight < 1) return;
    if (HasArg(A_DISPLAY_WIDTH)) {
        const int64_t width = std::min<int64_t>(NumberArg(A_DISPLAY_WIDTH), g_screenSize[0]);
        const int64_t height = int64_t{w->gameHeight} * width / w->gameWidth;
        if (width > 0 && height > 0) SizeClientArea(w, static_cast<int>(width), static_cast<int>(height));
    }
    if (HasArg(A_DISPLAY_HEIGHT)) {
        const int64_t height = std::min<int64_t>(NumberArg(A_DISPLAY_HEIGHT), g_screenSize[1]);
        const int64_t width = int64_t{w->gameWidth} * height / w->gameHeight;
        if (width > 0 && height > 0) SizeClientArea(w, static_cast<int>(width), static_cast<int>(height));
    }
}

// Step 4: makes window n, shown, with the given or default game size at (0, 0).
int CreateExtraWindow(WindowObject* w, bool hasWidth, int64_t width, bool hasHeight, int64_t height) {
    if (!HasArg(A_TITLE)) {
        ReportErrorAtF(ERR_WINDOW_NO_TITLE, 1, CommandName(CMD_WINDOW));
        return -1;
    }
    w->x = w->y = 0;
    w->gameWidth = hasWidth ? static_cast<int32_t>(width) : NEW_WINDOW_SIZE;
    w->gameHeight = hasHeight ? static_cast<int32_t>(height) : NEW_WINDOW_SIZE;
    char title[WINDOW_TITLE_SIZE];
    CopyWindowTitle(title, sizeof title, StringArg(A_TITLE));
    if (!CreateEngineWindow(w, title)) return -1;
    ShowPlatformWindow(w->hwnd, ShowCommand::SHOW);
    SetupWindowObject(w, title);
    g_windowState[w->index] = 1;
    return 0;
}

// Step 9: the place of an existing window in the stacking order.
void ApplyZOrder(const WindowObject* w, int64_t order) {
    if (!w->hwnd) return;
    if (order == 1) {
        SetPlatformWindowOrder(w->hwnd, WindowOrder::TOPMOST, 0);
        return;
    }
    SetPlatformWindowOrder(w->hwnd, WindowOrder::NOT_TOPMOST, 0);
    if (order == 0) SetPlatformWindowOrder(w->hwnd, WindowOrder::TOP, 0);
    if (order == 2) SetPlatformWindowOrder(w->hwnd, WindowOrder::BOTTOM, 0);
    if (order == 3 && g_windows[0]) SetPlatformWindowOrder(w->hwnd, WindowOrder::BEHIND, g_windows[0]->hwnd);
}

// Step 13: the group a path names becomes the window's root layer, wholly redrawn.
int ApplyRootLayer(WindowObject* w) {
    char path[OBJECT_PATH_SIZE];
    if (NormalizeObjectPath(path, StringArg(A_ROOT_LAYER), g_layerBasePath, 0) < 0) return -1;
    if (w->rootLayer) {
        if (LayerObject* old = static_cast<LayerObject*>(w->rootLayer->payload)) old->isWindowRoot = 0;
    }
    TreeNode* node = FindLayerByPath(g_layerTreeRoot, path, 1);
    LayerObject* layer = node ? static_cast<LayerObject*>(node->payload) : nullptr;
    if (!layer) {
        ReportErrorAtF(ERR_LAYER_PICTURE_MISSING, 1, CommandName(CMD_WINDOW), path);
        return -1;
    }
    w->rootLayer = node;
    layer->isWindowRoot = 1;
    InvalidateToRoot(node);
    MarkWhollyRedrawn(layer);
    return 0;
}

// The leaf layer a path argument names (steps 15 and 16): its normalised path into `path`, and
// the node, or null after a report.
TreeNode* LayerArg(int id, char (&path)[OBJECT_PATH_SIZE]) {
    if (NormalizeObjectPath(path, StringArg(id), g_layerBasePath, 0) < 0) return nullptr;
    TreeNode* node = FindLayerByPath(g_layerTreeRoot, path, 0);
    if (!node || !node->payload) {
        ReportErrorAtF(ERR_LAYER_PICTURE_MISSING, 1, CommandName(CMD_WINDOW), path);
        return nullptr;
    }
    return node;
}

// The drag layer is kept by its path and found again at every click, so a layer freed or
// replaced since #88 named it is never touched: a path that names nothing now hits nothing.
char s_dragLayerPath[OBJECT_PATH_SIZE];

// Whether a point (game pixels) lies on a pixel of the drag layer with any blue, green or red. The
// layer's place in the window adds up its own position and those of its named ancestors.
bool DragLayerHit(int, int x, int y) {
    TreeNode* group = ResolveGroupPath(s_dragLayerPath, g_layerTreeRoot, false);
    TreeNode* node = group ? FindLayerInGroup(group, s_dragLayerPath, 0) : nullptr;
    const LayerObject* layer = node ? static_cast<const LayerObject*>(node->payload) : nullptr;
    if (!layer || !layer->pixels) return false;
    int64_t left = 0, top = 0;
    for (const TreeNode* n = node; n && n->nameLength > 0; n = n->parent) {
        if (const LayerObject* o = static_cast<const LayerObject*>(n->payload)) {
            left += o->x;
            top += o->y;
        }
    }
    const int64_t px = x - left, py = y - top;
    if (px < 0 || py < 0 || px >= layer->width || py >= layer->height) return false;
    const uint8_t* p = layer->pixels + 4 * (py * layer->width + px);
    return (p[0] | p[1] | p[2]) != 0;
}

// Steps 17 and 22: a style flag of the window on or off (nothing when it already is).
void SetStyleFlag(const WindowObject* w, uint32_t flag, bool on) {
    const uint32_t style = GetPlatformWindowStyle(w->hwnd);
    if (((style & flag) != 0) == on) return;
    if (flag == WINDOW_RESIZABLE) {
        // The window procedure keeps the client area in place when the frame changes.
        int width = 0, height = 0;
        GetPlatformFrameSize(w->hwnd, &width, &height);
        std::lock_guard<std::recursive_mutex> lock(g_windowSizeLock);
        g_oldFrameSize[0] = width;
        g_oldFrameSize[1] = height;
        g_frameChangePending = 1;
    }
    SetPlatformWindowStyle(w->hwnd, on ? style | flag : style & ~flag);
}

// Step 14: the menu bar's path, kept for the display-mode switches, and the bar built from it
// (an empty path removes the bar).
int ApplyMenuBarPath(WindowObject* w) {
    w->menuBarPath[0] = '\0';
    const char* path = StringArg(A_MENU_BAR);
    if (path[0] != '\0') {
        char normalised[OBJECT_PATH_SIZE];
        if (NormalizeObjectPath(normalised, path, g_menuBasePath, 0) < 0) return -1;
        std::snprintf(w->menuBarPath, sizeof w->menuBarPath, "%s", normalised);
    }
    return BuildMenuBar(w->menuBarPath, w->hwnd);
}

// Window 0 into or out of full screen by the game's switch: not while the stream player plays a
// movie over it; a switch redraws the whole frame.
void SwitchMainFullScreen(WindowObject* w, uint8_t wanted) {
    const bool moviePlays = g_moviePlaysThroughStreamPlayer && g_moviePlaysThroughStreamPlayer();
    if (!moviePlays && SetFullScreen(wanted) == 1 && w->rootLayer) {
        MarkWhollyRedrawn(static_cast<LayerObject*>(w->rootLayer->payload));
    }
}

}  // namespace

void ServeWindowManagerFullScreen() {
    const uint8_t request = g_windowManagerFullScreen.exchange(0);
    WindowObject* w = g_windows[0];
    if (!request || !w || !w->hwnd) return;
    const uint8_t wanted = request == 1 ? 1 : 0;
    SwitchMainFullScreen(w, wanted);
    if (g_fullScreen != wanted) RevertWindowManagerFullScreen(w->hwnd);
}

void MarkWhollyRedrawn(LayerObject* layer) {
    if (!layer) return;
    layer->needsCompose = 1;
    layer->fullRedraw = 1;
    layer->hasDirtyRect = 1;
    layer->dirtyRect[0] = layer->dirtyRect[1] = 0;
    layer->dirtyRect[2] = layer->width - 1;
    layer->dirtyRect[3] = layer->height - 1;
}

void CopyWindowTitle(char* out, size_t size, const char* title) {
    const size_t length = std::strlen(title);
    if (length == 0) {
        std::snprintf(out, size, " ");
        return;
    }
    size_t kept = 0;
    while (kept < length) {
        const size_t step = SjisCharSize(title, kept, length);
        if (kept + step > size - 1) break;
        kept += step;
    }
    std::memcpy(out, title, kept);
    out[kept] = '\0';
}

int CmdWindow() {
    if (FetchCommandArgs(CMD_WINDOW) != 0) return -1;
    WindowObject* w = WindowArg(CMD_WINDOW);
    if (!w) return -1;
    const bool created = g_windowState[w->index] != -1;

    // Steps 1 and 3: the game size, taken only while window 0 is neither full screen nor
    // maximised; a size the frame could not be made for is refused.
    const bool sizeAllowed = !MainWindowSizeLocked();
    const bool hasWidth = sizeAllowed && HasArg(A_GAME_WIDTH);
    const bool hasHeight = sizeAllowed && HasArg(A_GAME_HEIGHT);
    const int64_t width = NumberArg(A_GAME_WIDTH), height = NumberArg(A_GAME_HEIGHT);
    if (hasWidth && CheckArgumentRange(CMD_WINDOW, A_GAME_WIDTH, RANGE_GAME_WIDTH, width) != 0) return -1;
    if (hasHeight && CheckArgumentRange(CMD_WINDOW, A_GAME_HEIGHT, RANGE_GAME_HEIGHT, height) != 0) return -1;
    ApplyDisplaySize(w);
    if (created && (hasWidth || hasHeight)) {
        const int32_t newWidth = hasWidth ? static_cast<int32_t>(width) : w->gameWidth;
        const int32_t newHeight = hasHeight ? static_cast<int32_t>(height) : w->gameHeight;
        if (newWidth != w->gameWidth || newHeight != w->gameHeight) {
            w->gameWidth = newWidth;
            w->gameHeight = newHeight;
            // The ratio the window manager keeps first: it holds a program's own sizes to it too.
            if (w->hwnd && w->index == 0) SetPlatformWindowAspect(w->hwnd, newWidth, newHeight);
            if (w->hwnd) SizeClientArea(w, newWidth, newHeight);
            // The frame is composed at the game size.
            if (AllocWindowFrameLayer(&w->frameLayer, newWidth, newHeight) != 0) return -1;
        }
    }
    if (!created && CreateExtraWindow(w, hasWidth, width, hasHeight, height) != 0) return -1;

    if (HasArg(A_TITLE)) {
        CopyWindowTitle(w->title, sizeof w->title, StringArg(A_TITLE));
        if (w->hwnd) SetPlatformWindowTitle(w->hwnd, w->title);
    }
    if (HasArg(A_OPACITY)) w->opacity = static_cast<int32_t>(NumberArg(A_OPACITY));
    if (HasArg(A_SHOWN)) {
        const uint8_t shown = static_cast<uint8_t>(NumberArg(A_SHOWN));
        if (shown != w->shown && w->hwnd) ShowPlatformWindow(w->hwnd, shown >= 1 ? ShowCommand::SHOW : ShowCommand::HIDE);
        w->shown = shown;
    }
    if (HasArg(A_X) || HasArg(A_Y)) {
        if (HasArg(A_X)) w->x = static_cast<int32_t>(NumberArg(A_X));
        if (HasArg(A_Y)) w->y = static_cast<int32_t>(NumberArg(A_Y));
        PlatformRect outer{};
        if (w->hwnd && GetPlatformWindowRect(w->hwnd, &outer) == 0) {
            MovePlatformWindow(w->hwnd, w->x, w->y, outer.right - outer.left, outer.bottom - outer.top);
            SetPlatformWindowOrder(w->hwnd, WindowOrder::TOP, 0);
        }
    }
    if (HasArg(A_ZORDER)) {
        const int64_t order = NumberArg(A_ZORDER);
        if (order == 3 && w->index == 0) return Refuse(CMD_WINDOW, A_ZORDER, order);
        ApplyZOrder(w, order);
    }
    if (HasArg(A_SYSTEM_MAXIMIZE)) w->systemMaximize = static_cast<uint8_t>(NumberArg(A_SYSTEM_MAXIMIZE));
    if (HasArg(A_SYSTEM_MINIMIZE)) w->systemMinimize = static_cast<uint8_t>(NumberArg(A_SYSTEM_MINIMIZE));
    if (HasArg(A_CLOSE_MODE)) {
        const int8_t mode = static_cast<int8_t>(NumberArg(A_CLOSE_MODE));
        w->closeMode = static_cast<uint8_t>(mode);
        if (w->index == 0 && (mode < 0 || mode > 2)) return Refuse(CMD_WINDOW, A_CLOSE_MODE, mode);
    }
    // Flashing has no count or period of its own here: the window asks for attention until it
    // has the focus.
    if (HasArg(A_FLASH_COUNT) && w->hwnd) FlashPlatformWindow(w->hwnd);
    if (HasArg(A_ROOT_LAYER) && ApplyRootLayer(w) != 0) return -1;
    if (HasArg(A_MENU_BAR) && ApplyMenuBarPath(w) != 0) return -1;
    if (HasArg(A_SHAPE)) {
        char path[OBJECT_PATH_SIZE];
        TreeNode* node = LayerArg(A_SHAPE, path);
        if (!node) return -1;
        // A shape that cannot be made ends the thread's turn without a report.
        if (SetWindowShapeFromLayer(static_cast<const LayerObject*>(node->payload)) != 0) return 1;
    }
    if (HasArg(A_DRAG_LAYER)) {
        char path[OBJECT_PATH_SIZE];
        if (!LayerArg(A_DRAG_LAYER, path)) return -1;
        std::memcpy(s_dragLayerPath, path, sizeof path);
        g_dragLayer = 1;
        g_dragLayerHitTest = DragLayerHit;
    }
    if (HasArg(A_MAXIMIZE_BOX) && !g_fullScreen && w->hwnd) {
        SetStyleFlag(w, WINDOW_MAXIMIZE_BOX, NumberArg(A_MAXIMIZE_BOX) == 1);
    }
    if (HasArg(A_FOREGROUND) && NumberArg(A_FOREGROUND) == 1 && w->hwnd) SetForegroundPlatformWindow(w->hwnd);
    if (HasArg(A_FULL_SCREEN) && w->index == 0) SwitchMainFullScreen(w, static_cast<uint8_t>(NumberArg(A_FULL_SCREEN)));
    if (HasArg(A_MINIMIZE) && w->hwnd) {
        const int64_t minimize = NumberArg(A_MINIMIZE);
        if (minimize == 1) {
            ShowPlatformWindow(w->hwnd, ShowCommand::MINIMIZE);
            ShowPlatformWindow(w->hwnd, ShowCommand::HIDE);
        } else if (minimize == 0) {
            ShowPlatformWindow(w->hwnd, ShowCommand::RESTORE);
        }
    }
    if (HasArg(A_MAXIMIZE) && w->hwnd) {
        PostWindowMessage(w->hwnd, WM_SYSCOMMAND, g_maximized ? SC_RESTORE : SC_MAXIMIZE, 0);
    }
    if (HasArg(A_SIZING_BORDER)) {
        const uint8_t resizable = static_cast<uint8_t>(NumberArg(A_SIZING_BORDER));
        if (resizable != g_resizableWindow) {
            g_resizableWindow = resizable;
            if (!g_fullScreen && w->hwnd) SetStyleFlag(w, WINDOW_RESIZABLE, resizable != 0);
        }
    }
    // The frame layer of a fixed size, whatever the game size: 1280 x 720 for 0, else 1280 x 960.
    if (HasArg(A_FRAME_LAYER_SIZE)) {
        if (AllocWindowFrameLayer(&w->frameLayer, 1280, NumberArg(A_FRAME_LAYER_SIZE) == 0 ? 720 : 960) != 0) return -1;
    }
    return 0;
}

int CmdWindowHide() {
    if (FetchCommandArgs(CMD_WINDOW_HIDE) != 0) return -1;
    WindowObject* w = WindowArg(CMD_WINDOW_HIDE);
    if (!w) return -1;
    if (w->index == 0) {
        ReportErrorAtF(ERR_WINDOW_HIDE_MAIN, 1, CommandName(CMD_WINDOW_HIDE), CommandArgName(CMD_WINDOW_HIDE, A_WINDOW),
                       int64_t{0});
        return -1;
    }
    // The shown flag stays: the window is only taken off the screen.
    if (w->hwnd) ShowPlatformWindow(w->hwnd, ShowCommand::HIDE);
    return 0;
}

int CmdWindowInfo() {
    if (FetchCommandArgs(CMD_WINDOW_INFO) != 0) return -1;
    WindowObject* w = WindowArg(CMD_WINDOW_INFO);
    if (!w) return -1;
    const ArgVarRef out = VarRefArg(1);
    if (!out.present) return 0;
    const uint32_t var = static_cast<uint32_t>(out.variable);
    if (g_windowState[w->index] == -1 || !w->hwnd) {
        StoreNumberDirect(var, out.element, 0, true);
        return 0;
    }
    // Flags that read as 1 or 0 in a number variable of either kind; a string variable refuses them.
    const auto storeFlag = [&](bool flag) {
        if (!StoreNumberDirect(var, out.element, flag ? 1 : 0, false)) ReportErrorAt(ERR_WRONG_VALUE_KIND, 1);
    };
    PlatformRect outer{};
    int clientWidth = 0, clientHeight = 0;
    static const int SELECTORS[] = {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 14, 17};
    for (int id : SELECTORS) {
        if (!HasArg(id)) continue;
        switch (id) {
        case 2: storeFlag(true); break;
        case 3: StoreVarInt(var, out.element, w->opacity); break;
        case 4: StoreVarInt(var, out.element, w->shown); break;
        case 5: StoreVarInt(var, out.element, w->active); break;
        case 6: {
            const VariableRecord* v = FindVariable(var);
            if (v && v->type == VAR_STRING) StoreStringVar(var, out.element, w->title);
            break;
        }
        case 7:
        case 8:
            GetPlatformWindowRect(w->hwnd, &outer);
            if (id == 7) {
                w->x = outer.left;
                StoreVarInt(var, out.element, w->x);
            } else {
                w->y = outer.top;
                StoreVarInt(var, out.element, w->y);
            }
            break;
        case 10: StoreVarInt(var, out.element, w->gameWidth); break;
        case 11: StoreVarInt(var, out.element, w->gameHeight); break;
        case 12:
        case 13:
            GetPlatformClientSize(w->hwnd, &clientWidth, &clientHeight);
            StoreVarInt(var, out.element, id == 12 ? clientWidth : clientHeight);
            break;
        case 15: StoreVarInt(var, out.element, g_fullScreen); break;
        case 16: StoreVarInt(var, out.element, g_maximized); break;
        case 14: StoreVarInt(var, out.element, g_currentMonitor); break;
        case 17: storeFlag(IsPlatformWindowIconic(w->hwnd)); break;
        }
        return 0;
    }
    return 0;
}

namespace {
// Argument letters: see CommandSlot.
const CommandSlot DESKTOP_COMMANDS[] = {
    {CMD_WINDOW, CmdWindow, "nsnnnnnnnnnnnnnnnnnnnssssnn"},
    {CMD_WINDOW_HIDE, CmdWindowHide, "n"},
    {CMD_WINDOW_INFO, CmdWindowInfo, "nonnnnnnn-nnnnnnnn"},
    {CMD_MENU_ITEM, CmdMenuItem, "ssnnnnn"},
    {CMD_MENU_POPUP, CmdMenuPopup, "sn"},
    {CMD_MENU_DELETE, CmdMenuDelete, "s"},
    {CMD_MENU_INFO, CmdMenuInfo, "os-------"},
    {CMD_MOUSE_CURSOR, CmdMouseCursor, "nnnnnnnnnns"},
    {CMD_TRAY_ICON, CmdTrayIcon, "nsss"},
};
}  // namespace

const FolderCommands g_desktopCommands = {"desktop", DESKTOP_COMMANDS};
