#include <gtest/gtest.h>

#include "compose/blit_rects.h"

namespace {

TEST(ClipBlitRects, EachCaseOfEachAxis) {
    struct Case {
        int64_t src;
        int32_t srcSize;
        int64_t clip;
        int32_t clipSize;
        uint8_t clipCase;
        int32_t srcOffset, dst, size;
    };
    const Case cases[] = {
        {10, 5, 0, 100, 0, 0, 10, 5},     // inside
        {98, 5, 0, 100, 1, 0, 98, 2},     // ends after the clip
        {-3, 5, 0, 100, 2, 3, 0, 2},      // starts before it
        {-3, 200, 0, 100, 3, 3, 0, 100},  // covers it
        {20, 10, 25, 3, 3, 5, 25, 3},
        {100, 5, 0, 100, 1, 0, 0, 0},     // just right of it: nothing
        {-5, 5, 0, 100, 2, 0, 0, 0},      // just left of it: nothing
        // Billions of pixels away: nothing, however the distance looks in 32 bits.
        {int64_t{1} << 32, 8, 0, 100, 1, 0, 0, 0},
        {-(int64_t{1} << 32) + 50, 8, 0, 100, 2, 0, 0, 0},
        {-(int64_t{1} << 32), (1 << 30), 0, 100, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "src " << c.src << "+" << c.srcSize << " clip " << c.clip << "+"
                                        << c.clipSize);
        // The same case on both axes.
        BlitRects b{};
        b.srcX = b.srcY = c.src;
        b.srcWidth = b.srcHeight = c.srcSize;
        b.clipX = b.clipY = c.clip;
        b.clipWidth = b.clipHeight = c.clipSize;
        ClipBlitRects(&b);
        EXPECT_EQ(b.xCase, c.clipCase);
        EXPECT_EQ(b.yCase, c.clipCase);
        EXPECT_EQ(b.width, c.size);
        EXPECT_EQ(b.height, c.size);
        if (c.size > 0) {
            EXPECT_EQ(b.srcOffsetX, c.srcOffset);
            EXPECT_EQ(b.srcOffsetY, c.srcOffset);
            EXPECT_EQ(b.dstX, c.dst);
            EXPECT_EQ(b.dstY, c.dst);
        }
    }
}

}  // namespace
