#include "images/gif.h"

#include <unistd.h>

#include <fstream>
#include <random>

#include "images/image_fixture.h"
#include "support/address_space_limit.h"
#include "support/image_writer.h"

namespace {

using Gif = ImageTest;

std::string Palette(std::initializer_list<uint32_t> colours) {
    std::string out;
    for (uint32_t c : colours) out += {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
    return out;
}

// 256 entries: entry i is (i, 255 - i, i / 2).
std::string Ramp() {
    std::string out;
    for (int i = 0; i < 256; ++i) out += {static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i / 2)};
    return out;
}

std::vector<uint8_t> Pattern(size_t count, uint32_t seed, int colours) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(count);
    // Runs of repeated values, so the strings of the table grow long.
    for (size_t i = 0; i < count; ++i) out[i] = (random() % 3 == 0 || i == 0) ? random() % colours : out[i - 1];
    return out;
}

GifBuilder::Image FullImage(uint16_t width, uint16_t height, std::vector<uint8_t> indexes) {
    GifBuilder::Image image;
    image.width = width;
    image.height = height;
    image.indexes = std::move(indexes);
    return image;
}

std::vector<uint8_t> FrameIndexes(const GifFrame* frame) {
    std::vector<uint8_t> indexes;
    for (int32_t y = 0; y < frame->height; ++y) {
        for (int32_t x = 0; x < frame->width; ++x) indexes.push_back(GifFrameIndex(frame, x, y));
    }
    return indexes;
}

// A 10 × 10 picture of four colours, its LZW data as a well-known hand-worked example encodes it
// (minimum code size 2, a clear code first, no clear code later).
TEST_F(Gif, HandEncodedFileDecodesToItsPicture) {
    const uint8_t file[] = {
        'G', 'I', 'F', '8', '9', 'a', 0x0A, 0x00, 0x0A, 0x00, 0x91, 0x00, 0x00,
        0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00,
        0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x2C, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x00,
        0x02, 0x16, 0x8C, 0x2D, 0x99, 0x87, 0x2A, 0x1C, 0xDC, 0x33, 0xA0, 0x02, 0x75, 0xEC,
        0x95, 0xFA, 0xA8, 0xDE, 0x60, 0x8C, 0x04, 0x91, 0x4C, 0x01, 0x00, 0x3B};
    const char* rows[10] = {"1111122222", "1111122222", "1111122222", "1110000222", "1110000222",
                            "2220000111", "2220000111", "2222211111", "2222211111", "2222211111"};
    const uint32_t colours[4] = {0xFFFFFFFF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};
    ASSERT_EQ(Decode(DecodeGif, std::string(reinterpret_cast<const char*>(file), sizeof file)), 0);
    ASSERT_EQ(m_image.width, 10);
    ASSERT_EQ(m_image.height, 10);
    EXPECT_EQ(m_image.hasAlpha, 0);
    for (int y = 0; y < 10; ++y) {
        std::vector<uint32_t> expected;
        for (int x = 0; x < 10; ++x) expected.push_back(colours[rows[y][x] - '0']);
        EXPECT_EQ(Row(y), expected) << "row " << y;
    }
    ASSERT_EQ(m_image.gifFrames->count, 1u);
}

TEST_F(Gif, EncodedImagesRoundTripThroughTheLzwDecoder) {
    struct Case {
        const char* name;
        uint16_t width;
        uint16_t height;
        int colours;
        int minCodeSize;
        bool clearWhenFull;
    };
    const Case cases[] = {
        {"two colours", 17, 9, 2, 2, true},
        {"256 colours, table refilled after clear codes", 300, 200, 256, 8, true},
        // The table fills and stays as it is; the codes stay 12 bits wide.
        {"full table without a clear code", 300, 200, 256, 8, false},
        {"few colours, full table without a clear code", 640, 100, 4, 2, false},
        {"minimum code size 11", 64, 64, 256, 11, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifBuilder::Image image = FullImage(c.width, c.height, Pattern(size_t(c.width) * c.height, c.width, c.colours));
        image.minCodeSize = c.minCodeSize;
        image.clearWhenFull = c.clearWhenFull;
        ASSERT_EQ(Decode(DecodeGif, GifBuilder(c.width, c.height, Ramp()).AddImage(image).Finish()), 0);
        EXPECT_EQ(FrameIndexes(m_image.gifFrames->frames[0]), image.indexes);
        int x = c.width - 1;
        int y = c.height - 1;
        uint8_t i = image.indexes[size_t(y) * c.width + x];
        EXPECT_EQ(Pixel(x, y), 0xFF000000u | uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t(i / 2));
    }
}

TEST_F(Gif, InterlacedImageGivesTheSameIndexesAsItsTwin) {
    for (uint16_t height : {1, 2, 5, 8, 13, 30}) {
        SCOPED_TRACE(height);
        GifBuilder::Image image = FullImage(7, height, Pattern(7 * height, height, 200));
        image.interlaced = true;
        ASSERT_EQ(Decode(DecodeGif, GifBuilder(7, height, Ramp()).AddImage(image).Finish()), 0);
        EXPECT_EQ(FrameIndexes(m_image.gifFrames->frames[0]), image.indexes);
    }
}

TEST_F(Gif, FrameZeroIsDrawnAtItsPlaceAndClippedToTheScreen) {
    GifBuilder::Image image = FullImage(3, 2, {1, 2, 1, 2, 1, 2});
    image.left = 10;
    image.top = 20;
    ASSERT_EQ(Decode(DecodeGif, GifBuilder(16, 24, Palette({0, 0xFF0000, 0x00FF00, 0})).AddImage(image).Finish()), 0);
    EXPECT_EQ(Pixel(10, 20), 0xFFFF0000u);
    EXPECT_EQ(Pixel(11, 20), 0xFF00FF00u);
    EXPECT_EQ(Pixel(12, 21), 0xFF00FF00u);
    EXPECT_EQ(Pixel(9, 20), 0u);
    EXPECT_EQ(Pixel(13, 21), 0u);
    EXPECT_EQ(Pixel(0, 0), 0u);

    // A frame reaching past the right and bottom edges is cut there.
    image.left = 14;
    image.top = 23;
    ASSERT_EQ(Decode(DecodeGif, GifBuilder(16, 24, Palette({0, 0xFF0000, 0x00FF00, 0})).AddImage(image).Finish()), 0);
    EXPECT_EQ(Row(23), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFF0000u, 0xFF00FF00u}));
    EXPECT_EQ(Row(22), std::vector<uint32_t>(16, 0));
    EXPECT_EQ(FrameIndexes(m_image.gifFrames->frames[0]), image.indexes);
}

TEST_F(Gif, FramesKeepTheirDescriptorsExtensionValuesAndPalettes) {
    GifBuilder::Image first = FullImage(2, 2, {0, 1, 2, 3});
    GifBuilder::Image second = FullImage(1, 1, {3});
    second.left = 1;
    second.localPalette = Palette({0x010203, 0x040506, 0x070809, 0x0A0B0C});
    std::string file = GifBuilder(2, 2, Ramp())
                           .Application("NETSCAPE2.0", {std::string("\x01\x05\x00", 3)})
                           .Comment({"made", "by", "a test"})
                           .AddImage(first)
                           .GraphicControl(2, true, 7, 3)
                           .AddImage(second)
                           .Finish();
    ASSERT_EQ(Decode(DecodeGif, file), 0);
    GifFrameTable* table = m_image.gifFrames;
    ASSERT_EQ(table->count, 2u);
    const GifFrame* f0 = table->frames[0];
    const GifFrame* f1 = table->frames[1];
    EXPECT_EQ((std::vector<int32_t>{f0->left, f0->top, f0->width, f0->height, f0->disposal, f0->transparent,
                                    f0->delay, f0->transparentIndex, f0->loopCount}),
              (std::vector<int32_t>{0, 0, 2, 2, 0, 0, 0, 0, 5}));
    EXPECT_EQ((std::vector<int32_t>{f1->left, f1->top, f1->width, f1->height, f1->disposal, f1->transparent,
                                    f1->delay, f1->transparentIndex, f1->loopCount}),
              (std::vector<int32_t>{1, 0, 1, 1, 2, 1, 7, 3, 5}));
    // The local table of 4 entries changed entries 0..3 of the working palette only.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f1->palette), 12), Palette({0x010203, 0x040506, 0x070809, 0x0A0B0C}));
    EXPECT_EQ(f1->palette[4][0], 4);
    EXPECT_EQ(f1->palette[255][1], 0);
    EXPECT_EQ(f0->palette[0][1], 255);
    // Frame 0 had no graphic control extension and is drawn opaque; the layer's alpha flag follows
    // the later one.
    EXPECT_EQ(Pixel(1, 1), 0xFF03FC01u);
    EXPECT_EQ(m_image.hasAlpha, 1);
}

TEST_F(Gif, TransparentIndexGivesAlphaZero) {
    std::string file = GifBuilder(2, 1, Palette({0x102030, 0x405060}))
                           .GraphicControl(0, true, 0, 1)
                           .AddImage(FullImage(2, 1, {0, 1}))
                           .Finish();
    ASSERT_EQ(Decode(DecodeGif, file), 0);
    EXPECT_EQ(Row(0), (std::vector<uint32_t>{0xFF102030u, 0x00405060u}));
    EXPECT_EQ(m_image.hasAlpha, 1);
}

TEST_F(Gif, ExtensionsAreSkippedByTheirSubBlocks) {
    GifBuilder::Image image = FullImage(2, 1, {1, 0});
    struct Case {
        const char* name;
        std::string extension;
        int32_t loopCount;
    };
    const Case cases[] = {
        {"comment of several sub-blocks", std::string("\x21\xFE\x03" "abc" "\x01" "d" "\x00", 9), 1},
        {"plain text", std::string("\x21\x01\x0C", 3) + std::string(12, 'p') + "\x02hi" + std::string(1, '\0'), 1},
        {"application of several sub-blocks",
         std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x09\x00\x02xy\x00", 22), 9},
        // A first data sub-block of two bytes is skipped by its length; no loop count in it.
        {"application with a short first sub-block",
         std::string("\x21\xFF\x0BNETSCAPE2.0\x02\x01\x09\x03\x01\x07\x00\x00", 22), 1},
        {"application without data", std::string("\x21\xFF\x0BNETSCAPE2.0\x00", 15), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = GifBuilder(2, 1, Palette({0x0000FF, 0xFF0000})).Raw(c.extension).AddImage(image).Finish();
        ASSERT_EQ(Decode(DecodeGif, file), 0);
        EXPECT_EQ(Row(0), (std::vector<uint32_t>{0xFFFF0000u, 0xFF0000FFu}));
        EXPECT_EQ(m_image.gifFrames->frames[0]->loopCount, c.loopCount);
    }
}

TEST_F(Gif, MalformedFilesAndLimitsFail) {
    std::string palette = Palette({0, 0xFFFFFF});
    GifBuilder::Image small = FullImage(2, 2, {0, 1, 1, 0});
    std::string smallImage = GifBuilder(2, 2, "").AddImage(small).Finish().substr(13);
    smallImage.pop_back();  // without the trailer
    std::string manyFrames = GifBuilder(2, 2, palette).Finish();
    manyFrames.pop_back();
    for (uint32_t i = 0; i <= GIF_MAX_FRAMES; ++i) manyFrames += smallImage;
    manyFrames += ";";
    GifBuilder::Image wide = FullImage(1, 1, {0});
    std::string wideFrame = GifBuilder(8, 8, palette).AddImage(wide).Finish();
    wideFrame[13 + 6 + 5] = static_cast<char>(0x01);  // frame width 8193
    wideFrame[13 + 6 + 6] = static_cast<char>(0x20);
    std::string bigCodeSize = GifBuilder(2, 2, palette).AddImage(small).Finish();
    bigCodeSize[13 + 6 + 10] = 12;
    struct Case {
        const char* name;
        std::string file;
        const char* report;
    };
    const std::vector<Case> cases = {
        {"unknown block byte", GifBuilder(2, 2, palette).Raw("\x07").AddImage(small).Finish(), ""},
        {"unknown extension label", GifBuilder(2, 2, palette).Raw("\x21\x33\x00").AddImage(small).Finish(), ""},
        {"trailer before any image", GifBuilder(2, 2, palette).Finish(), ""},
        {"no trailer", GifBuilder(2, 2, palette).AddImage(small).Finish().substr(0, 30), ""},
        {"empty file", "", "E100091 a.gif"},
        {"screen wider than 8192", GifBuilder(8193, 1, palette).AddImage(small).Finish(), "E100091 a.gif"},
        {"screen of height 0", GifBuilder(4, 0, palette).AddImage(small).Finish(), "E100091 a.gif"},
        {"more frames than the table holds", manyFrames, ""},
        {"frame wider than 8192", wideFrame, ""},
        {"minimum code size 12", bigCodeSize, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(DecodeGif, c.file, "a.gif"), -1);
        EXPECT_EQ(TakeReport(), c.report);
    }
    // The same table holds exactly as many frames as it has entries.
    std::string fullTable = manyFrames.substr(0, manyFrames.size() - 1 - smallImage.size()) + ";";
    EXPECT_EQ(Decode(DecodeGif, fullTable), 0);
    EXPECT_EQ(m_image.gifFrames->count, GIF_MAX_FRAMES);
}

TEST_F(Gif, RowsThatEndEarlyAndUnwrittenEntriesAreZero) {
    // The data ends inside the third code (a clear code, 1, then the low bits of code 6 complete
    // with zeros: 2); the rest of the frame and the palette entries no
    // table wrote hold zeros, so the picture is defined.
    GifBuilder::Image image = FullImage(4, 2, {1, 1, 1, 1, 1, 1, 1, 1});
    image.minCodeSize = 2;
    std::string file = GifBuilder(4, 2, Palette({0x112233, 0x445566})).AddImage(image).Finish();
    std::string cut = file.substr(0, 13 + 6 + 10 + 1) + std::string("\x01", 1);
    cut += file[13 + 6 + 10 + 2];  // the first data byte alone, in a sub-block of its own
    cut += std::string("\x00;", 2);
    ASSERT_EQ(Decode(DecodeGif, cut), 0);
    EXPECT_EQ(FrameIndexes(m_image.gifFrames->frames[0]), (std::vector<uint8_t>{1, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Pixel(1, 1), 0xFF112233u);
    EXPECT_EQ(m_image.gifFrames->frames[0]->palette[2][0], 0);
}

TEST_F(Gif, FramesStoreOnlyTheRowsTheirDataReaches) {
    // Sixteen images that each declare 8192 × 8192 pixels and carry no data, one of them
    // interlaced, one without columns: a file of about 200 bytes, and 1 GiB of frames if the
    // declared sizes were stored. The decode fits in a quarter of that; every pixel the data did
    // not reach is index 0.
    const std::string empty = {',', 0, 0, 0, 0, 0, 0x20, 0, 0x20, 0, 2, 0};
    std::string interlaced = empty, noColumns = empty;
    interlaced[9] = 0x40;
    noColumns[6] = 0;
    GifBuilder builder(16, 16, Palette({0x112233, 0x445566}));
    for (int k = 0; k < 16; ++k) builder.Raw(k == 7 ? interlaced : k == 3 ? noColumns : empty);
    const std::string file = builder.Finish();
    EXPECT_LT(file.size(), 256u);
    {
        AddressSpaceLimit limit(size_t{256} << 20);
        ASSERT_EQ(Decode(DecodeGif, file), 0);
    }
    ASSERT_EQ(m_image.gifFrames->count, 16u);
    for (const GifFrame* frame : {m_image.gifFrames->frames[0], m_image.gifFrames->frames[7]}) {
        EXPECT_EQ(frame->width, 8192);
        EXPECT_EQ(frame->height, 8192);
        EXPECT_LT(frame->storedRows, 8);
        for (int32_t at : {0, 4, 8191}) EXPECT_EQ(GifFrameIndex(frame, at, at), 0);
    }
    EXPECT_EQ(Row(15), std::vector<uint32_t>(16, 0xFF112233u));
}

// Resident memory of the process, in bytes.
size_t ResidentBytes() {
    size_t pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(Gif, FramesWhoseDataEndsHalfWayHoldOnlyTheRowsReached) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators do not keep to an address-space limit";
#endif
    // Sixteen frames that declare 8192 × 8192 pixels and whose data (index 1, long LZW strings)
    // fills the top 4097 rows: a file of a few hundred kilobytes. Two such pictures loaded at once
    // fit in 1.2 GB of address space, and what they keep resident is no more than the rows reached.
    constexpr uint32_t kReached = 4097;
    GifBuilder::Image image = FullImage(8192, 8192, std::vector<uint8_t>(size_t{8192} * kReached, 1));
    image.minCodeSize = 2;
    image.clearWhenFull = false;
    const std::string frame = GifBuilder(16, 16, "").AddImage(image).Finish().substr(13);
    image.indexes = {};
    GifBuilder builder(16, 16, Palette({0x112233, 0x445566}));
    for (int k = 0; k < 16; ++k) builder.Raw(frame.substr(0, frame.size() - 1));
    const std::string file = builder.Finish();
    EXPECT_LT(file.size(), size_t{512} << 10);

    const uint64_t reachedBytes = uint64_t{16} * (kReached + 4) * 8192;
    DecodedImage second;
    const size_t residentBefore = ResidentBytes();
    {
        AddressSpaceLimit limit(size_t{1200} << 20);
        ASSERT_EQ(Decode(DecodeGif, file), 0);
        ASSERT_EQ(DecodeGif(reinterpret_cast<const uint8_t*>(file.data()), file.size(), "x", &second), 0);
    }
    EXPECT_LT(ResidentBytes() - residentBefore, 2 * reachedBytes + (size_t{16} << 20));
    for (const DecodedImage* decoded : {&m_image, &second}) {
        ASSERT_EQ(decoded->gifFrames->count, 16u);
        for (uint32_t k = 0; k < 16; ++k) {
            const GifFrame* f = decoded->gifFrames->frames[k];
            // The end code leaves a few bits in the last byte, read as a row or two of zeros.
            ASSERT_GE(f->storedRows, static_cast<int32_t>(kReached)) << "frame " << k;
            ASSERT_LE(f->storedRows, static_cast<int32_t>(kReached + 4)) << "frame " << k;
            EXPECT_EQ(GifFrameIndex(f, 8191, kReached - 1), 1);
            EXPECT_EQ(GifFrameIndex(f, 0, kReached), 0);
        }
    }
    FreeDecodedImage(&second);
}

}  // namespace
