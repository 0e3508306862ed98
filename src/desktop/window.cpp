/*
 * Keeps the engine windows' records and the state shared between the window thread and the frame
 * thread. That state is the g_windows table, the request flags the window procedure sets for the
 * frames to act on, and window 0's sizes (client area, display size, present buffer), guarded by
 * g_windowSizeLock. EngineWindowProc finds the record of each message's window and handles the
 * message, turns it into a request, or passes it to the default procedure. In a window, window 0
 * keeps the game's aspect ratio: OnSizing corrects the rectangle being dragged, OnSize the final
 * size, and OnGetMinMaxInfo sets the limits. Maximise saves the sizes and the following restore
 * takes them back. Dropped file names are kept under a mutex with a count that scripts read.
 */
#include "desktop/window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "core/sjis.h"
#include "desktop/display_modes.h"
#include "desktop/input.h"
#include "desktop/menu_view.h"
#include "desktop/tray.h"
#include "layers/layer.h"
#include "platform/platform.h"
#include "script/scheduler.h"

WindowObject* g_windows[WINDOW_COUNT];
// −1 for each window at first; WM_CLOSE and ShutdownWindows set it back to −1.
std::atomic<int32_t> g_windowState[WINDOW_COUNT] = {-1, -1, -1, -1};

// Requests from the window thread to the frames; those naming a window hold its index plus one, so
// 0 means no request.
std::atomic<uint8_t> g_maximizeRequest{0};
std::atomic<uint8_t> g_minimizeRequest{0};
std::atomic<uint8_t> g_captionDoubleClickRequest{0};
std::atomic<uint8_t> g_closeRequest{0};
std::atomic<uint64_t> g_menuCommand{0};
// The menu set whose popup is asked for; the tray's click stores 2.
std::atomic<uint8_t> g_popupRequest{0};
std::atomic<int32_t> g_popupPos[2];
std::atomic<int32_t> g_lastKeyDown{0};
std::atomic<int32_t> g_lastMouseButton{0};

// Elements 0 and 1 are set by OnMove from the bounds of window 0's monitor.
std::atomic<int32_t> g_screenSize[4];
int32_t g_displayBits;
int32_t g_clientSize[2];
int32_t g_displaySize[2];
// Allocated by AllocPresentBuffer; it and g_presentBufferWidth/Height change only under
// g_windowSizeLock.
uint8_t* g_presentBuffer;

int32_t g_screenScaleMode;
uint8_t g_changeDisplayMode;
uint8_t g_reportCaptionDoubleClick;
uint8_t g_engineThreadMode;
uint8_t g_resizableWindow;
uint8_t g_framedWindow;
char g_gameTitle[MAX_TITLE_LENGTH + 1];
uint8_t g_screenSaverMode;
std::atomic<uint8_t> g_suspended{0};
uint8_t g_menuStripShown = 1;
bool (*g_movieCoversWindow)();
bool (*g_moviePlaysThroughStreamPlayer)();
void (*g_movieRepaint)();
void (*g_movieHold)(bool);
void (*g_movieNotification)(uint32_t, uint64_t);

// Recursive because UseWindowedArea and AllocPresentBuffer lock it again while OnSize,
// OnWindowPosChanged or UseWindowedArea already hold it.
std::recursive_mutex g_windowSizeLock;
int32_t g_presentBufferWidth, g_presentBufferHeight;
std::atomic<uint8_t> g_maximized{0};
std::atomic<uint8_t> g_fullScreen{0};
std::atomic<uint8_t> g_windowManagerFullScreen{0};
// Filled on maximise and zeroed by the restore that takes them back; zero means nothing is saved.
int32_t g_savedClientSize[2];
int32_t g_savedDisplaySize[2];
uint8_t g_restorePending;
uint8_t g_frameChangePending;
// The frame size before a frame change, used by OnSize to keep the window centred.
int32_t g_oldFrameSize[2];
std::atomic<int32_t> g_currentMonitor{0};
int32_t g_menuHeight = MENU_BAR_HEIGHT;


std::atomic<uint8_t> g_dragLayer{0};
bool (*g_dragLayerHitTest)(int index, int x, int y);

namespace {

std::mutex s_droppedMutex;
std::vector<std::string> s_droppedFiles;  // the real list
uint32_t s_droppedVisibleCount = 0;       // what scripts see (and may set)

void InitWindowBitmapInfo(WindowObject* w) {
    w->bitmapInfo = {};
    // 40 is the size of the bitmap info header; PresentFrame later sets the height negative for a
    // top-down picture.
    w->bitmapInfo.headerSize = 40;
    w->bitmapInfo.width = w->gameWidth;
    w->bitmapInfo.height = w->gameHeight;
    w->bitmapInfo.planes = 1;
    w->bitmapInfo.bitCount = 32;
}

double AspectOf(const WindowObject* w) {
    // A zero height gives 1.0 rather than dividing by zero.
    return w->gameHeight > 0 ? static_cast<double>(w->gameWidth) / w->gameHeight : 1.0;
}

void FreePresentBuffer() {
    std::free(g_presentBuffer);
    g_presentBuffer = nullptr;
    // A null buffer with zero sizes makes PresentScaled's size check refuse to draw.
    g_presentBufferWidth = g_presentBufferHeight = 0;
}

void OnMove(WindowObject* w) {
    // Only window 0 follows its monitor.
    if (w->index != 0) return;
    int monitor = 0;
    PlatformRect bounds{};
    // When the monitor cannot be read, monitor 0 is assumed and the screen size is kept.
    if (GetWindowMonitor(w->hwnd, &monitor, &bounds) == 0) {
        g_screenSize[0] = bounds.right - bounds.left;
        g_screenSize[1] = bounds.bottom - bounds.top;
    } else {
        monitor = 0;
    }
    if (monitor != g_currentMonitor) {
        g_currentMonitor = monitor;
        // Moving a plain window to another monitor asks for a device reset when drawing on the
        // GPU.
        if (g_gpuDrawing && !g_fullScreen && !g_maximized) g_deviceResetPending = 1;
    }
}

void OnWindowPosChanged(WindowObject* w) {
    if (w->index != 0 || g_fullScreen) return;
    std::lock_guard<std::recursive_mutex> lock(g_windowSizeLock);
    // The restore flagged by SC_RESTORE takes back the sizes saved when maximising.
    if (g_restorePending) {
        g_restorePending = 0;
        g_maximized = 0;
        // A second restore (the window manager's and the engine's own after full screen) finds no
        // sizes saved: it keeps the sizes in use rather than taking none.
        if (g_savedClientSize[0] <= 0 || g_savedClientSize[1] <= 0) return;
        g_displaySize[0] = g_savedDisplaySize[0];
        g_displaySize[1] = g_savedDisplaySize[1];
        g_clientSize[0] = g_savedClientSize[0];
        g_clientSize[1] = g_savedClientSize[1];
        g_savedDisplaySize[0] = g_savedDisplaySize[1] = 0;
        g_savedClientSize[0] = g_savedClientSize[1] = 0;
        AllocPresentBuffer(g_displaySize[0], g_displaySize[1]);
    } else if (g_maximized) {
        int cw = 0, ch = 0;
        if (GetPlatformClientSize(w->hwnd, &cw, &ch) == 0 && (cw != g_clientSize[0] || ch != g_clientSize[1])) {
            g_clientSize[0] = cw;
            g_clientSize[1] = ch;
            ResizeFrameBufferForScreen(w->gameWidth, w->gameHeight, cw, ch);
        }
    }
}

void OnSize(WindowObject* w, int64_t lParam) {
    std::lock_guard<std::recursive_mutex> lock(g_windowSizeLock);
    PlatformRect r{};
    // If the window rectangle cannot be read, the size is left as it is.
    if (GetPlatformWindowRect(w->hwnd, &r) != 0) return;
    int fw = 0, fh = 0;
    GetPlatformFrameSize(w->hwnd, &fw, &fh);
    // The new client width is in the low word, the height in the high word.
    int width = LowWord(lParam), height = HighWord(lParam);
    if (g_movieCoversWindow && g_movieCoversWindow()) {
        // A playing movie keeps the client area as it is.
        MovePlatformWindow(w->hwnd, r.left, r.top, r.right - r.left - width + g_clientSize[0],
                           r.bottom - r.top - height + g_clientSize[1]);
        return;
    }
    // The window manager's full screen, in or out, is followed by the game's switch in the next
    // frame: its size is not one of the window's own.
    if (g_frameChangePending || g_fullScreen || g_windowManagerFullScreen || g_maximized || w->index != 0) {
        if (g_frameChangePending) {
            g_frameChangePending = 0;
            // Shifts by half the change in frame size: an old frame width of 16 and a new one of 8
            // move the left edge 4 to the right.
            r.left += (g_oldFrameSize[0] - fw) / 2;
            r.top += (g_oldFrameSize[1] - fh) / 2;
        }
        // Other windows always keep the game size; window 0 keeps its current client size.
        int cw = w->index == 0 ? g_clientSize[0] : w->gameWidth;
        int ch = w->index == 0 ? g_clientSize[1] : w->gameHeight;
        MovePlatformWindow(w->hwnd, r.left, r.top, fw + cw, fh + ch);
        return;
    }
    // Window 0, windowed: keep the game's aspect ratio for the client area (the frame size counts a
    // menu bar's rows, which lie above it). In a window the user may size, a size whose one side is
    // within a pixel of what the other side gives is the window manager's, which keeps the ratio by
    // its own rounding while the user drags: it stays, as the other rounding would be refused.
    const int cw = std::min(width, g_screenSize[0].load()), ch = std::min(height, g_screenSize[1].load());
    const double a = AspectOf(w);
    const bool ofRatio = (GetPlatformWindowStyle(w->hwnd) & WINDOW_RESIZABLE) &&
                         (std::abs(static_cast<int>(cw / a + 0.5) - ch) <= 1 || std::abs(static_cast<int>(ch * a + 0.5) - cw) <= 1);
    const FrameSize fit = ofRatio ? FrameSize{cw, ch} : FitToAspect(w, cw, ch);
    if (fit.width > 0 && fit.height > 0) MovePlatformWindow(w->hwnd, r.left, r.top, fw + fit.width, fh + fit.height);
    // When the fit has a zero side, the current client size is kept.
    UseWindowedArea(fit.width > 0 ? fit.width : g_clientSize[0], fit.height > 0 ? fit.height : g_clientSize[1]);
}

}  // namespace

void UseWindowedArea(int width, int height) {
    std::lock_guard<std::recursive_mutex> lock(g_windowSizeLock);
    g_clientSize[0] = g_displaySize[0] = width;
    g_clientSize[1] = g_displaySize[1] = height;
    AllocPresentBuffer(width, height);
}

FrameSize FitToAspect(const WindowObject* w, int width, int height) {
    const double a = AspectOf(w);
    // A zero height counts as ratio 1.
    const double ratio = height != 0 ? static_cast<double>(width) / height : 1.0;
    // Wider than the game: width from height; otherwise height from width. With a 640 × 480 game,
    // 1000 × 600 gives 800 × 600 and 800 × 900 gives 800 × 600.
    if (ratio > a) return {static_cast<int>(height * a + 0.5), height};
    return {width, static_cast<int>(width / a + 0.5)};
}

namespace {

void OnDestroy(WindowObject* w) {
    // The window is gone: nothing may use its id any more. Window 0's tray icon goes with it (its
    // window shape too, once the shape exists; the menus of set 0 are owned by the menu module,
    // which frees them once).
    if (w->index == 0) RemoveTrayIcon();
    w->hwnd = 0;
    w->active = 0;
    if (w->closeMode == 3) return;
    // Any window destroyed outside the engine's shutdown posts a quit message, window 0 or not.
    PostQuitMessage(0);
}

// 0: handled; 1: pass on to the default procedure.
int OnSystemCommand(WindowObject* w, uint64_t command) {
    int index = w->index;
    // Checked before masking, as the reset item is the engine's own command.
    if (command == SYSTEM_MENU_RESET_SIZE) {
        g_menuCommand = SYSTEM_MENU_RESET_SIZE;
        if (g_gpuDrawing) g_deviceResetPending = 1;
        return 0;
    }
    // The low four bits of a system command are the system's, so they are masked off.
    switch (command & 0xFFF0u) {
        case SC_MINIMIZE:
            // With systemMinimize 0 the script gets a request and the system's minimise is held
            // back; otherwise the system minimises.
            if (w->systemMinimize == 0) {
                g_minimizeRequest = static_cast<uint8_t>(index + 1);
                return 0;
            }
            return 1;
        case SC_SCREENSAVE:
            // The script keeps the screen saver off (#76), except in a screen saver itself.
            return !g_screenSaverMode && g_suppressScreenSaver ? 0 : 1;
        case SC_CLOSE:
            // 0 hands the close to the script, 1 asks first, 2 quits at once; any other mode (3
            // among them) goes to the default procedure.
            switch (w->closeMode) {
                case 0: g_closeRequest = 1; return 0;
                case 1: {
                    // The box blocks the window thread; g_suspended is set only while it is open.
                    g_suspended = 1;
                    // At once: the frames that carry requests out wait for the box.
                    RequestCursorShow();
                    ApplyCursorRequest();
                    int answer = ShowMessageBox(g_gameTitle, Utf8ToCp932("終了します。よろしいですか？").c_str(),
                                                MSGBOX_YESNO | MSGBOX_ICONQUESTION);
                    g_suspended = 0;
                    // No swallows the close; Yes requests the quit and passes the command on, so
                    // the default procedure closes the window.
                    if (answer != ANSWER_YES) return 0;
                    g_quitRequested = true;
                    return 1;
                }
                case 2: g_quitRequested = true; return 1;
                default: return 1;
            }
        case SC_MAXIMIZE:
            // systemMaximize 1 (window 0's default) lets the system maximise after the sizes are
            // saved for the restore; otherwise the script gets a request.
            if (w->systemMaximize == 1) {
                if (index == 0 && !g_fullScreen) {
                    g_maximized = 1;
                    g_savedClientSize[0] = g_clientSize[0];
                    g_savedClientSize[1] = g_clientSize[1];
                    g_savedDisplaySize[0] = g_displaySize[0];
                    g_savedDisplaySize[1] = g_displaySize[1];
                    if (g_gpuDrawing) g_deviceResetPending = 1;
                }
                return 1;
            }
            g_maximizeRequest = static_cast<uint8_t>(index + 1);
            return 0;
        case SC_RESTORE:
            // Restoring a minimised window only un-minimises it; only a restore from maximised is
            // completed in OnWindowPosChanged.
            if (index == 0 && !g_fullScreen && !IsPlatformWindowIconic(w->hwnd)) g_restorePending = 1;
            return 1;
        default: return 1;
    }
}

void OnDropFiles(uint64_t drop) {
    std::vector<std::string> names = TakeDroppedFiles(drop);
    // At most MAX_DROPPED_FILES names, each clamped to fewer than DROPPED_NAME_SIZE bytes.
    if (names.size() > MAX_DROPPED_FILES) names.resize(MAX_DROPPED_FILES);
    for (std::string& name : names) name.resize(SjisClampLength(name.data(), name.size(), DROPPED_NAME_SIZE - 1));
    std::lock_guard<std::mutex> lock(s_droppedMutex);
    s_droppedFiles = std::move(names);
    // A new drop replaces the previous list and shows all of its names again.
    s_droppedVisibleCount = static_cast<uint32_t>(s_droppedFiles.size());
}

}  // namespace


int InitWindows() {
    // Starts from the same empty state that shutdown leaves; always returns 0.
    ShutdownWindows();
    return 0;
}

void ShutdownWindows() {
    for (int i = 0; i < WINDOW_COUNT; ++i) {
        if (g_windows[i] && g_windows[i]->hwnd) {
            g_windows[i]->closeMode = 3;  // no quit message for a window shut down with the engine
            DestroyPlatformWindow(g_windows[i]->hwnd);
        }
        // The frame layer is freed with the record; a window without a platform window still has
        // its layer freed.
        if (g_windows[i]) FreeLayerObject(g_windows[i]->frameLayer);
        delete g_windows[i];
        g_windows[i] = nullptr;
        g_windowState[i] = -1;
    }
    FreePresentBuffer();
    // Requests, sizes and flags go back to their starting values, so a later init finds nothing
    // pending.
    g_maximizeRequest = g_minimizeRequest = g_captionDoubleClickRequest = g_closeRequest = 0;
    g_menuCommand = 0;
    g_lastKeyDown = 0;
    g_lastMouseButton = 0;
    g_maximized = 0;
    g_fullScreen = 0;
    g_windowManagerFullScreen = 0;
    g_restorePending = g_frameChangePending = g_deviceResetPending = 0;
    std::memset(g_savedClientSize, 0, sizeof g_savedClientSize);
    std::memset(g_savedDisplaySize, 0, sizeof g_savedDisplaySize);
    std::memset(g_oldFrameSize, 0, sizeof g_oldFrameSize);
    g_currentMonitor = 0;
    g_dragLayer = 0;
    g_dragLayerHitTest = nullptr;
    std::lock_guard<std::mutex> lock(s_droppedMutex);
    s_droppedFiles.clear();
    s_droppedVisibleCount = 0;
}

int CreateWindowObjects() {
    for (int i = 0; i < WINDOW_COUNT; ++i) {
        // Out of memory returns −1; the windows already replaced stay.
        WindowObject* w = new (std::nothrow) WindowObject{};
        if (!w) return -1;
        InitWindowObject(w, i);
        // The old record at this index is freed before the new one takes its place.
        if (g_windows[i]) FreeLayerObject(g_windows[i]->frameLayer);
        delete g_windows[i];
        g_windows[i] = w;
        g_windowState[i] = -1;
    }
    return 0;
}

void InitWindowObject(WindowObject* w, int index) {
    w->index = index;
    w->shown = 0;
    w->opacity = 0;
    w->active = 0;
    w->classRegistered = 0;
    w->idleHideRunning = 0;
    w->idleStart = 0;
    w->rootLayer = nullptr;
    w->frameLayer = nullptr;
    w->presentPending = 0;
    w->repaintRequested = 0;
    w->menuBarPath[0] = '\0';
    // These are shared by all windows and reset on every window's init.
    g_mouseMoved = 0;
    g_wheelDelta = 0;
}

int SetupWindowObject(WindowObject* w, const char* title) {
    InitWindowBitmapInfo(w);
    std::snprintf(w->title, sizeof w->title, "%s", title ? title : "");
    // Other windows start shown; window 0 is left unshown here.
    if (w->index != 0) w->shown = 1;
    w->opacity = 256;
    // Mode 1: closing asks for confirmation (see OnSystemCommand).
    w->closeMode = 1;
    w->systemMinimize = 1;
    w->systemMaximize = w->index == 0 ? 1 : 0;
    w->reshowOnMove = w->reshowOnClick = w->reshowOnWheel = 1;
    return 0;
}

namespace {

// Window 0 as made at (x, y) with the game size as its client area, moved and sized so that the
// whole window, frame included, lies on the work area: a window that does not fit gets the largest
// client area of the game's aspect ratio that does, centred in the work area, and the frame is
// shown at that size; one that fits but whose frame reaches past an edge is moved inside.
void KeepOnWorkArea(WindowObject* w, const PlatformRect& area, int x, int y) {
    int fw = 0, fh = 0;
    GetPlatformFrameSize(w->hwnd, &fw, &fh);
    const int areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
    FrameSize client{w->gameWidth, w->gameHeight};
    if (client.width + fw > areaWidth || client.height + fh > areaHeight) {
        client = FitToAspect(w, std::max(areaWidth - fw, 1), std::max(areaHeight - fh, 1));
        client = {std::max(client.width, 1), std::max(client.height, 1)};
        x = area.left + (areaWidth - client.width - fw) / 2;
        y = area.top + (areaHeight - client.height - fh) / 2;
    }
    UseWindowedArea(client.width, client.height);
    x = std::max(std::min(x, area.right - client.width - fw), static_cast<int>(area.left));
    y = std::max(std::min(y, area.bottom - client.height - fh), static_cast<int>(area.top));
    PlatformRect outer{};
    if (GetPlatformWindowRect(w->hwnd, &outer) == 0 &&
        (outer.left != x || outer.top != y || outer.right - outer.left != client.width + fw ||
         outer.bottom - outer.top != client.height + fh)) {
        MovePlatformWindow(w->hwnd, x, y, client.width + fw, client.height + fh);
    }
}

}  // namespace

int CreateEngineWindow(WindowObject* w, const char* title) {
    // Window classes have no counterpart here; the flag keeps the record's meaning.
    w->classRegistered = 1;
    uint32_t style = WINDOW_FRAMED | WINDOW_MAXIMIZE_BOX;
    if (w->index == 0 && g_resizableWindow) style |= WINDOW_RESIZABLE;
    // An unframed window 0 drops every style set so far, including resizable.
    if (w->index == 0 && !g_framedWindow) style = 0;
    if (g_framedWindow) {
        // Framed windows are topmost in a screen saver; an unframed window 0 is kept off the
        // taskbar.
        if (g_screenSaverMode) style |= WINDOW_TOPMOST;
    } else if (w->index == 0) {
        style |= WINDOW_NO_TASKBAR;
    }
    int x = 0, y = 0;
    PlatformRect area{};
    // A framed window other than window 0 is made at (0, 0); the others are centred on the work
    // area.
    if (!(w->index != 0 && g_framedWindow) && GetWorkArea(&area) == 0) {
        x = area.left + (area.right - area.left) / 2 - w->gameWidth / 2;
        y = area.top + (area.bottom - area.top) / 2 - w->gameHeight / 2;
    }
    int id = CreatePlatformWindow(title, x, y, w->gameWidth, w->gameHeight, style, EngineWindowProc);
    // Returns 0 on failure, 1 on success.
    if (id < 0) return 0;
    w->hwnd = id;
    if (AllocWindowFrameLayer(&w->frameLayer, w->gameWidth, w->gameHeight) != 0) return 0;
    if (w->index == 0) SetPlatformWindowAspect(id, w->gameWidth, w->gameHeight);
    // A screen saver's window is not fitted to the work area.
    if (w->index == 0 && !g_screenSaverMode && GetWorkArea(&area) == 0) KeepOnWorkArea(w, area, x, y);
    return 1;
}

WindowObject* FindWindowObject(int hwnd) {
    // Id 0 means no window.
    if (hwnd == 0) return nullptr;
    for (WindowObject* w : g_windows) {
        if (w && w->hwnd == hwnd) return w;
    }
    return nullptr;
}

int64_t EngineWindowProc(const WindowMessage& m) {
    WindowObject* w = FindWindowObject(m.window);
    if (!w) return DefaultWindowProc(m);
    // The menus see each message first and may take it.
    if (MenuTakesMessage(m)) return 0;
    switch (m.message) {
        case WM_ERASEBKGND:
            // In a window the background is not erased; full screen and maximised leave it to the
            // default procedure.
            if (!g_fullScreen && !g_maximized) return 0;
            break;
        case WM_PAINT: RepaintWindow(w); break;
        case WM_MOVE:
            OnMove(w);
            if (w->index == 0) RequestMenuStripPlacement();
            break;
        case WM_SIZING:
            if (w->index == 0) OnSizing(static_cast<uint32_t>(m.wParam), reinterpret_cast<PlatformRect*>(m.lParam));
            break;
        case WM_GETMINMAXINFO:
            if (w->index == 0) OnGetMinMaxInfo(reinterpret_cast<MinMaxInfo*>(m.lParam));
            break;
        case WM_SIZE:
            OnSize(w, m.lParam);
            if (w->index == 0) RequestMenuStripPlacement();
            break;
        case WM_WINDOWPOSCHANGED: OnWindowPosChanged(w); break;
        // The menu command's id is in the low word.
        case WM_COMMAND: g_menuCommand = m.wParam & 0xFFFFu; break;
        case WM_TRAY_NOTIFY:
            if (w->index == 0 && m.wParam == TRAY_ICON_ID) OnTrayMessage(w, m.lParam);
            break;
        case WM_CLOSE:
            // The window is destroyed here, not by the default procedure.
            g_windowState[w->index] = -1;
            DestroyPlatformWindow(m.window);
            return 0;
        case WM_DESTROY: OnDestroy(w); break;
        case WM_ACTIVATE:
            // The low word of wParam holds the activation state.
            w->active = (m.wParam & 0xFFFFu) != WA_INACTIVE;
            RepaintWindow(w);
            break;
        case WM_ACTIVATEAPP: RepaintWindow(w); return 0;
        case WM_SYSCOMMAND:
            if (OnSystemCommand(w, m.wParam) == 0) return 0;
            break;
        case WM_KEYDOWN: g_lastKeyDown = static_cast<int32_t>(m.wParam); break;
        case WM_SYSKEYDOWN:
            // F10 and Alt alone do nothing (Alt with an access key went to the menus); the system
            // never sees them.
            if (m.wParam == VK_F10 || m.wParam == VK_MENU) return 0;
            break;
        // The move only sets a flag and is not passed on.
        case WM_MOUSEMOVE: g_mouseMoved = 0x80; return 0;
        case WM_LBUTTONDOWN:
            g_lastMouseButton = 1;
            if (g_dragLayer) {
                // The hit test on the drag layer runs at the start of the next frame.
                g_dragLParam = m.lParam;
                g_dragRequest = static_cast<uint8_t>(w->index + 1);
            }
            return 0;
        case WM_RBUTTONDOWN: g_lastMouseButton = 2; return 0;
        case WM_MBUTTONDOWN: g_lastMouseButton = 4; return 0;
        // The wheel's signed delta is in the high word of wParam.
        case WM_MOUSEWHEEL: g_wheelDelta = static_cast<int16_t>(HighWord(static_cast<int64_t>(m.wParam))); return 0;
        case WM_NCLBUTTONDBLCLK:
            if (g_reportCaptionDoubleClick == 1) {
                // While reporting is on, the double click is always swallowed; a request is made
                // only when not maximised.
                if (!IsPlatformWindowMaximized(m.window)) g_captionDoubleClickRequest = static_cast<uint8_t>(w->index + 1);
                return 0;
            }
            break;
        case WM_DROPFILES: OnDropFiles(m.wParam); break;
        case WM_WINDOW_MANAGER_FULLSCREEN:
            // Window 0 follows with the game's own switch; the others have no full screen, and the
            // default processing takes them back out.
            if (w->index != 0) break;
            // 1 for entering the window manager's full screen, 2 for leaving it.
            g_windowManagerFullScreen = m.wParam ? 1 : 2;
            return 0;
        case WM_MOVIE_NOTIFY:
            // Notifications stop here; movie events go on to the default procedure.
            if (g_movieNotification) g_movieNotification(m.message, m.wParam);
            return 0;
        case WM_MOVIE_EVENT:
            if (g_movieNotification) g_movieNotification(m.message, m.wParam);
            break;
        default: break;
    }
    return DefaultWindowProc(m);
}

void OnSizing(uint32_t edge, PlatformRect* rect) {
    WindowObject* w = g_windows[0];
    if (!w || !rect) return;
    int fw = 0, fh = 0;
    GetPlatformFrameSize(w->hwnd, &fw, &fh);
    double a = AspectOf(w);
    // The client size of the proposed rectangle; dw and dh say how far each side is from the
    // aspect ratio.
    int cw = rect->right - fw - rect->left;
    int ch = rect->bottom - fh - rect->top;
    int dw = static_cast<int>(ch * a + 0.5) - cw;
    int dh = static_cast<int>(cw / a + 0.5) - ch;
    switch (edge) {
        case WMSZ_LEFT:
        // Side edges adjust the height; the top and bottom edges adjust the width.
        case WMSZ_RIGHT: rect->bottom += dh; break;
        case WMSZ_TOP:
        case WMSZ_BOTTOM: rect->right += dw; break;
        case WMSZ_TOPLEFT:
            // At corners the side that must grow grows. With a = 4/3: 800 × 700 gives dw 133, so
            // the width grows; 800 × 500 gives dw −133 and dh 100, so the height grows.
            if (dw > 0) rect->left -= dw;
            else rect->top -= dh;
            break;
        case WMSZ_TOPRIGHT:
            if (dw > 0) rect->right += dw;
            else rect->top -= dh;
            break;
        case WMSZ_BOTTOMLEFT:
            if (dw > 0) rect->left -= dw;
            else rect->bottom += dh;
            break;
        case WMSZ_BOTTOMRIGHT:
            if (dw > 0) rect->right += dw;
            else rect->bottom += dh;
            break;
        default: break;
    }
}

void OnGetMinMaxInfo(MinMaxInfo* info) {
    WindowObject* w = g_windows[0];
    // The window's own state: the way back from full screen asks for the limits again before the
    // switch has cleared g_fullScreen.
    if (!w || !info || IsPlatformWindowFullScreen(w->hwnd) || g_maximized || g_displaySize[0] == 0 || g_displaySize[1] == 0)
        return;
    int fw = 0, fh = 0;
    GetPlatformFrameSize(w->hwnd, &fw, &fh);
    double a = AspectOf(w);
    int sw = g_screenSize[0], sh = g_screenSize[1];
    // The largest picture of the game's aspect on the screen. A 1920 × 1080 screen at 4/3 gives
    // 1440 × 1080, so m is 1080 and the maximum is 1440 + fw by 1080 + fh.
    int fitWidth = sw, fitHeight = static_cast<int>(sw / a);
    if (!(sw / a <= sh)) {
        fitWidth = static_cast<int>(sh * a);
        fitHeight = sh;
    }
    int m = std::min(fitWidth, fitHeight);
    // The minimum is a quarter of the game's smaller side: 640 × 480 gives q 120, so 160 + fw by
    // 120 + fh.
    int q = std::min(w->gameWidth, w->gameHeight) / 4;
    info->minTrackWidth = static_cast<int>(q * a + fw);
    info->minTrackHeight = q + fh;
    info->maxTrackWidth = static_cast<int>(m * a + fw);
    info->maxTrackHeight = m + fh;
}

int AllocPresentBuffer(int width, int height) {
    std::lock_guard<std::recursive_mutex> lock(g_windowSizeLock);
    // A width over 8192 is refused with an error box and a report, and the buffer is freed.
    if (width > 8192) {
        ErrorBox("", Utf8ToCp932("ＣＧサイズが大きすぎます。X=%d, Y=%d"), width, height);
        ReportError(ERR_OUT_OF_MEMORY, 1);
        FreePresentBuffer();
        return -1;
    }
    // One spare row plus 4 bytes: 640 × 480 takes 640·4·481 + 4 = 1231364 bytes.
    size_t bytes = static_cast<size_t>(std::max(width, 0)) * 4 * (static_cast<size_t>(std::max(height, 0)) + 1) + 4;
    // On failure realloc leaves the old block, which FreePresentBuffer then frees.
    void* buffer = std::realloc(g_presentBuffer, bytes);
    if (!buffer) {
        WriteInfoLog("", Utf8ToCp932("メモリ確保エラーです。[%s](%d, %d)"), "", width, height);
        ErrorBox("", "X = %d, MEMSIZE = %d", width, static_cast<int64_t>(bytes));
        ReportErrorF(ERR_FILE_READ_NO_MEMORY, 1, "");
        FreePresentBuffer();
        return -1;
    }
    g_presentBuffer = static_cast<uint8_t*>(buffer);
    g_presentBufferWidth = std::max(width, 0);
    g_presentBufferHeight = std::max(height, 0);
    return 0;
}

uint32_t GetDroppedFileCount() {
    std::lock_guard<std::mutex> lock(s_droppedMutex);
    return s_droppedVisibleCount;
}

void SetDroppedFileCount(uint32_t count) {
    std::lock_guard<std::mutex> lock(s_droppedMutex);
    // Never more than the names held, so the count scripts read is the number they can read.
    s_droppedVisibleCount = count < s_droppedFiles.size() ? count : static_cast<uint32_t>(s_droppedFiles.size());
}

bool GetDroppedFile(uint32_t e, std::string* name) {
    std::lock_guard<std::mutex> lock(s_droppedMutex);
    // Both the visible count and the real list bound the index.
    if (e >= s_droppedVisibleCount || e >= s_droppedFiles.size()) return false;
    *name = s_droppedFiles[e];
    return true;
}
