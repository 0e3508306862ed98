#include "images/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "compose/pixel_ops.h"
#include "compose/workers.h"

#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>
#endif

namespace {

constexpr double PI = 3.1415926535;

// One axis of a resize: a position per entry and the target range whose entries (every
// `step`-th one) fall inside the source.
struct Axis {
    std::vector<int64_t> pos;  // relative to the rectangle's origin
    int32_t first = 0, end = 0;
};

// The valid range of `count` targets using entries step·i: first = 1 + the last target whose source
// index origin + (entry >> shift) is negative, end = the first one whose index reaches size.
void Cull(Axis& axis, int32_t count, int step, int64_t origin, int shift, int32_t size) {
    axis.first = 0;
    axis.end = count;
    bool endFound = false;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t at = origin + (axis.pos[static_cast<size_t>(i) * step] >> shift);
        if (at < 0) axis.first = i + 1;
        if (!endFound && at >= size) {
            axis.end = i;
            endFound = true;
        }
    }
    if (axis.end < axis.first) axis.end = axis.first;
}

// 8.8 positions of `count` entries spread over `span` pixels: ((k << 16) / count · span) >> 8.
std::vector<int64_t> FixedPositions(int64_t count, int64_t span) {
    std::vector<int64_t> pos(static_cast<size_t>(count));
    for (int64_t k = 0; k < count; ++k) pos[static_cast<size_t>(k)] = (((k << 16) / count) * span) >> 8;
    return pos;
}
// Whole-pixel positions: k · span / count.
std::vector<int64_t> WholePositions(int64_t count, int64_t span) {
    std::vector<int64_t> pos(static_cast<size_t>(count));
    for (int64_t k = 0; k < count; ++k) pos[static_cast<size_t>(k)] = k * span / count;
    return pos;
}

int64_t RectWidth(const ResampleArea& a) { return a.x1 - a.x0 + 1; }
int64_t RectHeight(const ResampleArea& a) { return a.y1 - a.y0 + 1; }

uint8_t* DstRow(uint8_t* dst, const ResampleArea& a, int32_t j) {
    return dst + 4 * static_cast<int64_t>(j) * a.dstWidth;
}

void ZeroRow(uint8_t* dst, const ResampleArea& a, int32_t j) {
    std::memset(DstRow(dst, a, j), 0, 4 * static_cast<size_t>(a.dstWidth));
}

void ZeroAll(uint8_t* dst, const ResampleArea& a) {
    std::memset(dst, 0, 4 * static_cast<size_t>(a.dstWidth) * static_cast<size_t>(a.dstHeight));
}

int64_t ClampIndex(int64_t v, int32_t size) { return std::clamp<int64_t>(v, 0, size - 1); }

// ---- Bicubic and Lanczos-2 ----

const std::array<int32_t, 513>& BicubicTable() {
    static const std::array<int32_t, 513> table = [] {
        std::array<int32_t, 513> t{};
        for (int k = 0; k <= 512; ++k) {
            const double x = k / 256.0;
            const double w = x <= 1 ? x * x * x - 2 * x * x + 1 : -x * x * x + 5 * x * x - 8 * x + 4;
            t[k] = static_cast<int32_t>(256 * w);
        }
        return t;
    }();
    return table;
}

double LanczosSinc(double x) { return x == 0 ? 1.0 : std::sin(PI * x) / (PI * x); }
double Lanczos2Window(double x) { return std::abs(std::trunc(x)) <= 2 ? LanczosSinc(x) * LanczosSinc(x / 2) : 0.0; }

// Weights of the taps at offsets −2..2 for every fraction.
const std::array<std::array<int32_t, 5>, 256>& LanczosTable() {
    static const std::array<std::array<int32_t, 5>, 256> table = [] {
        std::array<std::array<int32_t, 5>, 256> t{};
        for (int f = 0; f < 256; ++f) {
            for (int n = -2; n <= 2; ++n) t[f][n + 2] = static_cast<int32_t>(256 * Lanczos2Window(std::abs(n - f / 256.0)));
        }
        return t;
    }();
    return table;
}

// The taps of the kernel methods: T per axis, at offsets lo..lo + T − 1.
template <int T>
struct KernelPlan {
    uint8_t* dst;
    const uint8_t* src;
    ResampleArea a;
    Axis cols, rows;
    int64_t pixels;                                // srcWidth · srcHeight
    std::vector<std::array<int32_t, T>> colWeights;  // per target column
    std::vector<std::array<int32_t, T>> rowWeights;  // per target row
};

uint8_t ClampChannel(int32_t sum, int32_t weights) {
    return static_cast<uint8_t>(std::clamp(sum / (weights == 0 ? 1 : weights), 0, 255));
}

// The kernel methods: T × T taps around the pixel at the position's integer part, from offset
// −(T − 1) / 2, each weighted by the product of its row and column weights (divided by 256,
// truncated, for the bicubic method). Taps are addressed by their index in the buffer, so a tap
// left or right of a row lands on the neighbouring row, and one outside the picture is left out.
template <int T, bool SCALED>
void KernelPixel(const KernelPlan<T>& p, int64_t base, const std::array<int32_t, T>& wy,
                 const std::array<int32_t, T>& wx, uint8_t* d) {
    constexpr int LO = (T - 1) / 2;
    const int64_t w = p.a.srcWidth;
    int32_t sum[4] = {}, weights = 0;
    const bool inside = base - LO * w - LO >= 0 && base + (T - 1 - LO) * (w + 1) < p.pixels;
    for (int m = 0; m < T; ++m) {
        const int64_t rowStart = base + (m - LO) * w - LO;
        for (int n = 0; n < T; ++n) {
            const int64_t at = rowStart + n;
            if (!inside && (at < 0 || at >= p.pixels)) continue;
            const int32_t t = SCALED ? wy[m] * wx[n] / 256 : wy[m] * wx[n];
            const uint8_t* s = p.src + 4 * at;
            for (int c = 0; c < 4; ++c) sum[c] += t * s[c];
            weights += t;
        }
    }
    for (int c = 0; c < 4; ++c) d[c] = ClampChannel(sum[c], weights);
}

// Index of the first pixel of target row j's source row, plus the rectangle's left edge.
template <int T>
int64_t RowBase(const KernelPlan<T>& p, int32_t j) {
    return (p.a.y0 + (p.rows.pos[j] >> 8)) * p.a.srcWidth + p.a.x0;
}

// A bicubic pixel whose 16 taps all lie in the picture: `s` is the top-left tap, `stride` the row's
// bytes. The vector form computes the same integer sums four channels at a time.
void BicubicInside(const uint8_t* s, int64_t stride, const int32_t* wy, const int32_t* wx, uint8_t* d) {
    int32_t sum[4] = {}, weights = 0;
    for (int m = 0; m < 4; ++m, s += stride) {
        for (int n = 0; n < 4; ++n) {
            const int32_t t = wy[m] * wx[n] / 256;
            for (int c = 0; c < 4; ++c) sum[c] += t * s[4 * n + c];
            weights += t;
        }
    }
    for (int c = 0; c < 4; ++c) d[c] = ClampChannel(sum[c], weights);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("sse4.1"))) void BicubicInsideSse41(const uint8_t* s, int64_t stride, const int32_t* wy,
                                                          const int32_t* wx, uint8_t* d) {
    __m128i acc = _mm_setzero_si128();
    int32_t weights = 0;
    for (int m = 0; m < 4; ++m, s += stride) {
        for (int n = 0; n < 4; ++n) {
            const int32_t t = wy[m] * wx[n] / 256;
            int32_t bytes;
            std::memcpy(&bytes, s + 4 * n, 4);
            acc = _mm_add_epi32(acc, _mm_mullo_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)), _mm_set1_epi32(t)));
            weights += t;
        }
    }
    alignas(16) int32_t sum[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sum), acc);
    for (int c = 0; c < 4; ++c) d[c] = ClampChannel(sum[c], weights);
}
#endif

using InsideKernel = void (*)(const uint8_t*, int64_t, const int32_t*, const int32_t*, uint8_t*);
InsideKernel g_bicubicInside = BicubicInside;

void BicubicRows(const void* context, int32_t firstRow, int32_t endRow) {
    const auto& p = *static_cast<const KernelPlan<4>*>(context);
    for (int32_t j = firstRow; j < endRow; ++j) {
        ZeroRow(p.dst, p.a, j);
        if (j < p.rows.first || j >= p.rows.end) continue;
        uint8_t* d = DstRow(p.dst, p.a, j);
        const int64_t rowBase = RowBase(p, j);
        const auto& wy = p.rowWeights[j];
        for (int32_t i = p.cols.first; i < p.cols.end; ++i) {
            const int64_t base = rowBase + (p.cols.pos[i] >> 8);
            if (base - p.a.srcWidth - 1 < 0 || base + 2 * (p.a.srcWidth + 1) >= p.pixels) {
                KernelPixel<4, true>(p, base, wy, p.colWeights[i], d + 4 * i);
                continue;
            }
            g_bicubicInside(p.src + 4 * (base - p.a.srcWidth - 1), 4 * p.a.srcWidth, wy.data(),
                            p.colWeights[i].data(), d + 4 * i);
        }
    }
}

// Lanczos-2 weights multiply without truncation, so a pixel whose 25 taps all lie in the picture is
// the sum over its five rows of the row weight times that row's horizontal sum, and the
// horizontal sums of a source row serve every target row that reads it: they are kept for the
// last eight source rows. Pixels with taps outside the picture are summed tap by tap.
void LanczosRows(const void* context, int32_t firstRow, int32_t endRow) {
    const auto& p = *static_cast<const KernelPlan<5>*>(context);
    const int64_t w = p.a.srcWidth;
    const int32_t c0 = p.cols.first, count = p.cols.end - p.cols.first;
    constexpr int SLOTS = 8;
    std::vector<int32_t> across(static_cast<size_t>(SLOTS) * 4 * std::max(count, 1));
    int64_t slotRow[SLOTS];
    std::fill(std::begin(slotRow), std::end(slotRow), int64_t{-1});
    auto sumsOf = [&](int64_t r) -> const int32_t* {
        int32_t* h = &across[static_cast<size_t>(r % SLOTS) * 4 * count];
        if (slotRow[r % SLOTS] == r) return h;
        slotRow[r % SLOTS] = r;
        for (int32_t k = 0; k < count; ++k) {
            const int64_t first = r * w + p.a.x0 + (p.cols.pos[c0 + k] >> 8) - 2;
            int32_t* out = h + 4 * k;
            out[0] = out[1] = out[2] = out[3] = 0;
            if (first < 0 || first + 4 >= p.pixels) continue;  // used by no pixel summed this way
            const auto& wx = p.colWeights[c0 + k];
            const uint8_t* s = p.src + 4 * first;
            for (int n = 0; n < 5; ++n, s += 4) {
                for (int c = 0; c < 4; ++c) out[c] += wx[n] * s[c];
            }
        }
        return h;
    };
    for (int32_t j = firstRow; j < endRow; ++j) {
        ZeroRow(p.dst, p.a, j);
        if (j < p.rows.first || j >= p.rows.end) continue;
        uint8_t* d = DstRow(p.dst, p.a, j);
        const int64_t rowBase = RowBase(p, j);
        const int64_t sourceRow = p.a.y0 + (p.rows.pos[j] >> 8);
        const auto& wy = p.rowWeights[j];
        int32_t rowWeightSum = 0;
        for (int32_t v : wy) rowWeightSum += v;
        const int32_t* rows[5] = {};
        for (int32_t i = p.cols.first; i < p.cols.end; ++i) {
            const int64_t base = rowBase + (p.cols.pos[i] >> 8);
            if (base - 2 * w - 2 < 0 || base + 2 * w + 2 >= p.pixels) {
                KernelPixel<5, false>(p, base, wy, p.colWeights[i], d + 4 * i);
                continue;
            }
            if (!rows[0]) {
                for (int m = 0; m < 5; ++m) rows[m] = sumsOf(sourceRow + m - 2);
            }
            int32_t sum[4] = {};
            for (int m = 0; m < 5; ++m) {
                const int32_t* h = rows[m] + 4 * (i - c0);
                for (int c = 0; c < 4; ++c) sum[c] += wy[m] * h[c];
            }
            int32_t colWeightSum = 0;
            for (int32_t v : p.colWeights[i]) colWeightSum += v;
            for (int c = 0; c < 4; ++c) d[4 * i + c] = ClampChannel(sum[c], rowWeightSum * colWeightSum);
        }
    }
}

// Positions, culling and per-axis weights of a kernel method; false when the rectangle is empty.
template <int T, typename WeightOf>
bool PlanKernel(KernelPlan<T>& p, uint8_t* dst, const uint8_t* src, const ResampleArea& a, WeightOf weightOf) {
    p.dst = dst;
    p.src = src;
    p.a = a;
    p.pixels = static_cast<int64_t>(a.srcWidth) * a.srcHeight;
    if (RectWidth(a) < 1 || RectHeight(a) < 1 || p.pixels < 1) return false;
    p.cols.pos = FixedPositions(a.dstWidth, RectWidth(a));
    p.rows.pos = FixedPositions(a.dstHeight, RectHeight(a));
    Cull(p.cols, a.dstWidth, 1, a.x0, 8, a.srcWidth);
    Cull(p.rows, a.dstHeight, 1, a.y0, 8, a.srcHeight);
    auto weights = [&](const Axis& axis) {
        std::vector<std::array<int32_t, T>> out(axis.pos.size());
        for (size_t i = 0; i < out.size(); ++i) {
            for (int n = 0; n < T; ++n) out[i][n] = weightOf(n, static_cast<int32_t>(axis.pos[i] & 255));
        }
        return out;
    };
    p.colWeights = weights(p.cols);
    p.rowWeights = weights(p.rows);
    return true;
}

// ---- The shrinks ----

struct ShrinkPlan {
    uint8_t* dst;
    const uint8_t* src;
    ResampleArea a;
    Axis cols, rows;
};

// Per byte: the bilinear sample at source (X + fx / 256, Y + fy / 256), every read clamped into
// the source.
inline void BilinearSample(const ShrinkPlan& p, int64_t xe, int64_t ye, int32_t out[4]) {
    const int64_t x = p.a.x0 + (xe >> 8), y = p.a.y0 + (ye >> 8);
    const int32_t fx = static_cast<int32_t>(xe & 255), fy = static_cast<int32_t>(ye & 255);
    const int64_t xa = ClampIndex(x, p.a.srcWidth), xb = ClampIndex(x + 1, p.a.srcWidth);
    const int64_t ya = ClampIndex(y, p.a.srcHeight), yb = ClampIndex(y + 1, p.a.srcHeight);
    const uint8_t* p00 = p.src + 4 * (ya * p.a.srcWidth + xa);
    const uint8_t* p10 = p.src + 4 * (ya * p.a.srcWidth + xb);
    const uint8_t* p01 = p.src + 4 * (yb * p.a.srcWidth + xa);
    const uint8_t* p11 = p.src + 4 * (yb * p.a.srcWidth + xb);
    for (int c = 0; c < 4; ++c) {
        const int32_t top = p00[c] + (((p10[c] - p00[c]) * fx) >> 8);
        const int32_t bottom = p01[c] + (((p11[c] - p01[c]) * fx) >> 8);
        out[c] += (top + (((bottom - top) * fy) >> 8)) & 255;
    }
}

void Bilinear2x2Rows(const void* context, int32_t firstRow, int32_t endRow) {
    const auto& p = *static_cast<const ShrinkPlan*>(context);
    for (int32_t j = firstRow; j < endRow; ++j) {
        ZeroRow(p.dst, p.a, j);
        if (j < p.rows.first || j >= p.rows.end - 2) continue;
        uint8_t* d = DstRow(p.dst, p.a, j);
        for (int32_t i = p.cols.first; i < p.cols.end - 1; ++i) {
            int32_t sum[4] = {};
            for (int b = 0; b < 2; ++b) {
                for (int e = 0; e < 2; ++e) BilinearSample(p, p.cols.pos[2 * i + e], p.rows.pos[2 * j + b], sum);
            }
            for (int c = 0; c < 4; ++c) d[4 * i + c] = static_cast<uint8_t>(sum[c] >> 2);
        }
    }
}

inline const uint8_t* ShrinkPixel(const ShrinkPlan& p, int64_t xe, int64_t ye) {
    const int64_t x = ClampIndex(p.a.x0 + xe, p.a.srcWidth), y = ClampIndex(p.a.y0 + ye, p.a.srcHeight);
    return p.src + 4 * (y * p.a.srcWidth + x);
}

// Modes 42 and 43: `rowSamples` rows (4 or 2) of two columns (entries step·i and step·i + step / 2 − ...).
// Mode 43's 2 × 2 average is (a + b + c + d) >> 2 whatever the processor and the SSE setting. A
// chain of rounding pair averages, avg(avg(avg(a, b), c), d), as a vector form built on the
// pair-average instruction would compute it, weighs the samples 1/8, 1/8, 1/4 and 1/2: one bright
// pixel of 128 gives 16, 32 or 64 by the corner it lies in, and a layer's picture would change
// with the player's SSE setting. So the true average serves every processor.
template <int STEP>
void AverageRows(const void* context, int32_t firstRow, int32_t endRow) {
    const auto& p = *static_cast<const ShrinkPlan*>(context);
    // 2 × 4: columns 4i and 4i + 2, rows 4j .. 4j + 3; 2 × 2: columns 2i and 2i + 1, rows 2j, 2j + 1.
    constexpr int COL_B = STEP == 4 ? 2 : 1;
    constexpr int SHIFT = STEP == 4 ? 3 : 2;
    for (int32_t j = firstRow; j < endRow; ++j) {
        ZeroRow(p.dst, p.a, j);
        if (j < p.rows.first || j >= p.rows.end) continue;
        uint8_t* d = DstRow(p.dst, p.a, j);
        const bool last = j == p.rows.end - 1;
        for (int32_t i = p.cols.first; i < p.cols.end; ++i) {
            const int64_t ca = p.cols.pos[STEP * i], cb = p.cols.pos[STEP * i + COL_B];
            int32_t sum[4] = {};
            for (int r = 0; r < (last ? 1 : STEP); ++r) {
                const int64_t ye = p.rows.pos[STEP * j + r];
                const uint8_t* a = ShrinkPixel(p, ca, ye);
                const uint8_t* b = ShrinkPixel(p, cb, ye);
                for (int c = 0; c < 4; ++c) sum[c] += a[c] + b[c];
            }
            for (int c = 0; c < 4; ++c) d[4 * i + c] = static_cast<uint8_t>(sum[c] >> (last ? 1 : SHIFT));
        }
    }
}

// The shrink's plan: false (and the result all transparent black) when the method cannot run.
bool PlanShrink(ShrinkPlan& p, uint8_t* dst, const uint8_t* src, const ResampleArea& a, int step, bool fixed) {
    p.dst = dst;
    p.src = src;
    p.a = a;
    const int64_t rw = RectWidth(a), rh = RectHeight(a);
    if (rw < a.dstWidth || rh < a.dstHeight || a.srcWidth < 1 || a.srcHeight < 1) {
        ZeroAll(dst, a);
        return false;
    }
    const int64_t nc = int64_t{step} * a.dstWidth, nr = int64_t{step} * a.dstHeight;
    p.cols.pos = fixed ? FixedPositions(nc, rw) : WholePositions(nc, rw);
    p.rows.pos = fixed ? FixedPositions(nr, rh) : WholePositions(nr, rh);
    const int shift = fixed ? 8 : 0;
    Cull(p.cols, a.dstWidth, step, a.x0, shift, a.srcWidth);
    Cull(p.rows, a.dstHeight, step, a.y0, shift, a.srcHeight);
    if (p.cols.first >= p.cols.end || p.rows.first >= p.rows.end) {
        ZeroAll(dst, a);
        return false;
    }
    return true;
}

}  // namespace

void UseResampleVectors(bool use) {
#if defined(__x86_64__) || defined(__i386__)
    g_bicubicInside = use && g_cpuHasSse41 ? BicubicInsideSse41 : BicubicInside;
#else
    (void)use;
#endif
}

int32_t BicubicWeight(int32_t k) { return BicubicTable()[static_cast<size_t>(std::clamp(k, 0, 512))]; }

int32_t Lanczos2Weight(int32_t n, int32_t f) { return LanczosTable()[f & 255][std::clamp(n, -2, 2) + 2]; }

void ResampleBicubic(uint8_t* dst, const uint8_t* src, const ResampleArea& a) {
    KernelPlan<4> p;
    // The taps at −1, 0, 1, 2 lie 256 + f, f, 256 − f and 512 − f away.
    auto weight = [](int n, int32_t f) {
        static constexpr int32_t BASE[4] = {256, 0, 256, 512};
        static constexpr int32_t SIGN[4] = {1, 1, -1, -1};
        return BicubicWeight(BASE[n] + SIGN[n] * f);
    };
    if (!PlanKernel(p, dst, src, a, weight)) return ZeroAll(dst, a);
    RunRowsOnWorkers(BicubicRows, &p, a.dstHeight);
}

void ResampleLanczos2(uint8_t* dst, const uint8_t* src, const ResampleArea& a) {
    KernelPlan<5> p;
    if (!PlanKernel(p, dst, src, a, [](int n, int32_t f) { return Lanczos2Weight(n - 2, f); })) return ZeroAll(dst, a);
    RunRowsOnWorkers(LanczosRows, &p, a.dstHeight);
}

void DownscaleBilinear2x2(uint8_t* dst, const uint8_t* src, const ResampleArea& a) {
    ShrinkPlan p;
    if (PlanShrink(p, dst, src, a, 2, true)) RunRowsOnWorkers(Bilinear2x2Rows, &p, a.dstHeight);
}

void DownscaleAverage2x4(uint8_t* dst, const uint8_t* src, const ResampleArea& a) {
    ShrinkPlan p;
    if (PlanShrink(p, dst, src, a, 4, false)) RunRowsOnWorkers(AverageRows<4>, &p, a.dstHeight);
}

void DownscaleAverage2x2(uint8_t* dst, const uint8_t* src, const ResampleArea& a) {
    ShrinkPlan p;
    if (PlanShrink(p, dst, src, a, 2, false)) RunRowsOnWorkers(AverageRows<2>, &p, a.dstHeight);
}
