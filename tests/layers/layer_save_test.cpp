// Layer pictures in save files: #69 and #40 with a layer path.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "core/engine.h"
#include "platform/platform.h"
#include "support/bmp_writer.h"
#include "support/save_writer.h"
#include "layers/layer_fixture.h"

namespace {

class LayerSaveTest : public LayerTest {
protected:
    // A fresh engine with the layers "a" (5 × 8) and "g/b" (2 × 1) running the lines; the code of
    // the last report.
    int Run(const std::string& lines) {
        // Each call restarts the engine, so m_root is taken again from the freshly built tree that
        // Children(m_root) and the node lookups read.
        Restart();
        m_root = BuildLayerTree(640, 480);
        std::vector<uint32_t> q(40);
        // Each channel is a multiple of i, so no byte carries: for i = 39 the pixel is 0xFF274E75
        // (red 39, green 78, blue 117), and every pixel differs from the others.
        for (uint32_t i = 0; i < 40; ++i) q[i] = 0xFF000000u | i * 0x010203u;
        WriteFile("q.bmp", MakeBmp(5, 8, 32, q));
        WriteFile("w.bmp", MakeBmp(2, 1, 32, {0xFFFFFFFF, 0x80FF0000}));
        // "a" is placed at x 10 with opacity 50 and key 3, so a loaded picture can be told apart
        // by its default place, opacity and key.
        EXPECT_TRUE(Load("global int n = 4\n*SYSTEM_START\n"
                         "    layer \"a\", file=\"q.bmp\", key=3, x=10, opacity=50\n"
                         "    layer \"g/\", width=4, height=4, key=9\n"
                         "    layer \"g/b\", file=\"w.bmp\", key=1\n" +
                         lines + "\n    wait frames=100000\n"));
        Pass();
        return TakeCode();
    }
};

// The raw data of a record as the file holds it.
std::string RawOfSlot(const std::string& file, uint32_t slot) {
    // Reads a little-endian 32-bit value; each char goes through uint8_t so a byte of 0x80 or more
    // is not sign-extended, and the top byte is widened to uint32_t before the shift by 24.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(file[at])) | static_cast<uint8_t>(file[at + 1]) << 8 |
               static_cast<uint8_t>(file[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(file[at + 3])) << 24;
    };
    // The record offsets start at byte 16, one 4-byte entry per slot from slot 1: slot 3's offset
    // sits at byte 24.
    size_t at = u32(16 + 4 * (slot - 1));
    EXPECT_EQ(u32(at), slot);
    EXPECT_EQ(file[at + 4], 1);  // a layer picture
    // The record header holds the slot at +0, the kind at +4, the compressed size at +8 and the
    // raw size at +12, with the zlib data from +16.
    std::string raw(u32(at + 12), '\0');
    uLongf size = raw.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                         reinterpret_cast<const Bytef*>(file.data() + at + 16), u32(at + 8)),
              Z_OK);
    return raw;
}

TEST_F(LayerSaveTest, SavesAndLoadsLayerPictures) {
    ASSERT_EQ(Run("    savedata slot=3, layer=\"a\"\n"
                  "    savedata \"pics\", slot=4, layer=\"g/b\"\n"
                  "    layer \"a\", file=\"w.bmp\"\n"
                  "    loaddata \"pics\", slot=3, layer=\"a\"\n"),
              0);
    // The record: 1536, P, a block holding only the width and the height, then the rows.
    const std::string raw = RawOfSlot(ReadFile("save/pics.sd"), 3);
    // 8 header bytes, the 1536-byte block, then 5 × 8 pixels of 4 bytes each (160).
    ASSERT_EQ(raw.size(), 8u + 1536 + 160);
    std::string block(1536, '\0');
    block[112] = 5;
    block[116] = 8;
    // 0x0600 is the block size 1536 and 0xA0 is P, the 160 bytes of pixels, both little-endian.
    EXPECT_EQ(raw.substr(0, 8), std::string("\x00\x06\x00\x00\xA0\x00\x00\x00", 8));
    EXPECT_EQ(raw.substr(8, 1536), block);

    // The loaded layer is a fresh one: the saved size and picture, the default place and opacity,
    // order key 1.
    const LayerObject* a = Layer("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width, 5);
    EXPECT_EQ(a->height, 8);
    // The saved record has no place or opacity, so x 10 and opacity 50 are lost on load.
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(a->opacity, 256);
    EXPECT_EQ(Node("a")->orderKey, 1);
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(Pixel(a, i % 5, i / 5), 0xFF000000u | i * 0x010203u) << i;
    EXPECT_EQ(std::memcmp(raw.data() + 8 + 1536, a->pixels, 160), 0);
    // The loaded "a" replaces the old one, and with order key 1 it still draws before the group of
    // key 9.
    EXPECT_EQ(Children(m_root), "a g");
}

TEST_F(LayerSaveTest, RefusedRecordsChangeNoLayer) {
    std::string pixels(4 * 2 * 3, '\x7F');
    // Overwrites the block size's low two bytes and byte 4 with `count`, which fits one byte, so
    // each bad record differs from the good one in one field.
    auto layerRaw = [&](uint32_t blockSize, int32_t width, int32_t height, uint32_t count) {
        std::string raw = RawLayerPicture(width, height, pixels.substr(0, count));
        raw[0] = static_cast<char>(blockSize & 0xFF);
        raw[1] = static_cast<char>(blockSize >> 8);
        raw[4] = static_cast<char>(count);
        return raw;
    };
    // Slot 1 is good; slot 2 has a short block, slot 3 too few pixel bytes for 2 × 3, slot 4 an
    // oversized width, slot 5 a variable record, slot 6 is cut to 100 bytes, and slot 7 is absent.
    WriteFile("save/bad.sd",
              MakeSaveFile({{1, 1, layerRaw(1536, 2, 3, 24)},
                            {2, 1, layerRaw(1535, 2, 3, 24)},
                            {3, 1, layerRaw(1536, 2, 3, 20)},
                            {4, 1, layerRaw(1536, 9000, 3, 24)},
                            {5, 0, RawVariable(1, {}, Int64Data({7}))},
                            {6, 1, layerRaw(1536, 3, 2, 24).substr(0, 100)}}));
    struct Case {
        std::string lines;
        int code;
    } cases[] = {
        {"    loaddata \"bad\", slot=2, layer=\"a\"\n", 108110},
        {"    loaddata \"bad\", slot=3, layer=\"a\"\n", 900000},
        {"    loaddata \"bad\", slot=4, layer=\"a\"\n", 100010},
        {"    loaddata \"bad\", slot=5, layer=\"a\"\n", 108100},
        {"    loaddata \"bad\", slot=6, layer=\"a\"\n", 900000},
        {"    loaddata \"bad\", slot=1, var=n\n", 108050},
        {"    loaddata \"bad\", slot=1, layer=\"none\"\n", 101250},
        {"    loaddata \"bad\", slot=1, layer=\"none/a\"\n", 100230},
        {"    savedata slot=1, layer=\"g/\"\n", 101250},  // a group has no picture record
        {"    loaddata \"bad\", slot=7, layer=\"a\"\n", 102110},
    };
    // After every refusal "a" must still be the 5-wide picture at x 10, and the integer read by
    // Int(1000) must still be 4.
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.lines), c.code) << c.lines;
        const LayerObject* a = Layer("a");
        ASSERT_NE(a, nullptr) << c.lines;
        EXPECT_EQ(a->width, 5) << c.lines;
        EXPECT_EQ(a->x, 10) << c.lines;
        EXPECT_EQ(Int(1000), 4) << c.lines;
    }
    // The good record of the same file loads.
    EXPECT_EQ(Run("    loaddata \"bad\", slot=1, layer=\"a\"\n"), 0);
    EXPECT_EQ(Layer("a")->width, 2);
    // Every byte of the good record's pixels is 0x7F, so any pixel reads 0x7F7F7F7F.
    EXPECT_EQ(Pixel(Layer("a"), 1, 2), 0x7F7F7F7Fu);
}

}  // namespace
