#include "shell/frame.h"

#include <algorithm>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "core/tree.h"
#include "desktop/input.h"
#include "desktop/menu_view.h"
#include "desktop/menus.h"
#include "desktop/present.h"
#include "desktop/window_commands.h"
#include "desktop/window.h"
#include "gpu/device.h"
#include "gpu/draw.h"
#include "layers/compositor.h"
#include "layers/layer.h"
#include "movie/movie_commands.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/scheduler.h"
#include "script/thread_commands.h"
#include "shell/settings.h"

int32_t g_fps = 60;
int32_t g_frameSkip = 1;
uint32_t g_frameStepAcc;
uint32_t g_frameBase;
uint32_t g_lastVblank;
int32_t g_vblankBudget;
uint8_t g_skipDrawThisFrame;
uint8_t g_skipDrawNextFrame;
uint8_t g_firstFrameShown;
std::atomic<uint8_t> g_running{1};
int g_exitCode;

int (*g_runScriptThreads)();
int (*g_redrawWindowLayers)(WindowObject* window);
int (*g_presentWindow)(WindowObject* window);
void (*g_resetDirtyRects)();

namespace {

std::atomic<bool> s_quitAsked{false};  // RequestQuit has run in this run

int RunThreadTreePass() { return g_threadTreeRoot ? RunScriptThreads(g_threadTreeRoot) : 0; }

bool IsMainWindowActive() { return g_windows[0] && g_windows[0]->active; }

// The pause gate's pump: on the main thread the messages are dispatched; an engine thread only
// learns whether the loop has ended.
bool PumpForPauseGate() {
    if (!IsWindowThread()) return g_running == 0;
    return !DrainMessages();
}

void ScreenSizeOfShell(int* width, int* height) {
    *width = g_screenSize[0];
    *height = g_screenSize[1];
}

void GameSizeOfShell(int* width, int* height) {
    *width = g_windows[0] ? g_windows[0]->gameWidth : 0;
    *height = g_windows[0] ? g_windows[0]->gameHeight : 0;
}

int RunFrameForScheduler() { return RunFrame(); }

// The graphics-card back buffer: window 0's game size, or its client size in full screen or
// maximised.
void BackBufferSizeOfShell(int32_t* width, int32_t* height) {
    const WindowObject* main = g_windows[0];
    if (!main) return;
    const bool whole = g_fullScreen || g_maximized;
    *width = whole ? g_clientSize[0] : main->gameWidth;
    *height = whole ? g_clientSize[1] : main->gameHeight;
}

TreeNode* MainRootLayer() { return g_windows[0] ? g_windows[0]->rootLayer : nullptr; }

bool MovieCoversWindow() { return g_movieCoversWindow && g_movieCoversWindow(); }

// A window's compose step: nothing is drawn while the window or its root layer is hidden. Window
// 0's step first re-creates the graphics-card device when a reset was asked for or the context was
// lost; with a redraw request the card then draws its layers into the scene layer, and when it did,
// the whole root is composed again on the processor.
int RedrawWindowLayers(WindowObject* w) {
    if (w == g_windows[0]) ServiceDeviceReset();
    LayerObject* root = LayerOf(w->rootLayer);
    if (!w->shown || !root || !w->frameLayer || !root->visible) return g_quitRequested ? 1 : 0;
    if (w == g_windows[0] && g_gpuDrawing && g_redrawRequest) {
        g_redrawRequest = 0;
        if (RenderSceneD3D() && root->pixels) {
            root->fullRedraw = root->hasDirtyRect = root->needsCompose = 1;
            root->dirtyRect[0] = root->dirtyRect[1] = 0;
            root->dirtyRect[2] = root->width - 1;
            root->dirtyRect[3] = root->height - 1;
        }
    }
    w->presentPending = 1;
    if (ComposeWindowRoot(w->rootLayer) != 0) return -1;
    return g_quitRequested ? 1 : 0;
}

// The frame-end reset: every layer below the tree's root, and the windows' frame layers.
void ResetAllDirtyRects() {
    if (g_layerTreeRoot) ResetDirtyRects(g_layerTreeRoot->firstChild);
    for (WindowObject* w : g_windows) {
        if (w) ResetLayerDirtyState(w->frameLayer);
    }
}

// The offscreen graphics-card device has no vertical blank of its own, and this branch of the
// pacing sleeps only to the refresh budget: the wait ends at the display's next refresh after the
// last blank (60 Hz when the display does not tell its rate), so frames keep the display's pace
// instead of running as fast as the processor allows.
int WaitForVBlankD3D() {
    const int32_t refresh = g_screenSize[3];
    const int32_t period = 1000 / (refresh > 0 ? refresh : 60);
    const int32_t since = ClockDiff(NowMs(), g_lastVblank);
    if (since >= 0 && since < period) SleepMs(static_cast<uint32_t>(period - since));
    return 0;
}

}  // namespace

int InitFrameLoop() {
    ShutdownFrameLoop();
    return 0;
}

void ShutdownFrameLoop() {
    g_fps = 60;
    g_frameSkip = 1;
    g_frameStepAcc = g_frameBase = g_frameTime = 0;
    g_lastVblank = 0;
    g_vblankBudget = 0;
    g_skipDrawThisFrame = g_skipDrawNextFrame = g_firstFrameShown = 0;
    g_running = 1;
    g_suspended = 0;
    g_menuStripShown = 1;
    g_exitCode = 0;
    g_runScriptThreads = RunThreadTreePass;
    g_redrawWindowLayers = RedrawWindowLayers;
    g_presentWindow = PresentWindow;
    g_resetDirtyRects = ResetAllDirtyRects;
    g_movieCoversWindow = nullptr;
    s_quitAsked = false;
}

uint8_t RunFrame() {
    if (g_suspended) {
        // The close confirmation is open; an engine thread must not spin meanwhile. The clock
        // stands, as it does while the main thread's frame waits for the box.
        if (g_engineThreadMode) IdleMs(1);
        return 0;
    }
    FrameLockHold frame;
    if (g_quitRequested) return 1;
    // Repaints the window thread asked for while the frames run on the engine thread.
    for (WindowObject* w : g_windows) {
        if (w) ServeRepaintRequest(w);
    }
    ServeWindowManagerFullScreen();
    UpdateInputStates();
    do {
        g_runScriptsAgain = 0;
        g_frameCounter += 1;
        if (g_runScriptThreads && g_runScriptThreads() != 0) g_quitRequested = true;
        if (g_quitRequested) return 1;
    } while (g_runScriptsAgain);

    if (!g_skipDrawThisFrame && !MovieCoversWindow() && g_redrawWindowLayers) {
        for (WindowObject* w : g_windows) {
            if (w && g_redrawWindowLayers(w) != 0) return 1;
        }
    }
    if (!g_firstFrameShown) {
        g_firstFrameShown = 1;
        WindowObject* main = g_windows[0];
        if (main && main->shown == 1) ShowPlatformWindow(main->hwnd, ShowCommand::SHOW);
    }
    g_skipDrawNextFrame = PaceFrame();
    // The movie shows its frame of this moment; the windows below it are not presented.
    StepMovie();
    UpdateMenuStripVisibility();
    if (!g_skipDrawThisFrame && !MovieCoversWindow()) {
        for (WindowObject* w : g_windows) {
            if (w && g_presentWindow && g_presentWindow(w) != 0) return 1;
        }
        if (g_resetDirtyRects) g_resetDirtyRects();
    }
    // The popup opens at the requested point of the frame, where the cursor was; the menu view
    // posts the chosen command (0 when the popup closes without a choice).
    uint8_t popup = g_popupRequest.exchange(0);
    if (popup) ShowPopupMenu(popup, g_popupPos[0] + g_presentOffset[0], g_popupPos[1] + g_presentOffset[1]);
    RunMenuView();
    g_skipDrawThisFrame = g_skipDrawNextFrame;
    return g_quitRequested ? 1 : 0;
}

uint8_t PaceFrame() {
    uint32_t step = static_cast<uint32_t>(65536000 / g_fps);
    uint32_t now = NowMs();
    uint32_t acc = (g_frameStepAcc & 0xFFFFu) + step;
    g_frameStepAcc = acc;
    uint32_t period = acc >> 16;
    uint32_t elapsed = now - g_frameBase;
    if (elapsed < period) {
        g_frameTime = now;
        WindowObject* main = g_windows[0];
        if (g_gpuDrawing && main && main->active && main->shown > 0 && main->opacity > 0) {
            // An unknown refresh (-1 or 0) gives a budget of -2.
            uint32_t refresh = static_cast<uint32_t>(g_screenSize[3]);
            g_vblankBudget = (refresh ? static_cast<int32_t>(1000u / refresh) : 0) - 2;
            int32_t since = ClockDiff(NowMs(), g_lastVblank);
            if (since < g_vblankBudget) SleepMs(static_cast<uint32_t>(g_vblankBudget - since));
            WaitForVBlankD3D();
            g_lastVblank = NowMs();
            g_frameBase += period;
        } else {
            // While a movie plays, the step may come up to half a period earlier or later than the
            // period says, so that it does not fall at the moment the movie's frame changes; the
            // periods after it count from there.
            const uint32_t wake = MovieTick(g_frameBase + period, 1000000 / g_fps);
            const int32_t wait = ClockDiff(wake, now);
            if (wait > 0) SleepMs(static_cast<uint32_t>(wait));
            g_frameBase = wake;
        }
        g_frameTime = NowMs();
        return 0;
    }
    uint32_t lag = elapsed - period;
    if (lag >= 250) lag = 0;
    uint8_t skip = lag >= 3 * period && (g_frameSkip & 1) ? 1 : 0;
    // The lag is added: after a late frame the next period starts that much later.
    g_frameBase = now + lag;
    g_frameTime = now + lag;
    return skip;
}

namespace {

// What the layers ask of the windows and the frame pacing.
void ClearWindowRootLayer(TreeNode* node) {
    for (WindowObject* window : g_windows) {
        if (window && window->rootLayer == node) window->rootLayer = nullptr;
    }
}
bool WindowPoint(int index, int* x, int* y, int* gameWidth, int* gameHeight) {
    const WindowObject* window = index >= 0 && index < WINDOW_COUNT ? g_windows[index] : nullptr;
    if (!window) return false;
    *x = window->mouseX;
    *y = window->mouseY;
    *gameWidth = window->gameWidth;
    *gameHeight = window->gameHeight;
    return true;
}
}  // namespace

void ConnectLayersToShell() {
    g_layerServices.clearWindowRootLayer = ClearWindowRootLayer;
    g_layerServices.windowPoint = WindowPoint;
    g_layerServices.resetFrameClock = ResetFrameClock;
}

void ConnectGpuToShell() {
    g_gpuHost.backBufferSize = BackBufferSizeOfShell;
    g_gpuHost.rootLayer = MainRootLayer;
    g_gpuHost.gameSize = GameSizeOfShell;
    g_gpuHost.displayModes = [] { return GetDisplayModes(g_currentMonitor); };
}

void ConnectSchedulerToShell() {
    g_schedulerShell.isMainWindowActive = IsMainWindowActive;
    g_schedulerShell.pumpMessages = PumpForPauseGate;
    g_schedulerShell.cursorOnScreen = GetCursorScreenPos;
    g_schedulerShell.screenSize = ScreenSizeOfShell;
    g_schedulerShell.gameSize = GameSizeOfShell;
    g_schedulerShell.runFrame = RunFrameForScheduler;
    g_schedulerShell.requestProgramEnd = RequestQuit;
}

int CmdFrameRate() {
    if (FetchCommandArgs(CMD_FRAME_RATE) != 0) return -1;
    if (HasArg(0)) SetFrameRate(NumberArg(0));
    if (HasArg(1)) SetFrameSkip(NumberArg(1));
    return 0;
}

void SetFrameRate(int64_t fps) { g_fps = std::max(static_cast<int32_t>(fps), 1); }

void SetFrameSkip(int64_t skip) { g_frameSkip = static_cast<int32_t>(skip); }

void ResetFrameClock() { g_frameBase = NowMs(); }

void RequestQuit() {
    g_quitRequested = true;
    s_quitAsked = true;
    WindowObject* main = g_windows[0];
    if (main && main->hwnd) {
        main->closeMode = 2;
        PostWindowMessage(main->hwnd, WM_CLOSE, 0, 0);
    } else {
        // No window whose destruction would end the loop: end it directly.
        PostQuitMessage(0);
    }
}

void UpdateMenuStripVisibility() {
    // Windowed, the strip carries the menu bar above window 0 while both are shown. In full
    // screen it lies along the top of the screen, shown while the mouse is over its height or the
    // user is in a menu; hidden again, the frame under it is drawn again.
    WindowObject* main = g_windows[0];
    const bool bar = MenuBarShown() && main && main->hwnd && g_firstFrameShown && main->shown == 1;
    const bool show = bar && (!g_fullScreen || main->mouseY < g_menuHeight || MenuViewActive());
    const uint8_t fullScreenStrip = g_fullScreen && show ? 1 : 0;
    if (g_fullScreen && g_menuStripShown == 1 && !fullScreenStrip && main && main->rootLayer) {
        if (LayerObject* root = static_cast<LayerObject*>(main->rootLayer->payload)) MarkWhollyRedrawn(root);
    }
    g_menuStripShown = fullScreenStrip;
    ShowMenuStrip(show);
}

bool DrainMessages() {
    WindowMessage m{};
    while (PeekWindowMessage(&m)) {
        if (m.message == WM_QUIT) {
            g_running = 0;
            g_exitCode = static_cast<int>(m.wParam);
            return false;
        }
        // The engine thread ends the game after a report that it queued for this thread: its
        // dialog shows before the window closes.
        if (m.message == WM_CLOSE) ShowQueuedErrorDialog();
        DispatchWindowMessage(m);
    }
    return true;
}

int RunMainLoop() {
    DrainMessages();
    while (g_running) {
        // Another start of this game asks this one to come forward.
        WindowObject* main = g_windows[0];
        if (TakeRaiseRequest() && main && main->hwnd) {
            if (IsPlatformWindowIconic(main->hwnd)) ShowPlatformWindow(main->hwnd, ShowCommand::RESTORE);
            SetForegroundPlatformWindow(main->hwnd);
        }
        // The dialog of a report made on another thread (the engine thread, the sound thread),
        // and the boxes other threads left to this one.
        ShowQueuedErrorDialog();
        ShowPostedMessageBoxes();
        if (g_quitRequested) {
            if (!s_quitAsked) RequestQuit();
            IdleMs(1);
        } else {
            PollInput();
            if (g_engineThreadMode) {
                IdleMs(1);
            } else if (RunFrame() != 0) {
                RequestQuit();
            }
        }
        DrainMessages();
    }
    // A report that ended the program from another thread raises the quit request while it
    // queues its dialog; the loop may end in between, so the dialog is shown here at the latest.
    ShowQueuedErrorDialog();
    ShowPostedMessageBoxes();
    // Nobody pumps from here on: an engine thread must not wait for the main thread any more.
    EndMainThreadCalls();
    return g_exitCode;
}
