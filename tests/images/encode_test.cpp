/*
 * Tests the BMP, PNG and JPEG writers through a fixture that turns 0xAARRGGBB values into the byte
 * picture a PictureView points at. The written files are read back byte for byte or through the
 * decoders. The cases check the exact BMP layout, the PNG alpha rule, JPEG colour accuracy and how
 * file size follows quality, and the return codes for a file that cannot be created, a full disk,
 * an empty picture and a quit request.
 */
#include "images/image_encode.h"
#include "images/image_fixture.h"
#include "platform/platform.h"
#include "support/file_size_limit.h"

namespace {

class Encode : public ImageTest {
protected:
    // A picture of width × height pixels given as 0xAARRGGBB values, rows top-down.
    void SetPicture(int32_t width, int32_t height, const std::vector<uint32_t>& argb, bool hasAlpha) {
        m_pixels.clear();
        for (uint32_t v : argb) {
            // Stores each value low byte first, so a pixel's bytes are B, G, R, A.
            for (int k = 0; k < 4; ++k) m_pixels.push_back(static_cast<uint8_t>(v >> (8 * k)));
        }
        // The view points into m_pixels, so m_pixels must not grow or shrink while m_picture is
        // used.
        m_picture = {m_pixels.data(), width, height, hasAlpha};
    }
    std::string Bytes(const char* name) { return ReadFile(name); }
    std::string LastBox() const { return g_recordedMessageBoxes.empty() ? "" : g_recordedMessageBoxes.back().text; }

    std::vector<uint8_t> m_pixels;
    PictureView m_picture{};
};

// A 2 × 2 picture with a transparent key-colour pixel, as a loaded layer without per-pixel alpha
// holds it.
const std::vector<uint32_t> kKeyed = {0xFF102030, 0x00808080, 0xFFA0B0C0, 0xFF0A0B0C};

TEST_F(Encode, BmpOfThreeByTwoIsTheHeaderAndTwoPaddedRowsBottomUp) {
    // Alpha 0x80 and 0x00 have no effect on the 24-bit file: only B, G and R of each pixel are
    // written.
    SetPicture(3, 2, {0xFF010203, 0x80040506, 0x00070809, 0xFF112233, 0xFF445566, 0xFF778899}, true);
    ASSERT_EQ(EncodeBmpFile(m_picture, "shot.bmp"), 0);
    // A row of 3 × 3 = 9 bytes is padded to the next multiple of 4, 12, giving 54 + 24 = 78 bytes;
    // the 24 zero bytes are compression, image size, the two resolutions and the two colour
    // counts.
    const unsigned char expected[] = {
        'B', 'M', 78, 0, 0, 0,  // type, file size 54 + 2 × 12
        0, 0, 0, 0,             // reserved
        54, 0, 0, 0,            // pixel data offset
        40, 0, 0, 0,            // info header size
        3, 0, 0, 0, 2, 0, 0, 0, // width, height
        1, 0, 24, 0,            // planes, bits per pixel
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        // the bottom row first: B, G, R of each pixel, then 3 zero bytes of padding
        0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0x99, 0x88, 0x77, 0, 0, 0,
        0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0, 0, 0,
    };
    EXPECT_EQ(Bytes("shot.bmp"), std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST_F(Encode, PngKeepsAlphaOnlyWithTheFlagAndNeverChangesThePicture) {
    for (bool hasAlpha : {true, false}) {
        SCOPED_TRACE(hasAlpha ? "per-pixel alpha" : "no per-pixel alpha");
        SetPicture(2, 2, kKeyed, hasAlpha);
        // A copy to check that encoding leaves the caller's bytes untouched.
        const std::vector<uint8_t> before = m_pixels;
        ASSERT_EQ(EncodePngFile(m_picture, "shot.png", 9), 0);
        EXPECT_EQ(m_pixels, before);
        std::string file = Bytes("shot.png");
        ASSERT_EQ(Decode(DecodePng, file), 0);
        EXPECT_EQ(m_image.hasAlpha, 1);  // always written as RGBA
        // The file gamma is 1 / 2.2, which the decoder's 2.2 screen gamma cancels exactly.
        EXPECT_NE(file.find("gAMA"), std::string::npos);
        // Without per-pixel alpha the key pixel's alpha 0x00 is written as 0xFF, and only its
        // colour 0x808080 remains.
        const uint32_t keyPixel = hasAlpha ? 0x00808080 : 0xFF808080;
        EXPECT_EQ(Row(0), (std::vector<uint32_t>{0xFF102030, keyPixel}));
        EXPECT_EQ(Row(1), (std::vector<uint32_t>{0xFFA0B0C0, 0xFF0A0B0C}));
    }
}

TEST_F(Encode, JpegComesBackNearItsColoursAndOpaque) {
    std::vector<uint32_t> argb;
    // The first 128 pixels, rows 0 to 7, are 0xC86432 with alpha 0 and the rest are opaque
    // 0x3264C8; the alpha must not show in the JPEG.
    for (int i = 0; i < 16 * 16; ++i) argb.push_back(i < 128 ? 0x00C86432 : 0xFF3264C8);
    SetPicture(16, 16, argb, false);
    ASSERT_EQ(EncodeJpegFile(m_picture, "shot.jpg", 100), 0);
    ASSERT_EQ(Decode(DecodeJpeg, Bytes("shot.jpg")), 0);
    ASSERT_EQ(m_image.width, 16);
    ASSERT_EQ(m_image.height, 16);
    // The rows next to the colour edge share their subsampled chroma with the other half.
    for (int y : {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15}) {
        for (int x = 0; x < 16; ++x) {
            uint32_t want = y < 8 ? 0xC86432 : 0x3264C8;
            uint32_t got = Pixel(x, y);
            EXPECT_EQ(got >> 24, 255u);
            for (int shift : {0, 8, 16}) {
                // Each of B, G and R must be within 4 of its source value.
                EXPECT_NEAR(static_cast<int>(got >> shift & 0xFF), static_cast<int>(want >> shift & 0xFF), 4)
                    << x << "," << y;
            }
        }
    }
    // A lower quality gives a smaller file of the same picture.
    std::vector<uint8_t> fine, coarse;
    // EncodeJpeg fills a byte vector and writes no file.
    ASSERT_EQ(EncodeJpeg(m_picture, 100, &fine), 0);
    ASSERT_EQ(EncodeJpeg(m_picture, 1, &coarse), 0);
    EXPECT_LT(coarse.size(), fine.size());
}

TEST_F(Encode, AFileThatCannotBeCreatedShowsTheBoxAndFails) {
    SetPicture(2, 2, kKeyed, false);
    // The missing directory makes each create fail: each writer returns -1 and shows one box, and
    // none of them creates the directory.
    EXPECT_EQ(EncodeBmpFile(m_picture, "missing\\shot.bmp"), -1);
    EXPECT_EQ(EncodePngFile(m_picture, "missing\\shot.png", 5), -1);
    EXPECT_EQ(EncodeJpegFile(m_picture, "missing\\shot.jpg", 90), -1);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 3u);
    for (const RecordedMessageBox& box : g_recordedMessageBoxes) EXPECT_EQ(box.text, "File Create Error.");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "missing"));
}

TEST_F(Encode, AFullDiskFailsAndLeavesTheOldFileWhole) {
    std::vector<uint32_t> argb(64 * 64, 0xFF336699);
    SetPicture(64, 64, argb, false);
    WriteFile("shot.bmp", "old picture");
    WriteFile("shot.png", "old picture");
    WriteFile("shot.jpg", "old picture");
    {
        FileSizeLimit full(40);  // every encoded file is larger
        // Each writer must fail and leave the old file whole, with no other file left beside it,
        // as the count of three files below checks.
        EXPECT_EQ(EncodeBmpFile(m_picture, "shot.bmp"), -1);
        EXPECT_EQ(EncodePngFile(m_picture, "shot.png", 0), -1);
        EXPECT_EQ(EncodeJpegFile(m_picture, "shot.jpg", 90), -1);
    }
    for (const char* name : {"shot.bmp", "shot.png", "shot.jpg"}) EXPECT_EQ(Bytes(name), "old picture") << name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 3);  // no temporary left
}

TEST_F(Encode, AnEmptyPictureWritesNothing) {
    SetPicture(1, 1, {0xFF000000}, false);
    // A null pixel pointer, a width of 0 and a height of 0 each count as empty.
    const PictureView empties[] = {{nullptr, 4, 4, false}, {m_pixels.data(), 0, 1, false}, {m_pixels.data(), 1, 0, false}};
    for (const PictureView& empty : empties) {
        // -2 marks an empty picture: no box and no file, as the checks after the loop require.
        EXPECT_EQ(EncodeBmpFile(empty, "shot.bmp"), -2);
        EXPECT_EQ(EncodePngFile(empty, "shot.png", 5), -2);
        EXPECT_EQ(EncodeJpegFile(empty, "shot.jpg", 90), -2);
    }
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 0);
}

TEST_F(Encode, PngReportsTheEndingProgramAfterWriting) {
    SetPicture(2, 2, kKeyed, true);
    // With a quit requested the PNG writer still writes the whole file but returns 1.
    g_quitRequested.store(true);
    EXPECT_EQ(EncodePngFile(m_picture, "shot.png", 5), 1);
    // Cleared so later tests do not see a quit.
    g_quitRequested.store(false);
    EXPECT_TRUE(std::filesystem::exists(m_dir / "shot.png"));
}

}  // namespace
