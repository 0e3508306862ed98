/*
 * Decodes JPEGs built by WriteJpeg through DecodeJpeg and the ImageTest fixture. It checks that
 * colour, progressive, grey and inverted-CMYK pictures come out as opaque BGRA of the right size,
 * that a file cut mid-scan still gives its dimensions, and that empty, damaged or too-wide files
 * fail with the expected result and report text. Each case decodes into m_image, and TakeReport
 * then reads and clears the last report so no case sees another's.
 */
#include "images/image_fixture.h"
#include "support/image_writer.h"

namespace {

using Jpeg = ImageTest;

// Every pixel of the picture within `tolerance` of the colour (0xRRGGBB), opaque.
void ExpectAllNear(const DecodedImage& image, uint32_t rgb, int tolerance) {
    // Bytes are in BGRA order, so byte 0 is compared with the low byte of the colour. For
    // 0xC86432, byte 2 must be near 200, byte 1 near 100 and byte 0 near 50. ASSERT stops at the
    // first bad pixel, so one bad picture gives one failure, not thousands.
    for (int i = 0; i < image.width * image.height; ++i) {
        const uint8_t* p = image.pixels + 4 * i;
        ASSERT_NEAR(p[0], static_cast<int>(rgb & 0xFF), tolerance) << "pixel " << i;
        ASSERT_NEAR(p[1], static_cast<int>(rgb >> 8 & 0xFF), tolerance) << "pixel " << i;
        ASSERT_NEAR(p[2], static_cast<int>(rgb >> 16 & 0xFF), tolerance) << "pixel " << i;
        ASSERT_EQ(p[3], 255) << "pixel " << i;
    }
}

// Repeats the component list once per pixel, giving interleaved samples. For example, 19 × 13 with
// {200, 100, 50} gives 247 pixels and 741 bytes.
std::string Solid(uint32_t width, uint32_t height, std::initializer_list<int> components) {
    std::string samples;
    for (uint32_t i = 0; i < width * height; ++i) {
        for (int c : components) samples.push_back(static_cast<char>(c));
    }
    return samples;
}

TEST_F(Jpeg, ColourGreyAndCmykComeOutAsOpaqueBgra) {
    struct Case {
        const char* name;
        int components;
        std::initializer_list<int> sample;
        bool progressive;
        uint32_t expected;
    };
    const Case cases[] = {
        {"RGB", 3, {200, 100, 50}, false, 0xC86432},
        {"progressive RGB", 3, {20, 140, 230}, true, 0x148CE6},
        {"grey", 1, {77}, false, 0x4D4D4D},
        // Adobe CMYK, stored inverted (255 is no ink): full cyan ink over no black gives cyan;
        // half black darkens every channel.
        {"CMYK cyan", 4, {0, 255, 255, 255}, false, 0x00FFFF},
        {"CMYK half black", 4, {255, 255, 255, 128}, false, 0x808080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance of 3 passed to ExpectAllNear absorbs the rounding of lossy coding and
        // colour conversion.
        ASSERT_EQ(Decode(DecodeJpeg, WriteJpeg(19, 13, c.components, Solid(19, 13, c.sample), 98, c.progressive)), 0);
        EXPECT_EQ(TakeReport(), "");
        EXPECT_EQ(m_image.width, 19);
        EXPECT_EQ(m_image.height, 13);
        EXPECT_EQ(m_image.hasAlpha, 0);
        ExpectAllNear(m_image, c.expected, 3);
    }
}

TEST_F(Jpeg, TruncatedFileStillGivesItsImage) {
    std::string samples;
    // i * 13 wraps into a char, so the samples vary across the picture and the scan holds real
    // data to cut (64 × 48 × 3 = 9216 samples).
    for (int i = 0; i < 64 * 48 * 3; ++i) samples.push_back(static_cast<char>(i * 13));
    std::string whole = WriteJpeg(64, 48, 3, samples);
    // Cut inside the scan: libjpeg gets an end-of-image marker in place of the missing data.
    ASSERT_EQ(Decode(DecodeJpeg, whole.substr(0, whole.size() / 2)), 0);
    // Only the size from the header is checked, not the pixels that were recovered.
    EXPECT_EQ(m_image.width, 64);
    EXPECT_EQ(m_image.height, 48);
}

TEST_F(Jpeg, EmptyDamagedOrOversizedFilesFail) {
    std::string whole = WriteJpeg(8, 8, 3, Solid(8, 8, {1, 2, 3}));
    struct Case {
        const char* name;
        std::string file;
        int result;
        const char* report;
    };
    // The JPEG decoder tells failures apart by result: -2 for unreadable files with no report, and
    // -3 with a report for a picture that is too wide.
    const std::vector<Case> cases = {
        {"empty", "", -2, ""},
        {"cut in the header", whole.substr(0, 40), -2, ""},
        {"not a JPEG", "\x89PNG\r\n\x1a\n and so on", -2, ""},
        {"wider than 8192", WriteJpeg(8193, 1, 1, std::string(8193, '\0')), -3, "E100091 big.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(DecodeJpeg, c.file, "big.jpg"), c.result);
        EXPECT_EQ(TakeReport(), c.report);
        // Every failure must leave m_image without pixels, so nothing half-decoded is freed or
        // read afterwards.
        EXPECT_EQ(m_image.pixels, nullptr);
    }
}

}  // namespace
