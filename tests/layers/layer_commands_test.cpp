// The layer commands run from scripts compiled with qzasm: #1 "layer", #3 "layerdel" and
// #4 "layerinfo".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose/workers.h"
#include "core/engine.h"
#include "platform/platform.h"
#include "support/bmp_writer.h"
#include "layers/compositor.h"
#include "layers/layer_fixture.h"

namespace {

// Variables: n (int array), f (float), s and s2 (strings), from 1000 on.
constexpr uint32_t N = 1000, F = 1001, S = 1002, S2 = 1003;

// Fixture that runs layer-command scripts: SetUp prepares three bitmaps in memory, and each Run
// call rebuilds the engine, writes those bitmaps to disk, loads the lines and runs them for one
// pass.
class LayerCommandTest : public LayerTest {
protected:
    // Builds q.bmp, a.bmp and w.bmp as 32-bit images; they are only written to disk inside Run, so
    // a test can add images to m_files before calling Run.
    void SetUp() override {
        LayerTest::SetUp();
        // 5 × 8, transparent but for the opaque pixel (3, 7).
        std::vector<uint32_t> q(40, 0x00FFFFFF);
        // Rows run first in memory, so index 7 × 5 + 3 = 38 is column 3 of row 7 in the 5-wide
        // picture.
        q[7 * 5 + 3] = 0xFF112233;
        // a.bmp's four opaque pixels differ only in their lowest byte, so a test can tell which
        // source pixel it reads; w.bmp holds one opaque white pixel and one half-transparent red
        // pixel.
        m_files = {{"q.bmp", MakeBmp(5, 8, 32, q)},
                   {"a.bmp", MakeBmp(2, 2, 32, {0xFF0000FF, 0xFF000080, 0xFF000001, 0xFF000000})},
                   {"w.bmp", MakeBmp(2, 1, 32, {0xFFFFFFFF, 0x80FF0000})}};
    }

    // A fresh engine running the lines on "SYSTEM" for one pass; the code of the last report.
    int Run(const std::string& lines) {
        // Each Run starts from a fresh engine and a new 640 × 480 tree, so no layer or error code
        // from an earlier Run is carried over.
        Restart();
        m_root = BuildLayerTree(640, 480);
        for (const auto& [name, bytes] : m_files) WriteFile(name, bytes);
        // The globals are declared in the order n, f, s, s2, matching the constants N to S2 from
        // 1000. The closing long wait parks the thread, so the single pass stops after the given
        // lines.
        EXPECT_TRUE(Load("global int n[20]\nglobal float f = 5.0\nglobal str s = \"x\"\nglobal str s2 = \"x\"\n"
                         "*SYSTEM_START\n" +
                         lines + "\n    wait frames=100000\n"));
        Pass();
        return TakeCode();
    }

    // Pairs of file name and bitmap bytes.
    std::vector<std::pair<std::string, std::string>> m_files;
};

// Drawing order traced: bg(5), ui/(2), b(5) and c(5) sort as ui bg b c. Re-keying bg to 5 moves it
// after b and c, giving ui b c bg. b's key then becomes 5 + 10 = 15, giving ui c bg b.
TEST_F(LayerCommandTest, CreatesLeavesAndGroupsInTheDrawingOrder) {
    ASSERT_EQ(Run("    layer \"bg\", file=\"a.bmp\", key=5\n"
                  "    layer \"ui/\", width=4, height=3, key=2\n"
                  "    layer \"ui/btn\", file=\"A.BMP\", key=1\n"
                  "    layer \"b\", file=\"a.bmp\", key=5\n"
                  "    layer \"c\", file=\"a.bmp\", key=5\n"
                  "    layer \"bg\", key=5\n"    // an equal key goes after the siblings that have it
                  "    layer \"b\", key+=10\n"
                  "    layerinfo \"b\", result=n[0], key=1\n"),
              0);
    EXPECT_EQ(Children(m_root), "ui c bg b");
    // b's key read back: 5 + 10 = 15.
    EXPECT_EQ(Int(N, 0), 15);
    const LayerObject* ui = Layer("ui/");
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->width, 4);
    EXPECT_EQ(ui->height, 3);
    // Walks all 12 pixels of the 4 × 3 group: x is i % 4 and y is i / 4, and each pixel must be
    // transparent black.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Pixel(ui, i % 4, i / 4), 0u);
    const LayerObject* button = Layer("ui/btn");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->width, 2);
    // The upper-case name loaded the same picture as a.bmp: pixel (1, 0) is a.bmp's second value.
    EXPECT_EQ(Pixel(button, 1, 0), 0xFF000080u);
    EXPECT_EQ(g_redrawRequest, 1);

    // A group named without a full size or key is not made, and that is not an error.
    EXPECT_EQ(Run("    layer \"g/\", width=4, key=1\n"), 0);
    // Width without height is not enough to make the group, and the run still reports code 0.
    EXPECT_EQ(Node("g/"), nullptr);
    // With option flag 1 off a missing leaf is passed over quietly.
    EXPECT_EQ(Run("    optionflags flag1=0\n    layer \"x\", opacity=3\n"), 0);
    EXPECT_EQ(Node("x"), nullptr);
}

// Each case starts a fresh engine; the error code of the last report must match. Lines that begin
// with bg first make a valid layer, so that the second command is the one refused.
TEST_F(LayerCommandTest, OutOfRangeAndMissingArgumentsGiveTheirErrors) {
    const std::string bg = "    layer \"bg\", file=\"a.bmp\", key=1\n";
    struct Case {
        std::string lines;
        int code;
    } cases[] = {
        {"    layer \"x\", file=\"a.bmp\"\n", 100240},
        {"    layer \"x\", opacity=3\n", 101230},
        {"    layer \"g/\", file=\"a.bmp\", width=1, height=1, key=1\n", 101280},
        {"    layer \"x\", share=\"none\", key=1\n", 101250},
        {"    layer \"x\", share=\"none/y\", key=1\n", 100230},
        {bg + "    layer \"bg\", width=3\n", 100244},
        {bg + "    layer \"bg\", file=\"a.bmp\", width=3\n", 100243},
        {bg + "    layer \"bg\", opacity=300\n", 101000},
        {bg + "    layer \"bg\", blend=19\n", 101000},
        {bg + "    layer \"bg\", visible=2\n", 101000},
        {bg + "    layerinfo \"bg\", result=n[0], at=1, px=0\n", 101295},
        {"    layer \"g/\", width=9000, height=2, key=1\n", 100010},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.lines), c.code) << c.lines;
        // Neither x nor g/ may exist afterwards, even in the cases where the refused command names
        // them.
        EXPECT_EQ(Node("x"), nullptr) << c.lines;  // refused before anything was made
        EXPECT_EQ(Node("g/"), nullptr) << c.lines;
    }
}

// Traced: opacity 200 + 100 = 300 is clamped to 256. Then 256 − 200 − 200 = −144 is clamped to 0.
// Dividing 7 by 0 leaves 7. 7 × 100 = 700 is clamped to 256. x = 4294967301 = 2³² + 5 keeps its
// low 32 bits, 5. 5 − 10 = −5. y = 2³¹ wraps to INT32_MIN.
TEST_F(LayerCommandTest, ValueOperatorsClampOpacityAndCutPositionsTo32Bits) {
    ASSERT_EQ(Run("    layer \"a\", file=\"a.bmp\", key=1, opacity=200\n"
                  "    layer \"a\", opacity+=100\n"
                  "    layerinfo \"a\", result=n[0], opacity=1\n"
                  "    layer \"a\", opacity-=200\n"
                  "    layer \"a\", opacity-=200\n"
                  "    layerinfo \"a\", result=n[1], opacity=1\n"
                  "    layer \"a\", opacity=7\n"
                  "    layer \"a\", opacity/=0\n"
                  "    layerinfo \"a\", result=n[2], opacity=1\n"
                  "    layer \"a\", opacity*=100\n"
                  "    layerinfo \"a\", result=n[3], opacity=1\n"
                  "    layer \"a\", x=4294967301\n"
                  "    layerinfo \"a\", result=n[4], x=1\n"
                  "    layer \"a\", x-=10, y=2147483648\n"
                  "    layerinfo \"a\", result=n[5], x=1\n"
                  "    layerinfo \"a\", result=n[6], y=1\n"),
              0);
    // The seven results of the trace above, in the order they were stored in n.
    const int64_t expected[] = {256, 0, 7, 256, 5, -5, INT32_MIN};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Int(N, i), expected[i]) << i;
}

// q.bmp is 5 × 8 with only pixel (3, 7) opaque. An at query there gives its colour without alpha,
// 0x112233. An at query at px=5 is past the width and gives −1.
TEST_F(LayerCommandTest, QueriesEveryField) {
    ASSERT_EQ(Run("    layer \"a\", file=\"q.bmp\", key=3, visible=0, opacity=100, x=7, y=-2, threshold=50,"
                  " mask=\"m/rule\", softness=9, blend=18\n"
                  "    layerinfo \"a\", result=n[0], exists=1\n"
                  "    layerinfo \"a\", result=n[1], visible=1\n"
                  "    layerinfo \"a\", result=n[2], opacity=1\n"
                  "    layerinfo \"a\", result=n[3], x=1\n"
                  "    layerinfo \"a\", result=n[4], y=1\n"
                  "    layerinfo \"a\", result=n[5], key=1\n"
                  "    layerinfo \"a\", result=n[6], threshold=1\n"
                  "    layerinfo \"a\", result=n[7], softness=1\n"
                  "    layerinfo \"a\", result=n[8], blend=1\n"
                  "    layerinfo \"a\", result=n[9], width=1\n"
                  "    layerinfo \"a\", result=n[10], height=1\n"
                  "    layerinfo \"a\", result=n[11], at=1, px=3, py=7\n"
                  "    layerinfo \"a\", result=n[12], at=1, px=0, py=0\n"
                  "    layerinfo \"a\", result=n[13], at=1, px=5, py=0\n"
                  "    layerinfo \"a\", result=n[14], edge=1, px=1\n"
                  "    layerinfo \"a\", result=n[15], edge=1, px=2\n"
                  "    layerinfo \"a\", result=n[16], edge=1, px=3\n"
                  "    layerinfo \"a\", result=n[17], edge=1, px=4\n"
                  "    layerinfo \"a\", result=n[18], edge=1, px=5\n"
                  "    layerinfo \"a\", result=s, mask=1\n"
                  "    layerinfo \"a\", result=n[19], visible=1, exists=1\n"  // the first selector decides
                  "    layerinfo \"none\", result=f, exists=1\n"
                  "    layerinfo \"none\", result=s2, exists=1\n"),
              0);
    // The edge queries px=1 to px=4 give 7, 7, 3, 3, the row and column of the one opaque pixel,
    // and px=5 gives 0. n[19] is 0 because visible, the first selector, answers rather than
    // exists.
    const int64_t expected[] = {1, 0, 100, 7, -2, 3, 50, 9, 18, 5, 8, 0x112233, 0x808080, -1, 7, 7, 3, 3, 0, 1};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Int(N, i), expected[i]) << i;
    EXPECT_EQ(Text(S), "m/rule");
    // Queries on a missing layer store 0.0 into a float and an empty text into a string.
    EXPECT_EQ(Float(F), 0.0);
    EXPECT_EQ(Text(S2), "");

    // A fully transparent layer has no edges; a tall layer shows its height in a box as it is read.
    ASSERT_EQ(Run("    layer \"t/\", width=1, height=10001, key=1\n"
                  "    layerinfo \"t/\", result=n[0], edge=1, px=2\n"
                  "    layerinfo \"t/\", result=n[1], height=1\n"),
              0);
    // The group has no opaque pixel, so its edge query gives −1.
    EXPECT_EQ(Int(N, 0), -1);
    EXPECT_EQ(Int(N, 1), 10001);
    // Reading the height of 10001 also records a message box showing that value.
    ASSERT_FALSE(g_recordedMessageBoxes.empty());
    EXPECT_EQ(g_recordedMessageBoxes.back().text, "qzSetVal = 10001");
}

// Traced: t1 is 5 + 10 = 15 in gpuTransform[0], and t6 lands in gpuTransform[5]. angle2 is 30 − 40
// = −10. auxlevel is 200 − 250 = −50, clamped to 0. fade is 77 + 200 = 277, clamped to 256.
TEST_F(LayerCommandTest, StoresTheDrawingValuesAndTheSecondLayerAmongThem) {
    ASSERT_EQ(Run("    layer \"a\", file=\"a.bmp\", key=1, t1=5, t6=-6, angle2=30, auxlevel=200, auxcolour=0x123456,"
                  " auxflag=1, second=\"b/c\", fade=77, keepbuffer=1\n"
                  "    layer \"a\", t1+=10, angle2-=40, auxlevel-=250, fade+=200\n"),
              0);
    const LayerObject* a = Layer("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->gpuTransform[0], 15);
    EXPECT_EQ(a->gpuTransform[5], -6);
    EXPECT_EQ(a->gpuAngles[1], -10.0f);
    EXPECT_EQ(a->auxLevel, 0);
    EXPECT_EQ(a->auxColour, 0x123456);
    EXPECT_EQ(a->auxFlag, 1);
    EXPECT_STREQ(a->secondLayerPath, "b/c");
    EXPECT_EQ(a->fadeValue, 256);
    EXPECT_EQ(a->keepBufferOnShrink, 1);
}

// The window-point service reports the mouse at (11, 20) for every index. Window 0 measures 640 ×
// 480 and every other window has no size. Leaf w sits at group x 4 + leaf x 6 = 10, y 20 in the
// window, so the point (11, 20) reads w's pixel (1, 0), 0x80FF0000, and px=10 reads its pixel (0,
// 0), opaque white.
TEST_F(LayerCommandTest, ReadsPixelsUnderAWindowPoint) {
    static int s_mouse[2];
    g_layerServices = {};
    // The lambda reaches the mouse position only through the static s_mouse, and it captures
    // nothing.
    auto point = [](int index, int* x, int* y, int* width, int* height) {
        *x = s_mouse[0];
        *y = s_mouse[1];
        *width = index == 0 ? 640 : 0;
        *height = index == 0 ? 480 : 0;
        return true;
    };
    s_mouse[0] = 11;
    s_mouse[1] = 20;
    const std::string lines =
        "    layer \"g/\", width=100, height=100, key=1, x=4\n"
        "    layer \"g/w\", file=\"w.bmp\", key=1, x=6, y=20\n"
        "    layerinfo \"g/w\", result=n[0], pixel=0, px=10\n"   // opaque white: -1
        "    layerinfo \"g/w\", result=n[1], alpha=0\n"
        "    layerinfo \"g/w\", result=n[2], colour=-5\n"         // window index clamped to 0
        "    layerinfo \"g/w\", result=n[3], pixel=0\n"
        "    layerinfo \"g/w\", result=n[4], colour=0, py=21\n"   // below the layer
        "    layerinfo \"g/w\", result=n[5], colour=0, px=700\n"  // outside the window
        "    layerinfo \"g/w\", result=n[6], colour=1\n";         // a window of no size
    // Run's steps are repeated by hand so that the service can be installed after the restart and
    // before the script loads.
    Restart();
    m_root = BuildLayerTree(640, 480);
    g_layerServices.windowPoint = point;
    for (const auto& [name, bytes] : m_files) WriteFile(name, bytes);
    ASSERT_TRUE(Load("global int n[20]\n*SYSTEM_START\n" + lines + "    wait frames=100000\n"));
    Pass();
    ASSERT_EQ(TakeCode(), 0);
    // The last pixel read whole is 0x80FF0000 taken as a signed 32-bit value, which is negative;
    // each point outside the layer, the window or a sized window gives −1.
    const int64_t expected[] = {-1, 128, 0xFF0000, static_cast<int32_t>(0x80FF0000u), -1, -1, -1};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Int(N, i), expected[i]) << i;
}

// a.bmp (2 × 2) becomes 3 × 1: its second row is cut off and the new column is opaque black. The
// group's new pixel is transparent, and z/ set to width 0 reads back 0.
TEST_F(LayerCommandTest, ResizesLeavesWithTheirImageAndGroupsWithTheirChildren) {
    ASSERT_EQ(Run("    layer \"a\", file=\"a.bmp\", key=1, width=3, height=1\n"
                  "    layer \"g/\", width=2, height=2, key=1\n"
                  "    layer \"g/\", width=3, height=1\n"
                  "    layer \"z/\", width=2, height=2, key=1\n"
                  "    layer \"z/\", width=0\n"
                  "    layerinfo \"z/\", result=n[0], width=1\n"),
              0);
    const LayerObject* a = Layer("a");
    ASSERT_EQ(a->width, 3);
    ASSERT_EQ(a->height, 1);
    EXPECT_EQ(Pixel(a, 0, 0), 0xFF0000FFu);  // cropped below, extended with opaque black right
    EXPECT_EQ(Pixel(a, 1, 0), 0xFF000080u);
    EXPECT_EQ(Pixel(a, 2, 0), 0xFF000000u);
    const LayerObject* g = Layer("g/");
    EXPECT_EQ(g->width, 3);
    EXPECT_EQ(g->height, 1);
    EXPECT_EQ(Pixel(g, 2, 0), 0u);
    EXPECT_EQ(Int(N, 0), 0);  // a group of no width keeps the value and has no picture to draw
}

// b shares a's picture, so giving a the alpha of m changes b as well. The new alpha equals the
// lowest byte of m's pixel: 0x80 for 0xFF000080, 0x01 for 0xFF000001. After a is deleted, b is the
// picture's only holder, with refCount 1.
TEST_F(LayerCommandTest, SharesPicturesCopiesAlphaAndDeletesWithoutDanglingReferences) {
    ASSERT_EQ(Run("    layer \"a\", file=\"a.bmp\", key=1\n"
                  "    layer \"b\", share=\"a\", key=2\n"
                  "    layer \"b\", x=5, scene=1\n"
                  "    layer \"m\", file=\"a.bmp\", key=3\n"
                  "    layer \"a\", alphafrom=\"m\"\n"
                  "    layer \"ui/\", width=1, height=1, key=4\n"
                  "    layer \"ui/x\", file=\"a.bmp\", key=1\n"
                  "    layerdel \"ui/\"\n"
                  "    layerdel \"missing\"\n"
                  "    layerdel \"a\"\n"),
              0);
    EXPECT_EQ(Node("a"), nullptr);
    LayerObject* b = Layer("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->refCount, 1u);
    EXPECT_EQ(b->x, 5);
    EXPECT_EQ(g_gpuSceneLayer, b);
    EXPECT_EQ(b->hasAlpha, 1);
    EXPECT_EQ(Pixel(b, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(Pixel(b, 1, 0), 0x80000080u);
    EXPECT_EQ(Pixel(b, 0, 1), 0x01000001u);
    // Deleting ui/ also removes its child, and deleting a missing layer reports no error.
    EXPECT_EQ(Node("ui/"), nullptr);
    EXPECT_EQ(Children(m_root), "b m");

    // The scene layer's reference goes with the layer.
    EXPECT_EQ(Run("    layer \"a\", file=\"a.bmp\", key=1, scene=1\n    layerdel \"a\"\n"), 0);
    // scene=1 made a the scene layer, and deleting a clears g_gpuSceneLayer.
    EXPECT_EQ(g_gpuSceneLayer, nullptr);
    // An alpha source of another size ends the run.
    EXPECT_EQ(Run("    layer \"a\", file=\"a.bmp\", key=1\n    layer \"q\", file=\"q.bmp\", key=1\n"
                  "    layer \"a\", alphafrom=\"q\"\n    n[0] = 1\n"),
              0);
    EXPECT_EQ(Int(N, 0), 0);
    ASSERT_FALSE(g_recordedMessageBoxes.empty());
    EXPECT_EQ(g_recordedMessageBoxes.back().text, Sjis("レイヤ画像とマスクレイヤ画像のサイズが異なります。"));
}

}  // namespace

// A node without a layer record changes nothing; asked onto the graphics card while the card
// draws, it is refused with the box and the thread goes no further.
TEST_F(LayerCommandTest, ANodeWithoutARecordAskedOntoTheCardShowsTheTextureBox) {
    // Static, so the captureless lambda installed at gpuDrawing can read the value set for each
    // loop turn.
    static bool s_cardDraws;
    for (bool cardDraws : {false, true}) {
        SCOPED_TRACE(cardDraws ? "the card draws" : "the processor draws");
        Restart();
        m_root = BuildLayerTree(640, 480);
        char path[OBJECT_PATH_SIZE];
        // The node is made directly in the tree without NewLayerObject, so it has no layer record.
        ASSERT_GE(NormalizeObjectPath(path, "bare", g_layerBasePath, 0), 0);
        ASSERT_NE(CreateNamedNode(g_layerTreeRoot, path, false, 1), nullptr);
        s_cardDraws = cardDraws;
        g_layerServices.gpuDrawing = [] { return s_cardDraws; };
        ClearMessageBoxRecords();
        ASSERT_TRUE(Load("global int n[20]\n*SYSTEM_START\n    layer \"bare\", x=4\n    layer \"bare\", paste=1\n"
                         "    n[0] = 1\n    wait frames=100000\n"));
        Pass();
        EXPECT_EQ(TakeCode(), 0);
        // n[0] is still 0 when the card draws, because the thread stopped at the paste command.
        EXPECT_EQ(Int(N, 0), cardDraws ? 0 : 1);
        ASSERT_EQ(g_recordedMessageBoxes.size(), cardDraws ? 1u : 0u);
        if (cardDraws) {
            EXPECT_EQ(g_recordedMessageBoxes[0].caption, "Error");
            EXPECT_EQ(g_recordedMessageBoxes[0].text, Sjis("CG_TEX エラー."));
        }
    }
}

// Moving a group, or shrinking it, redraws every leaf below it however deep, where it was and
// where it is now, also when an earlier change inside the group left the group's own rectangle
// small. After every frame the window equals the same tree composed anew.
TEST_F(LayerCommandTest, ChangingAGroupRedrawsEveryLeafBelowIt) {
    // Opaque pictures with a different colour at every pixel, so a picture at a wrong place shows.
    auto pattern = [](int w, int h, uint32_t seed) {
        std::vector<uint32_t> p(static_cast<size_t>(w) * h);
        // Alpha is forced to 0xFF and the shifted hash fills the lower 24 bits, so neighbouring
        // pixels almost always differ.
        for (size_t i = 0; i < p.size(); ++i) p[i] = 0xFF000000u | ((seed * 0x9E3779B1u + static_cast<uint32_t>(i) * 2654435761u) >> 8);
        return p;
    };
    // The three bitmaps are 24-bit, so every pixel is opaque.
    m_files.push_back({"bg.bmp", MakeBmp(160, 120, 24, pattern(160, 120, 1))});
    const std::vector<uint32_t> sprite = pattern(24, 18, 2);
    m_files.push_back({"s.bmp", MakeBmp(24, 18, 24, sprite)});
    m_files.push_back({"t.bmp", MakeBmp(7, 5, 24, pattern(7, 5, 3))});
    const std::string bg = "    layer \"bg\", file=\"bg.bmp\", key=1\n"
                           "    layer \"g/\", width=100, height=80, key=5, x=10, y=10\n";
    const std::string h = "    layer \"g/h/\", width=60, height=50, key=3, x=20, y=15\n";
    const std::string i = "    layer \"g/h/i/\", width=30, height=30, key=2, x=8, y=8\n";
    const std::string t = "    layer \"g/t\", file=\"t.bmp\", key=9, x=1, y=1\n";
    struct Case {
        const char* what;
        std::string tree, earlier, change;
        // Traced for depth 3 beside a direct leaf: x = −5 + 20 + 8 + 2 = 25 and y = 40 + 15 + 8 +
        // 3 = 66.
        int spriteX, spriteY;  // where the top-left pixel of s.bmp is on the window after the change
    } cases[] = {
        {"depth 1", bg + "    layer \"g/s\", file=\"s.bmp\", key=2, x=5, y=5\n", "", "    layer \"g/\", x=30\n", 35, 15},
        {"depth 2 beside a direct leaf",
         bg + h + "    layer \"g/a\", file=\"t.bmp\", key=2\n    layer \"g/h/b\", file=\"s.bmp\", key=4, x=5, y=5\n", "",
         "    layer \"g/\", x=30\n", 55, 30},
        {"depth 2 after a change inside",
         bg + h + "    layer \"g/h/b\", file=\"s.bmp\", key=4, x=5, y=5\n    layer \"g/h/t\", file=\"t.bmp\", key=5, x=40, y=30\n",
         "    layer \"g/h/t\", x=41\n", "    layer \"g/\", x=30\n", 55, 30},
        {"depth 3 beside a direct leaf",
         bg + h + i + "    layer \"g/a\", file=\"t.bmp\", key=2\n    layer \"g/h/i/c\", file=\"s.bmp\", key=1, x=2, y=3\n", "",
         "    layer \"g/\", x=-5, y=40\n", 25, 66},
        {"depth 3 after a change inside",
         bg + h + i + "    layer \"g/h/i/c\", file=\"s.bmp\", key=1, x=2, y=3\n" + t,
         "    layer \"g/t\", y-=1\n", "    layer \"g/\", x+=25, y-=7\n", 65, 29},
        {"a nested group moved",
         bg + h + i + "    layer \"g/h/i/c\", file=\"s.bmp\", key=1, x=2, y=3\n    layer \"g/h/i/t\", file=\"t.bmp\", key=2\n",
         "    layer \"g/h/i/t\", x=20\n", "    layer \"g/h/\", x+=7, y+=9\n", 47, 45},
        {"through a size-less group",
         bg + h + "    layer \"g/h/\", width=0\n" + i + "    layer \"g/h/i/c\", file=\"s.bmp\", key=1, x=2, y=3\n" + t,
         "    layer \"g/t\", x=2\n", "    layer \"g/\", y=50\n", 40, 76},
        {"the outer group shrunk", bg + h + i + "    layer \"g/h/i/c\", file=\"s.bmp\", key=1, x=2, y=3\n" + t,
         "    layer \"g/t\", x=2\n", "    layer \"g/\", width=35, height=40\n", 40, 36},
    };
    for (const Case& c : cases) {
        // Each "wait 1" puts the tree, the earlier change and the final change into separate
        // passes, so each stage is composed in its own frame.
        ASSERT_EQ(Run(c.tree + "    wait 1\n" + c.earlier + "    wait 1\n" + c.change), 0) << c.what;
        StartCompositeWorkers(2);  // the engine's restart stopped them
        LayerObject* window = LayerOf(m_root);
        const auto pixels = [&] { return std::vector<uint8_t>(window->pixels, window->pixels + 4 * 640 * 480); };
        // The frame step: the script pass (Run made the first), the composition, the frame's end.
        for (int frame = 0; frame < 4; ++frame) {
            // Frame 0 composes the pass Run already made, and passes 1 to 3 carry the later
            // stages. ResetDirtyRects clears the dirty areas as a frame's end would.
            if (frame > 0) Pass();
            ASSERT_EQ(ComposeWindowRoot(m_root), 0) << c.what;
            ResetDirtyRects(g_layerTreeRoot->firstChild);
        }
        const std::vector<uint8_t> incremental = pixels();
        // Marks the whole 640 × 480 window dirty, so this composition redraws everything from
        // scratch for comparison with the incremental result.
        int64_t whole[4] = {0, 0, 639, 479};
        UnionDirtyRect(whole, window, 0);
        ASSERT_EQ(ComposeWindowRoot(m_root), 0);
        EXPECT_TRUE(incremental == pixels()) << c.what;
        // The sprite's first pixel must sit exactly at the traced position, and the pixel to its
        // left must differ from it.
        EXPECT_EQ(Pixel(window, c.spriteX, c.spriteY), sprite[0]) << c.what;
        EXPECT_NE(Pixel(window, c.spriteX - 1, c.spriteY), sprite[0]) << c.what;
    }
}
