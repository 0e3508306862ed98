// Window 0 in a window or full screen: the display size the frame is scaled to inside the client
// area, the choice of a full-screen display mode and the switches between the two.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/window.h"

struct LayerObject;

struct FrameSize {
    int32_t width, height;
    bool operator==(const FrameSize&) const = default;
};

// The display size of a gw × gh frame in a cw × ch client area on a screen of the given size, by
// scale mode (0 unscaled, 1 fit, 2 fill, 3 stretch; a maximised window fits whatever the mode). A
// size that passes the screen (except in fill mode) becomes half the screen.
FrameSize DisplaySizeFor(int scaleMode, bool fitAnyway, int gw, int gh, int cw, int ch, int screenWidth, int screenHeight);
// The smallest mode (in both directions) of the screen's aspect ratio and the given depth that
// holds the game; the screen size when none does.
FrameSize ChooseFullScreenSize(const std::vector<DesktopMode>& modes, int screenWidth, int screenHeight, int gameWidth,
                               int gameHeight, int bits);

// Recomputes g_displaySize for window 0 and reallocates the present buffer when it changed.
void ResizeFrameBufferForScreen(int gameWidth, int gameHeight, int clientWidth, int clientHeight);
// Switches window 0 into (1) or out of (0) full screen; 1 when it switched, 0 when the state
// already matched. A failed switch leaves the window as it was, at its game size.
int SetFullScreen(uint8_t wanted);
void SwitchToWindowed();

// The window shape a layer's picture gives: per row, from the top, each run of pixels with any
// blue, green or red becomes a rectangle (opaque black is cut out of the window). False when the
// picture would need SHAPE_RECTANGLE_LIMIT rectangles or more: then it gives no shape.
constexpr size_t SHAPE_RECTANGLE_LIMIT = 2000;
bool ShapeOfPicture(const uint8_t* bgra, int width, int height, std::vector<PlatformRect>* rectangles);
// Window 0 cut to the shape of the layer's picture. 0, or -1 (no picture, too many rectangles, or
// the system cannot shape it) with the window keeping its shape.
int SetWindowShapeFromLayer(const LayerObject* layer);
