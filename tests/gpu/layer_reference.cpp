#include "layer_reference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

using Colour = std::array<double, 4>;  // r, g, b, a in 0..1

constexpr double EDGE_MARGIN = 0.01;  // pixels (quad edges) or texels (nearest boundaries)

Colour Unpack(uint32_t bgra) {
    return {((bgra >> 16) & 0xFF) / 255.0, ((bgra >> 8) & 0xFF) / 255.0, (bgra & 0xFF) / 255.0, (bgra >> 24) / 255.0};
}

uint32_t Pack(const Colour& c) {
    const auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

// Texel (x, y) of tile (left, top, width, height) of a picture: outside the picture, the key colour.
uint32_t Texel(const LayerObject& picture, int left, int top, int x, int y) {
    const int px = left + x, py = top + y;
    if (!picture.pixels || px >= picture.width || py >= picture.height) return g_keyColour;
    uint32_t value;
    std::memcpy(&value, picture.pixels + 4 * (static_cast<size_t>(py) * picture.width + px), 4);
    return value;
}

struct Tile {
    int left, top, width, height;
};

// Samples the tile at (u, v); *ambiguous when nearest sampling lies on a texel boundary.
Colour Sample(const LayerObject& picture, const Tile& tile, double u, double v, bool bilinear, bool* ambiguous) {
    const double x = u * tile.width, y = v * tile.height;
    const auto clampX = [&](double i) { return std::clamp(static_cast<int>(i), 0, tile.width - 1); };
    const auto clampY = [&](double i) { return std::clamp(static_cast<int>(i), 0, tile.height - 1); };
    if (!bilinear) {
        const auto nearBoundary = [](double t) { return std::abs(t - std::round(t)) < EDGE_MARGIN; };
        if (nearBoundary(x) || nearBoundary(y)) *ambiguous = true;
        return Unpack(Texel(picture, tile.left, tile.top, clampX(std::floor(x)), clampY(std::floor(y))));
    }
    const double fx = x - 0.5, fy = y - 0.5;
    const double x0 = std::floor(fx), y0 = std::floor(fy), wx = fx - x0, wy = fy - y0;
    Colour out{};
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const Colour c = Unpack(Texel(picture, tile.left, tile.top, clampX(x0 + i), clampY(y0 + j)));
            const double w = (i ? wx : 1 - wx) * (j ? wy : 1 - wy);
            for (int k = 0; k < 4; ++k) out[k] += w * c[k];
        }
    }
    return out;
}

double Fraction(double edge) { return std::fmod(std::trunc(edge * 65536.0), 65536.0) / 65536.0; }

int SetupOf(int mode) { return mode == 1 || mode == 2 || mode == 3 || mode == 5 || mode == 6 || mode == 7 || mode == 9 ? mode : 0; }

// The blend of a source colour c and alpha a over the destination d, by set-up, every channel
// (alpha included) through the same factors.
Colour Blend(int setup, const Colour& c, double a, const Colour& d) {
    const Colour s{c[0], c[1], c[2], a};
    Colour out{};
    for (int k = 0; k < 4; ++k) {
        switch (setup) {
        case 1: out[k] = d[k] + s[k] * a; break;             // add
        case 2: out[k] = d[k] * (1 - s[k]); break;            // subtract: dst (1 - src)
        case 3: out[k] = d[k] * s[k]; break;                  // multiply
        case 5: out[k] = s[k] * (1 - d[k]) + d[k]; break;     // screen
        case 6: out[k] = std::max(s[k], d[k]); break;         // lighten
        case 7: out[k] = std::min(s[k], d[k]); break;         // darken
        case 9: out[k] = s[k] * (1 - d[k]) + d[k] * (1 - s[k]); break;  // exclusion
        default: out[k] = s[k] * a + d[k] * (1 - a); break;  // normal
        }
    }
    return out;
}

}  // namespace

void ReferenceDrawLayer(ReferenceFrame* frame, const LayerObject& layer, const LayerObject* rule,
                        const LayerObject* second, bool bilinear, uint32_t white, uint32_t black) {
    const double o = std::clamp<int>(layer.opacity, 0, 255) / 255.0;
    const double alphaVal = layer.opacity / 256.0;
    const int setup = SetupOf(layer.blendMode);
    const bool rulePass = rule && layer.ruleSoftness > 0, fadePass = !rulePass && second;
    const double yaw = layer.gpuAngles[0] / 100.0 * M_PI / 180, pitch = layer.gpuAngles[1] / 100.0 * M_PI / 180;
    const double roll = layer.gpuAngles[2] / 100.0 * M_PI / 180;
    // Row vector times Rz(roll) Rx(pitch) Ry(yaw): the x and y columns.
    const double m11 = std::sin(roll) * std::sin(pitch) * std::sin(yaw) + std::cos(roll) * std::cos(yaw);
    const double m12 = std::sin(roll) * std::cos(pitch);
    const double m21 = std::cos(roll) * std::sin(pitch) * std::sin(yaw) - std::sin(roll) * std::cos(yaw);
    const double m22 = std::cos(roll) * std::cos(pitch);
    const double cx = layer.gpuTransform[4] / 100.0, cy = layer.gpuTransform[5] / 100.0;
    const auto turn = [&](double x, double y, double* tx, double* ty) {
        *tx = (x - cx) * m11 + (y - cy) * m21 + cx;
        *ty = (x - cx) * m12 + (y - cy) * m22 + cy;
    };
    const double sx = layer.gpuTransform[2] / 10000.0, sy = layer.gpuTransform[3] / 10000.0;

    double top = layer.gpuTransform[1] / 100.0 - 0.5;
    for (int r = 0, tileTop = 0; r < layer.gpuTileRows; tileTop += layer.gpuTileHeights[r], ++r) {
        const int h = layer.gpuTileHeights[r];
        const double bottom = top + sy * h;
        double left = layer.gpuTransform[0] / 100.0 - 0.5;
        for (int c = 0, tileLeft = 0; c < layer.gpuTileColumns; tileLeft += layer.gpuTileWidths[c], ++c) {
            const int w = layer.gpuTileWidths[c];
            const double right = left + sx * w;
            const Tile tile{tileLeft, tileTop, w, h};
            const double uL = Fraction(left) / w / 4, uR = Fraction(right) / w / 4;
            const double vT = Fraction(top) / h / 4, vB = Fraction(bottom) / h / 4;
            // The quad as a parallelogram: origin at the top-left corner, edges along s and t.
            double ox, oy, ex, ey, fx, fy;
            turn(left, top, &ox, &oy);
            turn(right, top, &ex, &ey);
            turn(left, bottom, &fx, &fy);
            ex -= ox, ey -= oy, fx -= ox, fy -= oy;
            const double det = ex * fy - ey * fx;
            const double lengthS = std::hypot(ex, ey), lengthT = std::hypot(fx, fy);
            if (std::abs(det) > 1e-9) {
                for (int py = 0; py < frame->height; ++py) {
                    for (int px = 0; px < frame->width; ++px) {
                        // D3D pixel centres lie on whole numbers.
                        const double dx = px - ox, dy = py - oy;
                        const double s = (dx * fy - dy * fx) / det, t = (ex * dy - ey * dx) / det;
                        const double marginS = EDGE_MARGIN * std::abs(det) / lengthT / lengthS;
                        const double marginT = EDGE_MARGIN * std::abs(det) / lengthS / lengthT;
                        const bool nearEdge = std::abs(s) < marginS || std::abs(s - 1) < marginS || std::abs(t) < marginT ||
                                              std::abs(t - 1) < marginT;
                        const size_t at = static_cast<size_t>(py) * frame->width + px;
                        if (nearEdge && s > -marginS && s < 1 + marginS && t > -marginT && t < 1 + marginT) frame->comparable[at] = 0;
                        if (s < 0 || s >= 1 || t < 0 || t >= 1) continue;
                        const double u = uL + s * (1 + uR - uL), v = vT + t * (1 + vB - vT);
                        bool ambiguous = false;
                        const Colour tex = Sample(layer, tile, u, v, bilinear || rulePass || fadePass, &ambiguous);
                        if (ambiguous) frame->comparable[at] = 0;
                        Colour colour;
                        double a;
                        if (rulePass) {
                            // The filtered red channel arrives as a byte.
                            const double red = std::round(Sample(*rule, tile, u, v, true, &ambiguous)[0] * 255) / 255;
                            const double fade = layer.ruleThreshold * (256.0 / layer.ruleSoftness + 128.0) / 65536.0;
                            const double factor = (fade - 0.5 * red) * layer.ruleSoftness;
                            // A step of the red channel (its filtering in bytes) moves the factor by softness / 510:
                            // with a softness above 2, a pixel on the ramp (or next to it) is not
                            // comparable; fully shown and fully hidden pixels are.
                            const double slack = layer.ruleSoftness / 510.0;
                            if (layer.ruleSoftness > 2 && factor > -slack && factor < 1 + slack) frame->comparable[at] = 0;
                            colour = tex;
                            a = tex[3] * std::clamp(factor, 0.0, 1.0) * alphaVal;
                        } else if (fadePass) {
                            const Colour other = Sample(*second, tile, u, v, true, &ambiguous);
                            const double f = layer.fadeValue / 256.0;
                            for (int k = 0; k < 4; ++k) colour[k] = tex[k] * (1 - f) + other[k] * f;
                            a = colour[3] * alphaVal;
                        } else {
                            // The texture stages: opacity in the alpha (and, but for normal and add,
                            // in the colour); multiply and screen fade toward white or black, darken
                            // toward white, by the alpha.
                            colour = tex;
                            a = setup == 3 ? tex[3] : tex[3] * o;
                            if (setup != 0 && setup != 1) {
                                for (int k = 0; k < 3; ++k) colour[k] *= o;
                            }
                            const Colour toward = Unpack(setup == 3 ? white : setup == 7 ? 0xFFFFFFFFu : black);
                            if (setup == 3 || setup == 5 || setup == 7) {
                                for (int k = 0; k < 3; ++k) colour[k] = colour[k] * a + toward[k] * (1 - a);
                            }
                        }
                        // Subtract, lighten and exclusion weigh the colour by the alpha.
                        if (setup == 2 || setup == 6 || setup == 9) {
                            for (int k = 0; k < 3; ++k) colour[k] *= a;
                        }
                        frame->pixels[at] = Pack(Blend(setup, colour, a, Unpack(frame->pixels[at])));
                    }
                }
            }
            left = right;
        }
        top = bottom;
    }
}
