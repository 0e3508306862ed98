#include "compose/workers.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compose/blend_tables.h"
#include "compose/pixel_ops.h"

namespace {

// trunc(1.25·(i − 128) + 128) = (5·i − 128) / 4 wherever that is not negative.
constexpr std::array<uint8_t, 256> MakeSharpenCurve() {
    std::array<uint8_t, 256> curve{};
    for (int i = 0; i < 256; ++i) {
        int n = 5 * i - 128;
        curve[i] = static_cast<uint8_t>(n < 0 ? 0 : std::min(n / 4, 255));
    }
    return curve;
}

// An event as the workers use it: Set wakes one waiter, and a Wait consumes the signal.
class WorkerEvent {
public:
    void Set() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
        m_wake.notify_one();
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = false;
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_signalled; });
        m_signalled = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_signalled = false;
};

struct Worker {
    std::thread thread;
    WorkerEvent start, ack, done;
    WorkerJob job;
};

Worker s_workers[MAX_WORKERS];
// The workers that jobs are split between, from their start to their stop; their threads start
// with the first job (s_threadsStarted of them run, under s_producerLock), so a run that
// composes nothing starts none.
std::atomic<int> s_workerCount{0};
int s_threadsStarted = 0;
// The workers take one job at a time: a producer holds this from filling the first record until
// every worker is done, so a second producer (the window thread presenting while the engine thread
// composes, say) waits for the first job instead of mixing its start signals into it. Start and
// stop take it too, so no job runs while the workers change.
std::mutex s_producerLock;
// Set on the workers' own threads: a job that produces a job there runs it on that thread, as
// waiting for the workers would wait for itself.
thread_local bool s_onWorkerThread = false;
// Set only by StopCompositeWorkers: a worker woken with it ends. (The quit request is not used,
// as a job may still be posted while it is set, and must not end the worker it is posted to.)
std::atomic<bool> s_stopWorkers{false};

void CompositeWorkerProc(Worker* self) {
    s_onWorkerThread = true;
    for (;;) {
        self->start.Wait();
        self->done.Reset();
        self->ack.Set();
        if (s_stopWorkers) {
            self->done.Set();
            return;
        }
        RunWorkerJob(self->job);
        self->done.Set();
    }
}

uint8_t* PixelAt(uint8_t* pixels, int32_t width, int64_t x, int64_t y) { return pixels + 4 * (y * width + x); }
const uint8_t* PixelAt(const uint8_t* pixels, int32_t width, int64_t x, int64_t y) {
    return pixels + 4 * (y * width + x);
}

// One call of the job's kernel on `pixels` pixels of a row.
void BlendSpan(const WorkerJob& job, uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t pixels) {
    size_t bytes = 4 * static_cast<size_t>(pixels);
    switch (job.type) {
    case JOB_BLEND: g_blendOps[job.slot](d, s, job.opacity, bytes); break;
    case JOB_MASK_BLEND: g_blendMaskOps[job.slot](d, s, m, job.ruleThreshold, job.ruleSoftness, bytes); break;
    case JOB_ALPHA_BLEND: g_blendAlphaOps[job.slot](d, s, job.opacity, bytes); break;
    default: g_blendMaskAlphaOps[job.slot](d, s, m, job.ruleThreshold, job.ruleSoftness, bytes); break;
    }
}

// Blends the layer pixel at column `col` alone, as the half `half` (0 or 1) of the pair of
// columns that starts at col − half, through a two-pixel scratch target.
void BlendPairHalf(const WorkerJob& job, uint8_t* d, const uint8_t* s, const uint8_t* m, int half) {
    alignas(16) uint8_t pair[8];
    std::copy_n(d, 4, pair);
    std::copy_n(d, 4, pair + 4);
    BlendSpan(job, pair, s - 4 * half, m ? m - 4 * half : nullptr, 2);
    std::copy_n(pair + 4 * half, 4, d);
}

// The kernels treat pixels in pairs from the start of the row they are given and the odd last
// one in a finishing form that may round differently. So that a pixel comes out the same however
// the layer is clipped (a dirty rectangle must compose exactly as the whole frame does), every
// row is blended in the pairs of the layer's own columns: a clipped row that starts on an odd
// column or ends before the layer's last column has its edge pixel blended within its pair.
void RunBlendRows(const WorkerJob& job) {
    for (int32_t r = job.firstRow; r < job.endRow; ++r) {
        uint8_t* d = PixelAt(job.dstPixels, job.dstWidth, job.dstX, int64_t{job.dstY} + r);
        const uint8_t* s = PixelAt(job.srcPixels, job.srcWidth, job.srcX, int64_t{job.srcY} + r);
        const uint8_t* m = job.maskPixels ? PixelAt(job.maskPixels, job.maskWidth, job.srcX, int64_t{job.srcY} + r)
                                          : nullptr;
        int32_t first = 0, end = job.width;
        if (end > 0 && (job.srcX & 1)) {
            BlendPairHalf(job, d, s, m, 1);
            first = 1;
        }
        bool cutPair = ((end - first) & 1) && job.srcX + end < job.srcWidth;
        if (cutPair) --end;
        if (end > first) BlendSpan(job, d + 4 * first, s + 4 * first, m ? m + 4 * first : nullptr, end - first);
        if (cutPair) BlendPairHalf(job, d + 4 * end, s + 4 * end, m ? m + 4 * end : nullptr, 0);
    }
}

void ZeroColumns(uint8_t* row, int32_t from, int32_t to) {
    if (to > from) g_pixelOps.zero(row + 4 * static_cast<size_t>(from), 4 * static_cast<size_t>(to - from));
}

void RunStretchNearestRows(const WorkerJob& job) {
    for (int32_t j = job.firstRow; j < job.endRow; ++j) {
        uint8_t* row = PixelAt(job.dstPixels, job.dstWidth, 0, j);
        ZeroColumns(row, 0, job.firstCol);
        ZeroColumns(row, job.endCol, job.dstWidth);
        const uint8_t* src = PixelAt(job.srcPixels, job.srcWidth, job.x0, int64_t{job.y0} + job.rowTable[j]);
        for (int32_t i = job.firstCol; i < job.endCol; ++i) {
            std::copy_n(src + 4 * static_cast<int64_t>(job.colTable[i]), 4, row + 4 * static_cast<size_t>(i));
        }
    }
}

// One pixel of job 21 from L, R (at `top`) and LB, RB (at `below`), per channel in 16-bit lanes:
// top16 = L·(256 − wx) + R·wx, bottom16 likewise, out = min(255, (top16·(256 − wy)) >> 16 +
// (bottom16·wy) >> 16).
inline void FilteredLanePixel(uint8_t* out, const uint8_t* top, const uint8_t* below, uint32_t wx, uint32_t wy) {
#if defined(__SSE2__)
    __m128i zero = _mm_setzero_si128();
    __m128i upper = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)), zero);
    __m128i lower = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(below)), zero);
    __m128i xWeights = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(256 - wx)),
                                          _mm_set1_epi16(static_cast<int16_t>(wx)));
    upper = _mm_mullo_epi16(upper, xWeights);  // L·(256 − wx) | R·wx
    lower = _mm_mullo_epi16(lower, xWeights);
    // top16 in the low half, bottom16 in the high half.
    __m128i sums = _mm_adds_epu16(_mm_unpacklo_epi64(upper, lower), _mm_unpackhi_epi64(upper, lower));
    __m128i yWeights = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(256 - wy)),
                                          _mm_set1_epi16(static_cast<int16_t>(wy)));
    __m128i high = _mm_mulhi_epu16(sums, yWeights);
    __m128i result = _mm_add_epi16(high, _mm_srli_si128(high, 8));
    int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(result, zero));
    std::memcpy(out, &packed, 4);
#else
    for (int c = 0; c < 4; ++c) {
        uint32_t t = top[c] * (256 - wx) + top[4 + c] * wx;
        uint32_t b = below[c] * (256 - wx) + below[4 + c] * wx;
        out[c] = static_cast<uint8_t>(std::min<uint32_t>(255, ((t * (256 - wy)) >> 16) + ((b * wy) >> 16)));
    }
#endif
}

void RunStretchFilteredRows(const WorkerJob& job) {
    // Callers scale to at least one destination pixel (100 hundredths).
    assert(job.dstHeight >= 100);
    int32_t dw = job.dstWidth / 100;
    int64_t fy0 = (job.y0 % 100) * 256 / 100;
    int64_t spanY = int64_t{job.y1} - job.y0;
    int64_t div = job.dstHeight == 100 ? 100 : job.dstHeight - 100;
    for (int32_t j = job.firstRow; j < job.endRow; ++j) {
        int64_t p = ((int64_t{j} * 256 + fy0) * spanY) / div;
        p = (p & ~int64_t{255}) | g_sharpenCurve[p & 255];
        uint32_t wy = static_cast<uint32_t>(p & 255);
        const uint8_t* top = PixelAt(job.srcPixels, job.srcWidth, job.x0 / 100, job.y0 / 100 + (p >> 8));
        const uint8_t* below = top + 4 * static_cast<int64_t>(job.srcWidth);
        uint8_t* row = PixelAt(job.dstPixels, dw, 0, j);
        ZeroColumns(row, 0, job.firstCol);
        for (int32_t i = job.firstCol; i < job.endCol; ++i) {
            FilteredLanePixel(row + 4 * static_cast<size_t>(i), top + job.colTable[i], below + job.colTable[i],
                              job.colWeights[i], wy);
        }
        ZeroColumns(row, job.endCol, dw);
    }
}

// Each block is clipped to the source and averaged over the pixels it holds (none: 0), so a
// rectangle or factor that reaches past the source reads nothing outside it. Rows whose blocks lie
// wholly inside go through the row kernel (k = 2) or the plain sums.
void RunTextureCopyRows(const WorkerJob& job) {
    const int64_t k = job.srcWidth / job.dstWidth;
    for (int32_t j = job.firstRow; j < job.endRow; ++j) {
        uint8_t* dst = PixelAt(job.dstPixels, job.dstWidth, 0, j);
        const int64_t top = job.y0 + k * j;
        const int64_t rowLo = std::max<int64_t>(top, 0);
        const int64_t rowHi = std::min<int64_t>(top + k, job.srcHeight);
        const bool inside = top >= 0 && top + k <= job.srcHeight && job.x0 >= 0 &&
                            job.x0 + k * job.dstWidth <= job.srcWidth;
        if (inside && k == 2) {
            g_pixelOps.downsample2x2(dst, PixelAt(job.srcPixels, job.srcWidth, job.x0, top), job.srcWidth,
                                     job.dstWidth);
            continue;
        }
        for (int32_t i = 0; i < job.dstWidth; ++i) {
            const int64_t left = job.x0 + k * i;
            const int64_t colLo = std::max<int64_t>(left, 0);
            const int64_t colHi = std::min<int64_t>(left + k, job.srcWidth);
            uint64_t sum[4] = {};
            for (int64_t y = rowLo; y < rowHi; ++y) {
                const uint8_t* p = job.srcPixels + 4 * (y * job.srcWidth + colLo);
                for (int64_t x = colLo; x < colHi; ++x, p += 4) {
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                }
            }
            const int64_t count = std::max<int64_t>(rowHi - rowLo, 0) * std::max<int64_t>(colHi - colLo, 0);
            for (int c = 0; c < 4; ++c) dst[4 * i + c] = count ? static_cast<uint8_t>(sum[c] / count) : 0;
        }
    }
}

int32_t BlendSlotFor(const BlendLayer& layer, bool opacityChoosesSlot) {
    int32_t mode = layer.blendMode >= 0 && layer.blendMode < BLEND_MODE_COUNT ? layer.blendMode : 0;
    return mode * 2 + (opacityChoosesSlot ? ClampOpacity(layer.opacity) >> 8 : 0);
}

void DispatchBlend(int32_t type, BlendTarget target, const BlendLayer& layer, const uint8_t* mask,
                   const BlitRects& rects) {
    WorkerJob job{};
    job.type = type;
    job.firstRow = 0;
    job.endRow = rects.height;
    job.width = rects.width;
    job.srcX = rects.srcOffsetX;
    job.srcY = rects.srcOffsetY;
    job.dstX = rects.dstX;
    job.dstY = rects.dstY;
    job.dstPixels = target.pixels;
    job.dstWidth = target.width;
    job.srcPixels = layer.pixels;
    job.srcWidth = layer.width;
    job.maskPixels = mask;
    job.maskWidth = layer.width;
    job.slot = BlendSlotFor(layer, type != JOB_MASK_ALPHA_BLEND);
    job.opacity = ClampOpacity(layer.opacity);
    job.ruleThreshold = layer.ruleThreshold;
    job.ruleSoftness = layer.ruleSoftness;
    DispatchWorkerJob(job);
}

void StopWorkersLocked() {
    s_stopWorkers = true;
    for (int i = 0; i < s_threadsStarted; ++i) s_workers[i].start.Set();
    for (int i = 0; i < s_threadsStarted; ++i) s_workers[i].thread.join();
    s_threadsStarted = 0;
    s_workerCount = 0;
}

// Starts the threads of the workers that have none yet (tried again at the next job for one
// that cannot be started).
void StartThreadsLocked() {
    while (s_threadsStarted < s_workerCount) {
        try {
            s_workers[s_threadsStarted].thread = std::thread(CompositeWorkerProc, &s_workers[s_threadsStarted]);
        } catch (const std::system_error&) {
            return;
        }
        ++s_threadsStarted;
    }
}

}  // namespace

const std::array<uint8_t, 256> g_sharpenCurve = MakeSharpenCurve();

void StartCompositeWorkers(int count) {
    std::lock_guard<std::mutex> lock(s_producerLock);
    StopWorkersLocked();
    count = std::clamp(count, 1, MAX_WORKERS);
    s_stopWorkers = false;
    for (int i = 0; i < count; ++i) {
        Worker& w = s_workers[i];
        w.start.Reset();
        w.ack.Reset();
        w.done.Set();  // a worker that never ran a job counts as done
        w.job = {};
        w.job.index = i;
    }
    s_workerCount = count;
}

void StopCompositeWorkers() {
    std::lock_guard<std::mutex> lock(s_producerLock);
    StopWorkersLocked();
}

int CompositeWorkerCount() { return s_workerCount; }

void DispatchWorkerJob(const WorkerJob& job) {
    if (s_onWorkerThread) {
        RunWorkerJob(job);
        return;
    }
    std::lock_guard<std::mutex> lock(s_producerLock);
    if (s_workerCount <= 0) return;
    // The rows go to the workers whose thread runs; with none the producer's thread does them.
    StartThreadsLocked();
    int n = s_threadsStarted;
    if (n == 0) {
        RunWorkerJob(job);
        return;
    }
    int32_t split = job.firstRow + (job.endRow - job.firstRow) / n;
    for (int i = 0; i < n; ++i) {
        Worker& w = s_workers[i];
        int32_t index = w.job.index;
        w.job = job;
        w.job.index = index;
        w.job.firstRow = i == 0 ? job.firstRow : split;
        w.job.endRow = i == n - 1 ? job.endRow : split;
        w.start.Set();
        w.ack.Wait();
    }
    for (int i = 0; i < n; ++i) s_workers[i].done.Wait();
}

void RunWorkerJob(const WorkerJob& job) {
    switch (job.type) {
    case JOB_BLEND:
    case JOB_MASK_BLEND:
    case JOB_ALPHA_BLEND:
    case JOB_MASK_ALPHA_BLEND: RunBlendRows(job); break;
    case JOB_STRETCH_NEAREST: RunStretchNearestRows(job); break;
    case JOB_STRETCH_FILTERED: RunStretchFilteredRows(job); break;
    case JOB_TEXTURE_COPY: RunTextureCopyRows(job); break;
    case JOB_ROW_FUNCTION: job.rowFunction(job.rowContext, job.firstRow, job.endRow); break;
    default: break;
    }
}

void DispatchBlendJob(BlendTarget target, const BlendLayer& layer, const BlitRects& rects) {
    DispatchBlend(JOB_BLEND, target, layer, nullptr, rects);
}
void DispatchMaskBlendJob(BlendTarget target, const BlendLayer& layer, const uint8_t* mask, const BlitRects& rects) {
    DispatchBlend(JOB_MASK_BLEND, target, layer, mask, rects);
}
void DispatchAlphaBlendJob(BlendTarget target, const BlendLayer& layer, const BlitRects& rects) {
    DispatchBlend(JOB_ALPHA_BLEND, target, layer, nullptr, rects);
}
void DispatchMaskAlphaBlendJob(BlendTarget target, const BlendLayer& layer, const uint8_t* mask,
                               const BlitRects& rects) {
    DispatchBlend(JOB_MASK_ALPHA_BLEND, target, layer, mask, rects);
}

int DispatchTextureCopyJob(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t srcWidth,
                           int32_t srcHeight, int32_t dstWidth, int32_t dstHeight) {
    // An enlargement (k of 0) or an empty size has no block to average.
    if (dstWidth <= 0 || dstHeight <= 0 || srcWidth / dstWidth < 1) return -1;
    WorkerJob job = ScalingJob(JOB_TEXTURE_COPY, dst, src, srcWidth, srcHeight, dstWidth, dstHeight);
    job.endRow = dstHeight;
    job.x0 = x0;
    job.y0 = y0;
    if (CompositeWorkerCount() == 0) {
        RunWorkerJob(job);
    } else {
        DispatchWorkerJob(job);
    }
    return 0;
}

void RunRowsOnWorkers(RowFunction fn, const void* context, int32_t rows) {
    if (rows <= 0) return;
    if (CompositeWorkerCount() == 0) {
        fn(context, 0, rows);
        return;
    }
    WorkerJob job{};
    job.type = JOB_ROW_FUNCTION;
    job.endRow = rows;
    job.rowFunction = fn;
    job.rowContext = context;
    DispatchWorkerJob(job);
}

WorkerJob ScalingJob(int32_t type, uint8_t* dst, const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                     int32_t dstWidth, int32_t dstHeight) {
    WorkerJob job{};
    job.type = type;
    job.srcWidth = srcWidth;
    job.srcHeight = srcHeight;
    job.dstWidth = dstWidth;
    job.dstHeight = dstHeight;
    job.dstPixels = dst;
    job.srcPixels = src;
    return job;
}
