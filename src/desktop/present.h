// Presentation: the last step of a frame puts each window's composed frame on its window, copied
// 1:1 (only the changed rectangle), scaled in software into the present buffer first, or
// stretched by the platform, as window 0's display state asks.
#pragma once

#include <cstdint>

struct WindowObject;
struct LayerObject;

// Presents one window for the current frame: a hidden window (not shown, without a root layer or
// frame layer, or with an invisible root layer) has its client area painted black; a shown one
// whose root layer changed this frame has it presented. Returns the quit request.
int PresentWindow(WindowObject* window);
// Puts the layer's present rectangle on the window. Window 0 is scaled to its display size and,
// in full screen or maximised, centred in its client area (g_presentOffset).
void PresentFrame(WindowObject* window, LayerObject* layer);
// Paints black the parts of window 0's client area outside its game picture (the bands beside a
// fitted or centred picture), where something the game does not redraw, such as a movie, was
// shown. Nothing where the picture fills the client area.
void PaintBands(const WindowObject* window);
