/*
 * Decodes PNGs built by WritePng through DecodePng and compares the result with expected BGRA
 * words. The cases cover every colour type, low and 16-bit depths, tRNS transparency, interlacing
 * and the gamma field. It then checks that damaged, truncated or over-wide files return 1 with a
 * report, while DecodePngQuietly refuses the same files with no report. Spec fills a PngSpec's
 * size and format, and Bytes turns a list of ints into raw sample or chunk bytes.
 */
#include <png.h>

#include <cmath>

#include "images/image_fixture.h"
#include "support/image_writer.h"

namespace {

using Png = ImageTest;

// Only size, colour type and depth are set; palette, trns, gamma and interlaced keep whatever
// defaults PngSpec gives them.
PngSpec Spec(uint32_t width, uint32_t height, int colourType, int bitDepth) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colourType = colourType;
    spec.bitDepth = bitDepth;
    return spec;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST_F(Png, EveryColourTypeComesOutAsBgra) {
    struct Case {
        const char* name;
        PngSpec spec;
        std::string samples;
        std::vector<uint32_t> expected;  // row 0, 0xAARRGGBB
        uint8_t hasAlpha;
    };
    PngSpec grey4 = Spec(2, 1, PNG_COLOR_TYPE_GRAY, 4);
    PngSpec rgba16 = Spec(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16);
    PngSpec rgb8 = Spec(2, 1, PNG_COLOR_TYPE_RGB, 8);
    PngSpec greyAlpha = Spec(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8);
    PngSpec palette = Spec(3, 1, PNG_COLOR_TYPE_PALETTE, 8);
    // The three palette entries are red, green and blue, giving pixels 0x..FF0000, 0x..00FF00 and
    // 0x..0000FF once their alpha is added.
    palette.palette = Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255});
    palette.trns = Bytes({0, 128});  // entry 0 transparent, 1 half, 2 opaque
    PngSpec rgbKey = Spec(2, 1, PNG_COLOR_TYPE_RGB, 8);
    // The tRNS key holds 16-bit values 10, 20 and 30. Only a pixel of exactly (10, 20, 30) becomes
    // transparent, so (10, 20, 31) stays opaque.
    rgbKey.trns = Bytes({0, 10, 0, 20, 0, 30});
    // 16-bit samples keep their high byte. In the first pixel, R 0x12FF, G 0x3400, B 0x5600 and A
    // 0x8000 give 0x80123456. In the second, R 0, G 0, B 0xFFFF and A 0 give 0x000000FF.
    const std::vector<Case> cases = {
        // Two 4-bit grey levels 0x3 and 0xC become 0x33 and 0xCC, opaque.
        {"grey 4 bit", grey4, Bytes({0x3C}), {0xFF333333, 0xFFCCCCCC}, 0},
        {"RGBA 16 bit", rgba16, Bytes({0x12, 0xFF, 0x34, 0x00, 0x56, 0x00, 0x80, 0x00, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0}),
         {0x80123456, 0x000000FF}, 1},
        {"RGB", rgb8, Bytes({1, 2, 3, 250, 251, 252}), {0xFF010203, 0xFFFAFBFC}, 0},
        {"grey and alpha", greyAlpha, Bytes({0x40, 0x20}), {0x20404040}, 1},
        // Alpha from tRNS reaches the pixels while the layer's alpha flag stays clear.
        {"palette with tRNS", palette, Bytes({0, 1, 2}), {0x00FF0000, 0x8000FF00, 0xFF0000FF}, 0},
        {"RGB with a tRNS key", rgbKey, Bytes({10, 20, 30, 10, 20, 31}), {0x000A141E, 0xFF0A141F}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = WritePng(c.spec, c.samples);
        ASSERT_FALSE(file.empty());
        ASSERT_EQ(Decode(DecodePng, file), 0);
        EXPECT_EQ(TakeReport(), "");
        EXPECT_EQ(m_image.width, static_cast<int32_t>(c.spec.width));
        EXPECT_EQ(m_image.height, 1);
        // hasAlpha is 1 only for the colour types that store an alpha channel.
        EXPECT_EQ(m_image.hasAlpha, c.hasAlpha);
        EXPECT_EQ(Row(0), c.expected);
    }
}

TEST_F(Png, InterlacedGivesTheSamePixelsAsPlain) {
    PngSpec spec = Spec(13, 11, PNG_COLOR_TYPE_RGB, 8);
    std::string samples;
    // Varied bytes (429 for 13 × 11 × 3) make any misplaced pixel show up after de-interlacing.
    for (uint32_t i = 0; i < spec.width * spec.height * 3; ++i) samples.push_back(static_cast<char>(i * 37 + i / 7));
    ASSERT_EQ(Decode(DecodePng, WritePng(spec, samples)), 0);
    std::vector<std::vector<uint32_t>> plain;
    for (int y = 0; y < 11; ++y) plain.push_back(Row(y));
    // Checks that pixel (1, 0) is samples 3 to 5 read as R, G, B, with opaque alpha packed above
    // them.
    EXPECT_EQ(Row(0)[1], 0xFF000000u | uint32_t(uint8_t(samples[3])) << 16 | uint8_t(samples[4]) << 8 | uint8_t(samples[5]));
    // The same samples, now interlaced, must give exactly the rows the plain file gave.
    spec.interlaced = true;
    ASSERT_EQ(Decode(DecodePng, WritePng(spec, samples)), 0);
    for (int y = 0; y < 11; ++y) EXPECT_EQ(Row(y), plain[y]) << "row " << y;
}

TEST_F(Png, GammaChunkIsCorrectedToTwoPointTwo) {
    PngSpec spec = Spec(1, 1, PNG_COLOR_TYPE_RGB, 8);
    std::string samples = Bytes({128, 64, 255});
    ASSERT_EQ(Decode(DecodePng, WritePng(spec, samples)), 0);
    // With the gamma field unset, samples 128, 64 and 255 pass through unchanged as R 0x80, G
    // 0x40, B 0xFF.
    EXPECT_EQ(Pixel(0, 0), 0xFF8040FFu);
    spec.gamma = 1.0;
    ASSERT_EQ(Decode(DecodePng, WritePng(spec, samples)), 0);
    // Converts from file gamma 1.0 to 2.2 as 255·(v/255)^(1/2.2). So 128 → about 186, 64 → about
    // 136, and 255 stays 255; the tests allow ±1.
    auto corrected = [](int v) { return static_cast<int>(std::lround(255 * std::pow(v / 255.0, 1 / 2.2))); };
    uint32_t pixel = Pixel(0, 0);
    EXPECT_NEAR(static_cast<int>(pixel >> 16 & 0xFF), corrected(128), 1);
    EXPECT_NEAR(static_cast<int>(pixel >> 8 & 0xFF), corrected(64), 1);
    EXPECT_EQ(pixel & 0xFF, 255u);
}

TEST_F(Png, DamagedOrOversizedFilesFail) {
    PngSpec spec = Spec(8, 8, PNG_COLOR_TYPE_RGB, 8);
    std::string whole = WritePng(spec, std::string(8 * 8 * 3, '\x7F'));
    PngSpec wide = Spec(8193, 1, PNG_COLOR_TYPE_GRAY, 8);
    struct Case {
        const char* name;
        std::string file;
        const char* report;
    };
    // The report template is "E<code> %s". "E100200 " ends with a space because no file name was
    // filled in, while the over-wide case names "big.png".
    const std::vector<Case> cases = {
        {"empty", "", "E100200 "},
        {"not a PNG", "GIF89a and more bytes of something else", "E100200 "},
        {"cut in the header", whole.substr(0, 20), "E100200 "},
        {"cut in the image data", whole.substr(0, whole.size() - 20), "E100200 "},
        {"wider than 8192", WritePng(wide, std::string(8193, '\0')), "E100091 big.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unlike the JPEG decoder, both PNG decoders return 1 for every failure shown.
        EXPECT_EQ(Decode(DecodePng, c.file, "big.png"), 1);
        EXPECT_EQ(TakeReport(), c.report);
        // The quiet decoder refuses the same files without a report.
        EXPECT_EQ(Decode(DecodePngQuietly, c.file, "big.png"), 1);
        // TakeReport also clears the quit request, so the quiet decoder starts from a clean state.
        EXPECT_EQ(TakeReport(), "");
    }
}

}  // namespace
