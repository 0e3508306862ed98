/*
 * Stretches a source rectangle of 4-byte pixels onto a destination buffer, either by nearest pixel
 * or by bilinear filtering whose weights pass through a sharpening curve. Each stretch builds one
 * table per axis that maps each destination column or row to a source position. ClipTable then
 * clips those tables against the source, destination pixels that fall outside are zeroed, and the
 * rest are filled row by row. The nearest path steps in 16.16 from inclusive source corners; the
 * filtered path takes corners and destination sizes in hundredths of a pixel and keeps 8.8
 * positions. StretchFiltered and StretchFilteredSse share all the planning and differ only in
 * per-pixel arithmetic.
 */
#include "display/scalers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Destination entries [first, end) whose source position lies inside the source.
struct Span {
    int32_t first, end;
};

// first = 1 + the last entry whose source position origin + (table[i] >> shift) is negative (0 when
// none); end = the first entry whose position reaches `size` (the table's length when none).
Span ClipTable(const std::vector<int32_t>& table, int64_t origin, int shift, int32_t size) {
    // Starts as the whole table, so a table with no negative and no oversized position is used in
    // full.
    Span span{0, static_cast<int32_t>(table.size())};
    bool endFound = false;
    for (size_t i = 0; i < table.size(); ++i) {
        int64_t position = origin + (table[i] >> shift);
        // Overwritten on each negative position, so the last one counts; this gives the leading
        // clipped run when positions rise along the table.
        if (position < 0) span.first = static_cast<int32_t>(i) + 1;
        if (!endFound && position >= size) {
            span.end = static_cast<int32_t>(i);
            endFound = true;
        }
    }
    return span;
}

void ZeroPixels(uint8_t* row, int32_t from, int32_t to) {
    if (to > from) std::memset(row + 4 * static_cast<size_t>(from), 0, 4 * static_cast<size_t>(to - from));
}

// Zeroes the destination rows outside [rows.first, rows.end).
void ZeroOutsideRows(uint8_t* dst, int32_t width, int32_t height, Span rows) {
    size_t stride = 4 * static_cast<size_t>(width);
    // Clamped to height so that a span starting past the end zeroes every row; e.g. first = 2, end
    // = 8, height = 10 zeroes rows 0–1 and 8–9.
    int32_t top = std::min(rows.first, height);
    std::memset(dst, 0, stride * static_cast<size_t>(std::max(top, 0)));
    // Never above top, so the two zeroed bands cannot overlap even when end is below first.
    int32_t bottom = std::max(rows.end, top);
    std::memset(dst + stride * static_cast<size_t>(bottom), 0, stride * static_cast<size_t>(height - bottom));
}

// ---- Nearest ----

struct NearestPlan {
    uint8_t* dst;
    const uint8_t* src;
    int32_t x0, y0, srcWidth, dstWidth;
    // Per destination column and row, the source offset from x0 and y0 in whole pixels.
    std::vector<int32_t> cols, rows;
    Span colSpan, rowSpan;
};

// Source offsets of a 16.16 step: (i · step) >> 16, accumulated without wrapping.
std::vector<int32_t> NearestTable(int32_t count, int32_t step) {
    std::vector<int32_t> table(static_cast<size_t>(count));
    // The step is read as unsigned 32-bit, so positions grow with i; one past INT32_MAX is held
    // there, and ClipTable then places it beyond the source.
    uint64_t unsignedStep = static_cast<uint32_t>(step);
    for (int32_t i = 0; i < count; ++i) {
        uint64_t position = (static_cast<uint64_t>(i) * unsignedStep) >> 16;
        table[static_cast<size_t>(i)] = static_cast<int32_t>(std::min<uint64_t>(position, std::numeric_limits<int32_t>::max()));
    }
    return table;
}

void StretchNearestRows(const NearestPlan& p, int32_t firstRow, int32_t endRow) {
    for (int32_t j = firstRow; j < endRow; ++j) {
        uint8_t* row = p.dst + 4 * static_cast<size_t>(j) * static_cast<size_t>(p.dstWidth);
        ZeroPixels(row, 0, std::min(p.colSpan.first, p.dstWidth));
        ZeroPixels(row, std::max(p.colSpan.end, 0), p.dstWidth);
        // Points at column x0 of source row y0 + rows[j], with srcWidth pixels of 4 bytes per row.
        const uint8_t* line = p.src + 4 * ((static_cast<int64_t>(p.y0) + p.rows[static_cast<size_t>(j)]) * p.srcWidth + p.x0);
        for (int32_t i = p.colSpan.first; i < p.colSpan.end; ++i) {
            std::memcpy(row + 4 * static_cast<size_t>(i), line + 4 * static_cast<int64_t>(p.cols[static_cast<size_t>(i)]), 4);
        }
    }
}

// ---- Filtered ----

struct FilteredPlan {
    uint8_t* dst;
    const uint8_t* src;
    int32_t srcWidth;
    int32_t dstWidth, dstHeight;  // pixels
    int64_t baseX, baseY;         // source column and row of table entry 0
    std::vector<int32_t> cols, rows;  // 8.8 positions, fraction through the curve
    Span colSpan, rowSpan;
};

// ((k · 256 + fraction) · span) / divisor in 64 bits, its fraction byte passed through the curve.
int32_t FilteredPosition(int64_t k, int64_t fraction, int64_t span, int64_t divisor) {
    // E.g. origin 0, end 400, five pixels (divisor 400): k = 1 gives 256, column 1 with fraction
    // 0, and k = 4 gives 1024, so the last pixel lands on x1.
    int64_t p = ((k * 256 + fraction) * span) / divisor;
    // The low byte is the interpolation weight; the curve pushes it away from the middle (64
    // becomes 48, 128 stays 128).
    p = (p & ~int64_t{255}) | SharpenCurve()[static_cast<size_t>(p & 255)];
    return static_cast<int32_t>(std::clamp<int64_t>(p, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::vector<int32_t> FilteredTable(int32_t count, int32_t origin100, int32_t end100, int32_t size100) {
    // The origin's fractional hundredths as a byte: x0 = 250 gives 128, half a pixel past baseX.
    int64_t fraction = static_cast<int64_t>(origin100 % 100) * 256 / 100;
    int64_t span = static_cast<int64_t>(end100) - origin100;
    // The destination size less one pixel, so the first and last entries land on origin and end; a
    // one-pixel destination (100) divides by 100 rather than zero.
    int64_t divisor = size100 == 100 ? 100 : static_cast<int64_t>(size100) - 100;
    std::vector<int32_t> table(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) table[static_cast<size_t>(i)] = FilteredPosition(i, fraction, span, divisor);
    return table;
}

// Builds the tables and clips them; false when the destination is empty (nothing to write).
bool PlanFiltered(FilteredPlan& p, uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  int32_t srcWidth, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100) {
    p.dst = dst;
    p.src = src;
    p.srcWidth = srcWidth;
    // Whole pixels only: 250 gives 2.
    p.dstWidth = dstWidth100 / 100;
    p.dstHeight = dstHeight100 / 100;
    if (p.dstWidth < 1 || p.dstHeight < 1) return false;
    p.baseX = x0 / 100;
    p.baseY = y0 / 100;
    p.cols = FilteredTable(p.dstWidth, x0, x1, dstWidth100);
    p.rows = FilteredTable(p.dstHeight, y0, y1, dstHeight100);
    p.colSpan = ClipTable(p.cols, p.baseX, 8, srcWidth);
    p.rowSpan = ClipTable(p.rows, p.baseY, 8, srcHeight);
    return true;
}

// Runs `pixel`(out, L, R, LB, RB, wx, wy) for every sampled pixel of rows [firstRow, endRow) and
// zeroes the columns outside the source.
template <typename Pixel>
void StretchFilteredRows(const FilteredPlan& p, int32_t firstRow, int32_t endRow, Pixel pixel) {
    size_t stride = 4 * static_cast<size_t>(p.srcWidth);
    for (int32_t j = firstRow; j < endRow; ++j) {
        uint8_t* row = p.dst + 4 * static_cast<size_t>(j) * static_cast<size_t>(p.dstWidth);
        ZeroPixels(row, 0, std::min(p.colSpan.first, p.dstWidth));
        ZeroPixels(row, std::max(p.colSpan.end, 0), p.dstWidth);
        int32_t r = p.rows[static_cast<size_t>(j)];
        // The vertical weight; r >> 8 is the row offset from baseY.
        uint32_t wy = static_cast<uint32_t>(r) & 255;
        const uint8_t* line = p.src + 4 * ((p.baseY + (r >> 8)) * p.srcWidth + p.baseX);
        for (int32_t i = p.colSpan.first; i < p.colSpan.end; ++i) {
            int32_t c = p.cols[static_cast<size_t>(i)];
            const uint8_t* left = line + 4 * static_cast<int64_t>(c >> 8);
            // The pixel routine also reads 4 bytes on from each pointer, so each sample blends a
            // 2×2 block starting at the position's whole part.
            pixel(row + 4 * static_cast<size_t>(i), left, left + stride, static_cast<uint32_t>(c) & 255, wy);
        }
    }
}

// top and bottom truncated to 8 bits, then the vertical step truncated.
void FilteredPixel(uint8_t* out, const uint8_t* top, const uint8_t* below, uint32_t wx, uint32_t wy) {
    for (int ch = 0; ch < 4; ++ch) {
        // E.g. wx = 128 between 0 and 255 gives (255 · 128) >> 8 = 127.
        uint32_t t = (top[ch] * (256 - wx) + top[4 + ch] * wx) >> 8;
        uint32_t b = (below[ch] * (256 - wx) + below[4 + ch] * wx) >> 8;
        out[ch] = static_cast<uint8_t>((t * (256 - wy) + b * wy) >> 8);
    }
}

// 16-bit lanes: the horizontal sums kept whole (they never exceed 255 · 256), the vertical step
// as the high halves of two products.
void FilteredPixelLanes(uint8_t* out, const uint8_t* top, const uint8_t* below, uint32_t wx, uint32_t wy) {
    for (int ch = 0; ch < 4; ++ch) {
        uint32_t t = top[ch] * (256 - wx) + top[4 + ch] * wx;
        uint32_t b = below[ch] * (256 - wx) + below[4 + ch] * wx;
        // Each product's high half is truncated on its own, so this can fall one below
        // FilteredPixel: sums of 65280 above and below at wy = 128 give 127 + 127 = 254, where
        // FilteredPixel gives 255.
        out[ch] = static_cast<uint8_t>(std::min<uint32_t>(255, ((t * (256 - wy)) >> 16) + ((b * wy) >> 16)));
    }
}

template <typename Pixel>
void StretchFilteredWith(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                         int32_t srcWidth, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100, Pixel pixel) {
    FilteredPlan p;
    if (!PlanFiltered(p, dst, src, x0, y0, x1, y1, srcWidth, srcHeight, dstWidth100, dstHeight100)) return;
    ZeroOutsideRows(dst, p.dstWidth, p.dstHeight, p.rowSpan);
    // When no destination row or column samples the source, the whole destination is zeroed by a
    // span that starts at the last row.
    if (p.rowSpan.first >= p.rowSpan.end || p.colSpan.first >= p.colSpan.end) {
        ZeroOutsideRows(dst, p.dstWidth, p.dstHeight, {p.dstHeight, p.dstHeight});
        return;
    }
    StretchFilteredRows(p, p.rowSpan.first, p.rowSpan.end, pixel);
}

}  // namespace

const std::array<uint8_t, 256>& SharpenCurve() {
    static const std::array<uint8_t, 256> curve = [] {
        std::array<uint8_t, 256> c{};
        for (int i = 0; i < 256; ++i) {
            // E.g. i = 0 gives -32, clamped to 0; i = 255 gives 286, clamped to 255; weights 0 to
            // 26 all become 0 and 230 to 255 all become 255.
            double v = std::trunc(1.25 * (i - 128) + 128);
            c[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
        return c;
    }();
    return curve;
}

void StretchNearest(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight) {
    // The steps divide by the destination size.
    if (dstWidth < 1 || dstHeight < 1) return;
    NearestPlan p{dst, src, x0, y0, srcWidth, dstWidth, {}, {}, {}, {}};
    // The inclusive source width in 16.16 over the destination width: x0 = 0, x1 = 99 onto 50
    // columns gives 2.0 (131072), so column i reads source x0 + 2i.
    int64_t stepX = ((static_cast<int64_t>(x1) - x0 + 1) << 16) / dstWidth;
    int64_t stepY = ((static_cast<int64_t>(y1) - y0 + 1) << 16) / dstHeight;
    p.cols = NearestTable(dstWidth, static_cast<int32_t>(stepX));
    p.rows = NearestTable(dstHeight, static_cast<int32_t>(stepY));
    // Shift 0, since nearest tables hold whole pixels.
    p.colSpan = ClipTable(p.cols, x0, 0, srcWidth);
    p.rowSpan = ClipTable(p.rows, y0, 0, srcHeight);
    ZeroOutsideRows(dst, dstWidth, dstHeight, p.rowSpan);
    // Only the rows inside the span are written here; ZeroOutsideRows has already cleared the
    // others.
    StretchNearestRows(p, p.rowSpan.first, p.rowSpan.end);
}

void StretchFiltered(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     int32_t srcWidth, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100) {
    StretchFilteredWith(dst, src, x0, y0, x1, y1, srcWidth, srcHeight, dstWidth100, dstHeight100, FilteredPixel);
}

// Same plan and clipping as StretchFiltered; only the per-pixel arithmetic differs.
void StretchFilteredSse(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        int32_t srcWidth, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100) {
    StretchFilteredWith(dst, src, x0, y0, x1, y1, srcWidth, srcHeight, dstWidth100, dstHeight100,
                        FilteredPixelLanes);
}
