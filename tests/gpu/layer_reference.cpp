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

// The fixed-function arithmetic of each blend mode as the device's set-up table gives it:
// texture stages 0 and 1 (colour and alpha operation with their arguments), then the blend's
// source factor, destination factor and operation. TEX is the stage's texture, DIF the diffuse
// colour (the opacity in every channel), CUR the result of stage 0, TF the texture factor, FADE
// the texture or factor that stage 1 of multiply, screen and darken fades toward.
enum class Arg { TEX, DIF, CUR, TF, FADE };
enum class Op { SELECT_ARG1, MODULATE, BLEND_CURRENT_ALPHA, DISABLE };
enum class Factor { ZERO, ONE, SRC_ALPHA, INV_SRC_ALPHA, SRC_COLOR, INV_SRC_COLOR, INV_DEST_COLOR };
enum class Equation { ADD, REV_SUBTRACT, MAX, MIN };

struct Stage {
    Op op;
    Arg arg1, arg2;
};

struct SetUp {
    int mode;
    Stage colour0, alpha0, colour1, alpha1;
    Factor source, destination;
    Equation equation;
};

constexpr Stage OFF{Op::DISABLE, Arg::CUR, Arg::CUR};

// Stage 1 of normal selects its texture, which is absent outside the passes: it passes the
// current colour on.
constexpr SetUp SET_UPS[] = {
    {0, {Op::SELECT_ARG1, Arg::TEX, Arg::TEX}, {Op::MODULATE, Arg::TEX, Arg::TF}, OFF, OFF,
     Factor::SRC_ALPHA, Factor::INV_SRC_ALPHA, Equation::ADD},
    {1, {Op::SELECT_ARG1, Arg::TEX, Arg::TEX}, {Op::MODULATE, Arg::TEX, Arg::DIF}, OFF, OFF,
     Factor::SRC_ALPHA, Factor::ONE, Equation::ADD},
    {2, {Op::MODULATE, Arg::TEX, Arg::DIF}, {Op::MODULATE, Arg::TEX, Arg::DIF}, OFF, OFF,
     Factor::ZERO, Factor::INV_SRC_COLOR, Equation::REV_SUBTRACT},
    {3, {Op::MODULATE, Arg::TEX, Arg::DIF}, {Op::SELECT_ARG1, Arg::TEX, Arg::TEX},
     {Op::BLEND_CURRENT_ALPHA, Arg::CUR, Arg::FADE}, {Op::SELECT_ARG1, Arg::CUR, Arg::CUR},
     Factor::ZERO, Factor::SRC_COLOR, Equation::ADD},
    {5, {Op::MODULATE, Arg::TEX, Arg::DIF}, {Op::MODULATE, Arg::TEX, Arg::DIF},
     {Op::BLEND_CURRENT_ALPHA, Arg::CUR, Arg::FADE}, {Op::SELECT_ARG1, Arg::CUR, Arg::CUR},
     Factor::INV_DEST_COLOR, Factor::ONE, Equation::ADD},
    {6, {Op::MODULATE, Arg::TEX, Arg::DIF}, {Op::MODULATE, Arg::TEX, Arg::DIF}, OFF, OFF,
     Factor::ONE, Factor::ONE, Equation::MAX},
    {7, {Op::MODULATE, Arg::TEX, Arg::DIF}, {Op::MODULATE, Arg::TEX, Arg::DIF},
     {Op::BLEND_CURRENT_ALPHA, Arg::CUR, Arg::FADE}, {Op::SELECT_ARG1, Arg::CUR, Arg::CUR},
     Factor::ONE, Factor::ONE, Equation::MIN},
    {9, {Op::MODULATE, Arg::TEX, Arg::DIF}, {Op::MODULATE, Arg::TEX, Arg::DIF}, OFF, OFF,
     Factor::INV_DEST_COLOR, Factor::INV_SRC_COLOR, Equation::ADD},
};

// The set-up of a mode; a mode without one of its own draws as normal.
const SetUp& SetUpOf(int mode) {
    for (const SetUp& setUp : SET_UPS) {
        if (setUp.mode == mode) return setUp;
    }
    return SET_UPS[0];
}

// One stage's operation on channel k (0..2 colour, 3 alpha) of its arguments; `current` is the
// stage's input (its alpha for BLEND_CURRENT_ALPHA).
double StageValue(const Stage& stage, int k, const Colour& tex, const Colour& dif, const Colour& current,
                  const Colour& tf, const Colour& fade) {
    const auto value = [&](Arg arg) {
        switch (arg) {
        case Arg::TEX: return tex[k];
        case Arg::DIF: return dif[k];
        case Arg::CUR: return current[k];
        case Arg::TF: return tf[k];
        case Arg::FADE: return fade[k];
        }
        return 0.0;
    };
    switch (stage.op) {
    case Op::SELECT_ARG1: return value(stage.arg1);
    case Op::MODULATE: return value(stage.arg1) * value(stage.arg2);
    case Op::BLEND_CURRENT_ALPHA: return value(stage.arg1) * current[3] + value(stage.arg2) * (1 - current[3]);
    case Op::DISABLE: return current[k];
    }
    return 0;
}

double BlendFactor(Factor factor, int k, const Colour& s, const Colour& d) {
    switch (factor) {
    case Factor::ZERO: return 0;
    case Factor::ONE: return 1;
    case Factor::SRC_ALPHA: return s[3];
    case Factor::INV_SRC_ALPHA: return 1 - s[3];
    case Factor::SRC_COLOR: return s[k];
    case Factor::INV_SRC_COLOR: return 1 - s[k];
    case Factor::INV_DEST_COLOR: return 1 - d[k];
    }
    return 0;
}

// The blend of source s over destination d, every channel (alpha included) through the same
// factors and operation.
Colour Blend(const SetUp& setUp, const Colour& s, const Colour& d) {
    Colour out{};
    for (int k = 0; k < 4; ++k) {
        const double source = s[k] * BlendFactor(setUp.source, k, s, d);
        const double destination = d[k] * BlendFactor(setUp.destination, k, s, d);
        switch (setUp.equation) {
        case Equation::ADD: out[k] = source + destination; break;
        case Equation::REV_SUBTRACT: out[k] = destination - source; break;
        case Equation::MAX: out[k] = std::max(s[k], d[k]); break;
        case Equation::MIN: out[k] = std::min(s[k], d[k]); break;
        }
    }
    return out;
}

// The source colour and alpha of the texture stages for the texel.
Colour StagesSource(const SetUp& setUp, const Colour& tex, double o, uint32_t white, uint32_t black) {
    const Colour dif{o, o, o, o};
    // The texture factor: normal's carries the opacity in its alpha; darken's is white.
    const Colour tf = setUp.mode == 0 ? Colour{0, 0, 0, o} : Colour{1, 1, 1, 1};
    // Stage 1's texture: white for multiply, black for screen; darken fades toward TF.
    const Colour fade = setUp.mode == 3 ? Unpack(white) : setUp.mode == 5 ? Unpack(black) : tf;
    Colour stage0{}, stage1{};
    // Stage 0's input is the diffuse colour.
    for (int k = 0; k < 4; ++k) stage0[k] = StageValue(k < 3 ? setUp.colour0 : setUp.alpha0, k, tex, dif, dif, tf, fade);
    for (int k = 0; k < 4; ++k) stage1[k] = StageValue(k < 3 ? setUp.colour1 : setUp.alpha1, k, tex, dif, stage0, tf, fade);
    return stage1;
}

// Subtract, lighten and exclusion read no alpha in their blend. The engine weights their source
// colour by an alpha so that transparent pixels and tile padding leave the scene alone: by the
// texel's alpha in the texture stages (whose colour already holds the opacity), by the pass's
// alpha in a pass. Opaque texels are drawn exactly as the set-up gives them.
bool WeightedByAlpha(int mode) { return mode == 2 || mode == 6 || mode == 9; }

}  // namespace

void ReferenceDrawLayer(ReferenceFrame* frame, const LayerObject& layer, const LayerObject* rule,
                        const LayerObject* second, bool bilinear, uint32_t white, uint32_t black) {
    const double o = std::clamp<int>(layer.opacity, 0, 255) / 255.0;
    const double alphaVal = layer.opacity / 256.0;
    const SetUp& setUp = SetUpOf(layer.blendMode);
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
                        Colour source;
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
                            source = tex;
                            source[3] = tex[3] * std::clamp(factor, 0.0, 1.0) * alphaVal;
                        } else if (fadePass) {
                            const Colour other = Sample(*second, tile, u, v, true, &ambiguous);
                            const double f = layer.fadeValue / 256.0;
                            for (int k = 0; k < 4; ++k) source[k] = tex[k] * (1 - f) + other[k] * f;
                            source[3] *= alphaVal;
                        } else {
                            source = StagesSource(setUp, tex, o, white, black);
                        }
                        if (WeightedByAlpha(setUp.mode)) {
                            const double weight = rulePass || fadePass ? source[3] : tex[3];
                            for (int k = 0; k < 3; ++k) source[k] *= weight;
                        }
                        frame->pixels[at] = Pack(Blend(setUp, source, Unpack(frame->pixels[at])));
                    }
                }
            }
            left = right;
        }
        top = bottom;
    }
}
