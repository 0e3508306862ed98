// Filters, resizing and rotation of layers: which buffer receives the result, sizes, flags, the
// other layer, and the mended faults (corners out of order, aliasing, leaked frame tables, the
// fill flag, uninitialised pixels).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compose/pixel_ops.h"
#include "compose/scalers.h"
#include "core/tree.h"
#include "images/gif.h"
#include "layers/layer_filters.h"
#include "layers/layer_fixture.h"
#include "shell/settings.h"
#include "support/settings_writer.h"

namespace {

class LayerFiltersTest : public LayerTest {
protected:
    // A leaf of w × h pixels, pixel (x, y) = (x, y, seed, 255) unless a colour is given.
    TreeNode* Leaf(const char* name, int w, int h, uint8_t seed = 0) {
        char path[OBJECT_PATH_SIZE];
        EXPECT_GE(NormalizeObjectPath(path, name, g_layerBasePath, 0), 0);
        TreeNode* node = CreateNamedNode(g_layerTreeRoot, path, false, 1);
        LayerObject* o = NewLayerObject(node);
        o->width = w;
        o->height = h;
        o->pixels = AllocLayerPixels(nullptr, w, h, nullptr);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t p[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y), seed, 255};
                std::memcpy(o->pixels + 4 * (y * w + x), p, 4);
            }
        }
        return node;
    }
    // A leaf without a picture, as #2 creates layer A.
    TreeNode* Empty(const char* name) {
        char path[OBJECT_PATH_SIZE];
        EXPECT_GE(NormalizeObjectPath(path, name, g_layerBasePath, 0), 0);
        TreeNode* node = CreateNamedNode(g_layerTreeRoot, path, false, 1);
        NewLayerObject(node);
        return node;
    }
    static uint32_t Px(int x, int y, int seed = 0) { return x | y << 8 | seed << 16 | 0xFF000000u; }
};

TEST_F(LayerFiltersTest, NewPictureFiltersCropTheTarget) {
    TreeNode* t = Leaf("t", 6, 5);
    ASSERT_EQ(ApplyLayerFilter(FILTER_COPY, t, nullptr, 1, 2, 3, 2, 0, 0, 0), 0);
    LayerObject* o = LayerOf(t);
    EXPECT_EQ(o->width, 3);
    EXPECT_EQ(o->height, 1);
    EXPECT_EQ(Pixel(o, 0, 0), Px(1, 2));
    EXPECT_EQ(Pixel(o, 2, 0), Px(3, 2));
    // A rectangle reaching past the layer is clipped to it.
    ASSERT_EQ(ApplyLayerFilter(FILTER_INVERT, t, nullptr, -4, -4, 50, 50, 0, 0, 0), 0);
    EXPECT_EQ(o->width, 3);
    EXPECT_EQ(Pixel(o, 1, 0), 0xFF000000u | (255 - 0) << 16 | (255 - 2) << 8 | (255 - 2));
}

TEST_F(LayerFiltersTest, CornersOutOfOrderAndLayersWithoutPicturesChangeNothing) {
    TreeNode* t = Leaf("t", 6, 5);
    uint8_t* before = LayerOf(t)->pixels;
    for (int code : {FILTER_BRIGHTNESS, FILTER_BOX_BLUR, FILTER_MIRROR_H, FILTER_THRESHOLD, FILTER_FILL_RECT}) {
        EXPECT_EQ(ApplyLayerFilter(code, t, nullptr, 4, 0, 1, 4, 50, 0, 1), 0);
        EXPECT_EQ(ApplyLayerFilter(code, t, nullptr, 0, 3, 5, 2, 50, 0, 1), 0);
    }
    EXPECT_EQ(LayerOf(t)->pixels, before);
    EXPECT_EQ(LayerOf(t)->width, 6);
    EXPECT_EQ(Pixel(LayerOf(t), 5, 4), Px(5, 4));
    TreeNode* none = Empty("none");
    TreeNode* other = Empty("other");
    EXPECT_EQ(ApplyLayerFilter(FILTER_COPY, none, other, 0, 0, 3, 3, 0, 1, 0), 0);
    EXPECT_EQ(ResizeLayer(none, other, 0, 0, 300, 300, 200, 200, 1, RESIZE_BICUBIC), 0);
    EXPECT_EQ(RotateLayer(none, other, 30, 1, ROTATE_NEAREST), 0);
    EXPECT_EQ(LayerOf(other)->pixels, nullptr);
    EXPECT_EQ(TakeCode(), 0);
}

TEST_F(LayerFiltersTest, InPlaceFiltersAndTheFillFlag) {
    TreeNode* t = Leaf("t", 4, 4);
    LayerObject* o = LayerOf(t);
    uint8_t* buffer = o->pixels;
    ASSERT_EQ(ApplyLayerFilter(FILTER_FILL_RECT, t, nullptr, 0, 0, 3, 3, static_cast<int32_t>(0xFF102030), 0, 3), 0);
    EXPECT_EQ(o->pixels, buffer);
    EXPECT_EQ(Pixel(o, 3, 3), 0xFF102030u);
    EXPECT_EQ(o->hasAlpha, 0);  // opaque over the whole layer
    ASSERT_EQ(ApplyLayerFilter(FILTER_FILL_RECT, t, nullptr, 1, 1, 2, 2, static_cast<int32_t>(0xFF405060), 0, 3), 0);
    EXPECT_EQ(o->hasAlpha, 1);  // a smaller rectangle
    ASSERT_EQ(ApplyLayerFilter(FILTER_FILL_RECT, t, nullptr, 0, 0, 3, 3, 0x1FF, 0, 2), 0);
    EXPECT_EQ(o->hasAlpha, 0);
    EXPECT_EQ(Pixel(o, 0, 0), 0xFF102030u);

    // Into the other layer: a changed copy of the whole target; the target keeps its pixels and
    // its flag, the copy gets the flag the fill gives.
    TreeNode* a = Empty("a");
    o->hasAlpha = 0;
    ASSERT_EQ(ApplyLayerFilter(FILTER_FILL_RECT, t, a, 1, 1, 1, 1, 0x00ABCDEF, 1, 3), 0);
    EXPECT_EQ(o->hasAlpha, 0);
    EXPECT_EQ(Pixel(o, 1, 1), 0xFF405060u);
    LayerObject* ao = LayerOf(a);
    EXPECT_EQ(ao->width, 4);
    EXPECT_EQ(Pixel(ao, 1, 1), 0x00ABCDEFu);
    EXPECT_EQ(Pixel(ao, 2, 2), 0xFF405060u);
    EXPECT_EQ(ao->hasAlpha, 1);
    ASSERT_EQ(ApplyLayerFilter(FILTER_THRESHOLD, t, a, 0, 0, 0, 0, 0, 1, 0), 0);
    EXPECT_EQ(Pixel(ao, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(ao, 1, 0), 0xFF102030u);
    EXPECT_EQ(ao->hasAlpha, 0);  // the target's
}

TEST_F(LayerFiltersTest, CopyWithPropertiesIntoTheOtherLayer) {
    TreeNode* t = Leaf("t", 5, 5);
    TreeNode* a = Leaf("a", 2, 2);
    LayerObject* to = LayerOf(t);
    LayerObject* ao = LayerOf(a);
    to->x = 12;
    to->y = -7;
    to->opacity = 100;
    to->blendMode = 3;
    to->hasAlpha = 1;
    std::strcpy(to->maskPath, "rule");
    // The other layer's frame table goes with its old picture (AddressSanitizer finds a leak).
    ao->gifFrames = static_cast<GifFrameTable*>(std::calloc(1, sizeof(GifFrameTable)));
    ao->gifFrames->count = 1;
    ao->gifFrames->frames[0] = static_cast<GifFrame*>(std::calloc(1, sizeof(GifFrame)));
    ASSERT_EQ(ApplyLayerFilter(FILTER_COPY_WITH_PROPERTIES, t, a, 1, 1, 3, 2, 0, 1, 0), 0);
    EXPECT_EQ(ao->gifFrames, nullptr);
    EXPECT_EQ(ao->width, 3);
    EXPECT_EQ(ao->height, 2);
    EXPECT_EQ(Pixel(ao, 0, 0), Px(1, 1));
    EXPECT_EQ(ao->x, 12);
    EXPECT_EQ(ao->y, -7);
    EXPECT_EQ(ao->opacity, 100);
    EXPECT_EQ(ao->blendMode, 3);
    EXPECT_EQ(ao->hasAlpha, 1);
    EXPECT_STREQ(ao->maskPath, "rule");
    EXPECT_EQ(to->width, 5);  // the target is unchanged
}

TEST_F(LayerFiltersTest, ResizeInstallsOrReusesBuffers) {
    TreeNode* s = Leaf("s", 8, 6);
    LayerObject* so = LayerOf(s);
    so->hasAlpha = 1;
    // Hundredths: 150 is pixel 1, −50 is pixel 0.
    ASSERT_EQ(ResizeLayer(s, nullptr, 150, -50, 750, 550, 700, 600, 0, RESIZE_NEAREST), 0);
    EXPECT_EQ(so->width, 7);
    EXPECT_EQ(so->height, 6);
    EXPECT_EQ(Pixel(so, 0, 0), Px(1, 0));
    EXPECT_EQ(Pixel(so, 6, 5), Px(7, 5));

    // Into another layer of exactly the size: its buffer is written, its flag becomes the source's.
    TreeNode* a = Leaf("a", 3, 3, 9);
    LayerObject* ao = LayerOf(a);
    uint8_t* kept = ao->pixels;
    ASSERT_EQ(ResizeLayer(s, a, 0, 0, 600, 500, 300, 300, 1, RESIZE_BICUBIC), 0);
    EXPECT_EQ(ao->pixels, kept);
    EXPECT_EQ(ao->hasAlpha, 1);
    // Shrinking in place when the layer keeps its buffer.
    ao->keepBufferOnShrink = 1;
    ASSERT_EQ(ResizeLayer(s, a, 0, 0, 600, 500, 200, 100, 1, RESIZE_AVERAGE_2X2), 0);
    EXPECT_EQ(ao->pixels, kept);
    EXPECT_EQ(ao->width, 2);
    EXPECT_EQ(ao->height, 1);

    // The other layer holding the source's own object gets a new buffer, and the result is the
    // one a separate layer gets.
    TreeNode* fresh = Empty("fresh");
    ASSERT_EQ(ResizeLayer(s, fresh, 0, 0, 600, 500, 700, 600, 1, RESIZE_LANCZOS2), 0);
    TreeNode* alias = Empty("alias");
    LayerObject* aliasObject = LayerOf(alias);
    alias->payload = so;
    ++so->refCount;
    uint8_t* old = so->pixels;
    ASSERT_EQ(ResizeLayer(s, alias, 0, 0, 600, 500, 700, 600, 1, RESIZE_LANCZOS2), 0);
    EXPECT_NE(so->pixels, old);
    EXPECT_EQ(std::memcmp(so->pixels, LayerOf(fresh)->pixels, 4 * 7 * 6), 0);
    alias->payload = aliasObject;
    --so->refCount;
}

// Mode 21 runs the SSE variant of the filtered scaler exactly when the processor has SSE and the
// user settings allow SSE (field 2); the SSE2 permission (field 3) alone raises the pixel kernels'
// tier but does not choose it. The two variants round differently on this 9 x 7 -> 23 x 17 resize.
TEST_F(LayerFiltersTest, FilteredResizeFollowsTheSseSettingNotTheKernelTier) {
    struct Case {
        uint32_t allowSse, allowSse2;  // user settings fields 2 and 3
        bool processorHasSse;
        bool sseVariant;
    } cases[] = {
        {1, 1, true, true}, {1, 0, true, true}, {0, 1, true, false}, {0, 0, true, false}, {1, 1, false, false},
    };
    TreeNode* s = Leaf("s", 9, 7);
    LayerObject* so = LayerOf(s);
    for (int i = 0; i < 9 * 7; ++i) so->pixels[4 * i + 2] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> plain(4 * 23 * 17), sse(4 * 23 * 17);
    StretchFiltered(plain.data(), so->pixels, 0, 0, 800, 600, 9, 7, 2300, 1700);
    StretchFilteredSse(sse.data(), so->pixels, 0, 0, 800, 600, 9, 7, 2300, 1700);
    ASSERT_NE(plain, sse);
    TreeNode* a = Empty("a");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "SSE " << c.allowSse << ", SSE2 " << c.allowSse2 << ", processor "
                                        << c.processorHasSse);
        const std::string settings = MakeUserSettingsImage({0, 0, c.allowSse, c.allowSse2});
        ApplyUserSettings(reinterpret_cast<const uint8_t*>(settings.data()), settings.size());
        InitPixelOps(g_allowSse != 0, g_allowSse2 != 0);  // as the start-up does after the settings
        if (!c.processorHasSse) g_cpuHasSse = 0;
        ASSERT_EQ(ResizeLayer(s, a, 0, 0, 800, 600, 2300, 1700, 1, RESIZE_FILTERED), 0);
        LayerObject* ao = LayerOf(a);
        ASSERT_EQ(ao->width, 23);
        ASSERT_EQ(ao->height, 17);
        EXPECT_EQ(std::vector<uint8_t>(ao->pixels, ao->pixels + plain.size()), c.sseVariant ? sse : plain);
    }
}

TEST_F(LayerFiltersTest, ResizeFailuresAndModesThatComputeNothing) {
    TreeNode* s = Leaf("s", 100, 10);
    LayerObject* so = LayerOf(s);
    uint8_t* before = so->pixels;
    EXPECT_EQ(ResizeLayer(s, nullptr, 0, 0, 9900, 900, 819300, 100, 0, RESIZE_BICUBIC), -1);
    EXPECT_EQ(TakeCode(), 100010);
    EXPECT_EQ(so->pixels, before);
    EXPECT_EQ(so->width, 100);

    // The box shrink of a non-uniform shrink takes its factor from the widths (10) and clips its
    // blocks to the source: the first row averages 10 × 10 blocks, the others have no pixels.
    TreeNode* a = Empty("a");
    ASSERT_EQ(ResizeLayer(s, a, 0, 0, 9900, 900, 1000, 1000, 1, RESIZE_BOX), 0);
    LayerObject* ao = LayerOf(a);
    EXPECT_EQ(Pixel(ao, 2, 0), Px(24, 4));  // columns 20..29 average 24 (truncated), rows 0..9 average 4
    EXPECT_EQ(Pixel(ao, 2, 5), 0u);
    // Enlarging with a shrink-only mode, the box shrink or an unknown mode: transparent black.
    for (uint8_t mode : {uint8_t{RESIZE_BOX}, uint8_t{RESIZE_AVERAGE_2X4}, uint8_t{77}}) {
        ASSERT_EQ(ResizeLayer(s, a, 0, 0, 9900, 900, 20000, 3000, 1, mode), 0);
        EXPECT_EQ(ao->width, 200);
        for (int k = 0; k < 30; ++k) ASSERT_EQ(Pixel(ao, 7 * k % 200, k), 0u) << int{mode};
    }
    EXPECT_EQ(TakeCode(), 0);
}

TEST_F(LayerFiltersTest, RotationTargetsFlagsAndFill) {
    TreeNode* s = Leaf("s", 10, 6);
    LayerObject* so = LayerOf(s);
    so->hasAlpha = 0;
    TreeNode* a = Leaf("a", 10, 6, 3);
    LayerObject* ao = LayerOf(a);
    uint8_t* kept = ao->pixels;
    struct Case {
        int angle;
        uint8_t flag;
    };
    for (Case c : {Case{0, 0}, Case{360, 0}, Case{180, 0}, Case{-180, 0}, Case{45, 1}, Case{-90, 1}}) {
        ASSERT_EQ(RotateLayer(s, a, c.angle, 1, ROTATE_NEAREST), 0);
        EXPECT_EQ(ao->pixels, kept) << c.angle;  // same size: written in place
        EXPECT_EQ(ao->hasAlpha, c.flag) << c.angle;
    }
    ASSERT_EQ(RotateLayerSmooth(s, a, 0, 1, 0), 0);
    EXPECT_EQ(std::memcmp(ao->pixels, so->pixels, 4 * 60), 0);
    // A mode without a routine gives the fill, never old or uninitialised pixels.
    ASSERT_EQ(RotateLayer(s, a, 30, 1, 10), 0);
    for (int i = 0; i < 60; ++i) ASSERT_EQ(Pixel(ao, i % 10, i / 10), 0u);
    // Into a layer of another size: its buffer and size are replaced.
    TreeNode* b = Leaf("b", 3, 3);
    ASSERT_EQ(RotateLayer(s, b, 180, 1, ROTATE_DIRECT), 0);
    EXPECT_EQ(LayerOf(b)->width, 10);
    EXPECT_EQ(Pixel(LayerOf(b), 0, 0), Px(9, 5));
    // Into itself: a new buffer, the turned picture.
    uint8_t* old = so->pixels;
    ASSERT_EQ(RotateLayer(s, nullptr, 180, 0, ROTATE_NEAREST), 0);
    EXPECT_NE(so->pixels, old);
    EXPECT_EQ(Pixel(so, 9, 5), Px(0, 0));
}

}  // namespace
