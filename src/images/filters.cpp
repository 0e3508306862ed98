/*
 * Pixel filters over a rectangle (FilterArea, x0..x1 and y0..y1 inclusive) of a picture of B, G,
 * R, A bytes, srcWidth pixels a row. Most of them read the source and write a separate result
 * buffer that holds the rectangle alone, while threshold and fill change the picture in place.
 * Per-channel filters build 256-entry tables once and map every byte through them, and alpha is
 * kept unless a filter works on it. The box blur shares one BlurPlan between two worker passes:
 * rows across into the scratch buffer, then columns down out of it. The scatter draws from one
 * module-wide generator.
 */
#include "images/filters.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "compose/workers.h"
#include "platform/platform.h"

namespace {

using ChannelTable = std::array<uint8_t, 256>;

// State of ScatterRand's generator. It is 1 until SeedScatterRand or InitImageFilters sets it, so
// each run from the same seed repeats the same shuffles.
uint32_t s_scatterSeed = 1;

// Source rows are srcWidth pixels long and start at column x0, whereas result rows are outWidth
// long, with row y0 at offset 0.
inline const uint8_t* SrcRow(const uint8_t* src, const FilterArea& a, int32_t y) {
    return src + 4 * (static_cast<int64_t>(y) * a.srcWidth + a.x0);
}
inline uint8_t* OutRow(uint8_t* out, const FilterArea& a, int32_t y) {
    return out + 4 * static_cast<int64_t>(y - a.y0) * a.outWidth();
}

// Every B, G, R byte through its channel's table; alpha copied.
void MapChannels(uint8_t* out, const uint8_t* src, const FilterArea& a, const ChannelTable& b, const ChannelTable& g,
                 const ChannelTable& r) {
    const int32_t w = a.outWidth();
    for (int32_t y = a.y0; y <= a.y1; ++y) {
        const uint8_t* s = SrcRow(src, a, y);
        uint8_t* d = OutRow(out, a, y);
        for (int32_t x = 0; x < w; ++x, s += 4, d += 4) {
            d[0] = b[s[0]];
            d[1] = g[s[1]];
            d[2] = r[s[2]];
            d[3] = s[3];
        }
    }
}

// A function of the three colour bytes, applied to every pixel; alpha copied.
template <typename F>
void MapPixels(uint8_t* out, const uint8_t* src, const FilterArea& a, F f) {
    const int32_t w = a.outWidth();
    for (int32_t y = a.y0; y <= a.y1; ++y) {
        const uint8_t* s = SrcRow(src, a, y);
        uint8_t* d = OutRow(out, a, y);
        for (int32_t x = 0; x < w; ++x, s += 4, d += 4) {
            f(s, d);
            d[3] = s[3];
        }
    }
}

// The scatter's permutations: row k gives the sources of q0..q3.
constexpr uint8_t SCATTER_PERMUTATIONS[24][4] = {
    {3, 2, 1, 0}, {2, 3, 1, 0}, {3, 1, 2, 0}, {1, 3, 2, 0}, {2, 1, 3, 0}, {1, 2, 3, 0},
    {3, 2, 0, 1}, {2, 3, 0, 1}, {3, 0, 2, 1}, {0, 3, 2, 1}, {2, 0, 3, 1}, {0, 2, 3, 1},
    {3, 1, 0, 2}, {1, 3, 0, 2}, {3, 0, 1, 2}, {0, 3, 1, 2}, {1, 0, 3, 2}, {0, 1, 3, 2},
    {2, 1, 0, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {0, 2, 1, 3}, {1, 0, 2, 3}, {0, 1, 2, 3},
};

// Shuffles the colours of the 2 × 2 block at result pixel (x, y).
void ShuffleBlock(uint8_t* out, int32_t width, int32_t x, int32_t y) {
    // q0 and q1 are the top pair of the block and q2 and q3 the pair a row below, so the caller
    // must keep x + 1 and y + 1 inside the result.
    uint8_t* q[4];
    q[0] = out + 4 * (static_cast<int64_t>(y) * width + x);
    q[1] = q[0] + 4;
    q[2] = q[0] + 4 * static_cast<int64_t>(width);
    q[3] = q[2] + 4;
    // All colours are saved before any is written, so each target takes an old value. Only three
    // bytes move, so alpha stays in place.
    uint8_t saved[4][3];
    for (int i = 0; i < 4; ++i) std::memcpy(saved[i], q[i], 3);
    const uint8_t* perm = SCATTER_PERMUTATIONS[ScatterRand() % 24];
    for (int i = 0; i < 4; ++i) std::memcpy(q[i], saved[perm[i]], 3);
}

// Sums of B, G, R over [x0, x1) × [y0, y1) of the source, written as their average.
void AverageBlock(uint8_t* out, const uint8_t* src, const FilterArea& a, int32_t bx0, int32_t bx1, int32_t by0,
                  int32_t by1) {
    // An empty block returns here, which also keeps n below from being 0.
    if (bx1 <= bx0 || by1 <= by0) return;
    uint64_t sum[3] = {};
    for (int32_t y = by0; y < by1; ++y) {
        const uint8_t* s = src + 4 * (static_cast<int64_t>(y) * a.srcWidth + bx0);
        for (int32_t x = bx0; x < bx1; ++x, s += 4) {
            sum[0] += s[0];
            sum[1] += s[1];
            sum[2] += s[2];
        }
    }
    // The average truncates: sums of 10, 11, 12 and 12 over four pixels give 11 (45 / 4).
    const uint64_t n = static_cast<uint64_t>(bx1 - bx0) * static_cast<uint64_t>(by1 - by0);
    const uint8_t avg[3] = {static_cast<uint8_t>(sum[0] / n), static_cast<uint8_t>(sum[1] / n),
                            static_cast<uint8_t>(sum[2] / n)};
    for (int32_t y = by0; y < by1; ++y) {
        const uint8_t* s = src + 4 * (static_cast<int64_t>(y) * a.srcWidth + bx0);
        uint8_t* d = OutRow(out, a, y) + 4 * static_cast<int64_t>(bx0 - a.x0);
        for (int32_t x = bx0; x < bx1; ++x, s += 4, d += 4) {
            std::memcpy(d, avg, 3);
            d[3] = s[3];
        }
    }
}

// The mosaic's block edges on one axis: from lo, the centre lowered by whole blocks while it stays
// at or above lo, then steps of b up to hi + 1.
std::vector<int32_t> MosaicEdges(int32_t lo, int32_t hi, int32_t b) {
    // Example: lo 0, hi 9 and b 4 give c = 5, which drops to 1. The edges are then 0, 1, 5, 9 and
    // 10, so one edge falls on the centre and there are part blocks at both ends. e equal to lo is
    // skipped so lo is not listed twice.
    int64_t c = (static_cast<int64_t>(hi) + 1) / 2;
    while (c - b >= lo) c -= b;
    std::vector<int32_t> edges{lo};
    for (int64_t e = c; e <= hi; e += b) {
        if (e > lo) edges.push_back(static_cast<int32_t>(e));
    }
    edges.push_back(hi + 1);
    return edges;
}

// Truncating division of window sums by the window's pixel count through a multiplication by
// ceil(2^40 / n): exact while sum · n < 2^40, which holds for sums of bytes (sum < 256 · n) and
// n ≤ 65536. The factors are computed once per blur for every window size it meets.
class WindowDivider {
public:
    explicit WindowDivider(int64_t largest) : m_factor(static_cast<size_t>(std::min<int64_t>(largest, 65536) + 1)) {
        for (size_t n = 1; n < m_factor.size(); ++n) m_factor[n] = ((uint64_t{1} << 40) + n - 1) / n;
    }
    uint32_t operator()(uint32_t sum, uint32_t n) const {
        // sum · factor stays under 2^48, so it fits in 64 bits. Windows larger than the table fall
        // back to plain division.
        return n < m_factor.size() ? static_cast<uint32_t>((sum * m_factor[n]) >> 40) : sum / n;
    }

private:
    std::vector<uint64_t> m_factor;
};

// Read-only context shared by both passes. It lives on FilterBoxBlur's stack for the two
// RunRowsOnWorkers calls.
struct BlurPlan {
    uint8_t* out;
    uint8_t* scratch;  // the horizontal pass, the rectangle's size
    const uint8_t* src;
    FilterArea a;
    int32_t r;
    int channels;  // 4 when alpha is averaged too
    WindowDivider divide;
};

// The window [lo, hi] of radius r around i, inside 0..size − 1.
inline int32_t WindowLo(int64_t i, int32_t r) { return static_cast<int32_t>(std::max<int64_t>(i - r, 0)); }
inline int32_t WindowHi(int64_t i, int32_t r, int32_t size) { return static_cast<int32_t>(std::min<int64_t>(i + r, size - 1)); }

// Horizontal pass of rows [first, end) into the scratch picture, through running sums of the row.
void BlurAcross(const void* context, int32_t first, int32_t end) {
    const auto& p = *static_cast<const BlurPlan*>(context);
    const int32_t w = p.a.outWidth();
    // Running sums, one pixel longer than the row, so prefix[4(x + 1) + c] is the sum of pixels
    // 0..x. Entries 0..3 are never written and stay 0, and the vector is reused for every row.
    std::vector<uint32_t> prefix(4 * (static_cast<size_t>(w) + 1));
    for (int32_t y = first; y < end; ++y) {
        const uint8_t* s = SrcRow(p.src, p.a, p.a.y0 + y);
        for (int32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 4; ++c) prefix[4 * (x + 1) + c] = prefix[4 * x + c] + s[4 * x + c];
        }
        uint8_t* t = p.scratch + 4 * static_cast<int64_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            // Windows are clipped at the row ends and averaged over fewer pixels: with w 5 and r
            // 2, x 0 gets the window 0..2 and n 3.
            const int32_t lo = WindowLo(x, p.r), hi = WindowHi(x, p.r, w);
            const uint32_t n = static_cast<uint32_t>(hi - lo + 1);
            for (int c = 0; c < p.channels; ++c) {
                t[4 * x + c] = static_cast<uint8_t>(p.divide(prefix[4 * (hi + 1) + c] - prefix[4 * lo + c], n));
            }
            if (p.channels == 3) t[4 * x + 3] = 0;  // not used: alpha is copied
        }
    }
}

// Vertical pass of result rows [first, end): column sums over the window, slid down row by row.
void BlurDown(const void* context, int32_t first, int32_t end) {
    const auto& p = *static_cast<const BlurPlan*>(context);
    const int32_t w = p.a.outWidth(), h = p.a.outHeight();
    const size_t n = 4 * static_cast<size_t>(w);
    std::vector<uint32_t> sums(n);
    auto scratchRow = [&](int32_t y) { return p.scratch + 4 * static_cast<int64_t>(y) * w; };
    // The window starts empty (hi = lo − 1) at this range's first row, so each worker range builds
    // its own sums. It reads scratch rows up to r beyond its range, so the whole horizontal pass
    // must be written before this one runs.
    int32_t lo = WindowLo(first, p.r), hi = lo - 1;
    for (int32_t y = first; y < end; ++y) {
        for (const int32_t newHi = WindowHi(y, p.r, h); hi < newHi;) {
            const uint8_t* t = scratchRow(++hi);
            for (size_t i = 0; i < n; ++i) sums[i] += t[i];
        }
        // Rows entering at the bottom are added before rows leaving at the top are dropped. With r
        // 1 from row 0, row 0 sums rows 0–1 (count 2), row 1 sums rows 0–2 and row 2 sums rows
        // 1–3.
        for (const int32_t newLo = WindowLo(y, p.r); lo < newLo; ++lo) {
            const uint8_t* t = scratchRow(lo);
            for (size_t i = 0; i < n; ++i) sums[i] -= t[i];
        }
        const uint32_t count = static_cast<uint32_t>(hi - lo + 1);
        uint8_t* d = OutRow(p.out, p.a, p.a.y0 + y);
        const uint8_t* s = SrcRow(p.src, p.a, p.a.y0 + y);
        for (int32_t x = 0; x < w; ++x) {
            for (int c = 0; c < p.channels; ++c) d[4 * x + c] = static_cast<uint8_t>(p.divide(sums[4 * x + c], count));
            if (p.channels == 3) d[4 * x + 3] = s[4 * x + 3];
        }
    }
}

}  // namespace

void SeedScatterRand(uint32_t seed) { s_scatterSeed = seed; }

int32_t ScatterRand() {
    // Linear congruential step. The result is bits 16..30 of the state, so it lies in 0..32767.
    s_scatterSeed = s_scatterSeed * 214013u + 2531011u;
    return static_cast<int32_t>((s_scatterSeed >> 16) & 0x7FFF);
}

void InitImageFilters() { SeedScatterRand(NowMs()); }

void FilterBrightness(uint8_t* out, const uint8_t* src, const FilterArea& a, int32_t value) {
    ChannelTable t;
    // A value of 128 leaves a channel unchanged, 138 adds 10 and 0 subtracts 128, each clamped to
    // 0..255.
    for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(std::clamp<int64_t>(int64_t{c} + value - 128, 0, 255));
    MapChannels(out, src, a, t, t, t);
}

void FilterBoxBlur(uint8_t* out, uint8_t* scratch, const uint8_t* src, const FilterArea& a, int32_t value,
                   bool withAlpha) {
    // The widest window is capped by the larger side, so the divider's table is no larger than any
    // window the blur meets.
    const int32_t r = std::max(value, 1);
    const int64_t largest = std::min<int64_t>(2 * int64_t{r} + 1, std::max(a.outWidth(), a.outHeight()));
    const BlurPlan plan{out, scratch, src, a, r, withAlpha ? 4 : 3, WindowDivider(largest)};
    // scratch must hold outWidth × outHeight pixels. Without withAlpha, alpha is copied from the
    // source instead of averaged.
    RunRowsOnWorkers(BlurAcross, &plan, a.outHeight());
    RunRowsOnWorkers(BlurDown, &plan, a.outHeight());
}

void FilterCopyRect(uint8_t* out, const uint8_t* src, const FilterArea& a) {
    const size_t bytes = 4 * static_cast<size_t>(a.outWidth());
    for (int32_t y = a.y0; y <= a.y1; ++y) std::memcpy(OutRow(out, a, y), SrcRow(src, a, y), bytes);
}

void FilterScatter(uint8_t* out, const uint8_t* src, const FilterArea& a, int32_t value) {
    FilterCopyRect(out, src, a);
    // In result coordinates: the rectangle spans 0..x1, 0..y1.
    const int32_t w = a.outWidth();
    const int32_t x1 = w - 1;
    const int32_t y1 = a.outHeight() - 1;
    // Passes from the larger side on find no block; they are not run.
    const int32_t passes = std::min(value / 2, std::max(w, a.outHeight()));
    // Pass p shuffles 2 × 2 blocks aligned at (p, p) forward, then the same number of blocks back
    // from the bottom right. For 6 × 6 at p 0, x and y run 0, 2, 4 forward and 4, 2, 0 back.
    for (int32_t p = 0; p < passes; ++p) {
        int32_t blocks = 0;
        // blocks ends as the count of the last forward row and sets the length of the backward
        // rows. When no forward row fits, it stays 0 and the backward sweep does nothing.
        for (int32_t y = p; y < y1; y += 2) {
            blocks = 0;
            for (int32_t x = p; x < x1; x += 2, ++blocks) ShuffleBlock(out, w, x, y);
        }
        for (int32_t y = y1 - 1; y >= p; y -= 2) {
            for (int32_t i = 0, x = x1 - 1 - p; i < blocks; ++i, x -= 2) ShuffleBlock(out, w, x, y);
        }
    }
}

void FilterMirrorH(uint8_t* out, const uint8_t* src, const FilterArea& a) {
    const int32_t w = a.outWidth();
    for (int32_t y = a.y0; y <= a.y1; ++y) {
        const uint8_t* row = src + 4 * static_cast<int64_t>(y) * a.srcWidth;
        uint8_t* d = OutRow(out, a, y);
        // Result column i takes source column srcWidth − 1 − (x0 + i), a mirror about the whole
        // picture width: with srcWidth 10 and x0 2, i 0 reads column 7.
        for (int32_t i = 0; i < w; ++i) std::memcpy(d + 4 * i, row + 4 * (a.srcWidth - 1 - (a.x0 + i)), 4);
    }
}

void FilterColorBalance(uint8_t* out, const uint8_t* src, const FilterArea& a, int32_t value) {
    ChannelTable t[3];  // B, G, R
    for (int ch = 0; ch < 3; ++ch) {
        // value packs one setting per channel, with blue in the low byte, and 128 leaves a channel
        // unchanged.
        const int32_t v = (value >> (8 * ch)) & 255;
        const int32_t up = std::max(v - 128, 0);
        const int32_t down = std::max(128 - v, 0);
        for (int32_t c = 0; c < 256; ++c) {
            // Above 128 a channel moves toward 255 by (v − 128)/128 of the distance left, and
            // below 128 it moves toward 0. For example, v 192 turns 100 into 177 (100 + 155 · 64
            // >> 7).
            t[ch][c] = static_cast<uint8_t>(c + ((((255 - c) * up) >> 7) - ((c * down) >> 7)));
        }
    }
    MapChannels(out, src, a, t[0], t[1], t[2]);
}

void FilterThreshold(uint8_t* pixels, const FilterArea& a, int32_t value) {
    // A pixel becomes white where its three colours average at least value, else black, and alpha
    // stays. With value 128 the sum must reach 384, so 100, 130, 160 (sum 390) becomes white.
    const int64_t limit = 3 * static_cast<int64_t>(value);
    const int32_t w = a.outWidth();
    for (int32_t y = a.y0; y <= a.y1; ++y) {
        uint8_t* p = pixels + 4 * (static_cast<int64_t>(y) * a.srcWidth + a.x0);
        for (int32_t x = 0; x < w; ++x, p += 4) {
            const uint8_t c = p[0] + p[1] + p[2] >= limit ? 255 : 0;
            p[0] = p[1] = p[2] = c;
        }
    }
}

void FilterMosaic(uint8_t* out, const uint8_t* src, const FilterArea& a, int32_t value) {
    const int32_t b = std::max(value, 1);
    const std::vector<int32_t> cols = MosaicEdges(a.x0, a.x1, b);
    const std::vector<int32_t> rows = MosaicEdges(a.y0, a.y1, b);
    for (size_t j = 0; j + 1 < rows.size(); ++j) {
        for (size_t i = 0; i + 1 < cols.size(); ++i) AverageBlock(out, src, a, cols[i], cols[i + 1], rows[j], rows[j + 1]);
    }
}

void FilterFillRect(uint8_t* pixels, const FilterArea& a, uint32_t value, int fillMode) {
    if (fillMode < 1 || fillMode > 3) return;
    // Mode 1 uses the low 24 bits as an opaque colour and mode 3 the whole value with its alpha
    // byte. Mode 2 writes only the low byte, as alpha, and any other mode changes nothing.
    const uint32_t colour = fillMode == 1 ? (value & 0xFFFFFFu) | 0xFF000000u : value;
    uint8_t bytes[4] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                        static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 24)};
    const int32_t w = a.outWidth();
    for (int32_t y = a.y0; y <= a.y1; ++y) {
        uint8_t* p = pixels + 4 * (static_cast<int64_t>(y) * a.srcWidth + a.x0);
        for (int32_t x = 0; x < w; ++x, p += 4) {
            if (fillMode == 2) {
                p[3] = bytes[0];
            } else {
                std::memcpy(p, bytes, 4);
            }
        }
    }
}

void FilterInvert(uint8_t* out, const uint8_t* src, const FilterArea& a) {
    ChannelTable t;
    for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(255 - c);
    MapChannels(out, src, a, t, t, t);
}

void FilterSaturation(uint8_t* out, const uint8_t* src, const FilterArea& a, int32_t value) {
    value = std::clamp(value, 0, 256);  // the command's range; keeps the products in 32 bits
    if (value < 128) {
        // Below 128 each channel moves toward the grey mean by (128 − value)/128, and value 0
        // gives grey exactly.
        const int32_t k = 128 - value;
        MapPixels(out, src, a, [k](const uint8_t* s, uint8_t* d) {
            const int32_t grey = (s[0] + s[1] + s[2]) / 3;
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(s[c] + (((grey - s[c]) * k) >> 7));
        });
        return;
    }
    // Above 128, differences from grey grow by (value − 128)/128. One factor kk is used for all
    // three channels and is lowered so that no channel leaves 0..255.
    const int32_t k = value - 128;
    MapPixels(out, src, a, [k](const uint8_t* s, uint8_t* d) {
        const int32_t grey = (s[0] + s[1] + s[2]) / 3;
        int32_t kk = k;
        for (int c = 0; c < 3; ++c) {
            const int32_t diff = s[c] - grey;
            const int32_t moved = s[c] + ((diff * k) >> 7);
            // Example: 200, 120, 100 with value 256 gives grey 140. Blue would reach 260, so kk
            // falls to 117 and the result is 254, 101, 63.
            if (moved > 255) kk = std::min(kk, ((255 - s[c]) << 7) / diff);
            if (moved < 0) kk = std::min(kk, (s[c] * -128) / diff);
        }
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(s[c] + (((s[c] - grey) * kk) >> 7));
    });
}

void FilterMirrorV(uint8_t* out, const uint8_t* src, const FilterArea& a) {
    const size_t bytes = 4 * static_cast<size_t>(a.outWidth());
    for (int32_t y = a.y0; y <= a.y1; ++y) std::memcpy(OutRow(out, a, y), SrcRow(src, a, a.y1 - y), bytes);
}

void FilterSepia(uint8_t* out, const uint8_t* src, const FilterArea& a) {
    MapPixels(out, src, a, [](const uint8_t* s, uint8_t* d) {
        // The weights sum to 1024, so lum is a weighted mean of the bytes scaled by 2^20, and it
        // stays under 2^31 even after the red offset. Blue and green are then lowered and floored
        // at 0, while red is raised and capped at 255.
        const int32_t lum = (117 * s[0] + 601 * s[1] + 306 * s[2]) << 10;
        d[0] = static_cast<uint8_t>(std::max(0, (lum - 46347025) >> 20));
        d[1] = static_cast<uint8_t>(std::max(0, (lum - 287585) >> 20));
        d[2] = static_cast<uint8_t>(std::min(255, (lum + 18748416) >> 20));
    });
}
