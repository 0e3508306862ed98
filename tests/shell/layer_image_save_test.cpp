// Saving a layer as an image (#15 with id 10): the file the encoder writes for the chosen
// format, level or quality, and the reports for a layer that is not there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/image_encode.h"
#include "layers/layer_fixture.h"
#include "support/image_writer.h"

namespace {

// Adds nothing to LayerTest; it only gives these tests their own suite name.
class LayerImageSaveTest : public LayerTest {};

TEST_F(LayerImageSaveTest, FormatLevelAndQualityChooseTheEncoding) {
    PngSpec spec;
    spec.width = 3;
    spec.height = 2;
    // Six RGBA pixels, 3 × 2 × 4 = 24 bytes, with alphas FF, 80, 00, FF, 40 and FF, so the layer
    // carries partial transparency into each encoder.
    WriteFile("pic.png", WritePng(spec, std::string("\x10\x20\x30\xFF\x40\x50\x60\x80\x70\x80\x90\x00"
                                                    "\xA0\xB0\xC0\xFF\xD0\xE0\xF0\x40\x01\x02\x03\xFF", 24)));
    // Each case pairs the fileop arguments with the file written and the encoder and value
    // expected: a level is held to 0–9 for PNG (12 gives 9, -4 gives 0), and JPEG quality reads 1
    // for level 0, 90 by default and 100 for 500.
    const struct {
        const char* args;
        const char* file;
        int format;  // 0 BMP, 1 PNG, 2 JPEG
        int value;   // level or quality
    } kCases[] = {
        {"\"shot\"", "shot.png", 1, 5},
        {"\"shot2\", level=12", "shot2.png", 1, 9},
        // The name is lower-cased, and its own extension kept.
        {"\"shot3.PNG\", level=-4, bmp=1, png=1", "shot3.png", 1, 0},
        {"\"shot4\", bmp=1", "shot4.bmp", 0, 0},
        {"\"shot5\", level=0, jpeg=1", "shot5.jpg", 2, 1},
        {"\"shot6\", bmp=1, jpeg=1", "shot6.jpg", 2, 90},
        {"\"shot7\", level=500, png=1, jpeg=1", "shot7.jpg", 2, 100},
    };
    // All saves run in the same turn as the layer load, one fileop line per case.
    std::string lines = "    layer \"pic\", file=\"pic.png\", key=1\n";
    for (const auto& c : kCases) lines += std::string("    fileop ") + c.args + ", layer=\"pic\"\n";
    ASSERT_TRUE(Load("*SYSTEM_START\n" + lines + "    wait 1\n"));
    Pass();
    ASSERT_EQ(TakeCode(), 0);
    const LayerObject* layer = Layer("pic");
    ASSERT_NE(layer, nullptr);
    // The expected bytes come from the layer's own pixels, so each comparison checks the chosen
    // format and value rather than the encoders.
    const PictureView picture{layer->pixels, layer->width, layer->height, layer->hasAlpha != 0};
    for (const auto& c : kCases) {
        std::vector<uint8_t> expected;
        if (c.format == 0) EncodeBmp(picture, &expected);
        if (c.format == 1) EncodePng(picture, c.value, &expected);
        if (c.format == 2) EncodeJpeg(picture, c.value, &expected);
        EXPECT_EQ(ReadFile(c.file), std::string(expected.begin(), expected.end())) << c.args;
    }
}

TEST_F(LayerImageSaveTest, AMissingLayerIsReportedAndEndsTheCommand) {
    ASSERT_TRUE(Load("global int done = 0\n"
                     "*SYSTEM_START\n"
                     "    fileop \"shot\", folder=\"made\", mkdir=1, layer=\"nothing\"\n"
                     "    done = 1\n"
                     "    fileop \"shot\", layer=\"nogroup/pic\"\n"
                     "    done = 2\n"
                     "    wait 1\n"));
    Pass();
    std::string text;
    // The report names the command and shows the layer with its W0/ prefix.
    EXPECT_EQ(TakeReport(&text), 101250);
    EXPECT_NE(text.find("fileop"), std::string::npos);
    EXPECT_NE(text.find("W0/nothing"), std::string::npos);
    // The later steps are skipped.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "made"));
    // Still 0: the report ended the turn before done = 1 and before the folder was made.
    EXPECT_EQ(Int(1000), 0);
    Pass();
    // A group that does not exist gives a different code from a missing layer.
    EXPECT_EQ(TakeReport(), 100230);
    EXPECT_EQ(Int(1000), 1);
}

}  // namespace
