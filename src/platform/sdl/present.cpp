// What an sdl window shows: its renderer, the frame texture and the canvas that keeps the client
// area between presents, the presents of pictures and of the menu bar, and the picture shown again
// at each new size the window takes (stretched during a drag of its frame, fitted across a switch
// into full screen or out of it) before the game draws one for that size.
#include <algorithm>
#include <functional>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/sdl/backend.h"

namespace {

// A picture of `width` x `height` fitted into a client area of `areaWidth` x `areaHeight`: as large
// as it fits with its aspect ratio kept, centred.
SDL_Rect FittedRect(int width, int height, int areaWidth, int areaHeight) {
    if (width <= 0 || height <= 0) return {0, 0, areaWidth, areaHeight};
    const int64_t cw = areaWidth, ch = areaHeight;
    const bool heightLimits = ch * width <= cw * height;
    const int w = static_cast<int>(heightLimits ? width * ch / height : cw);
    const int h = static_cast<int>(heightLimits ? ch : height * cw / width);
    return {(areaWidth - w) / 2, (areaHeight - h) / 2, w, h};
}

bool SameSdlRect(const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// Where a picture of `width` x `height` fitted for a switch goes in the client area: fitted to the
// client area; in the window manager's full screen, the window's part of the picture fitted over
// the monitor, as the window lies there on the X server, so that it shows nothing but what the
// monitor will: the window manager holds the window at a size within its limits until they are
// lifted, and SDL's sizes of those steps may come after the window has the monitor's. So also once
// the game has followed into that full screen (a quick frame does so before the held size has
// reached the window): the window is still on its way to the monitor.
SDL_Rect FittedForSwitch(PlatformWindow& w, int width, int height) {
    PlatformRect r{}, monitor{};
    int index = 0;
    if (w.backend->wmFullScreen && GetSdlServerClientRect(w, &r) == 0 &&
        GetSdlWindowMonitor(w, &index, &monitor) == 0) {
        SDL_Rect fitted = FittedRect(width, height, monitor.right - monitor.left, monitor.bottom - monitor.top);
        fitted.x += monitor.left - r.left;
        fitted.y += monitor.top - r.top;
        return fitted;
    }
    return FittedRect(width, height, w.clientWidth, w.clientHeight);
}

// Whether the window manager's full screen holds the window at a size short of its monitor's, within
// the limits it had before they were lifted (TakeSystemEvent): the window manager's next step gives
// it the monitor's size. The picture is not drawn again at the held size (a frame's present still
// fits it there): SDL takes the next size only once a drawing is on the X server, so it would hold
// back the picture at the monitor's size, and openbox's frame beside the window with it.
bool HeldShortOfTheMonitor(PlatformWindow& w) {
    PlatformRect monitor{};
    int index = 0;
    return w.backend->wmFullScreen && !w.fullScreen && GetSdlWindowMonitor(w, &index, &monitor) == 0 &&
           (w.clientWidth != monitor.right - monitor.left || w.clientHeight != monitor.bottom - monitor.top);
}

// Whether the window is going into full screen or out of it: in the engine's full screen or the
// window manager's (which may be in before the window has heard of it), or at its monitor's size
// (the window manager writes its state after it has sized the window). `placed`: the client area
// lies wholly on its monitor as the X server has it. Into full screen, the window manager sizes
// the window before it moves its frame: the window hangs past the monitor's edge until then, and
// only a corner of a picture drawn at the new size would show through the frame at its old place.
bool Switching(PlatformWindow& w, bool* placed) {
    PlatformRect r{}, monitor{};
    int index = 0;
    const bool known = GetSdlServerClientRect(w, &r) == 0 && GetSdlWindowMonitor(w, &index, &monitor) == 0;
    *placed = !known || (r.left >= monitor.left && r.top >= monitor.top && r.right <= monitor.right && r.bottom <= monitor.bottom);
    bool wmFullScreen = false;
    return FullScreenNow(w) ||
           (known && r.right - r.left == monitor.right - monitor.left && r.bottom - r.top == monitor.bottom - monitor.top) ||
           (GetSdlWindowManagerFullScreen(w, &wmFullScreen) == 0 && wmFullScreen);
}

// Shows the window's contents again at its size now, before the procedure hears of the size: a
// picture that filled the client area is stretched over the new one, so that each size the
// window manager gives (the steps of a drag of the frame) shows the picture at that size, never
// the last one's picture, nor the blank the X server leaves, while the next frame is drawn.
// Into full screen and out of it, the last picture is fitted to the new size instead, as the
// first frame after the switch shows it, once the window is where the switch takes it: the X
// server keeps a window's old pixels on the screen until it is drawn (a corner of the full-screen
// picture in the small window, or the small picture in the monitor's corner), and the game may be
// busy with a frame that takes a while. `moved`: the window only moved, which counts only there,
// where it may be the window manager's last step.
void ShowAtNewSize(PlatformWindow& w, bool moved) {
    BackendWindow& b = *w.backend;
    if (!b.renderer) return;
    bool placed = true;
    const bool switching = Switching(w, &placed);
    if (moved && !switching) return;
    const SDL_Rect whole{0, 0, b.behindWidth, b.behindHeight};
    if (switching) {
        // The size the window last showed a picture at; the frame texture holds that picture
        // whole, also where the canvas showed it between bands.
        const int oldWidth = b.canvasBehind ? b.behindWidth : b.canvasWidth;
        const int oldHeight = b.canvasBehind ? b.behindHeight : b.canvasHeight;
        const SDL_Rect from = b.canvasBehind ? b.behindFrom : SDL_Rect{0, 0, b.textureWidth, b.textureHeight};
        if (!b.texture || from.w <= 0 || from.h <= 0 || w.clientWidth <= 0 || w.clientHeight <= 0 || !placed ||
            (oldWidth == w.clientWidth && oldHeight == w.clientHeight)) {
            return;
        }
        if (!b.stretchedFrom.x && !b.stretchedFrom.y) b.stretchedFrom = {oldWidth, oldHeight};
        b.fitsStretched = true;
        b.canvasBehind = true;
        b.behindFrom = from;
        b.behindTo = FittedForSwitch(w, from.w, from.h);
        b.behindWidth = w.clientWidth;
        b.behindHeight = w.clientHeight;
        if (HeldShortOfTheMonitor(w)) return;
    } else if (b.canvasBehind && SameSdlRect(b.behindTo, whole)) {
        if (!b.stretchedFrom.x && !b.stretchedFrom.y) b.stretchedFrom = {whole.w, whole.h};
        b.behindTo = {0, 0, w.clientWidth, w.clientHeight};
        b.behindWidth = w.clientWidth;
        b.behindHeight = w.clientHeight;
    }
    TakeGlFromDevice();
    ShowSdlContents(w, nullptr);
}

// Textures hold pictures of B, G, R, A bytes with the alpha byte unused (RGB888 on a
// little-endian machine): pictures are opaque, whatever their alpha bytes hold, and it is the
// format of an X window's own pixels at depth 24, so the software renderer copies them unchanged.
constexpr uint32_t TEXTURE_FORMAT = SDL_PIXELFORMAT_RGB888;

// A streaming texture of the given size, made again when the size changes. False when it cannot
// be made.
bool StreamingTexture(SDL_Renderer* renderer, SDL_Texture** texture, int* textureWidth, int* textureHeight, int width,
                      int height) {
    if (*texture && *textureWidth == width && *textureHeight == height) return true;
    if (*texture) g_sdl.SDL_DestroyTexture(*texture);
    *texture = g_sdl.SDL_CreateTexture(renderer, TEXTURE_FORMAT, SDL_TEXTUREACCESS_STREAMING, width, height);
    *textureWidth = *texture ? width : 0;
    *textureHeight = *texture ? height : 0;
    if (!*texture) return false;
    g_sdl.SDL_SetTextureBlendMode(*texture, SDL_BLENDMODE_NONE);
    return true;
}

// A present at `dest` covers the whole client area: it is drawn straight onto the window.
bool CoversClient(const PlatformWindow& w, const PlatformRect& dest) {
    return dest.left <= 0 && dest.top <= 0 && dest.right >= w.clientWidth && dest.bottom >= w.clientHeight;
}

// The client area is kept in a target texture (the canvas), so a present of a changed rectangle
// leaves the rest as it was shown; without target textures each present shows its rectangle
// alone. A present of the whole client area skips the canvas (drawing it costs as much again), and
// the canvas takes that picture from the frame texture before the next present of a part, ahead
// of the texture's new pixels. Called before every present, with whether it covers the client area.
void KeepCanvas(PlatformWindow& w, bool whole) {
    BackendWindow& b = *w.backend;
    if (whole) return;
    const bool behind = b.canvasBehind && b.behindWidth == w.clientWidth && b.behindHeight == w.clientHeight;
    b.canvasBehind = false;
    if (!b.canvas || b.canvasWidth != w.clientWidth || b.canvasHeight != w.clientHeight) {
        if (b.canvas) g_sdl.SDL_DestroyTexture(b.canvas);
        b.canvas = nullptr;
        if (g_sdl.SDL_RenderTargetSupported(b.renderer) && w.clientWidth > 0 && w.clientHeight > 0) {
            b.canvas = g_sdl.SDL_CreateTexture(b.renderer, TEXTURE_FORMAT, SDL_TEXTUREACCESS_TARGET,
                                               w.clientWidth, w.clientHeight);
            if (b.canvas) g_sdl.SDL_SetTextureBlendMode(b.canvas, SDL_BLENDMODE_NONE);
        }
        b.canvasWidth = w.clientWidth;
        b.canvasHeight = w.clientHeight;
        if (b.canvas && g_sdl.SDL_SetRenderTarget(b.renderer, b.canvas) == 0) {
            g_sdl.SDL_SetRenderDrawColor(b.renderer, 0, 0, 0, 255);
            g_sdl.SDL_RenderClear(b.renderer);
            g_sdl.SDL_SetRenderTarget(b.renderer, nullptr);
        }
    }
    if (behind && b.texture && b.canvas && g_sdl.SDL_SetRenderTarget(b.renderer, b.canvas) == 0) {
        g_sdl.SDL_RenderCopy(b.renderer, b.texture, &b.behindFrom, &b.behindTo);
        g_sdl.SDL_SetRenderTarget(b.renderer, nullptr);
    }
}

// Draws the frame texture's `from` rectangle at `to` and presents the window, as KeepCanvas says.
int DrawFrameTexture(PlatformWindow& w, const SDL_Rect& from, SDL_Rect to, bool whole) {
    BackendWindow& b = *w.backend;
    if (whole) {
        b.canvasBehind = true;
        b.behindFrom = from;
        b.behindTo = to;
        b.behindWidth = w.clientWidth;
        b.behindHeight = w.clientHeight;
        ShowSdlContents(w, nullptr);
    } else if (b.canvas && g_sdl.SDL_SetRenderTarget(b.renderer, b.canvas) == 0) {
        g_sdl.SDL_RenderCopy(b.renderer, b.texture, &from, &to);
        g_sdl.SDL_SetRenderTarget(b.renderer, nullptr);
        ShowSdlContents(w, nullptr);
    } else {
        ShowSdlContents(w, [&] {
            to.y += MenuBarRows(w);
            g_sdl.SDL_RenderCopy(b.renderer, b.texture, &from, &to);
        });
    }
    return 0;
}

// Readies the window for a present at `dest` of a picture of `width` × `height` in the frame
// texture; false when it has no renderer or the texture cannot be made.
bool StartPresent(PlatformWindow& w, int width, int height, PlatformRect& dest, bool* whole) {
    BackendWindow& b = *w.backend;
    if (!b.renderer) return false;
    // Until the procedure has heard of a new size, a present of the whole client area at the size
    // it had is stretched over the new one, as ShowAtNewSize stretched the picture before it; one
    // of the whole picture fitted to the size it had, fitted to the new one (a switch).
    const SDL_Point& from = b.stretchedFrom;
    const SDL_Rect given{dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top};
    const SDL_Rect old = b.fitsStretched ? FittedRect(width, height, from.x, from.y) : SDL_Rect{0, 0, from.x, from.y};
    const SDL_Rect now = b.fitsStretched ? FittedForSwitch(w, width, height)
                                         : SDL_Rect{0, 0, w.clientWidth, w.clientHeight};
    if (from.x && SameSdlRect(given, old)) {
        dest = {now.x, now.y, now.x + now.w, now.y + now.h};
    } else if (CoversClient(w, dest) || (b.fitsStretched && SameSdlRect(given, now))) {
        b.stretchedFrom = {};
        b.fitsStretched = false;
    }
    TakeGlFromDevice();
    *whole = CoversClient(w, dest);
    KeepCanvas(w, *whole);
    return StreamingTexture(b.renderer, &b.texture, &b.textureWidth, &b.textureHeight, width, height);
}

}  // namespace

// SDL calls this as it takes each event from the X server (whoever pumps): a window sized or
// exposed shows its contents again at once, long before its messages are taken; a move counts
// only into full screen and out of it.
int ShowAtEvent(void*, SDL_Event* e) {
    if (e->type != SDL_WINDOWEVENT) return 0;
    const uint8_t event = e->window.event;
    if (event != SDL_WINDOWEVENT_SIZE_CHANGED && event != SDL_WINDOWEVENT_EXPOSED && event != SDL_WINDOWEVENT_MOVED) return 0;
    PlatformWindow* w = FindPlatformWindow(FindWindowBySdlId(e->window.windowID));
    if (!w || !w->backend || SdlWindowIconic(*w)) return 0;
    int width = 0, height = 0;
    g_sdl.SDL_GetWindowSize(w->backend->window, &width, &height);
    w->clientWidth = width;
    w->clientHeight = std::max(height - MenuBarRows(*w), 0);
    ShowAtNewSize(*w, event == SDL_WINDOWEVENT_MOVED);
    return 0;
}

// Takes the thread's OpenGL back from the graphics-card device before the renderer draws: SDL's
// renderer makes its own context current only where SDL's record says none is, and a context of
// another API still current would make that fail (or send the renderer's calls to the device).
void TakeGlFromDevice() {
    if (g_releaseDeviceGlContext) g_releaseDeviceGlContext();
}

void ReleaseSdlGlContext() {
    if (g_sdl.SDL_GL_GetCurrentContext()) g_sdl.SDL_GL_MakeCurrent(g_sdl.SDL_GL_GetCurrentWindow(), nullptr);
}

// Draws the window's contents and shows them: the menu bar's picture in its rows and, below them,
// the client area as last presented: the frame texture where the last present covered it whole,
// else the kept canvas (or, without one, black and what `draw` puts there).
void ShowSdlContents(PlatformWindow& w, const std::function<void()>& draw) {
    BackendWindow& b = *w.backend;
    const int rows = MenuBarRows(w);
    SDL_Texture* client = nullptr;
    const SDL_Rect* from = nullptr;
    SDL_Rect to{};
    if (b.canvasBehind && b.texture) {
        client = b.texture;
        from = &b.behindFrom;
        to = {b.behindTo.x, b.behindTo.y + rows, b.behindTo.w, b.behindTo.h};
    } else if (b.canvas) {
        client = b.canvas;
        to = {0, rows, b.canvasWidth, b.canvasHeight};
    }
    // Black where no picture comes: only the menu bar's rows when the client area's picture
    // covers everything below them (clearing the rest would write each pixel once more for
    // nothing, a full frame's worth on a software renderer), else the whole window.
    int width = 0, height = 0;
    const bool sized = g_sdl.SDL_GetRendererOutputSize(b.renderer, &width, &height) == 0;
    g_sdl.SDL_SetRenderDrawColor(b.renderer, 0, 0, 0, 255);
    if (client && sized && to.x <= 0 && to.y <= rows && to.x + to.w >= width && to.y + to.h >= height) {
        const SDL_Rect barRows{0, 0, width, rows};
        if (rows > 0) g_sdl.SDL_RenderFillRect(b.renderer, &barRows);
    } else {
        g_sdl.SDL_RenderClear(b.renderer);
    }
    if (rows > 0 && b.menuBar) {
        const SDL_Rect bar{0, 0, std::min(b.menuBarWidth, w.clientWidth), std::min(b.menuBarHeight, rows)};
        g_sdl.SDL_RenderCopy(b.renderer, b.menuBar, &bar, &bar);
    }
    // The client area's picture stays below the bar, also where it reaches past the client area
    // (a movie larger than the game).
    const SDL_Rect below{0, rows, w.clientWidth, w.clientHeight};
    if (rows > 0) g_sdl.SDL_RenderSetClipRect(b.renderer, &below);
    if (client) g_sdl.SDL_RenderCopy(b.renderer, client, from, &to);
    if (draw) draw();
    if (rows > 0) g_sdl.SDL_RenderSetClipRect(b.renderer, nullptr);
    g_sdl.SDL_RenderPresent(b.renderer);
}

int PresentSdlPixels(PlatformWindow& w, const uint8_t* bgra, int width, int height, const PlatformRect& source,
                     const PlatformRect& given) {
    BackendWindow& b = *w.backend;
    bool whole = false;
    PlatformRect dest = given;
    if (!StartPresent(w, width, height, dest, &whole)) return -1;
    SDL_Rect from{source.left, source.top, source.right - source.left, source.bottom - source.top};
    const uint8_t* first = bgra + 4 * (static_cast<int64_t>(source.top) * width + source.left);
    if (g_sdl.SDL_UpdateTexture(b.texture, &from, first, width * 4) != 0) return -1;
    return DrawFrameTexture(w, from, {dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top}, whole);
}

// The picture is written into the frame texture's own pixels.
int PresentSdlFilled(PlatformWindow& w, int width, int height, const PlatformRect& given, const PixelFill& fill) {
    BackendWindow& b = *w.backend;
    bool whole = false;
    PlatformRect dest = given;
    if (!StartPresent(w, width, height, dest, &whole)) return -1;
    void* pixels = nullptr;
    int pitch = 0;
    if (g_sdl.SDL_LockTexture(b.texture, nullptr, &pixels, &pitch) != 0) return -1;
    const bool filled = fill(static_cast<uint8_t*>(pixels), pitch);
    g_sdl.SDL_UnlockTexture(b.texture);
    if (!filled) return -1;
    return DrawFrameTexture(w, {0, 0, width, height}, {dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top},
                            whole);
}

int PresentSdlMenuBar(PlatformWindow& w, const uint8_t* bgra, int width, int height) {
    BackendWindow& b = *w.backend;
    if (!b.renderer) return -1;
    TakeGlFromDevice();
    if (!StreamingTexture(b.renderer, &b.menuBar, &b.menuBarWidth, &b.menuBarHeight, width, height)) return -1;
    if (g_sdl.SDL_UpdateTexture(b.menuBar, nullptr, bgra, width * 4) != 0) return -1;
    ShowSdlContents(w, nullptr);
    return 0;
}
