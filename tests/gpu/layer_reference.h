// The graphics card's layer drawing computed on the processor, the colour arithmetic taken from
// the set-up table of each blend mode (texture stages, then blend factors and operation), not
// from the engine's shaders: the quads of each tile placed, scaled and turned in double
// precision, nearest or bilinear sampling of the tile (clamped at its edges, padded with the key
// colour), the texture stages or the pass, and the blend, rounded to bytes. Pixels whose centre lies within a hair of a quad's
// edge or (nearest) of a texel boundary could go either way on any rasteriser; they are marked as
// not comparable.
#pragma once

#include <cstdint>
#include <vector>

#include "layers/layer.h"

struct ReferenceFrame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // B, G, R, A bytes as a layer holds them
    std::vector<uint8_t> comparable;

    ReferenceFrame(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0xFF000000u),
                                   comparable(static_cast<size_t>(w) * h, 1) {}
};

// Draws the layer as the card does (its picture, tiling, transform, opacity and blend mode; the
// rule or the second layer's picture when given), `white` and `black` being the pictures the
// multiply and screen set-ups fade toward (one colour each).
void ReferenceDrawLayer(ReferenceFrame* frame, const LayerObject& layer, const LayerObject* rule,
                        const LayerObject* second, bool bilinear, uint32_t white, uint32_t black);
