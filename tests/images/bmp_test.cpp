/*
 * Tests the BMP decoder through the shared image fixture. Each test fills a BmpSpec, builds the
 * file with MakeBmp and packs the rows with PackBmpRows, decodes it with Decode and DecodeBmp, and
 * then checks the return code, the text TakeReport hands back, the decoded size and the pixels Row
 * reads. The cases cover each listed bit depth, an unsupported depth, a longer info header, a
 * colour table that runs past the end of the file, and malformed files that must each give their
 * own report code.
 */
#include "images/image_fixture.h"
#include "support/image_writer.h"

namespace {

using Bmp = ImageTest;

// Opaque colours as 0xAARRGGBB, the form in which Row returns pixels and DepthCase.expected lists
// them.
constexpr uint32_t BLACK = 0xFF000000;
constexpr uint32_t RED = 0xFFFF0000;
constexpr uint32_t GREEN = 0xFF00FF00;
constexpr uint32_t BLUE = 0xFF0000FF;

// One bit-depth case: the header values and palette that go into the file, the stored values of
// each row, and the pixels and alpha flag the decode must give.
struct DepthCase {
    const char* name;
    uint16_t bits;
    // Written as the header's colours-used count; only the 8-bit case sets it, to 16, so its
    // indexes 16 and 17 fall outside the used colours and must read as opaque black.
    uint32_t coloursUsed;
    // Palette entries as 0xRRGGBB: in the 1-bit case index 0 is 0x0000FF and decodes to BLUE,
    // index 1 is 0xFF0000 and decodes to RED.
    std::vector<uint32_t> palette;
    std::vector<std::vector<uint32_t>> rows;      // as stored values, top row first
    std::vector<std::vector<uint32_t>> expected;  // B, G, R, A as 0xAARRGGBB
    // The expected m_image.hasAlpha; only the 32-bit case expects 1, and there the stored alpha
    // bytes come back as they are, 0x00 included.
    uint8_t hasAlpha;
};

TEST_F(Bmp, EveryDepthGivesTheLayerPixels) {
    // In the 24-bit case a pixel has only three bytes, so the top byte of 0xFF0000FF is lost and
    // the pixel comes back as opaque BLUE; 0x00123456 likewise becomes 0xFF123456.
    const std::vector<DepthCase> cases = {
        // Width 10: eight pixels from the first byte, two from the top bits of the second.
        {"1 bit", 1, 0, {0x0000FF, 0xFF0000},
         {{1, 0, 1, 1, 0, 0, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
         {{RED, BLUE, RED, RED, BLUE, BLUE, BLUE, RED, RED, BLUE},
          {BLUE, BLUE, BLUE, BLUE, BLUE, BLUE, BLUE, BLUE, BLUE, RED}}, 0},
        // Odd width: the last pixel comes from a high nibble.
        {"4 bit", 4, 0, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF},
         {{1, 2, 3}, {3, 0, 2}}, {{RED, GREEN, BLUE}, {BLUE, BLACK, GREEN}}, 0},
        // Sixteen colours used: indexes 16 and above are opaque black.
        {"8 bit", 8, 16,
         {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0xFFFFFF, 0xFFFFFF},
         {{1, 17, 3}}, {{RED, BLACK, BLUE}}, 0},
        {"24 bit", 24, 0, {}, {{0x00123456, 0xFF0000FF}}, {{0xFF123456, BLUE}}, 0},
        {"32 bit", 32, 0, {}, {{0x80123456, 0x00FFFFFF}}, {{0x80123456, 0x00FFFFFF}}, 1},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec spec;
        // Width and height are taken from the table, so every row of a case must be as long as row
        // 0.
        spec.width = static_cast<int32_t>(c.rows[0].size());
        spec.height = static_cast<int32_t>(c.rows.size());
        spec.bits = c.bits;
        spec.coloursUsed = c.coloursUsed;
        spec.palette = c.palette;
        spec.rows = PackBmpRows(c.bits, c.rows);
        // An ASSERT failure returns from the whole test body, so once one depth fails to decode
        // the later cases do not run.
        ASSERT_EQ(Decode(DecodeBmp, MakeBmp(spec)), 0);
        // A well-formed file must leave no report text.
        EXPECT_EQ(TakeReport(), "");
        ASSERT_EQ(m_image.width, spec.width);
        ASSERT_EQ(m_image.height, spec.height);
        EXPECT_EQ(m_image.hasAlpha, c.hasAlpha);
        for (int y = 0; y < spec.height; ++y) EXPECT_EQ(Row(y), c.expected[y]) << "row " << y;
    }
}

// A 16-bit file is accepted without a report and keeps its declared size, but every pixel reads as
// 0.
TEST_F(Bmp, UnsupportedDepthLoadsItsSizeAsZeros) {
    BmpSpec spec;
    spec.width = 3;
    spec.height = 2;
    spec.bits = 16;
    // Two rows of 3 pixels at 2 bytes each give 6 bytes, padded to 8, so 2 × 8 = 16 bytes.
    spec.rows = std::string(16, '\x55');
    ASSERT_EQ(Decode(DecodeBmp, MakeBmp(spec)), 0);
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(m_image.width, 3);
    EXPECT_EQ(m_image.height, 2);
    EXPECT_EQ(Row(0), std::vector<uint32_t>(3, 0));
    EXPECT_EQ(Row(1), std::vector<uint32_t>(3, 0));
}

TEST_F(Bmp, ColourTableFollowsALargerInfoHeader) {
    BmpSpec spec;
    spec.width = 2;
    spec.bits = 8;
    // A 124-byte info header instead of 40: the colour table must be read after it, so index 1
    // gives GREEN (0x00FF00) and index 0 gives BLUE.
    spec.infoSize = 124;
    spec.palette = {0x0000FF, 0x00FF00};
    spec.rows = PackBmpRows(8, {{1, 0}});
    ASSERT_EQ(Decode(DecodeBmp, MakeBmp(spec)), 0);
    EXPECT_EQ(Row(0), (std::vector<uint32_t>{GREEN, BLUE}));
}

TEST_F(Bmp, MissingTableEntriesAtTheEndOfTheFileStayBlack) {
    // An 8-bit file whose one row sits where the table begins: entry 0 is the row's own bytes,
    // the other entries lie past the end of the file.
    BmpSpec spec;
    spec.width = 2;
    spec.bits = 8;
    spec.rows = PackBmpRows(8, {{0, 1}});
    std::string file = MakeBmp(spec);
    ASSERT_EQ(Decode(DecodeBmp, file), 0);
    // Entry 0 is read from the row's bytes 0, 1 and its two padding zeros as B, G, R and a spare
    // byte: B 0, G 1, R 0 gives 0xFF000100.
    EXPECT_EQ(Row(0), (std::vector<uint32_t>{0xFF000100, BLACK}));
}

// Each case spoils one thing in an otherwise valid 4 × 2 8-bit file and expects -1, a report of
// the code followed by the file name, and no pixel buffer.
TEST_F(Bmp, MalformedFilesAreRefusedWithTheirCode) {
    auto valid = [] {
        BmpSpec spec;
        spec.width = 4;
        spec.height = 2;
        spec.bits = 8;
        spec.palette = {0x0000FF};
        spec.rows = PackBmpRows(8, {{0, 0, 0, 0}, {0, 0, 0, 0}});
        return spec;
    };
    // Overwrites the four little-endian bytes at offset at: offset 10 holds the pixel data offset,
    // 18 the width and 22 the height.
    auto withField = [&](size_t at, uint32_t value) {
        std::string file = MakeBmp(valid());
        for (int k = 0; k < 4; ++k) file[at + k] = static_cast<char>(value >> (8 * k));
        return file;
    };
    struct Case {
        const char* name;
        std::string file;
        const char* report;
    };
    std::string full = MakeBmp(valid());
    BmpSpec compressed = valid();
    compressed.compression = 1;
    BmpSpec fourBitCompressed = valid();
    fourBitCompressed.bits = 4;
    fourBitCompressed.compression = 2;
    // Codes the cases require: E100070 without a BM signature, E100080 when the file is too short
    // for its headers or its rows, E100091 for a size of 0 or above 8192 (0xFFFFFFFC is a width of
    // −4), E100092 for a negative height, which means top-down rows, and E100090 for compression 1
    // or 2.
    const std::vector<Case> cases = {
        {"not BM", "BX" + full.substr(2), "E100070 bad.bmp"},
        {"empty file", "", "E100070 bad.bmp"},
        {"only the type", "BM", "E100080 bad.bmp"},
        {"pixel offset 10", withField(10, 10), "E100080 bad.bmp"},
        {"width 8193", withField(18, 8193), "E100091 bad.bmp"},
        {"height 8193", withField(22, 8193), "E100091 bad.bmp"},
        {"negative width", withField(18, 0xFFFFFFFC), "E100091 bad.bmp"},
        {"width 0", withField(18, 0), "E100091 bad.bmp"},
        {"height 0", withField(22, 0), "E100091 bad.bmp"},
        {"top-down", withField(22, 0xFFFFFFFE), "E100092 bad.bmp"},
        {"8-bit compressed", MakeBmp(compressed), "E100090 bad.bmp"},
        {"4-bit compressed", MakeBmp(fourBitCompressed), "E100090 bad.bmp"},
        {"last row cut short", full.substr(0, full.size() - 1), "E100080 bad.bmp"},
        {"pixel offset past the end", withField(10, 0xFFFFFFF0), "E100080 bad.bmp"},
        {"rows far past the end", withField(22, 8000), "E100080 bad.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(DecodeBmp, c.file, "bad.bmp"), -1);
        EXPECT_EQ(TakeReport(), c.report);
        EXPECT_EQ(m_image.pixels, nullptr);
    }
}

}  // namespace
