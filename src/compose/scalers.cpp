#include "compose/scalers.h"

#include "compose/pixel_ops.h"
#include "compose/workers.h"

#include <algorithm>
#include <array>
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
    Span span{0, static_cast<int32_t>(table.size())};
    bool endFound = false;
    for (size_t i = 0; i < table.size(); ++i) {
        int64_t position = origin + (table[i] >> shift);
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
    int32_t top = std::min(rows.first, height);
    std::memset(dst, 0, stride * static_cast<size_t>(std::max(top, 0)));
    int32_t bottom = std::max(rows.end, top);
    std::memset(dst + stride * static_cast<size_t>(bottom), 0, stride * static_cast<size_t>(height - bottom));
}

// Runs a scaling job on the workers, or on the calling thread when none runs (tests, tools).
void RunScalingJob(const WorkerJob& job) {
    if (CompositeWorkerCount() > 0) {
        DispatchWorkerJob(job);
    } else {
        RunWorkerJob(job);
    }
}

// Source offsets of a 16.16 step: (i · step) >> 16, accumulated without wrapping.
std::vector<int32_t> NearestTable(int32_t count, int32_t step) {
    std::vector<int32_t> table(static_cast<size_t>(count));
    uint64_t unsignedStep = static_cast<uint32_t>(step);
    for (int32_t i = 0; i < count; ++i) {
        uint64_t position = (static_cast<uint64_t>(i) * unsignedStep) >> 16;
        table[static_cast<size_t>(i)] = static_cast<int32_t>(std::min<uint64_t>(position, std::numeric_limits<int32_t>::max()));
    }
    return table;
}

// ((k · 256 + fraction) · span) / divisor in 64 bits, its fraction byte passed through the curve.
int32_t FilteredPosition(int64_t k, int64_t fraction, int64_t span, int64_t divisor) {
    int64_t p = ((k * 256 + fraction) * span) / divisor;
    p = (p & ~int64_t{255}) | g_sharpenCurve[static_cast<size_t>(p & 255)];
    return static_cast<int32_t>(std::clamp<int64_t>(p, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::vector<int32_t> FilteredTable(int32_t count, int32_t origin100, int32_t end100, int32_t size100) {
    int64_t fraction = static_cast<int64_t>(origin100 % 100) * 256 / 100;
    int64_t span = static_cast<int64_t>(end100) - origin100;
    int64_t divisor = size100 == 100 ? 100 : static_cast<int64_t>(size100) - 100;
    std::vector<int32_t> table(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) table[static_cast<size_t>(i)] = FilteredPosition(i, fraction, span, divisor);
    return table;
}

// The positions of a filtered scaling (8.8, fraction through the curve) and what they clip to.
struct FilteredPlan {
    int32_t dstWidth, dstHeight;  // pixels
    int64_t baseX, baseY;         // source column and row of position 0
    std::vector<int32_t> cols, rows;
    Span colSpan, rowSpan;
};

// Builds the tables, clips them and zeroes the rows outside the source; false when there is
// nothing more to write (an empty destination, or no pixel inside the source).
bool PlanFiltered(FilteredPlan& p, uint8_t* dst, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth,
                  int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100) {
    p.dstWidth = dstWidth100 / 100;
    p.dstHeight = dstHeight100 / 100;
    if (p.dstWidth < 1 || p.dstHeight < 1) return false;
    p.baseX = x0 / 100;
    p.baseY = y0 / 100;
    p.cols = FilteredTable(p.dstWidth, x0, x1, dstWidth100);
    p.rows = FilteredTable(p.dstHeight, y0, y1, dstHeight100);
    p.colSpan = ClipTable(p.cols, p.baseX, 8, srcWidth);
    p.rowSpan = ClipTable(p.rows, p.baseY, 8, srcHeight);
    if (p.rowSpan.first >= p.rowSpan.end || p.colSpan.first >= p.colSpan.end) {
        ZeroOutsideRows(dst, p.dstWidth, p.dstHeight, {p.dstHeight, p.dstHeight});
        return false;
    }
    ZeroOutsideRows(dst, p.dstWidth, p.dstHeight, p.rowSpan);
    return true;
}

// The job record of a scaling: destination rows and columns that receive pixels and the source
// rectangle on top of the buffers and sizes.
WorkerJob ScalingJobOf(int32_t type, Span rows, Span cols, uint8_t* dst, const uint8_t* src,
                       const std::array<int32_t, 4>& rect, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                       int32_t dstHeight) {
    WorkerJob job = ScalingJob(type, dst, src, srcWidth, srcHeight, dstWidth, dstHeight);
    job.firstRow = rows.first;
    job.endRow = rows.end;
    job.firstCol = cols.first;
    job.endCol = cols.end;
    job.x0 = rect[0];
    job.y0 = rect[1];
    job.x1 = rect[2];
    job.y1 = rect[3];
    return job;
}

}  // namespace

void StretchNearest(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight) {
    // The steps divide by the destination size.
    if (dstWidth < 1 || dstHeight < 1) return;
    int64_t stepX = ((static_cast<int64_t>(x1) - x0 + 1) << 16) / dstWidth;
    int64_t stepY = ((static_cast<int64_t>(y1) - y0 + 1) << 16) / dstHeight;
    std::vector<int32_t> cols = NearestTable(dstWidth, static_cast<int32_t>(stepX));
    std::vector<int32_t> rows = NearestTable(dstHeight, static_cast<int32_t>(stepY));
    Span colSpan = ClipTable(cols, x0, 0, srcWidth);
    Span rowSpan = ClipTable(rows, y0, 0, srcHeight);
    ZeroOutsideRows(dst, dstWidth, dstHeight, rowSpan);
    if (rowSpan.first >= rowSpan.end) return;
    // A column range that clips to nothing zeroes whole rows.
    int32_t firstCol = std::min(colSpan.first, dstWidth);
    WorkerJob job = ScalingJobOf(JOB_STRETCH_NEAREST, rowSpan, {firstCol, std::max(colSpan.end, firstCol)}, dst, src,
                               {x0, y0, x1, y1}, srcWidth, srcHeight, dstWidth, dstHeight);
    job.rowTable = rows.data();
    job.colTable = cols.data();
    RunScalingJob(job);
}

void StretchFiltered(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     int32_t srcWidth, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100) {
    FilteredPlan p;
    if (!PlanFiltered(p, dst, x0, y0, x1, y1, srcWidth, srcHeight, dstWidth100, dstHeight100)) return;
    size_t stride = 4 * static_cast<size_t>(srcWidth);
    for (int32_t j = p.rowSpan.first; j < p.rowSpan.end; ++j) {
        uint8_t* row = dst + 4 * static_cast<size_t>(j) * static_cast<size_t>(p.dstWidth);
        ZeroPixels(row, 0, p.colSpan.first);
        ZeroPixels(row, p.colSpan.end, p.dstWidth);
        int32_t r = p.rows[static_cast<size_t>(j)];
        uint32_t wy = static_cast<uint32_t>(r) & 255;
        const uint8_t* line = src + 4 * ((p.baseY + (r >> 8)) * srcWidth + p.baseX);
        for (int32_t i = p.colSpan.first; i < p.colSpan.end; ++i) {
            int32_t c = p.cols[static_cast<size_t>(i)];
            uint32_t wx = static_cast<uint32_t>(c) & 255;
            const uint8_t* top = line + 4 * static_cast<int64_t>(c >> 8);
            const uint8_t* below = top + stride;
            uint8_t* out = row + 4 * static_cast<size_t>(i);
            // Each interpolation truncated to 8 bits.
            for (int ch = 0; ch < 4; ++ch) {
                uint32_t t = (top[ch] * (256 - wx) + top[4 + ch] * wx) >> 8;
                uint32_t b = (below[ch] * (256 - wx) + below[4 + ch] * wx) >> 8;
                out[ch] = static_cast<uint8_t>((t * (256 - wy) + b * wy) >> 8);
            }
        }
    }
}

void StretchFilteredSse(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        int32_t srcWidth, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100) {
    FilteredPlan p;
    if (!PlanFiltered(p, dst, x0, y0, x1, y1, srcWidth, srcHeight, dstWidth100, dstHeight100)) return;
    // The job takes each column as a byte offset and a weight; it computes the rows itself.
    std::vector<int32_t> offsets(p.cols.size());
    std::vector<uint8_t> weights(p.cols.size());
    for (size_t i = 0; i < p.cols.size(); ++i) {
        offsets[i] = 4 * (p.cols[i] >> 8);
        weights[i] = static_cast<uint8_t>(p.cols[i] & 255);
    }
    WorkerJob job = ScalingJobOf(JOB_STRETCH_FILTERED, p.rowSpan, p.colSpan, dst, src, {x0, y0, x1, y1}, srcWidth,
                               srcHeight, dstWidth100, dstHeight100);
    job.colTable = offsets.data();
    job.colWeights = weights.data();
    RunScalingJob(job);
}

StretchFilteredScaler ChosenStretchFiltered() { return g_cpuHasSse && g_allowSse ? StretchFilteredSse : StretchFiltered; }
