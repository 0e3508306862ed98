/*
 * Carries out the mouse cursor command, applying its fetched arguments in a fixed order: the mode,
 * the auto-hide delay, the re-show flags and a move of the cursor, then the system shape, and last
 * the layer's picture with its hotspot. Visibility changes only through g_cursorState and
 * g_cursorRequest. ApplyCursorRequest turns those into a show or hide of the platform cursor on
 * the next input update. The re-show flags and the move act on window 0 only, and are skipped
 * while it does not exist.
 */
#include "desktop/cursor.h"

#include <iterator>

#include "core/errors.h"
#include "desktop/input.h"
#include "desktop/window.h"
#include "layers/layer.h"
#include "layers/layer_commands.h"
#include "platform/platform.h"
#include "script/args.h"
#include "script/command_numbers.h"

namespace {

// Argument indices of the command, in the order the script passes them.
enum : int {
    A_MODE = 0, A_DELAY, A_RESHOW_MOVE, A_RESHOW_CLICK, A_RESHOW_WHEEL, A_X, A_Y, A_SHAPE, A_HOT_X, A_HOT_Y, A_LAYER,
};

// Mode 0 hides a shown cursor and stops both the idle countdown and auto-hide. Mode 1 turns
// auto-hide on and shows a hidden cursor unless an idle countdown is running. Mode 2 shows the
// cursor and turns auto-hide off. Any other number changes nothing.
void SetCursorMode(int64_t mode) {
    WindowObject* main = g_windows[0];
    if (mode == 0) {
        if (g_cursorState == 1) {
            g_cursorRequest = 2;
            g_cursorState = 0;
        }
        if (main) main->idleHideRunning = 0;
        g_autoHideOn = 0;
    } else if (mode == 1) {
        if ((!main || !main->idleHideRunning) && g_cursorState == 0) RequestCursorShow();
        g_autoHideOn = 1;
    } else if (mode == 2) {
        RequestCursorShow();
        if (main) main->idleHideRunning = 0;
        g_autoHideOn = 0;
    }
}

// Moves the cursor to the given game coordinates of window 0 (each axis only when given; the other
// stays where the cursor is), through the window's scaling and frame offset.
void WarpCursorToGame(WindowObject* main, bool hasX, int64_t x, bool hasY, int64_t y) {
    int sx = 0, sy = 0;
    GetCursorScreenPos(&sx, &sy);
    ScreenToClient(main->hwnd, &sx, &sy);
    if (hasX) {
        main->mouseX = static_cast<int32_t>(x);
        // mouseX takes the game value at once. For example, a game 640 wide shown 1280 wide with
        // no frame offset turns x 100 into client pixel 200.
        sx = GameToClient(static_cast<int32_t>(x), 0);
    }
    if (hasY) {
        main->mouseY = static_cast<int32_t>(y);
        sy = GameToClient(static_cast<int32_t>(y), 1);
    }
    WarpPlatformCursor(main->hwnd, sx, sy);
}

}  // namespace

CursorShape SystemCursorShape(int64_t shape) {
    // The up arrow becomes the vertical sizing arrow, the arrow with an hourglass the system's
    // wait arrow, the help arrow the plain arrow.
    static constexpr CursorShape SHAPES[] = {
        CursorShape::ARROW,     CursorShape::IBEAM,   CursorShape::WAIT,     CursorShape::CROSSHAIR, CursorShape::SIZE_NS,
        CursorShape::SIZE_NWSE, CursorShape::SIZE_NESW, CursorShape::SIZE_WE, CursorShape::SIZE_NS,   CursorShape::SIZE_ALL,
        CursorShape::NO,        CursorShape::HAND,    CursorShape::WAIT_ARROW, CursorShape::ARROW,
    };
    // For example, 8 gives the vertical sizing arrow just as 4 does, while -1 or 14 fall outside
    // the 14 entries and give the arrow.
    return shape >= 0 && shape < static_cast<int64_t>(std::size(SHAPES)) ? SHAPES[shape] : CursorShape::ARROW;
}

int CreateCursorFromLayer(TreeNode* node, int hotX, int hotY) {
    if (!node) return -1;
    const LayerObject* layer = LayerOf(node);
    if (!layer || !layer->pixels || layer->width <= 0 || layer->height <= 0) {
        ErrorBox(nullptr, Utf8ToCp932("CURSOR CreateDIBSection エラー"));
        return -1;
    }
    if (SetPlatformColorCursor(layer->pixels, layer->width, layer->height, hotX, hotY) != 0) {
        ErrorBox(nullptr, Utf8ToCp932("CURSOR CreateIconIndirect エラー"));
        return -1;
    }
    return 0;
}

int CmdMouseCursor() {
    if (FetchCommandArgs(CMD_MOUSE_CURSOR) != 0) return -1;
    WindowObject* main = g_windows[0];
    if (HasArg(A_MODE)) SetCursorMode(NumberArg(A_MODE));
    if (HasArg(A_DELAY)) g_autoHideDelay = static_cast<uint32_t>(NumberArg(A_DELAY));
    if (main) {
        if (HasArg(A_RESHOW_MOVE)) main->reshowOnMove = static_cast<uint8_t>(NumberArg(A_RESHOW_MOVE));
        if (HasArg(A_RESHOW_CLICK)) main->reshowOnClick = static_cast<uint8_t>(NumberArg(A_RESHOW_CLICK));
        if (HasArg(A_RESHOW_WHEEL)) main->reshowOnWheel = static_cast<uint8_t>(NumberArg(A_RESHOW_WHEEL));
        if (main->hwnd && (HasArg(A_X) || HasArg(A_Y))) {
            WarpCursorToGame(main, HasArg(A_X), NumberArg(A_X), HasArg(A_Y), NumberArg(A_Y));
        }
    }
    if (HasArg(A_SHAPE)) SetPlatformSystemCursor(SystemCursorShape(NumberArg(A_SHAPE)));
    // A hotspot is taken modulo 65536, so -1 becomes 65535; without a layer argument it is not
    // used.
    const int hotX = HasArg(A_HOT_X) ? static_cast<uint16_t>(NumberArg(A_HOT_X)) : 0;
    const int hotY = HasArg(A_HOT_Y) ? static_cast<uint16_t>(NumberArg(A_HOT_Y)) : 0;
    if (HasArg(A_LAYER)) {
        bool failed = false;
        TreeNode* node = FindPictureLayer(StringArg(A_LAYER), &failed);
        if (failed) return -1;
        // A cursor that cannot be made has already shown its box, so the command still returns 0;
        // only a failure flagged by FindPictureLayer ends it with -1.
        CreateCursorFromLayer(node, hotX, hotY);
    }
    return 0;
}
