/*
 * Rotates a BGRA picture about its centre by filling each destination row on its own, which lets
 * the rows be split among the compositing workers. RotatePixels normalises the angle and computes
 * the 16.16 steps kc, ks and the four turned corners once, into a RotatePlan that RotateRows only
 * reads. RotateRows copies rows directly for 0 and 180 degrees. For other angles it first fills
 * the row with the fill byte, then samples a span of columns: a centred band for quarter turns, or
 * the columns between the turned edges, which GeneralRow finds. Sample writes a pixel only when
 * its source taps lie inside the picture.
 */
#include "images/rotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "compose/workers.h"

namespace {

constexpr double PI = 3.1415926535;

struct Point {
    int64_t x, y;
};

// Built once by RotatePixels and then only read by RotateRows. kc and ks are the 16.16 steps of
// the source position per destination column, and fill is the byte left wherever no source pixel
// lands.
struct RotatePlan {
    uint8_t* dst;
    const uint8_t* src;
    int64_t w, h, cx, cy;
    int32_t a;  // 0..359
    int64_t kc, ks;
    RotateSampling sampling;
    uint8_t fill;
    Point p00, p10, p01, p11;  // the turned corners
};

inline void CopyPixel(uint8_t* d, const RotatePlan& p, int64_t x, int64_t y) {
    std::memcpy(d, p.src + 4 * (y * p.w + x), 4);
}

inline bool Inside(const RotatePlan& p, int64_t x, int64_t y) { return x >= 0 && x < p.w && y >= 0 && y < p.h; }

// One sample at the 16.16 position (sx, sy); a position outside the source leaves the fill.
inline void Sample(uint8_t* d, const RotatePlan& p, int64_t sx, int64_t sy) {
    // DIRECT and NEAREST differ only for negative positions. sx = −30000 gives column 0 under the
    // division, which truncates toward zero, but −1 under the shift, which lies outside the
    // picture.
    switch (p.sampling) {
    case RotateSampling::DIRECT: {
        const int64_t x = sx / 65536, y = sy / 65536;
        if (Inside(p, x, y)) CopyPixel(d, p, x, y);
        return;
    }
    case RotateSampling::NEAREST: {
        const int64_t x = sx >> 16, y = sy >> 16;
        if (Inside(p, x, y)) CopyPixel(d, p, x, y);
        return;
    }
    case RotateSampling::BILINEAR: {
        // The second tap is the position one column further along the turned row. Both taps must
        // be inside the picture, or the fill stays.
        const int64_t x0 = sx >> 16, y0 = sy >> 16, x1 = (sx + p.kc) >> 16, y1 = (sy + p.ks) >> 16;
        if (!Inside(p, x0, y0) || !Inside(p, x1, y1)) return;
        // The fractions are bits 8..15 of the positions, in 1/256ths. For example, sx = 0x18000
        // gives x0 = 1 and fx = 128, which is halfway to the next tap.
        const int32_t fx = static_cast<int32_t>((sx >> 8) & 255), fy = static_cast<int32_t>((sy >> 8) & 255);
        const uint8_t* a = p.src + 4 * (y0 * p.w + x0);
        const uint8_t* b = p.src + 4 * (y0 * p.w + x1);
        const uint8_t* c = p.src + 4 * (y1 * p.w + x0);
        const uint8_t* e = p.src + 4 * (y1 * p.w + x1);
        for (int k = 0; k < 4; ++k) {
            const int32_t top = a[k] + (((b[k] - a[k]) * fx) >> 8);
            const int32_t bottom = c[k] + (((e[k] - c[k]) * fx) >> 8);
            d[k] = static_cast<uint8_t>(top + (((bottom - top) * fy) >> 8));
        }
        return;
    }
    }
}

// Samples columns [from, to) of row r along the mapping.
void SampleSpan(const RotatePlan& p, int64_t r, int64_t from, int64_t to, int64_t kc, int64_t ks) {
    uint8_t* d = p.dst + 4 * (r * p.w + from);
    // Evaluates the header's mapping at column from. Because the mapping is linear, adding (kc,
    // ks) per column reaches the same positions as the closed formula.
    int64_t sx = 65536 * p.cx + (from - p.cx) * kc - (r - p.cy) * ks;
    int64_t sy = 65536 * p.cy + (from - p.cx) * ks + (r - p.cy) * kc;
    for (int64_t x = from; x < to; ++x, d += 4, sx += kc, sy += ks) Sample(d, p, sx, sy);
}

// Where the line at height h − r crosses the two turned edges through corner c.
int64_t CrossU(const RotatePlan& p, Point c, int64_t r) { return c.x + ((p.h - r - c.y) * -p.ks) / p.kc; }
int64_t CrossV(const RotatePlan& p, Point c, int64_t r) { return c.x + ((p.h - r - c.y) * p.kc) / p.ks; }

void GeneralRow(const RotatePlan& p, int64_t r) {
    int64_t left[2], right[2];
    // The quadrant picks the two corners whose edges bound the turned picture on this row. The
    // span must lie inside both left crossings and both right crossings.
    if (p.a < 90) {
        left[0] = CrossU(p, p.p00, r), left[1] = CrossV(p, p.p11, r);
        right[0] = CrossV(p, p.p00, r), right[1] = CrossU(p, p.p11, r);
    } else if (p.a < 180) {
        left[0] = CrossU(p, p.p10, r), left[1] = CrossV(p, p.p01, r);
        right[0] = CrossV(p, p.p10, r), right[1] = CrossU(p, p.p01, r);
    } else if (p.a < 270) {
        left[0] = CrossV(p, p.p00, r), left[1] = CrossU(p, p.p11, r);
        right[0] = CrossU(p, p.p00, r), right[1] = CrossV(p, p.p11, r);
    } else {
        left[0] = CrossV(p, p.p10, r), left[1] = CrossU(p, p.p01, r);
        right[0] = CrossU(p, p.p10, r), right[1] = CrossV(p, p.p01, r);
    }
    // The direct variant keeps to the inside of the truncated edges; the others reach one further.
    const int64_t extra = p.sampling == RotateSampling::DIRECT ? 0 : 1;
    // Columns outside [xl, xr) keep the fill written by RotateRows. When xl ≥ xr, nothing is
    // sampled.
    int64_t xl = std::max(left[0], left[1]) + 1 + extra;
    int64_t xr = std::min(right[0], right[1]) + extra;
    if (xl < 0) xl = 0;
    if (xr >= p.w) xr = p.w - 1;
    SampleSpan(p, r, xl, xr, p.kc, p.ks);
}

void RotateRows(const void* context, int32_t firstRow, int32_t endRow) {
    const auto& p = *static_cast<const RotatePlan*>(context);
    const size_t rowBytes = 4 * static_cast<size_t>(p.w);
    for (int64_t r = firstRow; r < endRow; ++r) {
        uint8_t* row = p.dst + r * static_cast<int64_t>(rowBytes);
        // The 0 and 180 cases write every pixel of the row from the source, so they need no fill.
        if (p.a == 0) {
            std::memcpy(row, p.src + r * static_cast<int64_t>(rowBytes), rowBytes);
            continue;
        }
        if (p.a == 180) {
            for (int64_t x = 0; x < p.w; ++x) CopyPixel(row + 4 * x, p, p.w - 1 - x, p.h - 1 - r);
            continue;
        }
        std::memset(row, p.fill, rowBytes);
        if (p.a == 90 || p.a == 270) {
            // Exactly a quarter turn: nearest pixels in the centred band.
            const int64_t from = std::max<int64_t>(p.w / 2 - p.h / 2, 0);
            const int64_t to = std::min<int64_t>(p.w / 2 + p.h / 2, p.w - 1);
            RotatePlan exact = p;
            exact.sampling = RotateSampling::NEAREST;
            SampleSpan(exact, r, from, to, 0, p.a == 90 ? 65536 : -65536);
            continue;
        }
        GeneralRow(p, r);
    }
}

// Rotates the corner about the centre in floating point and truncates toward zero, giving the
// whole-pixel corners that the edge crossings start from.
Point TurnCorner(const RotatePlan& p, double cosA, double sinA, int64_t px, int64_t py) {
    const double dx = static_cast<double>(px - p.cx), dy = static_cast<double>(py - p.cy);
    return {static_cast<int64_t>(static_cast<double>(p.cx) + dx * cosA - dy * sinA),
            static_cast<int64_t>(static_cast<double>(p.cy) + dx * sinA + dy * cosA)};
}

}  // namespace

void RotatePixels(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t angle,
                  RotateSampling sampling, uint8_t fill) {
    // An empty picture leaves dst untouched.
    if (width < 1 || height < 1) return;
    RotatePlan p{};
    p.dst = dst;
    p.src = src;
    p.w = width;
    p.h = height;
    p.cx = width / 2;
    p.cy = height / 2;
    // % keeps the sign of the angle, so −90 stays −90 here and is then lifted to 270.
    p.a = angle % 360;
    if (p.a < 0) p.a += 360;
    p.sampling = sampling;
    p.fill = fill;
    const double theta = p.a * PI / 180;
    const double cosA = std::cos(theta), sinA = std::sin(theta);
    p.kc = static_cast<int64_t>(65536 * cosA);
    p.ks = static_cast<int64_t>(65536 * sinA);
    p.p00 = TurnCorner(p, cosA, sinA, 0, 0);
    p.p10 = TurnCorner(p, cosA, sinA, width - 1, 0);
    p.p01 = TurnCorner(p, cosA, sinA, 0, height - 1);
    p.p11 = TurnCorner(p, cosA, sinA, width - 1, height - 1);
    // Each row range is handled by RotateRows, with the address of this stack-held plan as its
    // context.
    RunRowsOnWorkers(RotateRows, &p, height);
}
