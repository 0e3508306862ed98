// The frame archive commands run from scripts: #92 "framearchive", #93 "framearchivefree" and
// #94 "framearchiveinfo", over archives written by the frame archive writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "images/image_decode.h"
#include "layers/compositor.h"
#include "layers/layer_fixture.h"
#include "platform/platform.h"
#include "qzframes/frame_writer.h"

namespace {

constexpr uint32_t N = 1000;  // int n[4]

// A solid JPEG: colour 0xRRGGBB (3 components) or a grey level (1 component).
std::string Solid(uint32_t width, uint32_t height, uint32_t value, int components = 3) {
    std::string samples;
    for (uint32_t i = 0; i < width * height; ++i) {
        if (components == 1) {
            samples.push_back(static_cast<char>(value));
        } else {
            for (int shift : {16, 8, 0}) samples.push_back(static_cast<char>(value >> shift));
        }
    }
    return WriteJpeg(width, height, components, samples, 100);
}

constexpr uint32_t RED = 0xE01010, GREEN = 0x10E010, BLUE = 0x1010E0;

class FrameArchiveTest : public LayerTest {
protected:
    // Writes the archive as "a.arc" and runs the lines in a fresh engine, with the leaf "a" (an
    // empty 1 × 1 picture at 10, 20) made first, up to the first wait; the code of the last report.
    int Run(const std::string& archive, const std::string& lines) {
        Restart();
        m_root = BuildLayerTree(640, 480);
        WriteFile("a.arc", archive);
        EXPECT_TRUE(Load("global int n[4]\n*SYSTEM_START\n    layer \"a\", file=\"\", x=10, y=20, key=1\n" + lines +
                         "\n    wait frames=100000\n"));
        Pass();
        m_report = g_errorText;
        return TakeCode();
    }

    // Every pixel of layer "a" within 8 of the colour, with the given alpha.
    void ExpectSolid(uint32_t rgb, uint8_t alpha, int32_t width, int32_t height) {
        const LayerObject* a = Layer("a");
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->width, width);
        ASSERT_EQ(a->height, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t p = Pixel(a, x, y);
                ASSERT_EQ(p >> 24, alpha) << x << "," << y;
                for (int shift : {0, 8, 16}) {
                    ASSERT_NEAR(static_cast<int>(p >> shift & 0xFF), static_cast<int>(rgb >> shift & 0xFF), 8)
                        << x << "," << y;
                }
            }
        }
    }

    std::string m_report;  // the text of the last report of Run
};

// Three 8 × 8 frames, red, green and blue, with alpha parts of grey 40, 80 and 120.
std::string ThreeFrames(uint32_t alphaFlag) {
    return WriteFrameArchive({{Solid(8, 8, RED), Solid(8, 8, 40, 1)},
                              {Solid(8, 8, GREEN), Solid(8, 8, 80, 1)},
                              {Solid(8, 8, BLUE), Solid(8, 8, 120, 1)}},
                             alphaFlag, {7, 8, 9});
}

TEST_F(FrameArchiveTest, FramesAreClampedToTheEntries) {
    const std::pair<int, uint32_t> cases[] = {{-5, RED}, {0, RED}, {1, GREEN}, {2, BLUE}, {1000, BLUE}};
    for (const auto& [frame, colour] : cases) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(Run(ThreeFrames(0), "    framearchive \"a\", \"a.arc\", " + std::to_string(frame)), 0);
        ExpectSolid(colour, 255, 8, 8);
        EXPECT_EQ(Layer("a")->hasAlpha, 0);
    }
}

TEST_F(FrameArchiveTest, TheAlphaFlagChoosesWhetherAlphaIsDecodedAndBlended) {
    struct Case {
        uint32_t flag;
        uint8_t alpha;
        uint8_t hasAlpha;
    };
    for (const Case& c : {Case{0, 255, 0}, Case{1, 80, 1}, Case{2, 80, 0}}) {
        SCOPED_TRACE(c.flag);
        ASSERT_EQ(Run(ThreeFrames(c.flag), "    framearchive \"a\", \"a.arc\", 1"), 0);
        ExpectSolid(GREEN, c.alpha, 8, 8);
        EXPECT_EQ(Layer("a")->hasAlpha, c.hasAlpha);
    }
}

TEST_F(FrameArchiveTest, AlphaPartsOfOtherSizesAndKindsStayInsideTheLayer) {
    // An alpha part that is a colour JPEG is ignored; a larger one is clipped to the layer; a
    // smaller one sets only the pixels it covers.
    const std::string archive = WriteFrameArchive({{Solid(8, 8, RED), Solid(8, 8, GREEN)},
                                                   {Solid(8, 8, RED), Solid(32, 24, 60, 1)},
                                                   {Solid(8, 8, RED), Solid(3, 2, 60, 1)}},
                                                  1);
    ASSERT_EQ(Run(archive, "    framearchive \"a\", \"a.arc\", 0"), 0);
    ExpectSolid(RED, 255, 8, 8);
    ASSERT_EQ(Run(archive, "    framearchive \"a\", \"a.arc\", 1"), 0);
    ExpectSolid(RED, 60, 8, 8);
    ASSERT_EQ(Run(archive, "    framearchive \"a\", \"a.arc\", 2"), 0);
    const LayerObject* a = Layer("a");
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(a, x, y) >> 24, x < 3 && y < 2 ? 60u : 255u) << x << "," << y;
    }
}

TEST_F(FrameArchiveTest, AFrameOfAnotherSizeResizesTheLayerAndMarksBothExtents) {
    const std::string archive = WriteFrameArchive({{Solid(8, 8, RED), ""}, {Solid(4, 2, BLUE), ""}}, 0);
    ASSERT_EQ(Run(archive, "    framearchive \"a\", \"a.arc\", 0\n    wait frames=1\n    framearchive \"a\", frame=1"),
              0);
    ExpectSolid(RED, 255, 8, 8);
    LayerObject* w0 = LayerOf(m_root);
    ResetDirtyRects(m_root);
    Pass();
    ExpectSolid(BLUE, 255, 4, 2);
    // The 8 × 8 extent that was left, which holds the new 4 × 2 one, in W0's coordinates.
    EXPECT_EQ(std::vector<int64_t>(w0->dirtyRect, w0->dirtyRect + 4), (std::vector<int64_t>{10, 20, 17, 27}));
}

TEST_F(FrameArchiveTest, ABadEntryShowsNothingAndLaterFramesStillDecode) {
    std::string archive = WriteFrameArchive({{Solid(8, 8, RED), ""},
                                             {"not a JPEG file", ""},
                                             {"", ""},
                                             {Solid(8, 8, GREEN), ""},
                                             {Solid(8, 8, BLUE), ""}},
                                            0);
    // Entry 4's colour part is said to run one byte past the end of the file.
    const size_t sizeField = 32 + 4 * 5 + 4 * 4;
    const uint32_t size = static_cast<uint8_t>(archive[sizeField]) | static_cast<uint8_t>(archive[sizeField + 1]) << 8;
    const uint32_t past = size + 1;
    archive[sizeField] = static_cast<char>(past & 0xFF);
    archive[sizeField + 1] = static_cast<char>(past >> 8);
    for (int frame : {1, 2, 4}) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(Run(archive,
                      "    framearchive \"a\", \"a.arc\", 0\n    framearchive \"a\", frame=" + std::to_string(frame) +
                          "\n    framearchive \"a\", frame=3"),
                  0);
        ExpectSolid(GREEN, 255, 8, 8);
        ASSERT_EQ(Run(archive, "    framearchive \"a\", \"a.arc\", 0\n    framearchive \"a\", frame=" + std::to_string(frame)),
                  0);
        ExpectSolid(RED, 255, 8, 8);
    }
}

TEST_F(FrameArchiveTest, EntriesThatShareTheirBytesShowTheSamePicture) {
    std::string archive = WriteFrameArchive({{Solid(8, 8, GREEN), Solid(8, 8, 90, 1)}, {Solid(8, 8, BLUE), ""}}, 1);
    // Entry 1 points at entry 0's parts.
    for (int k = 0; k < 4; ++k) {
        archive[32 + 4 + k] = archive[32 + k];
        archive[32 + 8 + 4 + k] = archive[32 + 8 + k];
        archive[32 + 16 + 4 + k] = archive[32 + 16 + k];
    }
    ASSERT_EQ(Run(archive, "    framearchive \"a\", \"a.arc\", 0\n    framearchive \"a\", frame=1"), 0);
    ExpectSolid(GREEN, 90, 8, 8);
}

// A JPEG whose frame header declares another size than its data holds.
std::string WithDeclaredSize(std::string jpeg, uint16_t width, uint16_t height) {
    const size_t sof = jpeg.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width);
    return jpeg;
}

// The largest picture asked of the pixel allocator; pictures of more than 8192 × 8192 pixels are
// refused without being allocated, as memory would refuse them.
int64_t g_largestPictureAsked = 0;
uint8_t* RecordingAllocator(uint8_t* oldBuffer, int64_t width, int64_t height, const char* fileName) {
    g_largestPictureAsked = std::max(g_largestPictureAsked, width * height);
    return width * height > int64_t{8192} * 8192 ? nullptr : AllocLayerPixels(oldBuffer, width, height, fileName);
}

TEST_F(FrameArchiveTest, AFrameOverTheImageFilesSizeIsRefusedBeforeItsBufferIsMade) {
    // A few hundred bytes that declare 8192 × 65000 pixels (2 GiB of picture), or a width past
    // the limit: the size box, 100010, and the layer as it was.
    const std::pair<uint16_t, uint16_t> sizes[] = {{8192, 65000}, {8193, 8}, {8, 8193}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const std::string archive = WriteFrameArchive({{WithDeclaredSize(Solid(8, 8, RED), width, height), ""}}, 0);
        EXPECT_LT(archive.size(), 1024u);
        Restart();
        m_root = BuildLayerTree(640, 480);
        WriteFile("a.arc", archive);
        ASSERT_TRUE(Load("*SYSTEM_START\n    layer \"a\", file=\"\", key=1\n    framearchive \"a\", \"a.arc\", 0\n"
                         "    wait frames=100000\n"));
        g_largestPictureAsked = 0;
        g_allocPicture = RecordingAllocator;
        Pass();
        EXPECT_LE(g_largestPictureAsked, 1);
        EXPECT_EQ(TakeCode(), 100010);
        ASSERT_FALSE(g_recordedMessageBoxes.empty());
        EXPECT_EQ(g_recordedMessageBoxes[0].text,
                  Sjis("ＣＧサイズが大きすぎます。X=") + std::to_string(width) + ", Y=" + std::to_string(height));
        EXPECT_EQ(Layer("a")->width, 1);
        EXPECT_EQ(Layer("a")->height, 1);
    }
}

// The text of 104010, which the engine has built in, for a file.
std::string Refused(const std::string& name) { return "[" + name + "]" + Sjis("ファイルを\n読み込めませんでした。"); }

TEST_F(FrameArchiveTest, AnArchiveWhoseHeaderOrTablesDoNotFitIsRefused) {
    std::string huge = ThreeFrames(0);
    huge[11] = 0x40;  // 0x40000003 entries
    const std::string cases[] = {"", std::string(31, '\0'), ThreeFrames(0).substr(0, 32 + 12 * 3 - 1), huge};
    for (const std::string& archive : cases) {
        SCOPED_TRACE(archive.size());
        // The archive loaded before is gone too: no frame is shown, the count reads 0.
        WriteFile("good.arc", ThreeFrames(0));
        Run(archive, "    framearchive file=\"good.arc\"\n    framearchive \"a\", \"A.ARC\", 1\n"
                     "    framearchiveinfo n[0], count=1");
        EXPECT_TRUE(m_report.ends_with(Refused("a.arc"))) << m_report;
        EXPECT_EQ(Int(N, 0), 0);
        EXPECT_EQ(Layer("a")->width, 1);
    }
    Run(ThreeFrames(0), "    framearchive file=\"missing.arc\"");
    EXPECT_TRUE(m_report.ends_with(Refused("missing.arc"))) << m_report;
}

TEST_F(FrameArchiveTest, InfoReadsTheCountOrTheFirstValueAskedFor) {
    ASSERT_EQ(Run(ThreeFrames(0), "    framearchive file=\"A.ARC\"\n"
                                  "    framearchiveinfo n[0], count=1\n"
                                  "    framearchiveinfo n[1], value2=1, value1=1\n"
                                  "    framearchiveinfo n[2], value3=1\n"
                                  "    framearchivefree\n"
                                  "    framearchiveinfo n[3], count=1"),
              0);
    EXPECT_EQ(Int(N, 0), 3);
    EXPECT_EQ(Int(N, 1), 7);
    EXPECT_EQ(Int(N, 2), 9);
    EXPECT_EQ(Int(N, 3), 0);
    // A file name alone loads the archive and shows nothing.
    EXPECT_EQ(Layer("a")->width, 1);
}

TEST_F(FrameArchiveTest, AMissingLayerOrGroupIsReported) {
    EXPECT_EQ(Run(ThreeFrames(0), "    framearchive \"b\", \"a.arc\", 0"), 101250);
    EXPECT_EQ(Run(ThreeFrames(0), "    framearchive \"g/b\", \"a.arc\", 0"), 100230);
    // Nothing to show without an archive.
    EXPECT_EQ(Run(ThreeFrames(0), "    framearchive \"a\", frame=0"), 0);
    EXPECT_EQ(Layer("a")->width, 1);
}

}  // namespace
