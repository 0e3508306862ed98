// The software scalers against positions and pixel values worked out by hand from their
// definitions: 16.16 nearest steps, 8.8 filtered positions with the sharpening curve, and the
// two ways the filtered sums are truncated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compose/pixel_ops.h"
#include "compose/workers.h"
#include "compose/scalers.h"

namespace {

// The scaling jobs zero through the pixel kernels; without workers they run on this thread.
class ScalerTest : public ::testing::Test {
protected:
    void SetUp() override { InitPixelOps(true, true); }
};

// A w × h image in the layer layout (a spare row and pixel, zeroed), pixel i = {i, 10 + i, 20 + i, 255}.
std::vector<uint8_t> Image(int w, int h) {
    std::vector<uint8_t> image(4 * static_cast<size_t>(w) * (h + 1) + 4, 0);
    for (int i = 0; i < w * h; ++i) {
        image[4 * i] = static_cast<uint8_t>(i);
        image[4 * i + 1] = static_cast<uint8_t>(10 + i);
        image[4 * i + 2] = static_cast<uint8_t>(20 + i);
        image[4 * i + 3] = 255;
    }
    return image;
}

// Blue channel of each destination pixel; -1 for transparent black.
std::vector<int> Blues(const std::vector<uint8_t>& dst, int count) {
    std::vector<int> blues;
    for (int i = 0; i < count; ++i) {
        const uint8_t* p = &dst[4 * i];
        blues.push_back(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 ? -1 : p[0]);
    }
    return blues;
}

TEST_F(ScalerTest, NearestPicksTheSourcePixelOfEachSixteenSixteenStep) {
    std::vector<uint8_t> src = Image(4, 2);
    struct Case {
        int x0, y0, x1, y1, dw, dh;
        std::vector<int> blues;
    };
    const Case cases[] = {
        // 4 → 8: step 0.5, every pixel twice.
        {0, 0, 3, 0, 8, 1, {0, 0, 1, 1, 2, 2, 3, 3}},
        // 4 → 2: step 2.
        {0, 0, 3, 0, 2, 1, {0, 2}},
        // 4 → 3: step 87381 (1.333…): 0, 1, 2.
        {0, 0, 3, 0, 3, 1, {0, 1, 2}},
        // Columns −1 and 4 lie outside the source: transparent black.
        {-1, 0, 4, 0, 6, 1, {-1, 0, 1, 2, 3, -1}},
        // Rows: 2 × 2 from the second row only.
        {1, 1, 2, 1, 2, 2, {5, 6, 5, 6}},
        // Rows −1..2 of a 2-row image: the first and last destination rows are black.
        {0, -1, 0, 2, 1, 4, {-1, 0, 4, -1}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dst(4 * c.dw * c.dh, 0xEE);
        StretchNearest(dst.data(), src.data(), c.x0, c.y0, c.x1, c.y1, 4, 2, c.dw, c.dh);
        EXPECT_EQ(Blues(dst, c.dw * c.dh), c.blues) << c.x0 << "," << c.y0 << " " << c.dw << "x" << c.dh;
    }
}

TEST_F(ScalerTest, NearestServesDestinationsWiderThanAnyFixedTable) {
    std::vector<uint8_t> src = Image(2, 1);
    const int width = 20000;
    std::vector<uint8_t> dst(4 * width, 0xEE);
    StretchNearest(dst.data(), src.data(), 0, 0, 1, 0, 2, 1, width, 1);
    // step = (2 << 16) / 20000 = 6: column i samples (6 · i) >> 16.
    EXPECT_EQ(dst[4 * 10922], 0);
    EXPECT_EQ(dst[4 * 10923], 1);
    EXPECT_EQ(dst[4 * (width - 1)], 1);
    EXPECT_EQ(dst[4 * (width - 1) + 3], 255);
}

TEST_F(ScalerTest, NearestAnEmptyDestinationWritesNothing) {
    std::vector<uint8_t> src = Image(2, 2);
    std::vector<uint8_t> dst(16, 0xEE);
    StretchNearest(dst.data(), src.data(), 0, 0, 1, 1, 2, 2, 0, 2);
    StretchNearest(dst.data(), src.data(), 0, 0, 1, 1, 2, 2, 2, 0);
    StretchNearest(dst.data(), src.data(), 0, 0, 1, 1, 2, 2, -3, 2);
    EXPECT_EQ(dst, std::vector<uint8_t>(16, 0xEE));
}

using Scaler = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                        int32_t);
const Scaler FILTERED[] = {StretchFiltered, StretchFilteredSse};

TEST_F(ScalerTest, FilteredTheIdentitySizeReproducesTheSource) {
    std::vector<uint8_t> src = Image(5, 3);
    for (Scaler scale : FILTERED) {
        std::vector<uint8_t> dst(4 * 15, 0xEE);
        scale(dst.data(), src.data(), 0, 0, 400, 200, 5, 3, 500, 300);
        EXPECT_EQ(dst, std::vector<uint8_t>(src.begin(), src.begin() + 60));
    }
}

TEST_F(ScalerTest, FilteredMapsCornerToCornerThroughTheCurve) {
    // Two pixels to three: positions (i · 256 · 100) / 200 = 0, 128, 256; the middle one is the
    // half-way mix (128 stays 128 through the curve), the last one is the second pixel.
    std::vector<uint8_t> src(4 * 2 * 2 + 4, 0);
    const uint8_t left[4] = {0, 100, 255, 255}, right[4] = {200, 101, 0, 255};
    std::copy(left, left + 4, src.begin());
    std::copy(right, right + 4, src.begin() + 4);
    for (Scaler scale : FILTERED) {
        std::vector<uint8_t> dst(12, 0xEE);
        scale(dst.data(), src.data(), 0, 0, 100, 0, 2, 1, 300, 100);
        EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 4), std::vector<uint8_t>(left, left + 4));
        // (0·128 + 200·128) >> 8 = 100; (100·128 + 101·128) >> 8 = 100; (255·128) >> 8 = 127.
        EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 4, dst.begin() + 8), (std::vector<uint8_t>{100, 100, 127, 255}));
        EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 8, dst.end()), std::vector<uint8_t>(right, right + 4));
    }
}

TEST_F(ScalerTest, FilteredTheTwoVariantsTruncateAtDifferentPlaces) {
    // 2 × 2 to 3 × 3: the centre pixel has wx = wy = 128. Blue: L = 255, R = 0, LB = 0, RB = 255.
    std::vector<uint8_t> src(4 * 2 * 3 + 4, 0);
    src[0] = 255;
    src[12] = 255;
    std::vector<uint8_t> plain(36), lanes(36);
    StretchFiltered(plain.data(), src.data(), 0, 0, 100, 100, 2, 2, 300, 300);
    StretchFilteredSse(lanes.data(), src.data(), 0, 0, 100, 100, 2, 2, 300, 300);
    // Plain: top = bottom = (255 · 128) >> 8 = 127, then (127 · 128 + 127 · 128) >> 8 = 127.
    EXPECT_EQ(plain[16], 127);
    // Lanes: top16 = 32640, (32640 · 128) >> 16 = 63 twice: 126.
    EXPECT_EQ(lanes[16], 126);
}

TEST_F(ScalerTest, FilteredOnePixelWideSamplesOnlyTheOriginColumn) {
    std::vector<uint8_t> src = Image(4, 1);
    for (Scaler scale : FILTERED) {
        std::vector<uint8_t> dst(4, 0xEE);
        // Width 100 hundredths: the divisor is 100, not 0.
        scale(dst.data(), src.data(), 200, 0, 300, 0, 4, 1, 100, 100);
        EXPECT_EQ(Blues(dst, 1), std::vector<int>{2});
    }
}

TEST_F(ScalerTest, FilteredPositionsOutsideTheSourceAreTransparentBlack) {
    std::vector<uint8_t> src = Image(3, 2);
    for (Scaler scale : FILTERED) {
        // Columns −1..3 and rows −1..2 of a 3 × 2 image at the identity step.
        std::vector<uint8_t> dst(4 * 5 * 4, 0xEE);
        scale(dst.data(), src.data(), -100, -100, 300, 200, 3, 2, 500, 400);
        EXPECT_EQ(Blues(dst, 20), (std::vector<int>{-1, -1, -1, -1, -1,  //
                                                    -1, 0, 1, 2, -1,     //
                                                    -1, 3, 4, 5, -1,     //
                                                    -1, -1, -1, -1, -1}));
        // Wholly outside: every pixel black.
        std::vector<uint8_t> away(4 * 4, 0xEE);
        scale(away.data(), src.data(), 1000, 0, 1100, 100, 3, 2, 200, 200);
        EXPECT_EQ(away, std::vector<uint8_t>(16, 0));
    }
}

TEST_F(ScalerTest, FilteredAFractionalOriginStartsBetweenPixels) {
    // x0 = 50 hundredths: fraction (50 · 256) / 100 = 128; one pixel wide samples the mix of
    // columns 0 and 1 at 128.
    std::vector<uint8_t> src(4 * 2 * 2 + 4, 0);
    src[0] = 10;
    src[4] = 30;
    std::vector<uint8_t> dst(4);
    StretchFiltered(dst.data(), src.data(), 50, 0, 150, 0, 2, 1, 100, 100);
    EXPECT_EQ(dst[0], 20);
}

TEST_F(ScalerTest, FilteredLargeDestinationsAndEmptyOnes) {
    std::vector<uint8_t> src = Image(2, 1);
    std::vector<uint8_t> wide(4 * 20000, 0xEE);
    StretchFiltered(wide.data(), src.data(), 0, 0, 100, 0, 2, 1, 2000000, 100);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[4 * 19999], 1);
    std::vector<uint8_t> untouched(8, 0xEE);
    for (Scaler scale : FILTERED) {
        scale(untouched.data(), src.data(), 0, 0, 100, 0, 2, 1, 99, 100);
        scale(untouched.data(), src.data(), 0, 0, 100, 0, 2, 1, 200, 0);
    }
    EXPECT_EQ(untouched, std::vector<uint8_t>(8, 0xEE));
}

}  // namespace

namespace {

TEST_F(ScalerTest, TwoWorkersGiveTheBytesOfTheCallingThread) {
    std::vector<uint8_t> src(4 * 37 * 24 + 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + i / 5);
    auto scaleAll = [&] {
        std::vector<uint8_t> out(4 * 61 * 45 * 3);
        StretchNearest(out.data(), src.data(), -2, 1, 35, 22, 37, 23, 61, 45);
        StretchFilteredSse(out.data() + 4 * 61 * 45, src.data(), -150, 30, 3600, 2200, 37, 23, 6100, 4500);
        StretchFilteredSse(out.data() + 8 * 61 * 45, src.data(), 0, 0, 3600, 2200, 37, 23, 6100, 4500);
        return out;
    };
    std::vector<uint8_t> alone = scaleAll();
    StartCompositeWorkers(2);
    std::vector<uint8_t> shared = scaleAll();
    StopCompositeWorkers();
    EXPECT_EQ(alone, shared);
}

}  // namespace

namespace {

// The two filtered variants differ only in where they truncate: on random pictures and fractional
// steps no channel of one is more than 2 away from the other.
TEST_F(ScalerTest, FilteredVariantsAgreeWithinTheirRounding) {
    std::vector<uint8_t> src(4 * 29 * 18 + 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    std::vector<uint8_t> plain(4 * 53 * 31), lanes(4 * 53 * 31);
    StretchFiltered(plain.data(), src.data(), 37, 120, 2750, 1610, 29, 17, 5300, 3100);
    StretchFilteredSse(lanes.data(), src.data(), 37, 120, 2750, 1610, 29, 17, 5300, 3100);
    int worst = 0;
    for (size_t i = 0; i < plain.size(); ++i) worst = std::max(worst, std::abs(plain[i] - lanes[i]));
    EXPECT_LE(worst, 2);
    EXPECT_NE(plain, lanes);
}

}  // namespace
