/*
 * Switches window 0 between a window and full screen and sizes the scaled frame for each. Entering
 * reads the window's monitor, picks the client size (a display mode when g_changeDisplayMode is
 * set, else the monitor's size), resizes the present buffer and then changes the mode. A refusal
 * restores the windowed sizes and clears the flag. Leaving restores the game-size client area
 * before the system leaves full screen. ShapeOfPicture turns a layer's picture into rectangles for
 * a shaped window.
 */
#include "desktop/display_modes.h"

#include <mutex>

#include "core/engine.h"
#include "core/errors.h"
#include "desktop/menu_view.h"
#include "desktop/menus.h"
#include "desktop/window.h"
#include "layers/layer.h"
#include "platform/window.h"

namespace {

// Larger than any real mode, so the first fitting mode passes the smaller-than test.
constexpr int32_t NO_CHOICE = 0x7FFFFFFF;

void UseMonitorOf(const WindowObject* w) {
    int monitor = 0;
    PlatformRect bounds{};
    // When the monitor cannot be read, the monitor number and screen size keep their previous
    // values.
    if (GetWindowMonitor(w->hwnd, &monitor, &bounds) != 0) return;
    g_currentMonitor = monitor;
    g_screenSize[0] = bounds.right - bounds.left;
    g_screenSize[1] = bounds.bottom - bounds.top;
}

void CursorToCentreOfMonitor() {
    PlatformRect bounds{};
    int monitor = 0;
    if (g_windows[0] && GetWindowMonitor(g_windows[0]->hwnd, &monitor, &bounds) == 0) {
        SetCursorScreenPos(bounds.left + (bounds.right - bounds.left) / 2, bounds.top + (bounds.bottom - bounds.top) / 2);
    }
}

// A window that was maximised before full screen comes back centred in the work area at its
// game size, and is then restored by the system command.
void RecentreMaximised(const WindowObject* w) {
    if (!g_maximized || g_quitRequested) return;
    PlatformRect area{};
    int x = 0, y = 0;
    // Without a work area x and y stay 0, the top-left corner. For example, a work area 1920 wide
    // and a game 640 wide give x = 960 - 320 = 640.
    if (GetWorkArea(&area) == 0) {
        x = area.left + (area.right - area.left) / 2 - w->gameWidth / 2;
        y = area.top + (area.bottom - area.top) / 2 - w->gameHeight / 2;
    }
    PlatformRect outer{};
    if (GetPlatformWindowRect(w->hwnd, &outer) == 0) {
        MovePlatformWindow(w->hwnd, x, y, outer.right - outer.left, outer.bottom - outer.top);
    }
    PostWindowMessage(w->hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
}

// Back to the game size in a window, as before a switch: the return to the desktop's own mode,
// logged as such. An attached menu bar takes its rows above that client area again.
void RestoreWindowedSizes(const WindowObject* w) {
    WriteInfoLog("", Utf8ToCp932("DirectX を使用せずに通常スクリーン切替処理開始します."));
    UseWindowedArea(w->gameWidth, w->gameHeight);
}

int SwitchToFullScreen(WindowObject* w) {
    WriteInfoLog("", Utf8ToCp932("フルスクリーン処理開始します."));
    // Read first, so the mode is chosen against the screen size of the monitor the window is on.
    UseMonitorOf(w);
    const FrameSize client = g_changeDisplayMode
        ? ChooseFullScreenSize(GetDisplayModes(g_currentMonitor), g_screenSize[0], g_screenSize[1], w->gameWidth,
                               w->gameHeight, g_displayBits)
        : FrameSize{g_screenSize[0], g_screenSize[1]};
    {
        // The lock is recursive because ResizeFrameBufferForScreen takes it again on this thread.
        std::lock_guard<std::recursive_mutex> lock(g_windowSizeLock);
        g_clientSize[0] = client.width;
        g_clientSize[1] = client.height;
        ResizeFrameBufferForScreen(w->gameWidth, w->gameHeight, client.width, client.height);
    }
    // The change of display mode, made by the window system, not the graphics card.
    WriteInfoLog("", Utf8ToCp932("DirectX を使用せずにフルスクリーン切替処理開始します."));
    // Set before the switch and withdrawn below when it fails, so a refused switch leaves no reset
    // pending.
    if (g_gpuDrawing) g_deviceResetPending = 1;
    int result = 0;
    if (!g_changeDisplayMode) {
        result = EnterPlatformFullScreen(w->hwnd, nullptr);
    } else {
        // The monitor's mode of exactly the chosen size at the desktop's depth.
        const DesktopMode* mode = nullptr;
        // mode points into this vector, so it is used only inside this branch.
        const std::vector<DesktopMode> modes = GetDisplayModes(g_currentMonitor);
        for (const DesktopMode& m : modes) {
            if (!mode && m.width == client.width && m.height == client.height && m.bitsPerPixel == g_displayBits) mode = &m;
        }
        if (!mode) {
            const char* text = "PC環境が %d x %d 解像度でのフルスクリーンに対応していません。";
            ErrorBox("", Utf8ToCp932(text), client.width, client.height);
            WriteInfoLog("", Utf8ToCp932(text), client.width, client.height);
            result = -1;
        } else if (EnterPlatformFullScreen(w->hwnd, mode) != 0) {
            ReportError(ERR_FULL_SCREEN_REFUSED, 0);
            result = -1;
        }
    }
    // g_fullScreen was set by SetFullScreen before this call; clearing it and restoring the
    // windowed sizes returns the window to its game size.
    if (result != 0) {
        if (g_gpuDrawing) g_deviceResetPending = 0;
        g_fullScreen = 0;
        RestoreWindowedSizes(w);
        RecentreMaximised(w);
        return -1;
    }
    // A new display mode changes the monitor's size, so it is read again.
    UseMonitorOf(w);
    CursorToCentreOfMonitor();
    return 0;
}

}  // namespace

FrameSize DisplaySizeFor(int scaleMode, bool fitAnyway, int gw, int gh, int cw, int ch, int screenWidth, int screenHeight) {
    FrameSize size{gw, gh};
    // This is the client height the frame would take at the full client width; a zero game width
    // divides by 1 instead.
    const double heightAtWidth = static_cast<double>(cw) * gh / (gw != 0 ? gw : 1);
    const auto limitedByHeight = [&] { return FrameSize{gh != 0 ? gw * ch / gh : cw, ch}; };
    const auto limitedByWidth = [&] { return FrameSize{cw, gw != 0 ? gh * cw / gw : ch}; };
    // For example, a 640 × 480 game in a 1920 × 1080 client gives heightAtWidth 1440. Fit sees
    // 1080 ≤ 1440 and is limited by height to 1440 × 1080, while fill takes the other branch and
    // covers the client at 1920 × 1440.
    if (scaleMode == 1 || fitAnyway) {
        size = ch <= heightAtWidth ? limitedByHeight() : limitedByWidth();
    } else if (scaleMode == 2) {
        size = ch > heightAtWidth ? limitedByHeight() : limitedByWidth();
    } else if (scaleMode == 3) {
        size = {cw, ch};
    }
    // Mode 0 keeps the game size, so a game larger than the screen is halved here too.
    if (scaleMode != 2 && (size.width > screenWidth || size.height > screenHeight)) {
        size = {screenWidth / 2, screenHeight / 2};
    }
    return size;
}

FrameSize ChooseFullScreenSize(const std::vector<DesktopMode>& modes, int screenWidth, int screenHeight, int gameWidth,
                               int gameHeight, int bits) {
    // Aspect ratios compare in thousandths, truncated: 1920 × 1080 and 1280 × 720 both give 1777,
    // while 1366 × 768 gives 1778 and is passed over.
    const int64_t aspect = screenHeight > 0 ? int64_t{screenWidth} * 1000 / screenHeight : 0;
    FrameSize choice{NO_CHOICE, NO_CHOICE};
    for (const DesktopMode& m : modes) {
        if (aspect <= 0 || m.height <= 0) continue;
        if (int64_t{m.width} * 1000 / m.height != aspect) continue;
        if (m.width < gameWidth || m.height < gameHeight || m.bitsPerPixel != bits) continue;
        // A mode replaces the choice only when it is smaller in both directions, so of two modes
        // each smaller in just one direction the earlier stays.
        if (m.width < choice.width && m.height < choice.height) choice = {m.width, m.height};
    }
    if (choice.width == NO_CHOICE || choice.height == NO_CHOICE) choice = {screenWidth, screenHeight};
    return choice;
}

void ResizeFrameBufferForScreen(int gameWidth, int gameHeight, int clientWidth, int clientHeight) {
    std::lock_guard<std::recursive_mutex> lock(g_windowSizeLock);
    const FrameSize size = DisplaySizeFor(g_screenScaleMode, g_maximized && !g_fullScreen, gameWidth, gameHeight,
                                          clientWidth, clientHeight, g_screenSize[0], g_screenSize[1]);
    if (size == FrameSize{g_displaySize[0], g_displaySize[1]}) return;
    g_displaySize[0] = size.width;
    g_displaySize[1] = size.height;
    AllocPresentBuffer(size.width, size.height);
}

int SetFullScreen(uint8_t wanted) {
    WindowObject* w = g_windows[0];
    if (!w || !w->hwnd || g_fullScreen == wanted) return 0;
    if (wanted == 1) {
        // The flag is set before the switch so the resize inside it sees full screen and skips the
        // maximised fit; a failed switch clears it again, and this still returns 1.
        g_fullScreen = 1;
        SwitchToFullScreen(w);
    } else {
        SwitchToWindowed();
        // g_maximized is cleared only after SwitchToWindowed, because its recentring reads it.
        g_fullScreen = wanted;
        g_maximized = 0;
    }
    // The menu bar is built again from its path (the tree may have changed since), on the strip
    // placed for the new mode.
    BuildMenuBar(w->menuBarPath, w->hwnd);
    RequestMenuStripPlacement();
    return 1;
}

void SwitchToWindowed() {
    WindowObject* w = g_windows[0];
    if (!w || !w->hwnd) return;
    WriteInfoLog("", Utf8ToCp932("通常スクリーン切替処理開始します."));
    // The sizes first: the window procedure sizes the window by them as it leaves full screen.
    RestoreWindowedSizes(w);
    LeavePlatformFullScreen(w->hwnd);
    RecentreMaximised(w);
    // As on entering, a device reset is flagged, the monitor is read again and the cursor goes to
    // its centre.
    if (g_gpuDrawing) g_deviceResetPending = 1;
    UseMonitorOf(w);
    CursorToCentreOfMonitor();
}

bool ShapeOfPicture(const uint8_t* bgra, int width, int height, std::vector<PlatformRect>* rectangles) {
    rectangles->clear();
    const auto shown = [&](int x, int y) {
        const uint8_t* p = bgra + 4 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
        return (p[0] | p[1] | p[2]) != 0;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width;) {
            if (!shown(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && shown(x, y)) ++x;
            // The check runs before each push, so at most SHAPE_RECTANGLE_LIMIT - 1 rectangles are
            // kept; on false the vector holds the runs found so far.
            if (rectangles->size() + 1 >= SHAPE_RECTANGLE_LIMIT) return false;
            // Each run covers one row with an exclusive end: a row of black, lit, lit, black, lit
            // gives x 1 to 3 and x 4 to 5. An all-black picture gives no rectangles and true.
            rectangles->push_back({start, y, x, y + 1});
        }
    }
    return true;
}

int SetWindowShapeFromLayer(const LayerObject* layer) {
    const WindowObject* w = g_windows[0];
    std::vector<PlatformRect> rectangles;
    if (!w || !w->hwnd || !layer || !layer->pixels || layer->width < 1 || layer->height < 1) return -1;
    if (!ShapeOfPicture(layer->pixels, layer->width, layer->height, &rectangles)) return -1;
    return SetPlatformWindowShape(w->hwnd, rectangles);
}
