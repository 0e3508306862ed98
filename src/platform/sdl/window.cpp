// The sdl backend's windows: made, shown, placed and sized (their size limits, the frame's edges,
// maximising), full screen (the engine's and the window manager's own), the menu bar's rows, the
// monitors and display modes, and the window events that change them. Their input is in
// input.cpp, what they show in present.cpp, the direct Xlib calls in x11.cpp.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/sdl/backend.h"

std::atomic<int> g_sdlPlacedWaitsRunOut{0};

namespace {

bool s_videoReady = false;
int s_dialogs = 0;  // windows made dialogs of others that exist

// The SDL window's data item that holds the platform window's id.
constexpr const char* WINDOW_ID_KEY = "tavren.window";

// The frame's sides around the SDL window (none before the window manager has framed it, or said
// how it will: CreateSdlWindow).
struct SdlFrame {
    int left = 0, right = 0, top = 0, bottom = 0;
};

SdlFrame FrameOf(PlatformWindow& w) {
    SdlFrame f;
    if (g_sdl.SDL_GetWindowBordersSize(w.backend->window, &f.top, &f.left, &f.bottom, &f.right) != 0) f = {};
    return f;
}

// Outer rectangle from the client position and the frame.
void OuterFromClient(PlatformWindow& w) {
    int x = 0, y = 0, width = 0, height = 0;
    g_sdl.SDL_GetWindowPosition(w.backend->window, &x, &y);
    g_sdl.SDL_GetWindowSize(w.backend->window, &width, &height);
    const SdlFrame f = FrameOf(w);
    // The SDL window holds the menu bar's rows and, below them, the client area.
    w.clientWidth = width;
    w.clientHeight = std::max(height - MenuBarRows(w), 0);
    // Until the window manager has framed the window, SDL's position may be its X window's own
    // (where the frame goes): the record keeps the place the window was given.
    if (!w.backend->mapped) {
        x = w.outer.left + f.left;
        y = w.outer.top + f.top;
    }
    w.outer = {x - f.left, y - f.top, x + width + f.right, y + height + f.bottom};
}

constexpr int NO_SIZE_LIMIT = 32767;

// A window of a fixed size with a maximise box, in a window: the window manager offers maximising
// only to a window it may size, so it gets limits that leave it no room but one column (which
// the procedure's aspect ratio takes back).
bool HeldAtItsSize(PlatformWindow& w) {
    return !(w.style & WINDOW_RESIZABLE) && (w.style & WINDOW_MAXIMIZE_BOX) && !FullScreenNow(w) && !w.maximized &&
           !SdlWindowMaximized(w);
}

// Hands SDL new limits of the client size, only where they changed. No minimum is SDL's least,
// 1 × 1 (it takes none below), so that one given before is dropped from the window.
void SetSdlSizeLimits(BackendWindow& b, SDL_Point minimum, SDL_Point maximum) {
    if (minimum.x <= 0 || minimum.y <= 0) minimum = {1, 1};
    if (minimum.x != b.minimumSize.x || minimum.y != b.minimumSize.y) {
        // SDL refuses a minimum above the maximum it has.
        if (b.maximumSize.x && (minimum.x > b.maximumSize.x || minimum.y > b.maximumSize.y)) {
            g_sdl.SDL_SetWindowMaximumSize(b.window, NO_SIZE_LIMIT, NO_SIZE_LIMIT);
            b.maximumSize = {NO_SIZE_LIMIT, NO_SIZE_LIMIT};
        }
        g_sdl.SDL_SetWindowMinimumSize(b.window, minimum.x, minimum.y);
        b.minimumSize = minimum;
    }
    if ((maximum.x != b.maximumSize.x || maximum.y != b.maximumSize.y) && (b.maximumSize.x || maximum.x != NO_SIZE_LIMIT)) {
        g_sdl.SDL_SetWindowMaximumSize(b.window, maximum.x, maximum.y);
        b.maximumSize = maximum;
    }
}

// Asks the window procedure for its track sizes (WM_GETMINMAXINFO, outer sizes) and hands them to
// SDL as limits of the client size; a procedure that leaves them 0 sets no limit. A full-screen
// window has no maximum, whatever the procedure would say: the window manager keeps a window
// within its limits in its full screen too, which would leave part of the monitor uncovered. Only
// a change reaches SDL: its X11 driver moves and sizes the window to its own record of them with
// each new limit, which would undo a resize it has not heard of yet; and it hands none to a window
// it has made full screen, so a switch lifts them before it asks.
void ApplyTrackSizes(PlatformWindow& w) {
    if (HeldAtItsSize(w)) {
        int width = 0, height = 0;
        g_sdl.SDL_GetWindowSize(w.backend->window, &width, &height);
        SetSdlSizeLimits(*w.backend, {width, height}, {width + 1, height});
        return;
    }
    MinMaxInfo info{};
    int id = w.id;
    if (!FullScreenNow(w)) SendWindowMessage(id, WM_GETMINMAXINFO, 0, reinterpret_cast<int64_t>(&info));
    PlatformWindow* live = FindPlatformWindow(id);
    if (!live || !live->backend) return;
    int fw = 0, fh = 0;
    GetSdlFrameSize(*live, &fw, &fh);
    fh -= MenuBarRows(*live);  // the SDL window's own size holds the bar
    BackendWindow& b = *live->backend;
    SDL_Point minimum{};
    if (info.minTrackWidth > fw && info.minTrackHeight > fh) minimum = {info.minTrackWidth - fw, info.minTrackHeight - fh};
    // No maximum (a maximised window takes the whole work area): SDL keeps a limit once given, so
    // the largest size X knows stands for none.
    SDL_Point maximum{NO_SIZE_LIMIT, NO_SIZE_LIMIT};
    if (info.maxTrackWidth > fw && info.maxTrackHeight > fh) maximum = {info.maxTrackWidth - fw, info.maxTrackHeight - fh};
    SetSdlSizeLimits(b, minimum, maximum);
}

// Whether the window manager may size the window: a window the user may size, one with a maximise
// box (held at its size by its limits while in a window), and any window while it is full screen
// or maximised, which takes the monitor's or the work area's size (SDL gives the others a minimum
// and a maximum of their size, which the window manager keeps in its full screen and its
// maximising too).
void FitSdlResizable(PlatformWindow& w) {
    const bool resizable = (w.style & (WINDOW_RESIZABLE | WINDOW_MAXIMIZE_BOX)) || FullScreenNow(w) || w.maximized;
    const bool now = (g_sdl.SDL_GetWindowFlags(w.backend->window) & SDL_WINDOW_RESIZABLE) != 0;
    if (resizable != now) g_sdl.SDL_SetWindowResizable(w.backend->window, resizable ? SDL_TRUE : SDL_FALSE);
}

// The window's size limits as its state has them: none in full screen, the procedure's otherwise.
void FitSizeLimits(PlatformWindow& w) {
    const int id = w.id;
    ApplyTrackSizes(w);
    if (PlatformWindow* live = FindPlatformWindow(id); live && live->backend) FitSdlResizable(*live);
}

// SDL's record of the client area's rectangle on the screen.
PlatformRect SdlClientRect(PlatformWindow& w) {
    int x = 0, y = 0, width = 0, height = 0;
    g_sdl.SDL_GetWindowPosition(w.backend->window, &x, &y);
    g_sdl.SDL_GetWindowSize(w.backend->window, &width, &height);
    return {x, y, x + width, y + height};
}

// The client area's rectangle on the screen: the X server's, else SDL's record of it.
PlatformRect ClientRectOf(PlatformWindow& w) {
    PlatformRect r{};
    return GetSdlServerClientRect(w, &r) == 0 ? r : SdlClientRect(w);
}

bool SameRect(const PlatformRect& a, const PlatformRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// How long a switch to or from full screen waits for the window manager to place the window.
constexpr auto SETTLE_TIME = std::chrono::seconds(1);

// Waits, pumping SDL's events, until the client area on the X server is one that `done` accepts
// and SDL has seen its size (its size event also sizes the renderer's output), so that the next
// present draws at the new size; gives up after SETTLE_TIME (a window manager may refuse), and
// then returns false.
template <class Done>
bool WaitForClientRect(PlatformWindow& w, Done done) {
    const auto end = std::chrono::steady_clock::now() + SETTLE_TIME;
    bool placedBefore = false;  // the last pass found the client area where `done` wants it
    PlatformRect before{};
    for (;;) {
        g_sdl.SDL_PumpEvents();
        int width = 0, height = 0;
        g_sdl.SDL_GetWindowSize(w.backend->window, &width, &height);
        const PlatformRect r = ClientRectOf(w);
        const bool placed = done(r);
        if (placed && width == r.right - r.left && height == r.bottom - r.top) return true;
        if (std::chrono::steady_clock::now() >= end) {
            if (placed && placedBefore && SameRect(r, before)) ++g_sdlPlacedWaitsRunOut;
            return false;
        }
        placedBefore = placed;
        before = r;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool WaitForClientRect(PlatformWindow& w, const PlatformRect& expected) {
    return WaitForClientRect(w, [&](const PlatformRect& r) { return SameRect(r, expected); });
}

// Keeps the client area's place and size while the window is neither maximised nor full screen:
// where a restore takes it back to.
void NoteNormalClient(PlatformWindow& w) {
    if (!FullScreenNow(w) && !w.maximized && !SdlWindowMaximized(w) && !SdlWindowIconic(w)) w.backend->restoreClient = SdlClientRect(w);
}

// The window manager's full screen, read as the window moves or is sized (SDL2 keeps no record of
// it): a change the record does not share is the window manager's own, and goes to the procedure.
// The engine's own switches (SDL's requests) note the state they leave, so they are never taken for
// one. The window's size limits go and come back with it at once, so that the window manager's full
// screen covers the monitor before the engine follows.
void NoteWindowManagerFullScreen(PlatformWindow& w) {
    bool now = false;
    BackendWindow& b = *w.backend;
    if (!SdlWindowManagerRuns(w) || GetSdlWindowManagerFullScreen(w, &now) != 0 || now == b.wmFullScreen) return;
    b.wmFullScreen = now;
    const int id = w.id;
    if (now) {
        // Lifted on the X window itself (after SDL has written its own for a window it may now
        // size), and kept as the full screen's limits: SDL, told of a limit, would size the window
        // to its own record of the size, which may still be the one the window manager held it
        // at. SDL hears the limits again when they come back.
        FitSdlResizable(w);
        LiftSdlSizeHints(w);
        b.minimumSize = {1, 1};
        b.maximumSize = {NO_SIZE_LIMIT, NO_SIZE_LIMIT};
    } else {
        FitSizeLimits(w);
    }
    if (PlatformWindow* live = FindPlatformWindow(id); live && now != live->fullScreen) {
        PostWindowMessage(id, WM_WINDOW_MANAGER_FULLSCREEN, now ? 1 : 0, 0);
    }
}

// Puts the client area at `r` on the screen and waits for the window manager to have done so.
void PlaceClient(PlatformWindow& w, const PlatformRect& r) {
    g_sdl.SDL_SetWindowPosition(w.backend->window, r.left, r.top);
    g_sdl.SDL_SetWindowSize(w.backend->window, r.right - r.left, r.bottom - r.top);
    WaitForClientRect(w, r);
}

// Asks the window manager to maximise or restore the window and waits for its answer. A window
// that full screen has taken out of its maximised state is restored to its client area from
// before it was maximised.
void SetSdlMaximized(PlatformWindow& w, bool maximized) {
    BackendWindow& b = *w.backend;
    const bool was = SdlWindowMaximized(w), recorded = w.maximized, iconic = SdlWindowIconic(w);
    const PlatformRect before = ClientRectOf(w);
    w.maximized = maximized;
    if (maximized) {
        FitSizeLimits(w);
        g_sdl.SDL_MaximizeWindow(b.window);
    } else {
        g_sdl.SDL_RestoreWindow(b.window);
    }
    if (iconic) return;
    if (was != maximized) {
        // The window manager may move the window before it sizes it, and the events of the size it
        // left may still be queued: its answer is in once the size has changed, so that those
        // events then meet the new size and are taken for no resize of the user's.
        WaitForClientRect(w, [&](const PlatformRect& r) {
            return r.right - r.left != before.right - before.left || r.bottom - r.top != before.bottom - before.top;
        });
    } else if (!maximized && recorded && b.restoreClient.right > b.restoreClient.left) {
        PlaceClient(w, b.restoreClient);
    }
    if (!maximized) FitSizeLimits(w);
}

// The edge or corner (WMSZ_*) of a resize from the sides that moved: a side whose opposite side
// stayed; a dimension that changed alone names a side.
uint32_t EdgeOfResize(const PlatformRect& before, const PlatformRect& now) {
    const bool wider = now.right - now.left != before.right - before.left;
    const bool taller = now.bottom - now.top != before.bottom - before.top;
    const bool left = now.left != before.left && now.right == before.right;
    const bool top = now.top != before.top && now.bottom == before.bottom;
    if (wider && taller) return top ? (left ? WMSZ_TOPLEFT : WMSZ_TOPRIGHT) : (left ? WMSZ_BOTTOMLEFT : WMSZ_BOTTOMRIGHT);
    if (wider) return left ? WMSZ_LEFT : WMSZ_RIGHT;
    return top ? WMSZ_TOP : WMSZ_BOTTOM;
}

// The edge or corner of the outer rectangle that the cursor holds while the user drags it; 0 when
// the cursor is on none.
uint32_t EdgeUnderCursor(const PlatformRect& r, int x, int y) {
    constexpr int REACH = 12;  // how far from the frame's side the cursor may be
    if (x < r.left - REACH || x > r.right + REACH || y < r.top - REACH || y > r.bottom + REACH) return 0;
    const bool left = x <= r.left + REACH, right = !left && x >= r.right - REACH;
    const bool top = y <= r.top + REACH, bottom = !top && y >= r.bottom - REACH;
    if (top) return left ? WMSZ_TOPLEFT : right ? WMSZ_TOPRIGHT : WMSZ_TOP;
    if (bottom) return left ? WMSZ_BOTTOMLEFT : right ? WMSZ_BOTTOMRIGHT : WMSZ_BOTTOM;
    return left ? WMSZ_LEFT : right ? WMSZ_RIGHT : 0u;
}

// The user's drag of a frame edge: its window and edge. The window manager sizes the window from
// the cursor's way since the drag began, so each of its sizes undoes the other dimension the
// procedure chose; its last one comes just after the button is up, and ends the drag.
struct EdgeDrag {
    int window = 0;
    uint32_t edge = 0;
};
EdgeDrag s_edgeDrag;

// A resize the window manager made (the user dragging an edge, or a program's request) goes to
// the procedure as WM_SIZING with the edge or corner it moved, as a drag does on Windows, and the
// rectangle the procedure gives back is applied. SDL2 reports a resize only once it is made: the
// edge of a drag is the one the cursor holds when it begins, that of a request the one the outer
// rectangle as last sized tells.
void SizeByMovedEdge(PlatformWindow& w) {
    const PlatformRect before = w.backend->sizedOuter, now = w.outer;
    w.backend->sizedOuter = now;
    const bool wider = now.right - now.left != before.right - before.left;
    const bool taller = now.bottom - now.top != before.bottom - before.top;
    if ((!wider && !taller) || FullScreenNow(w) || !(w.style & WINDOW_RESIZABLE) || SdlWindowMaximized(w)) return;
    int x = 0, y = 0;
    bool held = false;
    if (GetSdlServerPointer(w, &x, &y, &held) != 0) held = false;
    uint32_t edge = s_edgeDrag.window == w.id ? s_edgeDrag.edge : 0;
    if (!edge && held) edge = EdgeUnderCursor(now, x, y);
    if (!edge) edge = EdgeOfResize(before, now);
    s_edgeDrag = held ? EdgeDrag{w.id, edge} : EdgeDrag{};
    PlatformRect r = now;
    const int id = w.id;
    const bool keptRatio = w.aspectWidth > 0;
    SendWindowMessage(id, WM_SIZING, edge, reinterpret_cast<int64_t>(&r));
    PlatformWindow* live = FindPlatformWindow(id);
    // Where the window manager keeps the ratio, a rectangle a pixel away is its rounding against
    // the procedure's: asked for, it would be refused.
    const bool rounding = keptRatio && std::abs(r.left - now.left) <= 1 && std::abs(r.top - now.top) <= 1 &&
                          std::abs(r.right - now.right) <= 1 && std::abs(r.bottom - now.bottom) <= 1;
    if (live && live->backend && !SameRect(r, now) && !rounding) MoveSdlWindow(*live, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// SDL hands each X event to this filter before it takes it itself. The window manager's own entry
// into full screen is seen as soon as it writes the first window's (the game's) state, before it
// sizes the window: it keeps a window within its size limits in its full screen too, so until
// they are lifted a window of a fixed size (or one the user may size, at its largest size below
// the monitor's) stands in a corner of its frame. Lifted at once, the window manager sizes the
// window to the monitor as its next step, and meanwhile the window shows its part of the picture
// fitted over the monitor (FittedForSwitch). An extra window is taken back out of that full
// screen by its default processing. The X events go no further: the messages come from SDL's own.
int TakeSystemEvent(void*, SDL_Event* e) {
    if (e->type != SDL_SYSWMEVENT) return 1;
    PlatformWindow* w = FindPlatformWindow(FirstPlatformWindow());
    if (w && w->backend && !w->fullScreen && !w->backend->wmFullScreen && SdlEventChangesWindowState(*w, *e)) {
        NoteWindowManagerFullScreen(*w);
    }
    return 0;
}

// Whether the accelerated renderers draw on a processor-run OpenGL (Mesa's llvmpipe, softpipe or
// swrast: Xvfb, a machine without a graphics card); found out with the first window's renderer.
enum class RasterKind { UNKNOWN, GRAPHICS_CARD, PROCESSOR };
RasterKind s_raster = RasterKind::UNKNOWN;

// Whether `renderer` draws through OpenGL rasterised by the processor. Its context is current
// just after it is made.
bool DrawsOnProcessorGl(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (g_sdl.SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    constexpr unsigned GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER
    using GetString = const unsigned char* (*)(unsigned);
    const auto getString = reinterpret_cast<GetString>(g_sdl.SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(GL_RENDERER_NAME) : nullptr;
    if (!name) return false;
    const std::string text = reinterpret_cast<const char*>(name);
    for (const char* rasteriser : {"llvmpipe", "softpipe", "Software Rasterizer"}) {
        if (text.find(rasteriser) != std::string::npos) return true;
    }
    return false;
}

// The window's renderer: the accelerated one, waiting for the vertical blank where the driver
// offers that, unless it is OpenGL run by the processor. There SDL's software renderer takes its
// place, drawing into the window's own pixels, which X takes through shared memory: the same
// picture for a fraction of the work (a movie frame costs one copy instead of a texture upload,
// a textured draw by the rasteriser's threads and a read back of the frame buffer). A renderer
// the user names (SDL_RENDER_DRIVER) is kept as SDL gives it.
SDL_Renderer* CreateSdlRenderer(SDL_Window* window) {
    const char* named = g_sdl.SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool chosen = named && *named;
    SDL_Renderer* renderer = nullptr;
    if (chosen || s_raster != RasterKind::PROCESSOR) renderer = g_sdl.SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer && !chosen) {
        if (s_raster == RasterKind::UNKNOWN) {
            s_raster = DrawsOnProcessorGl(renderer) ? RasterKind::PROCESSOR : RasterKind::GRAPHICS_CARD;
        }
        if (s_raster == RasterKind::PROCESSOR) {
            g_sdl.SDL_DestroyRenderer(renderer);
            renderer = nullptr;
        }
    }
    return renderer ? renderer : g_sdl.SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

}  // namespace

bool SdlVideoReady() { return s_videoReady; }

void PostWindowEvent(const SDL_WindowEvent& e) {
    int window = FindWindowBySdlId(e.windowID);
    PlatformWindow* w = FindPlatformWindow(window);
    if (!w) return;
    switch (e.event) {
        case SDL_WINDOWEVENT_CLOSE: PostWindowMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            SetActivePlatformWindow(window);
            PostWindowMessage(window, WM_ACTIVATE, WA_ACTIVE, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST: PostWindowMessage(window, WM_ACTIVATE, WA_INACTIVE, 0); break;
        case SDL_WINDOWEVENT_MOVED: {
            NoteWindowManagerFullScreen(*w);
            OuterFromClient(*w);
            // A move alone (the size as last sized) is no resize.
            PlatformRect& sized = w->backend->sizedOuter;
            if (w->outer.right - w->outer.left == sized.right - sized.left &&
                w->outer.bottom - w->outer.top == sized.bottom - sized.top) {
                sized = w->outer;
            }
            NoteNormalClient(*w);
            PostWindowMessage(window, WM_WINDOWPOSCHANGED, WINDOWPOS_MOVED, 0);
            break;
        }
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            NoteWindowManagerFullScreen(*w);
            // The size of a maximise the procedure has not been asked about yet is not its own.
            if (!w->maximized && SdlWindowMaximized(*w)) break;
            OuterFromClient(*w);
            SizeByMovedEdge(*w);
            w = FindPlatformWindow(window);
            if (!w) break;
            NoteNormalClient(*w);
            PostWindowMessage(window, WM_WINDOWPOSCHANGED, WINDOWPOS_SIZED, 0);
            ApplyTrackSizes(*w);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            OuterFromClient(*w);
            PostWindowMessage(window, WM_WINDOWPOSCHANGED, WINDOWPOS_SIZED, 0);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            // The window manager's own maximise (its button, a double click on the caption) goes to
            // the procedure as the system command it is on Windows, whose default processing takes
            // the window as maximised (and lifts its size limits); a procedure that only reports
            // the command to the script gets the window restored.
            if (!w->maximized) {
                SendWindowMessage(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
                w = FindPlatformWindow(window);
                if (!w) break;
                if (!w->maximized) {
                    SetSdlMaximized(*w, false);
                    break;
                }
                OuterFromClient(*w);
                PostWindowMessage(window, WM_WINDOWPOSCHANGED, WINDOWPOS_SIZED, 0);
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
            // Likewise its restore of a maximised window (not full screen's, nor an iconic one's).
            // The window manager's own full screen takes the maximised state away too, and writes
            // its state only after it has sized the window: it is read here, so that a maximised
            // window going into it is not restored under it.
            NoteWindowManagerFullScreen(*w);
            w = FindPlatformWindow(window);
            if (!w) break;
            if (w->maximized && !FullScreenNow(*w) && !SdlWindowMaximized(*w) && !SdlWindowIconic(*w)) {
                PostWindowMessage(window, WM_SYSCOMMAND, SC_RESTORE, 0);
            }
            break;
        case SDL_WINDOWEVENT_SHOWN:
            OuterFromClient(*w);
            w->backend->sizedOuter = w->outer;
            NoteNormalClient(*w);
            FitSizeLimits(*w);
            break;
        case SDL_WINDOWEVENT_EXPOSED: PostWindowMessage(window, WM_PAINT, 0, 0); break;
        default: break;
    }
}

// The id of the window an SDL window id belongs to, 0 when none.
int FindWindowBySdlId(uint32_t sdlId) {
    SDL_Window* window = g_sdl.SDL_GetWindowFromID(sdlId);
    if (!window) return 0;
    int id = static_cast<int>(reinterpret_cast<intptr_t>(g_sdl.SDL_GetWindowData(window, WINDOW_ID_KEY)));
    return FindPlatformWindow(id) ? id : 0;
}

// Full screen: the engine's, or the window manager's own that the procedure has not followed yet
// (or will not follow). Its place and size are not the window's own.
bool FullScreenNow(const PlatformWindow& w) { return w.fullScreen || w.backend->wmFullScreen; }

int InitSdlVideo() {
    if (s_videoReady) return 0;
    // Closing the last window is the engine's decision, not SDL's.
    g_sdl.SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    g_sdl.SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The end signals are the engine's (InstallEndSignalHandlers), never a close of the window.
    g_sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (InitSdlSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) return -1;
    g_sdl.SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    // A window's own pixels (the software renderer's) are X's shared-memory image, not a texture
    // that SDL would draw with an OpenGL renderer of its own.
    g_sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    g_sdl.SDL_SetEventFilter(TakeSystemEvent, nullptr);
    g_sdl.SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    s_videoReady = true;
    return 0;
}

void ShutdownSdlVideo() {
    if (!s_videoReady) return;
    ForgetSdlInput();
    g_sdl.SDL_DelEventWatch(ShowAtEvent, nullptr);
    g_sdl.SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    g_sdl.SDL_SetEventFilter(nullptr, nullptr);
    g_sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
    s_edgeDrag = {};
    s_dialogs = 0;
    s_raster = RasterKind::UNKNOWN;
    s_videoReady = false;
}

int CreateSdlWindow(PlatformWindow& w, const char* title) {
    if (InitSdlVideo() != 0) return -1;
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (!(w.style & WINDOW_FRAMED)) flags |= SDL_WINDOW_BORDERLESS;
    if (w.style & WINDOW_RESIZABLE) flags |= SDL_WINDOW_RESIZABLE;
    if (w.style & WINDOW_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (w.style & WINDOW_NO_TASKBAR) flags |= SDL_WINDOW_SKIP_TASKBAR;
    if (w.style & WINDOW_POPUP_MENU) flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_BORDERLESS;
    std::string utf8 = Cp932ToUtf8(title);
    SDL_Window* window =
        g_sdl.SDL_CreateWindow(utf8.c_str(), w.outer.left, w.outer.top, w.clientWidth, w.clientHeight, flags);
    if (!window) return -1;
    g_sdl.SDL_SetWindowData(window, WINDOW_ID_KEY, reinterpret_cast<void*>(static_cast<intptr_t>(w.id)));
    w.backend = new BackendWindow{window};
    // Frames are copied, never filtered, when stretched; they wait for the vertical blank where
    // the driver offers that.
    g_sdl.SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    TakeGlFromDevice();
    w.backend->renderer = CreateSdlRenderer(window);
    // After the renderers' own watches (each renderer adds one as it is made), which size their
    // output to the window's new size first.
    g_sdl.SDL_DelEventWatch(ShowAtEvent, nullptr);
    g_sdl.SDL_AddEventWatch(ShowAtEvent, nullptr);
    // The frame the window manager will give the window, known before it is shown, so that the
    // engine can size and place the window, frame included, before it appears: SDL reads it as the
    // window manager announces it (a property SDL watches, seen as its events are pumped).
    if ((w.style & WINDOW_FRAMED) && !(w.style & WINDOW_POPUP_MENU) && AskSdlFrameExtents(w) == 0) g_sdl.SDL_PumpEvents();
    OuterFromClient(w);
    return 0;
}

void ApplySdlOwner(PlatformWindow& w, PlatformWindow& owner) {
    g_sdl.SDL_SetWindowModalFor(w.backend->window, owner.backend->window);
    if (w.backend->dialog) return;
    w.backend->dialog = true;
    ApplySdlDialogHints(w);
    // SDL minimises a full-screen window that loses the focus, and its dialogs with it: the
    // dialog would hide itself as it takes the focus.
    if (s_dialogs++ == 0) g_sdl.SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
}

void DestroySdlWindow(PlatformWindow& w) {
    if (!w.backend) return;
    if (w.backend->dialog && --s_dialogs == 0) g_sdl.SDL_ResetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS);
    TakeGlFromDevice();
    if (w.backend->texture) g_sdl.SDL_DestroyTexture(w.backend->texture);
    if (w.backend->canvas) g_sdl.SDL_DestroyTexture(w.backend->canvas);
    if (w.backend->menuBar) g_sdl.SDL_DestroyTexture(w.backend->menuBar);
    if (w.backend->renderer) g_sdl.SDL_DestroyRenderer(w.backend->renderer);
    g_sdl.SDL_DestroyWindow(w.backend->window);
    delete w.backend;
    w.backend = nullptr;
}

void ShowSdlWindow(PlatformWindow& w, ShowCommand command) {
    switch (command) {
        case ShowCommand::SHOW:
            g_sdl.SDL_ShowWindow(w.backend->window);
            w.backend->mapped = true;
            // A menu never takes the focus; override-redirect, it is mapped above the others.
            if (!(w.style & WINDOW_POPUP_MENU)) g_sdl.SDL_RaiseWindow(w.backend->window);
            break;
        case ShowCommand::HIDE: g_sdl.SDL_HideWindow(w.backend->window); break;
        case ShowCommand::MINIMIZE: g_sdl.SDL_MinimizeWindow(w.backend->window); break;
        case ShowCommand::MAXIMIZE:
            // The procedure gives a maximised window no size limits.
            ApplyTrackSizes(w);
            SetSdlMaximized(w, true);
            break;
        case ShowCommand::RESTORE: SetSdlMaximized(w, false); break;
    }
}

void SetSdlWindowTitle(PlatformWindow& w, const char* title) {
    g_sdl.SDL_SetWindowTitle(w.backend->window, Cp932ToUtf8(title).c_str());
}

void ApplySdlTopmost(PlatformWindow& w) {
    g_sdl.SDL_SetWindowAlwaysOnTop(w.backend->window, w.topmost ? SDL_TRUE : SDL_FALSE);
}

void MoveSdlWindow(PlatformWindow& w, int x, int y, int outerWidth, int outerHeight) {
    // A full-screen window's place and size are SDL's: a size given to it would switch the display
    // mode again, and each switch reports a new size. A maximised one's, and those of the window
    // manager's own full screen, are the window manager's.
    if (FullScreenNow(w) || SdlWindowMaximized(w)) {
        OuterFromClient(w);
        return;
    }
    const SdlFrame f = FrameOf(w);
    // The size first: SDL moves a window of a fixed size back to its record of the position as it
    // sizes it, a record that may be the X window's own place before the window manager framed it.
    int width = outerWidth - f.left - f.right, height = outerHeight - f.top - f.bottom;
    // A window held at its size by its limits is held at the new one before it is sized.
    if (width > 0 && height > 0 && HeldAtItsSize(w)) SetSdlSizeLimits(*w.backend, {width, height}, {width + 1, height});
    if (width > 0 && height > 0) g_sdl.SDL_SetWindowSize(w.backend->window, width, height);
    g_sdl.SDL_SetWindowPosition(w.backend->window, x + f.left, y + f.top);
    w.outer.left = x;
    w.outer.top = y;
    OuterFromClient(w);
    w.backend->sizedOuter = w.outer;  // the engine's own sizes are no user's drag
}

void RefreshSdlWindowRect(PlatformWindow& w) { OuterFromClient(w); }

void GetSdlFrameSize(PlatformWindow& w, int* width, int* height) {
    const SdlFrame f = FrameOf(w);
    *width = f.left + f.right;
    *height = f.top + f.bottom + MenuBarRows(w);
}

void GetSdlClientOrigin(PlatformWindow& w, int* x, int* y) {
    g_sdl.SDL_GetWindowPosition(w.backend->window, x, y);
    *y += MenuBarRows(w);
}

bool SdlWindowIconic(PlatformWindow& w) {
    return (g_sdl.SDL_GetWindowFlags(w.backend->window) & SDL_WINDOW_MINIMIZED) != 0;
}

bool SdlWindowMaximized(PlatformWindow& w) {
    return (g_sdl.SDL_GetWindowFlags(w.backend->window) & SDL_WINDOW_MAXIMIZED) != 0;
}

bool SdlWindowVisible(PlatformWindow& w) {
    return (g_sdl.SDL_GetWindowFlags(w.backend->window) & SDL_WINDOW_SHOWN) != 0;
}

// The focus events report the change; only "no window" is switched at once.
void ActivateSdlWindow(int window) {
    if (window == 0) {
        SwitchActiveWindow(0);
        return;
    }
    g_sdl.SDL_RaiseWindow(FindPlatformWindow(window)->backend->window);
}

int GetSdlWorkArea(PlatformRect* area) {
    SDL_Rect r{};
    if (!s_videoReady || g_sdl.SDL_GetDisplayUsableBounds(0, &r) != 0) return -1;
    *area = {r.x, r.y, r.x + r.w, r.y + r.h};
    return 0;
}

int GetSdlWorkAreaAt(int x, int y, PlatformRect* area) {
    if (!s_videoReady) return -1;
    std::vector<PlatformRect> displays;
    for (int i = 0; i < g_sdl.SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect r{};
        if (g_sdl.SDL_GetDisplayBounds(i, &r) == 0) displays.push_back({r.x, r.y, r.x + r.w, r.y + r.h});
    }
    if (displays.empty()) return -1;
    // SDL counts the outputs; the X server's monitors may split one (or join several), and the
    // desktop's menus keep to the monitor.
    std::vector<PlatformRect> monitors;
    PlatformWindow* w = FindPlatformWindow(FirstPlatformWindow());
    if (!w || !w->backend || GetSdlServerMonitors(*w, &monitors) != 0) monitors = displays;
    const PlatformRect monitor = monitors[NearestRect(monitors, x, y)];
    // SDL's usable bounds: the desktop's work area within the output.
    const int display = NearestRect(displays, monitor.left + (monitor.right - monitor.left) / 2,
                                    monitor.top + (monitor.bottom - monitor.top) / 2);
    SDL_Rect usable{};
    *area = monitor;
    if (g_sdl.SDL_GetDisplayUsableBounds(display, &usable) != 0) return 0;
    const PlatformRect part{std::max(monitor.left, usable.x), std::max(monitor.top, usable.y),
                            std::min(monitor.right, usable.x + usable.w), std::min(monitor.bottom, usable.y + usable.h)};
    if (part.right > part.left && part.bottom > part.top) *area = part;
    return 0;
}

void GetSdlScreenSize(int* width, int* height) {
    SDL_DisplayMode mode{};
    if (!s_videoReady || g_sdl.SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        *width = *height = 0;
        return;
    }
    *width = mode.w;
    *height = mode.h;
}

int GetSdlWindowMonitor(PlatformWindow& w, int* index, PlatformRect* bounds) {
    // Clamped into the displays SDL counts now (the window may report one that has gone).
    const int count = g_sdl.SDL_GetNumVideoDisplays();
    const int display = std::clamp(g_sdl.SDL_GetWindowDisplayIndex(w.backend->window), 0, std::max(count - 1, 0));
    SDL_Rect r{};
    if (count < 1 || g_sdl.SDL_GetDisplayBounds(display, &r) != 0) return -1;
    *index = display;
    *bounds = {r.x, r.y, r.x + r.w, r.y + r.h};
    return 0;
}

std::vector<DesktopMode> GetSdlDisplayModes(int monitor) {
    std::vector<DesktopMode> modes;
    const int count = g_sdl.SDL_GetNumDisplayModes(monitor);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m{};
        if (g_sdl.SDL_GetDisplayMode(monitor, i, &m) != 0 || m.h == 0) continue;
        modes.push_back({m.w, m.h, SdlModeBits(m.format), m.refresh_rate});
    }
    return modes;
}

int EnterSdlFullScreen(PlatformWindow& w, const DesktopMode* mode) {
    BackendWindow& b = *w.backend;
    SDL_Window* window = b.window;
    // In the window manager's own full screen already, the window's place is the one from before.
    const PlatformRect windowed = b.wmFullScreen ? b.restoreClient : ClientRectOf(w);
    const int display = std::max(g_sdl.SDL_GetWindowDisplayIndex(window), 0);
    // The desktop's own mode needs no change of mode: the window covers the monitor as it is.
    SDL_DisplayMode desktop{};
    if (mode && g_sdl.SDL_GetDesktopDisplayMode(display, &desktop) == 0 && desktop.w == mode->width &&
        desktop.h == mode->height && SdlModeBits(desktop.format) == mode->bitsPerPixel) {
        mode = nullptr;
    }
    w.fullScreen = true;
    FitSizeLimits(w);
    const bool managed = SdlWindowManagerRuns(w);
    if (mode) {
        // Another mode is SDL's to set. The monitor's own record of the mode, so that SDL switches
        // to exactly it.
        const int count = g_sdl.SDL_GetNumDisplayModes(display);
        SDL_DisplayMode chosen{};
        bool found = false;
        for (int i = 0; i < count && !found; ++i) {
            found = g_sdl.SDL_GetDisplayMode(display, i, &chosen) == 0 && chosen.w == mode->width && chosen.h == mode->height &&
                    SdlModeBits(chosen.format) == mode->bitsPerPixel;
        }
        if (!found || g_sdl.SDL_SetWindowDisplayMode(window, &chosen) != 0 ||
            g_sdl.SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) {
            w.fullScreen = false;
            FitSizeLimits(w);
            return -1;
        }
        b.sdlFullScreen = true;
    } else if (managed) {
        // Asked of the window manager directly: SDL's own request waits a tenth of a second for
        // changes that need not come (none where the window manager has the window in its full
        // screen already).
        if (!b.wmFullScreen) AskSdlWindowManagerFullScreen(w, true);
    }
    b.windowedClient = windowed;
    b.wmFullScreen = managed;
    SDL_Rect bounds{};
    if (g_sdl.SDL_GetDisplayBounds(display, &bounds) == 0) {
        const PlatformRect monitor{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
        // Where no window manager runs, nobody answers: the window covers the monitor by itself;
        // so it does where the window manager let the wait end without it there.
        if (!managed) PlaceSdlServerWindow(w, monitor);
        bool placed = WaitForClientRect(w, monitor);
        if (!placed && managed) {
            PlaceSdlServerWindow(w, monitor);
            placed = WaitForClientRect(w, monitor);
        }
        if (!placed) {
            // The window is not on the monitor: the switch failed, and the window goes back.
            if (b.sdlFullScreen) g_sdl.SDL_SetWindowFullscreen(window, 0);
            if (managed) AskSdlWindowManagerFullScreen(w, false);
            b.sdlFullScreen = b.wmFullScreen = false;
            w.fullScreen = false;
            PlaceClient(w, windowed);
            FitSizeLimits(w);
            OuterFromClient(w);
            return -1;
        }
    }
    OuterFromClient(w);
    return 0;
}

void LeaveSdlFullScreen(PlatformWindow& w) {
    BackendWindow& b = *w.backend;
    if (b.sdlFullScreen) {
        g_sdl.SDL_SetWindowFullscreen(b.window, 0);
        b.sdlFullScreen = false;
    } else if (b.wmFullScreen) {
        // The window manager's full screen ends before the window is placed, or it would keep
        // the window where it is.
        AskSdlWindowManagerFullScreen(w, false);
        WaitForClientRect(w, [&](const PlatformRect&) {
            bool now = true;
            return GetSdlWindowManagerFullScreen(w, &now) == 0 && !now;
        });
    }
    w.fullScreen = false;
    b.wmFullScreen = false;
    // The client area goes back exactly where it was (a window full screen took out of its
    // maximised state, to its place before maximising): the place and size SDL or the window
    // manager would restore can differ by the frame's borders. The limits come back once it is
    // there (SDL moves the window to its record with each).
    const PlatformRect& normal = b.restoreClient;
    PlaceClient(w, w.maximized && normal.right > normal.left ? normal : b.windowedClient);
    FitSizeLimits(w);
    OuterFromClient(w);
}

void RevertSdlWindowManagerFullScreen(PlatformWindow& w) {
    BackendWindow& b = *w.backend;
    const bool wanted = w.fullScreen;
    AskSdlWindowManagerFullScreen(w, wanted);
    // Done once the window manager has the state, and out of its full screen the window is back
    // where it was, so that the events of the change meet the state they belong to.
    WaitForClientRect(w, [&](const PlatformRect& r) {
        bool now = !wanted;
        return GetSdlWindowManagerFullScreen(w, &now) == 0 && now == wanted && (wanted || SameRect(r, b.restoreClient));
    });
    b.wmFullScreen = wanted;
}

void FlashSdlWindow(PlatformWindow& w) { g_sdl.SDL_FlashWindow(w.backend->window, SDL_FLASH_UNTIL_FOCUSED); }

void ApplySdlStyle(PlatformWindow& w) {
    const int id = w.id;
    FitSizeLimits(w);
    if (PlatformWindow* live = FindPlatformWindow(id); live && live->backend) {
        OuterFromClient(*live);
        ApplySdlAspect(*live);
    }
}

void ApplySdlMenuBar(PlatformWindow& w, int change) {
    BackendWindow& b = *w.backend;
    if (FullScreenNow(w)) {
        b.windowedClient.bottom += change;
        b.restoreClient.bottom += change;
        OuterFromClient(w);
    } else if (SdlWindowMaximized(w)) {
        b.restoreClient.bottom += change;
        OuterFromClient(w);
    } else {
        // The SDL window holds the bar's rows above the client area. Its size limits grow before
        // it and shrink after it (SDL holds a size to the limits it has; one held at its size is
        // held at the new one), and the window manager keeps no ratio while the rows change (it
        // would hold either size to the other's base).
        // The place is the X server's: SDL's record may not yet have taken the window manager's
        // placing of a new window (its frame's title moves the client area down), and the room
        // below would then count the title's rows too.
        int width = 0, height = 0;
        g_sdl.SDL_GetWindowSize(b.window, &width, &height);
        const PlatformRect placed = ClientRectOf(w);
        const int x = placed.left, y = placed.top;
        int rows = height + change;
        // The window stays within the work area, as a desktop program's does: where there is no
        // room below for the bar, the client area gives up rows to it and the procedure fits the
        // picture to that size as to any other. A window already past the work area's bottom (the
        // user put it there) grows as usual.
        PlatformRect area{};
        const int room = GetSdlWorkAreaAt(x + width / 2, y + height / 2, &area) == 0 ? area.bottom - FrameOf(w).bottom - y : rows;
        if (change > 0 && rows > room && height <= room) {
            b.beforeBar = {x, y, width, height};
            b.heightWithBar = rows = room;
        } else if (change < 0 && b.beforeBar.w > 0 && height == b.heightWithBar) {
            // The bar goes from a window that gave rows up to it, still at the height it took then
            // (the procedure fits the width to the rows left): the rows given up come back, and the
            // window is again exactly as it was before the bar.
            width = b.beforeBar.w;
            rows = b.beforeBar.h;
            if (x != b.beforeBar.x || y != b.beforeBar.y) g_sdl.SDL_SetWindowPosition(b.window, b.beforeBar.x, b.beforeBar.y);
        }
        if (change < 0) b.beforeBar = {};
        const bool held = HeldAtItsSize(w);
        if (held && rows > 0) SetSdlSizeLimits(b, {width, rows}, {width + 1, rows});
        if (!held && change > 0) ApplyTrackSizes(w);
        SetSdlAspectHint(w, 0, 0, 0);
        if (rows > 0) g_sdl.SDL_SetWindowSize(b.window, width, rows);
        if (!held && change < 0) ApplyTrackSizes(w);
        OuterFromClient(w);
        b.sizedOuter = w.outer;  // the engine's own size, no user's drag
        // Not sized at all, the window's client area is smaller by the bar all the same: no event
        // of SDL's tells the procedure so.
        if (change != 0 && rows == height) PostWindowMessage(w.id, WM_WINDOWPOSCHANGED, WINDOWPOS_SIZED, 0);
    }
    ApplySdlAspect(w);
}
