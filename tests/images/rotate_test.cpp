// Rotation of whole pictures: the exact cases, the centred band of the quarter turns, and the
// sampling of general angles checked pixel by pixel against the mapping.
#include <gtest/gtest.h>

#include <cmath>

#include "compose/workers.h"
#include "images/pixel_fixture.h"
#include "images/rotate.h"

namespace {

// FILLED is FILL repeated in all four bytes, the word a pixel must read as when RotatePixels gave
// it the fill value and sampled nothing.
constexpr uint8_t FILL = 0x3C;
constexpr uint32_t FILLED = 0x3C3C3C3Cu;

// The output starts as 0xA5A5A5A5 in every byte, so any pixel that RotatePixels leaves unwritten
// matches neither the fill nor a source pixel, and the comparisons fail.
Pic Rotate(const Pic& src, int32_t angle, RotateSampling sampling) {
    Pic out(src.w, src.h, 0xA5A5A5A5);
    RotatePixels(out.data(), src.data(), src.w, src.h, angle, sampling, FILL);
    return out;
}

// The order of these three values is used as an index in WorkersGiveTheSameBytes, where alone[i]
// must pair with ALL[i].
constexpr RotateSampling ALL[] = {RotateSampling::DIRECT, RotateSampling::NEAREST, RotateSampling::BILINEAR};

TEST(RotateTest, WholeTurnsAndHalfTurnsAreExact) {
    const Pic src = RandomPic(7, 5, 1);
    for (RotateSampling s : ALL) {
        for (int angle : {0, 360, 720, -360}) EXPECT_EQ(Rotate(src, angle, s).Pixels(), src.Pixels()) << angle;
        // A half turn mirrors both axes: out(x, y) = src(W − 1 − x, H − 1 − y). For the 7 × 5
        // picture, out(0, 0) = src(6, 4).
        for (int angle : {180, -180, 540}) {
            const Pic out = Rotate(src, angle, s);
            for (int y = 0; y < 5; ++y) {
                for (int x = 0; x < 7; ++x) ASSERT_EQ(out.At(x, y), src.At(6 - x, 4 - y));
            }
        }
    }
}

TEST(RotateTest, QuarterTurnsFillACentredBand) {
    // 100 × 50 at 90 degrees: columns 25..74 show (75 − y, x − 25); the rest is filled.
    const Pic src = RandomPic(100, 50, 2);
    for (RotateSampling s : ALL) {
        const Pic out = Rotate(src, 90, s);
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < 100; ++x) {
                // The band is H columns wide and centred, starting at (W − H) / 2 = 25. For
                // example, out(30, 10) = src(75 − 10, 30 − 25) = src(65, 5).
                const bool band = x >= 25 && x < 75;
                ASSERT_EQ(out.At(x, y), band ? src.At(75 - y, x - 25) : FILLED) << x << "," << y;
            }
        }
        // −90 is 270: (x − cx, y − cy) turned the other way, X = 50 + (y − 25), Y = 25 − (x − 50).
        const Pic back = Rotate(src, -90, s);
        EXPECT_EQ(back.Pixels(), Rotate(src, 270, s).Pixels());
        EXPECT_EQ(back.At(30, 10), src.At(35, 45));
    }
    // A square loses its last column to the fill.
    const Pic square = RandomPic(6, 6, 3);
    // For a square the offset (W − H) / 2 is 0. out(0, 1) maps to (6 − 1, 0) = (5, 0).
    const Pic turned = Rotate(square, 90, RotateSampling::NEAREST);
    for (int y = 0; y < 6; ++y) EXPECT_EQ(turned.At(5, y), FILLED);
    EXPECT_EQ(turned.At(0, 1), square.At(5, 0));  // (6 − y, x): the band starts at column 0
    // Tall pictures map band pixels beyond the sides: those take the fill, nothing outside is read.
    const Pic tall = RandomPic(4, 30, 4);
    for (RotateSampling s : ALL) {
        const Pic out = Rotate(tall, 90, s);
        EXPECT_EQ(out.At(0, 0), FILLED);
    }
}

TEST(RotateTest, GeneralAnglesSampleTheMappingOrFill) {
    const Pic src = RandomPic(23, 17, 5);
    for (int angle : {1, 30, 45, 89, 91, 135, 179, 181, 200, 269, 271, 300, 359, -30}) {
        // The angle is brought into 0..359 even when it is negative: −30 becomes 330.
        const int a = ((angle % 360) + 360) % 360;
        const double theta = a * 3.1415926535 / 180;
        // cos and sin are in 16.16 fixed point, truncated toward zero by the cast. At 45 degrees,
        // 46340.95 becomes 46340.
        const int64_t kc = static_cast<int64_t>(65536 * std::cos(theta)), ks = static_cast<int64_t>(65536 * std::sin(theta));
        // The centre is (W / 2, H / 2) in integer division: (11, 8) for 23 × 17.
        const int64_t cx = 11, cy = 8;
        for (RotateSampling s : ALL) {
            SCOPED_TRACE(testing::Message() << "angle " << angle << " sampling " << static_cast<int>(s));
            const Pic out = Rotate(src, angle, s);
            int sampled = 0;
            for (int64_t y = 0; y < 17; ++y) {
                for (int64_t x = 0; x < 23; ++x) {
                    const uint32_t got = out.At(x, y);
                    const int64_t sx = 65536 * cx + (x - cx) * kc - (y - cy) * ks;
                    const int64_t sy = 65536 * cy + (x - cx) * ks + (y - cy) * kc;
                    // The check runs before the fill test, so column 22 must be the fill for every
                    // angle and sampling.
                    if (x == 22) {
                        ASSERT_EQ(got, FILLED);  // column W − 1 is never sampled
                    }
                    if (got == FILLED) continue;
                    ++sampled;
                    // Bilinear output blends neighbours, so it is only counted here and not
                    // compared with one source pixel.
                    if (s == RotateSampling::BILINEAR) continue;
                    // DIRECT truncates toward zero while the others floor. For sx = −32768, DIRECT
                    // gives 0 and the shift gives −1, so the two can pick different pixels near
                    // the left and top edges.
                    const int64_t X = s == RotateSampling::DIRECT ? sx / 65536 : sx >> 16;
                    const int64_t Y = s == RotateSampling::DIRECT ? sy / 65536 : sy >> 16;
                    ASSERT_TRUE(X >= 0 && X < 23 && Y >= 0 && Y < 17) << x << "," << y;
                    ASSERT_EQ(got, src.At(X, Y)) << x << "," << y;
                }
            }
            // 23 * 17 / 3 is 130, so at least 131 pixels must be sampled.
            EXPECT_GT(sampled, 23 * 17 / 3);
            // At the centre, sx and sy are exactly 65536·cx and 65536·cy, so DIRECT and NEAREST
            // must copy src(cx, cy). The bilinear case compares the pixel with itself.
            EXPECT_EQ(out.At(cx, cy), s == RotateSampling::BILINEAR ? out.At(cx, cy) : src.At(cx, cy));
        }
    }
}

TEST(RotateTest, BilinearBlendsAlongTheRow) {
    // A flat picture stays flat where it is sampled; a horizontal ramp at 1 degree blends between
    // neighbours: result = top + ((bottom − top)·fy >> 8) with top = p0 + ((p1 − p0)·fx >> 8).
    const Pic flat(40, 30, Bgra(9, 99, 199, 255));
    const Pic out = Rotate(flat, 33, RotateSampling::BILINEAR);
    EXPECT_EQ(out.At(20, 15), Bgra(9, 99, 199, 255));
    Pic ramp(40, 30);
    for (int y = 0; y < 30; ++y) {
        // Blue rises by 5 per column and green by 7 per row. The largest values, 195 and 203,
        // still fit in a byte.
        for (int x = 0; x < 40; ++x) ramp.Set(x, y, Bgra(5 * x, 7 * y, 0, 255));
    }
    const Pic r = Rotate(ramp, 10, RotateSampling::BILINEAR);
    const int64_t kc = static_cast<int64_t>(65536 * std::cos(10 * 3.1415926535 / 180));
    const int64_t ks = static_cast<int64_t>(65536 * std::sin(10 * 3.1415926535 / 180));
    const int64_t x = 23, y = 11;
    const int64_t sx = 65536 * 20 + (x - 20) * kc - (y - 15) * ks, sy = 65536 * 15 + (x - 20) * ks + (y - 15) * kc;
    // The second neighbour is one destination step along the row (sx + kc, sy + ks), not simply X0
    // + 1 and Y0 + 1.
    const int64_t X0 = sx >> 16, Y0 = sy >> 16, X1 = (sx + kc) >> 16, Y1 = (sy + ks) >> 16;
    // fx and fy are the top 8 bits of the 16-bit fractions, each in 0..255.
    const int32_t fx = (sx >> 8) & 255, fy = (sy >> 8) & 255;
    // Only channels 0 and 1 carry the ramps; channel 2 is 0 everywhere.
    for (int c : {0, 1}) {
        const int32_t p00 = ramp.Byte(X0, Y0, c), p10 = ramp.Byte(X1, Y0, c);
        const int32_t p01 = ramp.Byte(X0, Y1, c), p11 = ramp.Byte(X1, Y1, c);
        const int32_t top = p00 + (((p10 - p00) * fx) >> 8), bottom = p01 + (((p11 - p01) * fx) >> 8);
        EXPECT_EQ(r.Byte(x, y, c), top + (((bottom - top) * fy) >> 8)) << c;
    }
}

TEST(RotateTest, WorkersGiveTheSameBytes) {
    const Pic src = RandomPic(37, 29, 6);
    Pic alone[3];
    // The reference results are made before any worker is started.
    for (int i = 0; i < 3; ++i) alone[i] = Rotate(src, 30, ALL[i]);
    StartCompositeWorkers(2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Rotate(src, 30, ALL[i]).Pixels(), alone[i].Pixels());
    StopCompositeWorkers();
}

TEST(RotateTest, ExtremeSizes) {
    for (auto [w, h] : {std::pair{1, 1}, {8192, 1}, {1, 300}, {2, 2}}) {
        const Pic src = RandomPic(w, h, 7);
        for (RotateSampling s : ALL) {
            // Only completion is checked here; the pixels are compared just for angle 0 with
            // NEAREST sampling, below.
            for (int angle : {0, 45, 90, 180, 270, 300}) Rotate(src, angle, s);
        }
        EXPECT_EQ(Rotate(src, 0, RotateSampling::NEAREST).Pixels(), src.Pixels());
    }
}

}  // namespace
