// The compositing workers: one or two threads that share the row work of the compositor and of
// the software scalers. A producer fills one job record per worker with that worker's share of the
// rows, starts each worker and waits for its acknowledgement in turn, then waits until every
// worker is done, so each job is synchronous for its caller. Idle workers sleep on their start
// event.
#pragma once

#include <array>
#include <cstdint>

#include "compose/blit_rects.h"

enum WorkerJobType : int32_t {
    JOB_ROW_FUNCTION = 1,  // any row work of the image operations
    JOB_STRETCH_NEAREST = 11,
    JOB_STRETCH_FILTERED = 21,
    JOB_TEXTURE_COPY = 41,
    JOB_BLEND = 101,
    JOB_MASK_BLEND = 102,
    JOB_ALPHA_BLEND = 103,
    JOB_MASK_ALPHA_BLEND = 104,
};

constexpr int MAX_WORKERS = 2;

// One worker's job. The blend jobs carry the buffers and blend settings of the layers rather than
// the layer records, so the row work needs nothing of the layers.
// Row work of a job of type JOB_ROW_FUNCTION: rows [firstRow, endRow) of whatever `context` holds.
using RowFunction = void (*)(const void* context, int32_t firstRow, int32_t endRow);

struct WorkerJob {
    int32_t index;  // the worker's number
    int32_t type;   // WorkerJobType; any other type does nothing
    int32_t firstRow, endRow;  // this worker's rows [firstRow, endRow)
    // Scaling and texture copy (jobs 11, 21, 41).
    int32_t firstCol, endCol;  // destination columns that receive pixels (jobs 11, 21)
    int32_t x0, y0, x1, y1;    // source rectangle; hundredths of a pixel for job 21
    int32_t srcWidth, srcHeight;
    int32_t dstWidth, dstHeight;  // hundredths of a pixel for job 21
    uint8_t* dstPixels;
    const uint8_t* srcPixels;
    // The producer's position tables, one entry per destination row and column, owned by the
    // producer until the job returns: source row and column relative to (x0, y0) (job 11); the
    // column's byte offset and its weight (job 21, which computes its rows itself).
    const int32_t* rowTable;
    const int32_t* colTable;
    const uint8_t* colWeights;
    // Blends (jobs 101..104): rows of the copy, the layer at srcPixels (srcWidth wide) drawn into
    // the target at dstPixels (dstWidth wide).
    int32_t width;       // pixels per row
    int32_t srcX, srcY;  // first layer pixel
    int32_t dstX, dstY;  // first target pixel
    const uint8_t* maskPixels;  // the rule layer, addressed at the layer's coordinates
    int32_t maskWidth;
    int32_t slot;        // kernel slot of the blend tables
    int32_t opacity;     // 0..256
    int32_t ruleThreshold, ruleSoftness;
    // Job 1.
    RowFunction rowFunction;
    const void* rowContext;
};

// A target buffer and a layer as the blend jobs see them.
struct BlendTarget {
    uint8_t* pixels;
    int32_t width;
};
struct BlendLayer {
    const uint8_t* pixels;
    int32_t width;
    int32_t blendMode;  // any value; outside 0..18 draws as 0
    int32_t opacity;    // any value; clamped into 0..256
    int32_t ruleThreshold, ruleSoftness;
};

// The curve the filtered scalers pass each fraction through: clamp(trunc(1.25·(i − 128) + 128)).
extern const std::array<uint8_t, 256> g_sharpenCurve;

// Starts `count` workers (clamped to 1..2); any running ones are stopped first. Their threads
// start with the first job: a worker whose thread cannot be started then takes no rows, and with
// none the producer's thread does the job.
void StartCompositeWorkers(int count);
// Wakes every worker with the stop request and joins it. Safe when none runs.
void StopCompositeWorkers();
// Workers the jobs are split between, from the start (whether or not their threads run yet) to
// the stop; 0 before the start and after the stop.
int CompositeWorkerCount();

// Splits rows [job.firstRow, job.endRow) between the workers and returns when all are done. With
// no worker running nothing is done. Any thread may produce: jobs of several producers run one
// after the other, and a job produced on a worker's own thread runs whole on that thread.
void DispatchWorkerJob(const WorkerJob& job);
// Runs the job's rows on the calling thread (what a worker does with its record).
void RunWorkerJob(const WorkerJob& job);

// The blend producers: copy the clipped rectangle of `layer` into `target`. The kernel follows the
// layer's blend mode and opacity; the masked ones read the rule layer's rows (as wide as the
// layer) and the rule weights built for the layer.
void DispatchBlendJob(BlendTarget target, const BlendLayer& layer, const BlitRects& rects);
void DispatchMaskBlendJob(BlendTarget target, const BlendLayer& layer, const uint8_t* mask, const BlitRects& rects);
void DispatchAlphaBlendJob(BlendTarget target, const BlendLayer& layer, const BlitRects& rects);
void DispatchMaskAlphaBlendJob(BlendTarget target, const BlendLayer& layer, const uint8_t* mask,
                               const BlitRects& rects);

// Runs fn over rows [0, rows) split between the workers, or whole on the calling thread when no
// worker runs. The context must stay valid and unchanged until it returns.
void RunRowsOnWorkers(RowFunction fn, const void* context, int32_t rows);

// Shrinks the source by the integer factor k = srcWidth / dstWidth into dstWidth × dstHeight
// pixels, each the average of a k × k block starting at source (x0, y0), clipped to the source (a
// block with no source pixel gives 0). -1 (nothing written) when k would be below 1 or a size is not
// positive. With no worker running the rows run on the calling thread.
int DispatchTextureCopyJob(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t srcWidth,
                           int32_t srcHeight, int32_t dstWidth, int32_t dstHeight);

// The record of a scaling or copy job with its type, buffers and sizes (in the job's units); the
// rows, columns, source rectangle and tables are the producer's to add.
WorkerJob ScalingJob(int32_t type, uint8_t* dst, const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                     int32_t dstWidth, int32_t dstHeight);

// Opacity as the kernels take it: 0..256.
inline int32_t ClampOpacity(int32_t opacity) { return opacity < 0 ? 0 : opacity > 256 ? 256 : opacity; }
