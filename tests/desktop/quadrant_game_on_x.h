// Window 0 of a game whose picture is four quadrants of their own colour, on a real X desktop
// (Xvfb, the sdl backend), with what the X server itself reports of the window and what the
// window shows: shared by the tests of window sizing on X and the benchmark of its figures.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>

#include "desktop/window_fixture.h"
#include "layers/layer.h"
#include "support/golden.h"
#include "support/xvfb.h"

// The game's picture: four quadrants of their own colour (B, G, R), so a scaled copy is easy to
// recognise at any size.
struct Colour {
    uint8_t b, g, r;
    // Equal within the rounding of a filtered scale.
    bool operator==(const Colour& o) const {
        return std::abs(b - o.b) <= 2 && std::abs(g - o.g) <= 2 && std::abs(r - o.r) <= 2;
    }
};
constexpr Colour TOP_LEFT{0, 0, 200}, TOP_RIGHT{0, 200, 0}, BOTTOM_LEFT{200, 0, 0}, BOTTOM_RIGHT{200, 200, 200};
constexpr Colour BLACK{0, 0, 0};

inline Colour QuadrantAt(int x, int y, int width, int height) {
    const bool right = 2 * x >= width, bottom = 2 * y >= height;
    return bottom ? (right ? BOTTOM_RIGHT : BOTTOM_LEFT) : (right ? TOP_RIGHT : TOP_LEFT);
}

inline Colour PixelAt(const GoldenPicture& p, int x, int y) {
    const uint8_t* px = &p.bgra[4 * (static_cast<size_t>(y) * p.width + x)];
    return {px[0], px[1], px[2]};
}

// The X server's own account of a window: its client area's place on the screen and its size.
struct XGeometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const XGeometry&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const XGeometry& g) {
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

inline XGeometry GeometryOf(const std::string& id) {
    std::string text;
    XGeometry g;
    if (RunProgram({"xwininfo", "-id", id}, &text) != 0) return g;
    const auto field = [&](const std::string& name) {
        const size_t at = text.find(name);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size());
    };
    g.x = field("Absolute upper-left X:");
    g.y = field("Absolute upper-left Y:");
    g.width = field("Width:");
    g.height = field("Height:");
    return g;
}

// Describes how a picture differs from the game's frame fitted into it: the frame scaled to
// `display` and centred, black around it. "" when it shows exactly that (a pixel of the frame's
// edge rows and columns may take either neighbouring quadrant's colour; a filtered frame may show
// any colour within `blur` pixels of the line between two quadrants).
inline std::string DiffFromFittedFrame(const GoldenPicture& shot, int width, int height, int displayWidth,
                                       int displayHeight, int blur = 0) {
    std::ostringstream out;
    if (shot.width != width || shot.height != height) {
        out << "picture is " << shot.width << "x" << shot.height << ", expected " << width << "x" << height;
        return out.str();
    }
    const int left = (width - displayWidth) / 2, top = (height - displayHeight) / 2;
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int fx = x - left, fy = y - top;
            const bool inside = fx >= 0 && fy >= 0 && fx < displayWidth && fy < displayHeight;
            const Colour seen = PixelAt(shot, x, y);
            bool good;
            if (!inside) {
                good = seen == BLACK;
            } else if (std::abs(2 * fx - displayWidth) < 2 * blur || std::abs(2 * fy - displayHeight) < 2 * blur) {
                good = true;
            } else {
                good = false;
                for (int dy = -1; dy <= 1 && !good; ++dy) {
                    for (int dx = -1; dx <= 1 && !good; ++dx) {
                        const int qx = std::clamp(fx + dx, 0, displayWidth - 1), qy = std::clamp(fy + dy, 0, displayHeight - 1);
                        good = seen == QuadrantAt(qx, qy, displayWidth, displayHeight);
                    }
                }
            }
            if (!good && wrong++ == 0) {
                out << "first wrong pixel at (" << x << ", " << y << "): " << int(seen.r) << "," << int(seen.g) << ","
                    << int(seen.b);
            }
        }
    }
    if (wrong) out << "; " << wrong << " wrong pixels";
    return out.str();
}

// Whether the window manager has the X window in its full-screen state.
inline bool InWindowManagersFullScreen(const std::string& id) {
    std::string text;
    return RunProgram({"xprop", "-id", id, "_NET_WM_STATE"}, &text) == 0 &&
           text.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
}

// The window manager's full-screen request, as wmctrl (and a desktop's key) sends it.
inline int AskWindowManager(const std::string& id, const char* action) {
    return RunProgram({"wmctrl", "-i", "-r", id, "-b", std::string(action) + ",fullscreen"});
}

// Window 0 of a game of `gameWidth` x `gameHeight` showing the quadrants, on the X server the sdl
// backend runs on (StartSdlOnXvfb).
struct QuadrantGameOnX {
    QuadrantGameOnX(int width, int height) : gameWidth(width), gameHeight(height) {}

    // Makes window 0 (one the user may size when `resizable`), shows it, finds its X window and
    // lets the window manager place it; "" or what failed.
    std::string Open(bool resizable) {
        g_gpuDrawing = 0;
        g_framedWindow = 1;
        g_resizableWindow = resizable ? 1 : 0;
        g_displayBits = 32;
        g_changeDisplayMode = 0;
        g_screenScaleMode = 1;
        g_smoothScaling = 0;
        if (CreateWindowObjects() != 0) return "no window objects";
        int sw = 0, sh = 0;
        GetScreenSize(&sw, &sh);
        g_screenSize[0] = sw;
        g_screenSize[1] = sh;
        main = g_windows[0];
        main->gameWidth = gameWidth;
        main->gameHeight = gameHeight;
        g_clientSize[0] = g_displaySize[0] = gameWidth;
        g_clientSize[1] = g_displaySize[1] = gameHeight;
        if (AllocPresentBuffer(gameWidth, gameHeight) != 0) return "no present buffer";
        main->rootLayer = BuildLayerTree(gameWidth, gameHeight);
        if (!main->rootLayer) return "no layer tree";
        if (AllocWindowFrameLayer(&main->frameLayer, gameWidth, gameHeight) != 0) return "no frame layer";
        root = LayerOf(main->rootLayer);
        for (int y = 0; y < gameHeight; ++y) {
            for (int x = 0; x < gameWidth; ++x) {
                const Colour c = QuadrantAt(x, y, gameWidth, gameHeight);
                uint8_t* px = root->pixels + 4 * (static_cast<size_t>(y) * gameWidth + x);
                px[0] = c.b;
                px[1] = c.g;
                px[2] = c.r;
                px[3] = 255;
            }
        }
        g_redrawWindowLayers = nullptr;  // the picture stands in for the compositor's walk
        SetupWindowObject(main, "TavrenSizing");
        main->shown = 1;
        g_windowState[0] = 1;
        if (CreateEngineWindow(main, main->title) != 1) return "no engine window";
        if (!RunFramesUntil([&] { return IsPlatformWindowVisible(main->hwnd); })) return "the window never showed";
        if (RunProgram({"timeout", std::to_string(STATE_WAIT_SECONDS), "xdotool", "search", "--sync", "--onlyvisible", "--name", "^TavrenSizing$"}, &id) != 0) {
            return "xdotool cannot find the window";
        }
        id = id.substr(0, id.find('\n'));
        if (id.empty()) return "xdotool cannot find the window";
        // Let the window manager place and frame the window, then show the frame once.
        Settle();
        MarkChanged();
        RunFrame();
        return "";
    }

    // The whole game frame to be presented by the next frame, as a full redraw leaves it.
    void MarkChanged() {
        root->needsCompose = 1;
        root->presentRect[0] = root->presentRect[1] = 0;
        root->presentRect[2] = gameWidth - 1;
        root->presentRect[3] = gameHeight - 1;
    }

    // Runs the message loop until the window's X geometry has stayed the same for a while.
    XGeometry Settle() {
        XGeometry last = GeometryOf(id);
        int still = 0;
        for (int i = 0; i < 100 && still < 5; ++i) {
            DrainMessages();
            PollInput();
            const XGeometry now = GeometryOf(id);
            still = now == last ? still + 1 : 0;
            last = now;
        }
        return last;
    }

    // One pass of the main loop, then the picture the window shows (taken through `path`).
    GoldenPicture FrameOnScreen(const std::string& path) {
        DrainMessages();
        PollInput();
        RunFrame();
        return TakeWindowPicture(id, path);
    }

    const int gameWidth, gameHeight;
    WindowObject* main = nullptr;
    LayerObject* root = nullptr;
    std::string id;  // the X window's
};
