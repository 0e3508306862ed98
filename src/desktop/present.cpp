#include "desktop/present.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

#include "compose/pixel_ops.h"
#include "compose/scalers.h"
#include "core/engine.h"
#include "core/tree.h"
#include "desktop/input.h"
#include "desktop/window.h"
#include "layers/layer.h"
#include "platform/window.h"

namespace {

// The client area black over the game height and the game width rounded down to a multiple of
// four plus four.
void PaintBlack(const WindowObject* w) {
    static const uint8_t black[4] = {0, 0, 0, 0};
    int width = w->gameWidth / 4 * 4 + 4;
    if (w->hwnd && w->gameHeight > 0) PresentPixels(w->hwnd, black, 1, 1, {0, 0, 1, 1}, {0, 0, width, w->gameHeight});
}

// Scales the whole layer into the present buffer and shows the buffer 1:1 at (x, y). The buffer
// is shared with the window procedure, which reallocates it on a resize, so the scaled frame is
// copied out under the size lock and shown after it (showing may wait for the main thread).
void PresentScaled(const WindowObject* w, const LayerObject* layer, bool filtered, int x, int y, int displayWidth,
                   int displayHeight) {
    static std::vector<uint8_t> frame;
    {
        std::lock_guard<std::recursive_mutex> lock(g_windowSizeLock);
        if (!g_presentBuffer || g_presentBufferWidth < displayWidth || g_presentBufferHeight < displayHeight) return;
        int32_t lw = layer->width, lh = layer->height;
        if (filtered) {
            ChosenStretchFiltered()(g_presentBuffer, layer->pixels, 0, 0, 100 * (lw - 1), 100 * (lh - 1), lw, lh,
                                    100 * displayWidth, 100 * displayHeight);
        } else {
            StretchNearest(g_presentBuffer, layer->pixels, 0, 0, lw - 1, lh - 1, lw, lh, displayWidth, displayHeight);
        }
        frame.assign(g_presentBuffer, g_presentBuffer + 4 * static_cast<size_t>(displayWidth) * displayHeight);
    }
    PresentPixels(w->hwnd, frame.data(), displayWidth, displayHeight, {0, 0, displayWidth, displayHeight},
                  {x, y, x + displayWidth, y + displayHeight});
}

// Window 0's display size and client area size, read together under the size lock.
struct Sizes {
    int displayWidth, displayHeight, clientWidth, clientHeight;
};
Sizes WindowSizes() {
    std::lock_guard<std::recursive_mutex> lock(g_windowSizeLock);
    return Sizes{g_displaySize[0], g_displaySize[1], g_clientSize[0], g_clientSize[1]};
}

// The changed rectangle 1:1 at the layer's place; a rectangle at x = 0 that starts below the top
// and reaches the bottom row is copied as the full-height strip of its columns.
void PresentChangedRect(const WindowObject* w, const LayerObject* layer, int32_t pw, int32_t ph) {
    int64_t x0 = layer->presentRect[0], y0 = layer->presentRect[1];
    int64_t dx = layer->x + x0, dy = layer->y + y0;
    if (dx == 0 && dy > 0 && dy + ph >= layer->height) {
        dy = layer->y;
        y0 = 0;
        ph = layer->height;
    }
    // Only what lies inside the layer is copied, at its place.
    int64_t left = std::max<int64_t>(x0, 0), top = std::max<int64_t>(y0, 0);
    int64_t right = std::min<int64_t>(x0 + pw, layer->width), bottom = std::min<int64_t>(y0 + ph, layer->height);
    if (left >= right || top >= bottom) return;
    dx += left - x0;
    dy += top - y0;
    PlatformRect source{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                        static_cast<int32_t>(bottom)};
    PlatformRect dest{static_cast<int32_t>(dx), static_cast<int32_t>(dy), static_cast<int32_t>(dx + right - left),
                      static_cast<int32_t>(dy + bottom - top)};
    PresentPixels(w->hwnd, layer->pixels, layer->width, layer->height, source, dest);
}

// Paints the bands when the picture's place or size in window 0's client area changed since the
// last present: what the client area kept there is a picture of another size.
void PaintBandsWhenMoved(const WindowObject* w, const Sizes& sizes) {
    static int32_t last[6];
    const int32_t now[6] = {g_presentOffset[0], g_presentOffset[1], sizes.displayWidth, sizes.displayHeight,
                            sizes.clientWidth, sizes.clientHeight};
    if (std::equal(std::begin(now), std::end(now), std::begin(last))) return;
    std::copy(std::begin(now), std::end(now), std::begin(last));
    PaintBands(w);
}

}  // namespace

void PaintBands(const WindowObject* w) {
    if (!w || !w->hwnd) return;
    const auto [displayWidth, displayHeight, clientWidth, clientHeight] = WindowSizes();
    const int x = g_presentOffset[0], y = g_presentOffset[1];
    const int right = x + displayWidth, bottom = y + displayHeight;
    static const uint8_t black[4] = {0, 0, 0, 0};
    const PlatformRect bands[] = {{0, 0, clientWidth, y},
                                  {0, bottom, clientWidth, clientHeight},
                                  {0, std::max(y, 0), x, std::min(bottom, clientHeight)},
                                  {right, std::max(y, 0), clientWidth, std::min(bottom, clientHeight)}};
    for (const PlatformRect& band : bands) {
        if (band.left < band.right && band.top < band.bottom) PresentPixels(w->hwnd, black, 1, 1, {0, 0, 1, 1}, band);
    }
}

void RepaintWindowNow(WindowObject* w) {
    LayerObject* root = LayerOf(w->rootLayer);
    if (!root || !w->frameLayer) return;
    root->presentRect[0] = 0;
    root->presentRect[1] = 0;
    root->presentRect[2] = root->width - 1;
    root->presentRect[3] = root->height - 1;
    PresentFrame(w, root);
    root->needsCompose = 1;
    // A movie over window 0 shows its frame again on top.
    if (w->index == 0 && g_movieRepaint) g_movieRepaint();
}

int PresentWindow(WindowObject* w) {
    LayerObject* root = LayerOf(w->rootLayer);
    if (!w->shown || !root || !w->frameLayer || !root->visible) {
        w->presentPending = 0;
        PaintBlack(w);
    } else if (root->needsCompose) {
        w->presentPending = 1;
        // Once the game is to end its frames show nothing new; a repaint still shows the last
        // picture (under the error dialog of a report that ends the game, for one).
        if (!g_quitRequested) PresentFrame(w, root);
    }
    return g_quitRequested ? 1 : 0;
}

void PresentFrame(WindowObject* w, LayerObject* layer) {
    int32_t pw = static_cast<int32_t>(layer->presentRect[2] - layer->presentRect[0] + 1);
    int32_t ph = static_cast<int32_t>(layer->presentRect[3] - layer->presentRect[1] + 1);
    if (pw < 1 || ph < 1 || !layer->pixels || layer->width < 1 || layer->height < 1 || !w->hwnd) return;
    w->bitmapInfo.width = layer->width;
    w->bitmapInfo.height = -layer->height;
    if (w->index != 0) {
        PresentChangedRect(w, layer, pw, ph);
        return;
    }
    const auto [displayWidth, displayHeight, clientWidth, clientHeight] = WindowSizes();
    if (displayWidth < 1 || displayHeight < 1) return;
    bool fullScreen = g_fullScreen != 0, maximized = g_maximized != 0;
    // Centred in the client area: in full screen or maximised.
    g_presentOffset[0] = (clientWidth - displayWidth) / 2;
    g_presentOffset[1] = (clientHeight - displayHeight) / 2;
    PaintBandsWhenMoved(w, {displayWidth, displayHeight, clientWidth, clientHeight});
    if (fullScreen || maximized) {
        int x = g_presentOffset[0], y = g_presentOffset[1];
        w->bitmapInfo.width = displayWidth;
        w->bitmapInfo.height = -displayHeight;
        if ((g_screenScaleMode != 0 && g_smoothScaling == 1) || (!fullScreen && maximized)) {
            PresentScaled(w, layer, true, x, y, displayWidth, displayHeight);
        } else if (g_screenScaleMode != 0 && g_smoothScaling == 0) {
            PresentScaled(w, layer, false, x, y, displayWidth, displayHeight);
        } else {
            // Stretched by the platform, nearest pixel.
            w->bitmapInfo.width = layer->width;
            w->bitmapInfo.height = -layer->height;
            PresentPixels(w->hwnd, layer->pixels, layer->width, layer->height, {0, 0, layer->width, layer->height},
                          {x, y, x + displayWidth, y + displayHeight});
        }
        return;
    }
    // Windowed the frame fills the client area: 1:1 at the game size, else scaled to it.
    if (layer->width == displayWidth && layer->height == displayHeight && g_presentOffset[0] == 0 &&
        g_presentOffset[1] == 0) {
        PresentChangedRect(w, layer, pw, ph);
        return;
    }
    w->bitmapInfo.width = displayWidth;
    w->bitmapInfo.height = -displayHeight;
    int x = static_cast<int>(layer->x) + g_presentOffset[0], y = static_cast<int>(layer->y) + g_presentOffset[1];
    PresentScaled(w, layer, g_smoothScaling == 1, x, y, displayWidth, displayHeight);
}

void RepaintWindow(WindowObject* w) {
    if (g_engineThreadMode) {
        w->repaintRequested = 1;
    } else {
        RepaintWindowNow(w);
    }
}

void ServeRepaintRequest(WindowObject* w) {
    if (w->repaintRequested.exchange(0)) RepaintWindowNow(w);
}
