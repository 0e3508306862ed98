// The resamplers against a plain transcription of their formulas (one tap at a time, positions
// computed per pixel), on hand-picked and random pictures of odd sizes, with and without the
// compositing workers; and against values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "compose/pixel_ops.h"
#include "compose/workers.h"
#include "images/pixel_fixture.h"
#include "images/resample.h"

namespace {

using Resampler = void (*)(uint8_t*, const uint8_t*, const ResampleArea&);

// Places target index k of count across span in 8.8 fixed point: k<<16 / count is k/count in
// 16.16, times span, then >> 8. For example, k = 1, count = 3, span = 4 gives 21845 · 4 >> 8 =
// 341, which is whole pixel 1 with fraction 85.
int64_t Fixed(int64_t k, int64_t count, int64_t span) { return (((k << 16) / count) * span) >> 8; }

// k is a distance in 1/256 pixel. The piecewise cubic gives 160 at k = 128 (t = 0.5: 0.125 − 0.5 +
// 1) and −32 at k = 384 (t = 1.5: −0.125). The cast truncates toward zero.
int32_t CubicWeight(int32_t k) {
    const double t = k / 256.0;
    return static_cast<int32_t>(256 * (t <= 1 ? t * t * t - 2 * t * t + 1 : -t * t * t + 5 * t * t - 8 * t + 4));
}
// Gives the distance from the sample point to tap n (−1 to 2) for fraction f. Any n other than −1,
// 0 or 1 is treated as tap 2, so 512 − f.
int32_t CubicDistance(int n, int32_t f) { return n == -1 ? 256 + f : n == 0 ? f : n == 1 ? 256 - f : 512 - f; }
double Sinc(double x) { return x == 0 ? 1 : std::sin(3.1415926535 * x) / (3.1415926535 * x); }
// Gives zero once the whole part of |x| exceeds 2, so taps further than two pixels away never
// weigh.
int32_t LanczosWeight(double x) {
    return static_cast<int32_t>(256 * (std::abs(std::trunc(x)) <= 2 ? Sinc(x) * Sinc(x / 2) : 0));
}

// The kernel methods for a rectangle inside the source (every target pixel valid).
Pic ReferenceKernel(const Pic& src, const ResampleArea& a, bool lanczos) {
    Pic out(a.dstWidth, a.dstHeight);
    const int64_t rw = a.x1 - a.x0 + 1, rh = a.y1 - a.y0 + 1;
    // Lanczos uses a 5 × 5 block of taps (−2 to 2); bicubic uses 4 × 4 (−1 to 2).
    const int lo = lanczos ? -2 : -1, hi = 2;
    for (int j = 0; j < a.dstHeight; ++j) {
        for (int i = 0; i < a.dstWidth; ++i) {
            // Each position is recomputed from i and j through Fixed, not stepped, so the
            // reference shares no accumulated error with the code under test.
            const int64_t px = Fixed(i, a.dstWidth, rw), py = Fixed(j, a.dstHeight, rh);
            const int32_t fx = px & 255, fy = py & 255;
            int32_t sum[4] = {}, weights = 0;
            for (int m = lo; m <= hi; ++m) {
                for (int n = lo; n <= hi; ++n) {
                    const int64_t off = (a.y0 + (py >> 8) + m) * src.w + a.x0 + (px >> 8) + n;
                    // A tap whose flat index falls outside the picture is skipped, and its weight
                    // stays out of the total.
                    if (off < 0 || off >= int64_t{src.w} * src.h) continue;
                    // The cubic product is divided by 256 to stay at weight 256 for the centre
                    // tap. The Lanczos product is not, but dividing by the weight total cancels
                    // the scale either way.
                    const int32_t weight =
                        lanczos ? LanczosWeight(std::abs(n - fx / 256.0)) * LanczosWeight(std::abs(m - fy / 256.0))
                                : CubicWeight(CubicDistance(m, fy)) * CubicWeight(CubicDistance(n, fx)) / 256;
                    for (int c = 0; c < 4; ++c) sum[c] += weight * src.bytes[4 * off + c];
                    weights += weight;
                }
            }
            for (int c = 0; c < 4; ++c) {
                // Negative lobes can push a sum below 0 or above 255, hence the clamp. If no tap
                // is inside, the total is 0 and the pixel is written as 0.
                out.bytes[4 * (j * a.dstWidth + i) + c] = static_cast<uint8_t>(std::clamp(sum[c] / (weights ? weights : 1), 0, 255));
            }
        }
    }
    return out;
}

// The shrinks for a rectangle inside the source; zero where the method computes nothing.
Pic ReferenceShrink(const Pic& src, const ResampleArea& a, int mode) {
    Pic out(a.dstWidth, a.dstHeight);
    const int64_t rw = a.x1 - a.x0 + 1, rh = a.y1 - a.y0 + 1, W = a.dstWidth, H = a.dstHeight;
    // A shrink whose rectangle is smaller than the target on either axis computes nothing, so the
    // output stays all zero.
    if (rw < W || rh < H) return out;
    auto byte = [&](int64_t x, int64_t y, int c) -> int32_t { return src.bytes[4 * (y * src.w + x) + c]; };
    for (int64_t j = 0; j < H; ++j) {
        for (int64_t i = 0; i < W; ++i) {
            uint8_t* d = &out.bytes[4 * (j * W + i)];
            for (int c = 0; c < 4; ++c) {
                // Mode 41 is the bilinear 2 × 2 shrink. It skips the last two rows and the last
                // column, and averages four bilinear samples taken at half-pixel steps 2i+e of 2W
                // and 2j+b of 2H.
                if (mode == 41) {
                    if (j >= H - 2 || i >= W - 1) continue;
                    int32_t total = 0;
                    for (int b = 0; b < 2; ++b) {
                        for (int e = 0; e < 2; ++e) {
                            const int64_t xe = Fixed(2 * i + e, 2 * W, rw), ye = Fixed(2 * j + b, 2 * H, rh);
                            const int64_t X = a.x0 + (xe >> 8), Y = a.y0 + (ye >> 8);
                            const int32_t fx = xe & 255, fy = ye & 255;
                            const int32_t top = byte(X, Y, c) + (((byte(X + 1, Y, c) - byte(X, Y, c)) * fx) >> 8);
                            const int32_t bottom =
                                byte(X, Y + 1, c) + (((byte(X + 1, Y + 1, c) - byte(X, Y + 1, c)) * fx) >> 8);
                            // & 255 keeps only the low byte of each interpolated sample before the
                            // four are summed and shifted right by 2.
                            total += (top + (((bottom - top) * fy) >> 8)) & 255;
                        }
                    }
                    d[c] = static_cast<uint8_t>(total >> 2);
                } else {
                    // Mode 42 (2 × 4) reads columns 4i and 4i+2 over rows 4j to 4j+3, which is 8
                    // samples, shifted right by 3. Mode 43 (2 × 2) reads columns 2i and 2i+1 over
                    // rows 2j and 2j+1, which is 4 samples, shifted right by 2.
                    const int64_t step = mode == 42 ? 4 : 2;
                    auto col = [&](int64_t k) { return a.x0 + k * rw / (step * W); };
                    auto row = [&](int64_t k) { return a.y0 + k * rh / (step * H); };
                    const int64_t ca = col(step * i), cb = col(step * i + (mode == 42 ? 2 : 1));
                    // The last target row averages only its two columns on the first source row of
                    // its band.
                    if (j == H - 1) {
                        d[c] = static_cast<uint8_t>((byte(ca, row(step * j), c) + byte(cb, row(step * j), c)) >> 1);
                        continue;
                    }
                    int32_t total = 0;
                    for (int64_t r = 0; r < step; ++r) total += byte(ca, row(step * j + r), c) + byte(cb, row(step * j + r), c);
                    d[c] = static_cast<uint8_t>(total >> (mode == 42 ? 3 : 2));
                }
            }
        }
    }
    return out;
}

struct Method {
    const char* name;
    Resampler run;
    std::function<Pic(const Pic&, const ResampleArea&)> reference;
};

const Method METHODS[] = {
    {"bicubic", ResampleBicubic, [](const Pic& s, const ResampleArea& a) { return ReferenceKernel(s, a, false); }},
    {"lanczos-2", ResampleLanczos2, [](const Pic& s, const ResampleArea& a) { return ReferenceKernel(s, a, true); }},
    {"bilinear 2x2", DownscaleBilinear2x2, [](const Pic& s, const ResampleArea& a) { return ReferenceShrink(s, a, 41); }},
    {"average 2x4", DownscaleAverage2x4, [](const Pic& s, const ResampleArea& a) { return ReferenceShrink(s, a, 42); }},
    {"average 2x2", DownscaleAverage2x2, [](const Pic& s, const ResampleArea& a) { return ReferenceShrink(s, a, 43); }},
};

// The target is prefilled with 0xA5 bytes. A pixel the method leaves unwritten then differs from
// the reference, whose unwritten pixels are zero.
Pic Resample(Resampler run, const Pic& src, const ResampleArea& a) {
    Pic out(a.dstWidth, a.dstHeight, 0xA5A5A5A5);
    run(out.data(), src.data(), a);
    return out;
}

// The parameter is the worker count. At 0 no workers are started, and TearDown stops them in every
// case.
class ResampleTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (GetParam() > 0) {
            StartCompositeWorkers(GetParam());
        }
    }
    void TearDown() override { StopCompositeWorkers(); }
};

TEST_P(ResampleTest, EveryMethodFollowsItsFormulas) {
    struct Case {
        int32_t srcW, srcH;
        int64_t x0, y0, x1, y1;
        int32_t w, h;
    };
    // Each case is the source size, an inclusive rectangle x0, y0 to x1, y1, and the target size.
    // The cases mix enlarging, identity, inner rectangles and shrinks.
    const Case cases[] = {
        {4, 4, 0, 0, 3, 3, 3, 3},   {4, 4, 0, 0, 3, 3, 7, 5},    {13, 9, 0, 0, 12, 8, 5, 4},
        {13, 9, 2, 1, 11, 7, 6, 3}, {9, 11, 0, 0, 8, 10, 9, 11}, {17, 3, 1, 0, 16, 2, 6, 2},
        {6, 6, 0, 0, 5, 5, 3, 3},   {31, 23, 3, 5, 29, 21, 11, 7}, {5, 7, 0, 0, 4, 6, 12, 13},
    };
    // The scalar and the vector forms of the taps alike.
    DetectCpuFeatures();
    // Every case runs with the vector taps off and then on. The switch is turned off again
    // afterwards, so the tests that follow run scalar.
    for (bool vectors : {false, true}) {
        UseResampleVectors(vectors);
        uint32_t seed = 1;
        for (const Case& c : cases) {
            // seed++ gives each case its own random picture, the same on every run.
            const Pic src = RandomPic(c.srcW, c.srcH, seed++);
            const ResampleArea a{c.x0, c.y0, c.x1, c.y1, c.srcW, c.srcH, c.w, c.h};
            for (const Method& m : METHODS) {
                SCOPED_TRACE(testing::Message() << m.name << " " << c.srcW << "x" << c.srcH << " -> " << c.w << "x"
                                                << c.h << (vectors ? " vectors" : " scalar"));
                // Pixels() leaves out the spare row, so only the picture itself is compared.
                EXPECT_EQ(Resample(m.run, src, a).Pixels(), m.reference(src, a).Pixels());
            }
        }
    }
    UseResampleVectors(false);
}

INSTANTIATE_TEST_SUITE_P(Workers, ResampleTest, ::testing::Values(0, 1, 2));

TEST(ResampleValuesTest, WeightTables) {
    EXPECT_EQ(BicubicWeight(0), 256);
    EXPECT_EQ(BicubicWeight(128), 160);
    EXPECT_EQ(BicubicWeight(256), 0);
    EXPECT_EQ(BicubicWeight(384), -32);
    EXPECT_EQ(BicubicWeight(512), 0);
    // At a whole position only the middle tap weighs: sinc(±1), sinc(±2) are 0 up to rounding.
    for (int n : {-2, -1, 1, 2}) EXPECT_EQ(Lanczos2Weight(n, 0), 0) << n;
    EXPECT_EQ(Lanczos2Weight(0, 0), 256);
    // Half way: sinc(0.5)·sinc(0.25) = 0.6366·0.9003 → 146; sinc(1.5)·sinc(0.75) = −0.2122·0.3001 → −16.
    EXPECT_EQ(Lanczos2Weight(0, 128), 146);
    // Tap 1 is also 0.5 pixels from the sample point, so it weighs the same as tap 0. Tap −1 is
    // 1.5 away.
    EXPECT_EQ(Lanczos2Weight(1, 128), 146);
    EXPECT_EQ(Lanczos2Weight(-1, 128), -16);
}

TEST(ResampleValuesTest, IdentityAndConstantPictures) {
    const Pic src = RandomPic(256, 256, 9);
    // At equal sizes, Fixed(i, 256, 256) is exactly i << 8 with fraction 0, so only the centre tap
    // weighs, and the result equals the source.
    const ResampleArea same{0, 0, 255, 255, 256, 256, 256, 256};
    EXPECT_EQ(Resample(ResampleBicubic, src, same).Pixels(), src.Pixels());
    EXPECT_EQ(Resample(ResampleLanczos2, src, same).Pixels(), src.Pixels());
    // The weights are divided by their sum, so a flat picture stays flat at any size, edges included.
    const Pic flat(4, 4, Bgra(10, 20, 30, 40));
    for (Resampler run : {ResampleBicubic, ResampleLanczos2}) {
        // The sizes reach the 8192 width and the single-pixel target.
        for (auto [w, h] : {std::pair{7, 5}, {3, 3}, {8192, 1}, {1, 1}}) {
            const Pic out = Resample(run, flat, {0, 0, 3, 3, 4, 4, w, h});
            EXPECT_EQ(out.At(0, 0), Bgra(10, 20, 30, 40));
            EXPECT_EQ(out.At(w - 1, h - 1), Bgra(10, 20, 30, 40));
        }
    }
    const Pic dot(1, 1, Bgra(1, 2, 3, 4));
    // Every tap but the centre lies outside the 1 × 1 source and is skipped, so even the far end
    // copies the one pixel.
    EXPECT_EQ(Resample(ResampleBicubic, dot, {0, 0, 0, 0, 1, 1, 8192, 1}).At(8191, 0), Bgra(1, 2, 3, 4));
    const Pic line = RandomPic(8192, 1, 3);
    // Target 0 sits at position 0 with fraction 0, where the neighbouring Lanczos taps weigh 0, so
    // it equals source pixel 0.
    EXPECT_EQ(Resample(ResampleLanczos2, line, {0, 0, 8191, 0, 8192, 1, 1, 1}).At(0, 0), line.At(0, 0));
}

TEST(ResampleValuesTest, ShrinkAverages) {
    // 2 × 4 into 1 × 2 by 2 × 2 averages: (128 + 0 + 0 + 0) >> 2 = 32 in the first row; the last
    // row averages the two samples of its first source row.
    Pic src(2, 4);
    src.Set(0, 0, Bgra(128, 0, 0, 0));
    src.Set(0, 2, Bgra(100, 0, 0, 0));
    src.Set(1, 2, Bgra(51, 0, 0, 0));
    const Pic out = Resample(DownscaleAverage2x2, src, {0, 0, 1, 3, 2, 4, 1, 2});
    EXPECT_EQ(out.Byte(0, 0, 0), 32);
    // The last row reads source row 2: (100 + 51) >> 1 = 75.
    EXPECT_EQ(out.Byte(0, 1, 0), 75);
    // 100 × 100 halved by the 2 × 4 average: the last row is (a + b) >> 1.
    Pic big(100, 100, Bgra(8, 8, 8, 8));
    big.Set(98, 98, Bgra(0, 0, 0, 0));
    // Columns 2i and 2i+1 are read. Output row 49 is the last row and reads only source row 98, so
    // (0 + 8) >> 1 = 4. Row 48 reads rows 96 and 97 and stays 8.
    const Pic half = Resample(DownscaleAverage2x4, big, {0, 0, 99, 99, 100, 100, 50, 50});
    EXPECT_EQ(half.At(49, 49), Bgra(4, 4, 4, 4));
    EXPECT_EQ(half.At(48, 48), Bgra(8, 8, 8, 8));
}

TEST(ResampleValuesTest, ShrinksRefuseEnlargingAndEveryPixelIsWritten) {
    const Pic src = RandomPic(4, 4, 5);
    for (Resampler run : {DownscaleBilinear2x2, DownscaleAverage2x4, DownscaleAverage2x2}) {
        const Pic out = Resample(run, src, {0, 0, 3, 3, 4, 4, 7, 5});
        // The result is zero everywhere, not the 0xA5 prefill, so even a refused enlargement
        // writes every pixel.
        EXPECT_EQ(out.Pixels(), Pic(7, 5).Pixels());
    }
    // The bilinear shrink computes neither its last two rows nor its last column: they are zero.
    const Pic out = Resample(DownscaleBilinear2x2, RandomPic(12, 12, 6), {0, 0, 11, 11, 12, 12, 4, 4});
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out.At(3, k), 0u);
        EXPECT_EQ(out.At(k, 2), 0u);
        EXPECT_EQ(out.At(k, 3), 0u);
    }
}

TEST(ResampleValuesTest, RectanglesReachingOutsideReadNothingOutside) {
    // Columns and rows whose positions leave the source are transparent black; every method reads
    // only inside the source (AddressSanitizer checks the rest).
    const Pic src = RandomPic(10, 6, 8);
    for (const Method& m : METHODS) {
        SCOPED_TRACE(m.name);
        const Pic left = Resample(m.run, src, {-5, -3, 9, 5, 10, 6, 5, 3});
        EXPECT_EQ(left.At(0, 0), 0u);
        // The results are not checked: these huge or far-reaching rectangles test the position
        // arithmetic and the bounds of every read.
        Resample(m.run, src, {4, 2, 40, 30, 10, 6, 8, 8});
        Resample(m.run, src, {0, 0, 1 << 30, 1 << 30, 10, 6, 9, 9});
        Resample(m.run, src, {-(int64_t{1} << 40), 0, int64_t{1} << 40, 5, 10, 6, 9, 9});
        // A rectangle with x1 below x0 must give an all-zero target.
        EXPECT_EQ(Resample(m.run, src, {5, 0, 2, 5, 10, 6, 3, 3}).Pixels(), Pic(3, 3).Pixels());  // out of order
    }
}

}  // namespace
