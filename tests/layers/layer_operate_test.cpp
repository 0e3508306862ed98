// The layer operation command #2 ("layerop") run from scripts. A recording stand-in takes the
// place of every operation, so each case shows which operation ran with which arguments, or which
// check refused the instruction first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "layers/layer_fixture.h"
#include "layers/layer_operate.h"
#include "compose/workers.h"
#include "support/bmp_writer.h"
#include "text/fonts.h"

namespace {

std::vector<std::string> s_calls;
int s_result = 0;  // what every recorded operation returns

std::string Text(const TreeNode* node) { return node ? std::string(node->name, node->nameLength) : "-"; }
std::string Text(const char* text) { return text; }
std::string Text(int64_t value) { return std::to_string(value); }

template <class... T>
int Record(const char* operation, T... values) {
    std::string call = std::string(operation) + "(";
    ((call += Text(values) + ","), ...);
    call.back() = ')';
    s_calls.push_back(call);
    return s_result;
}

void InstallRecorders() {
    LayerOperations& ops = g_layerOperations;
    ops.resize = [](TreeNode* t, TreeNode* o, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t w, int64_t h,
                    uint8_t n, uint8_t mode) { return Record("resize", t, o, x0, y0, x1, y1, w, h, n, mode); };
    ops.rotate = [](TreeNode* t, TreeNode* o, int32_t angle, uint8_t n, uint8_t mode) {
        return Record("rotate", t, o, angle, n, mode);
    };
    ops.rotateSmooth = [](TreeNode* t, TreeNode* o, int32_t angle, uint8_t n, uint8_t mode) {
        return Record("rotatesmooth", t, o, angle, n, mode);
    };
    ops.filter = [](int32_t code, TreeNode* t, TreeNode* o, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                    int32_t value, uint8_t n, uint8_t fill) { return Record("filter", code, t, o, x0, y0, x1, y1, value, n, fill); };
    ops.pasteOver = [](TreeNode* s, TreeNode* d, int32_t x, int32_t y) { return Record("paste", s, d, x, y); };
    ops.pasteOverScaled = [](TreeNode* s, TreeNode* d, int32_t x, int32_t y) { return Record("pastescaled", s, d, x, y); };
    ops.crossFade = [](TreeNode* a, TreeNode* b, TreeNode* d, int32_t x, int32_t y, int32_t f) {
        return Record("crossfade", a, b, d, x, y, f);
    };
    ops.keepChanged = [](TreeNode* s, TreeNode* d, int32_t x, int32_t y) { return Record("keepchanged", s, d, x, y); };
    ops.keepEqual = [](TreeNode* s, TreeNode* d, int32_t x, int32_t y) { return Record("keepequal", s, d, x, y); };
    ops.trim = [](TreeNode* s, TreeNode* o, uint8_t n, int32_t sides) { return Record("trim", s, o, n, sides); };
    ops.extend = [](TreeNode* s, TreeNode* o, uint8_t n, int32_t l, int32_t r, int32_t t, int32_t b) {
        return Record("extend", s, o, n, l, r, t, b);
    };
    ops.pasteSprite = [](TreeNode* s, TreeNode* d) { return Record("sprite", s, d); };
    ops.swap = [](TreeNode* a, TreeNode* b, int mode) { return Record("swap", a, b, mode); };
    ops.selectFontSlot = [](int slot) { Record("font", slot); };
    ops.drawGlyph = [](const char* c, int32_t thicken, int32_t x, int32_t y, TreeNode* layer) {
        Record("glyph", c, thicken, x, y, layer);
        return 7;
    };
}

std::string Joined(const std::vector<std::string>& calls) {
    std::string all;
    for (const std::string& c : calls) all += (all.empty() ? "" : " ") + c;
    return all;
}

class LayerOperateTest : public LayerTest {
protected:
    // A fresh engine with the 64 × 32 layer "t" (and the group "g/" holding a 2 × 2 leaf), the
    // recorders in place (each returning `result`), running `lines` for one pass; the code of the
    // last report, whose text from "E<code>" on is kept in m_report.
    int Run(const std::string& lines, bool record = true, int result = 0) {
        Restart();
        m_root = BuildLayerTree(640, 480);
        if (m_startWorkers) {
            StartCompositeWorkers(1);
        }
        WriteFile("t.bmp", MakeBmp(64, 32, 32, std::vector<uint32_t>(64 * 32, 0xFF204060u)));
        WriteFile("a.bmp", MakeBmp(2, 2, 32, {0xFF0000FF, 0xFF000080, 0xFF000001, 0xFF000000}));
        EXPECT_TRUE(Load("*SYSTEM_START\n"
                         "    layer \"t\", file=\"t.bmp\", key=1\n"
                         "    layer \"g/\", width=4, height=4, key=2\n"
                         "    layer \"g/c\", file=\"a.bmp\", key=1\n" +
                         lines + "\n    wait frames=100000\n"));
        s_calls.clear();
        s_result = result;
        if (record) InstallRecorders();
        Pass();
        const char* text = std::strstr(g_errorText, "E1");
        m_report = text ? text : "";
        return TakeCode();
    }

    std::string m_report;
    bool m_startWorkers = false;
};

TEST_F(LayerOperateTest, EachArgumentRunsItsOperationWithItsArguments) {
    struct Case {
        const char* arguments;
        const char* calls;
    };
    const Case cases[] = {
        // The filters take the pixel rectangle, clamped into the target, P, and the into-other count.
        {"brightness=1, value=100", "filter(1,t,-,0,0,63,31,100,0,0)"},
        {"blur=1, value=2, x1=5000, y0=-3, y1=7", "filter(2,t,-,0,0,63,7,2,0,0)"},
        {"saturation=1, brightness=1, value=5", "filter(20,t,-,0,0,63,31,5,0,0)"},
        {"colourbalance=1, value=0xFFFFFF", "filter(7,t,-,0,0,63,31,16777215,0,0)"},
        {"sepia=1, a=\"x\"", "filter(29,t,x,0,0,63,31,0,1,0)"},
        {"threshold=1, value=2+3", "filter(13,t,-,0,0,63,31,5,0,0)"},
        {"flipv=1, value=1", "filter(28,t,-,0,0,63,31,1,0,0)"},
        {"fliph=1", "filter(6,t,-,0,0,63,31,0,0,0)"},
        {"mosaic=1, value=4", "filter(14,t,-,0,0,63,31,4,0,0)"},
        {"scatter=1, value=256", "filter(5,t,-,0,0,63,31,256,0,0)"},
        {"invert=1, x0=10, x1=2", "filter(18,t,-,10,0,2,31,0,0,0)"},  // the corners as given
        {"fill=1, value=0x123456", "filter(15,t,-,0,0,63,31,1193046,0,1)"},
        {"fillalpha=1, value=128, a=\"x\", b=\"y\"", "filter(15,t,x,0,0,63,31,128,2,2)"},
        {"fillargb=1, value=-1", "filter(15,t,-,0,0,63,31,-1,0,3)"},
        {"copyall=1, a=\"x\", x0=-5, x1=99", "filter(3,t,x,0,0,63,31,0,1,0)"},
        {"copy=1, a=\"x\"", "filter(4,t,x,0,0,63,31,0,1,0)"},
        // The resizes take the hundredths, unclamped; 19 to 22 add their value to the mode.
        {"resize=1, width=100, height=50, x0=-5, x1=5000", "resize(t,-,-500,0,500000,3100,10000,5000,0,10)"},
        {"filtered=1, hwidth=1000, hheight=2000, hx0=99999", "resize(t,-,99999,0,6300,3100,1000,2000,0,21)"},
        {"bicubic=1, width=8192, height=1, a=\"x\"", "resize(t,x,0,0,6300,3100,819200,100,1,31)"},
        {"shrink=2, width=10, height=10", "resize(t,-,0,0,6300,3100,1000,1000,0,42)"},
        {"lanczos=1, width=10, height=10, hy1=-7", "resize(t,-,0,0,6300,-7,1000,1000,0,51)"},
        // Rotations: angle P, mode 10 + value.
        {"rotate=1, value=30", "rotate(t,-,30,0,11)"},
        {"rotatesmooth=2, value=-90, a=\"x\"", "rotatesmooth(t,x,-90,1,12)"},
        // The pastes, blends and the canvas extension take the corners as given.
        {"paste=1, a=\"x\", x0=-50, y0=7, x1=5000", "paste(t,x,-50,7)"},
        {"pastescaled=1, a=\"x\", x0=70", "pastescaled(t,x,70,0)"},
        {"crossfade=1, a=\"x\", b=\"y\", value=300, x0=2", "crossfade(t,x,y,2,0,300)"},
        {"keepchanged=1, a=\"x\", y0=-1", "keepchanged(t,x,0,-1)"},
        {"keepequal=1, a=\"x\"", "keepequal(t,x,0,0)"},
        {"trim=1, value=15, a=\"x\", b=\"y\"", "trim(t,x,2,15)"},
        {"extend=1, a=\"x\", x0=-1, x1=2, y0=3, y1=4", "extend(t,x,1,-1,2,3,4)"},
        {"extend=1", "extend(t,-,0,0,63,0,31)"},
        {"swap=1, a=\"x\"", "swap(t,x,1)"},
        {"swapall=1, a=\"x\"", "swap(t,x,2)"},
        {"sprite=1, a=\"x\"", "sprite(t,x)"},
        // Font slot and text: both go on to the next row; the slot goes back to 0 at the end.
        {"font=3", "font(3) font(0)"},
        {"font=3, stamp=1, text=\"ab\", value=2, x0=5, y0=6", "font(3) glyph(a,2,5,6,t) glyph(b,2,12,6,t) font(0)"},
        {"stamp=1, text=\"あz\"", "glyph(\x82\xA0,0,0,0,t) glyph(z,0,7,0,t) font(0)"},
        {"stamp=1, text=\"\"", "font(0)"},
        // After the stamp x0 is argument 6 as given, for the row that follows.
        {"font=1, stamp=1, text=\"a\", x0=-5, copy=1, a=\"x\"", "font(1) glyph(a,0,0,0,t) filter(4,t,x,-5,0,63,31,0,1,0)"},
        {"stamp=1, text=\"a\", x0=-5, paste=1, a=\"x\"", "glyph(a,0,-5,0,t) paste(t,x,-5,0)"},
        // No operation at all.
        {"a=\"x\"", "font(0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Run(std::string("    layerop \"t\", ") + c.arguments), 0);
        EXPECT_EQ(Joined(s_calls), c.calls);
    }
}

TEST_F(LayerOperateTest, ChecksRefuseInTheirOrder) {
    struct Case {
        const char* arguments;
        int code;
        const char* report;  // the start of the report's text, "" for none to check
    };
    const Case cases[] = {
        {"resize=1, width=0, height=5", ERR_ARG_RANGE, "E101000 layerop width"},
        {"resize=1, width=5, height=8193", ERR_ARG_RANGE, "E101000 layerop height"},
        {"resize=1, height=5", ERR_ARG_RANGE, "E101000 layerop width"},
        {"filtered=1, hwidth=50, width=10, height=10", ERR_ARG_RANGE, "E101000 layerop width"},
        {"filtered=1, hwidth=100, hheight=819300", ERR_ARG_RANGE, "E101000 layerop height"},
        {"bicubic=1, width=9000, height=1", ERR_ARG_RANGE, "E101000 layerop width"},
        {"rotate=1, x0=1", ERR_LAYER_ROTATE_WITH_RECT, "E101282 layerop rotate"},
        {"rotatesmooth=1, y1=1", ERR_LAYER_ROTATE_WITH_RECT, "E101282 layerop rotatesmooth"},
        {"flipv=1, value=2", ERR_ARG_RANGE, "E101000 layerop value"},
        {"trim=1, value=16", ERR_ARG_RANGE, "E101000 layerop value"},
        {"colourbalance=1, value=-1", ERR_ARG_RANGE, "E101000 layerop value"},
        {"saturation=1, value=257", ERR_ARG_RANGE, "E101000 layerop value"},
        {"mosaic=1, x0=1, value=300", ERR_ARG_RANGE, "E101000 layerop value"},
        {"mosaic=1, x0=1, value=4", ERR_LAYER_MOSAIC_WITH_RECT, "E101283 layerop mosaic"},
        {"scatter=1, y0=1", ERR_LAYER_SCATTER_WITH_RECT, "E101284 layerop scatter"},
        {"copy=1", ERR_LAYER_COPY_WITHOUT_OTHER, "E101296 layerop copy"},
        {"copyall=1", ERR_LAYER_COPY_WITHOUT_OTHER, "E101296 layerop copyall"},
        {"swap=1, a=\"x\", x1=3", ERR_LAYER_SWAP_WITH_RECT, "E101281 layerop swap"},
        {"swapall=1", ERR_LAYER_SWAP_WITHOUT_OTHER, "E101297 layerop swapall"},
        {"paste=1", ERR_LAYER_BLEND_WITHOUT_OTHER, "E101298 layerop paste"},
        {"keepequal=1", ERR_LAYER_BLEND_WITHOUT_OTHER, "E101298 layerop keepequal"},
        // The fade writes into layer B: without it the instruction is refused like one without A.
        {"crossfade=1, a=\"x\"", ERR_LAYER_BLEND_WITHOUT_OTHER, "E101298 layerop crossfade"},
        // The font slot is one of eight.
        {"font=8", ERR_ARG_RANGE, "E101000 layerop font"},
        {"font=-1, stamp=1, text=\"a\"", ERR_ARG_RANGE, "E101000 layerop font"},
        // A and B must be leaves.
        {"a=\"g/\", paste=1", ERR_LAYER_OTHER_IS_GROUP, "E101291 layerop W0/g"},
        {"a=\"x\", b=\"g/\", paste=1", ERR_LAYER_OTHER_IS_GROUP, "E101291 layerop W0/g"},
        // A in a group that does not exist cannot be made.
        {"a=\"none/x\", paste=1", ERR_PATH_GROUP_MISSING, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Run(std::string("    layerop \"t\", ") + c.arguments), c.code);
        EXPECT_EQ(Joined(s_calls), "");
        EXPECT_EQ(m_report.compare(0, std::strlen(c.report), c.report), 0) << m_report;
    }
    // A path of any length is refused by the normaliser once it passes an object path's size.
    EXPECT_EQ(Run("    layerop \"t\", paste=1, a=\"" + std::string(2000, 'x') + "\""), ERR_PATH_TOO_LONG);
    EXPECT_EQ(Run("    layerop \"t\", paste=1, a=\"x\", b=\"" + std::string(1500, 'y') + "\""), ERR_PATH_TOO_LONG);
    EXPECT_EQ(Joined(s_calls), "");
}

TEST_F(LayerOperateTest, TargetsLayersAndWhatIsLeftBehind) {
    // A missing target: nothing runs, nothing is made, and it is no error.
    EXPECT_EQ(Run("    layerop \"none\", a=\"x\", b=\"y\", paste=1"), 0);
    EXPECT_EQ(Joined(s_calls), "");
    EXPECT_EQ(Node("x"), nullptr);
    EXPECT_EQ(Node("y"), nullptr);

    // A and B are made as leaves with order key 1 and no picture, and stay after a refusal.
    EXPECT_EQ(Run("    layerop \"t\", a=\"x\", b=\"y\", flipv=1, value=9"), ERR_ARG_RANGE);
    for (const char* name : {"x", "y"}) {
        const TreeNode* node = Node(name);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(node->orderKey, 1);
        EXPECT_EQ(LayerOf(node)->pixels, nullptr);
    }

    // The fill arguments with a value of 2 or more give A per-pixel alpha before the filter.
    EXPECT_EQ(Run("    layerop \"t\", a=\"x\", fill=2\n    layerop \"t\", a=\"y\", fill=1"), 0);
    EXPECT_EQ(Layer("x")->hasAlpha, 1);
    EXPECT_EQ(Layer("y")->hasAlpha, 0);

    // A group target is composed first (by the compositing workers), so the filter sees its children.
    m_startWorkers = true;
    EXPECT_EQ(Run("    layerop \"g/\", invert=1"), 0);
    EXPECT_EQ(Joined(s_calls), "filter(18,g,-,0,0,3,3,0,0,0)");
    EXPECT_EQ(Pixel(Layer("g/"), 0, 0) & 0xFF, 0xFEu);  // the child's blue, composed with alpha
    EXPECT_EQ(Pixel(Layer("g/"), 3, 3), 0u);

    // B without A: A's empty name is a leaf like any other, made once and found again, and
    // deleted by its name.
    EXPECT_EQ(Run("    layerop \"t\", b=\"y\", trim=1\n    layerop \"t\", b=\"y\", trim=2\n"), 0);
    EXPECT_EQ(Joined(s_calls), "trim(t,,2,0) trim(t,,2,0)");
    EXPECT_EQ(Children(m_root), "t  y g");
    EXPECT_EQ(Run("    layerop \"t\", b=\"y\", trim=1\n    layerdel \"\"\n"), 0);
    EXPECT_EQ(Children(m_root), "t y g");

    // The sprite paste asks for a redraw and goes on even when the paste fails.
    EXPECT_EQ(Run("    layerop \"t\", sprite=1", true, -1), 0);
    EXPECT_EQ(Joined(s_calls), "sprite(t,-)");
    EXPECT_EQ(g_redrawRequest, 1);
}

// An operation whose module this engine does not have is reported, never skipped.
TEST_F(LayerOperateTest, AnOperationWithoutItsModuleIsAnUnknownCommand) {
    struct Case {
        const char* arguments;
        void (*remove)();
    };
    const Case cases[] = {
        {"brightness=1", [] { g_layerOperations.filter = nullptr; }},
        {"resize=1, width=2, height=2", [] { g_layerOperations.resize = nullptr; }},
        {"rotate=1", [] { g_layerOperations.rotate = nullptr; }},
        {"stamp=1, text=\"a\"", [] { g_layerOperations.drawGlyph = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Restart();
        m_root = BuildLayerTree(640, 480);
        WriteFile("t.bmp", MakeBmp(4, 4, 32, std::vector<uint32_t>(16, 0xFF204060u)));
        ASSERT_TRUE(Load("*SYSTEM_START\n    layer \"t\", file=\"t.bmp\", key=1\n    layerop \"t\", " +
                         std::string(c.arguments) + "\n    wait frames=100000\n"));
        c.remove();
        Pass();
        EXPECT_EQ(TakeCode(), ERR_UNKNOWN_COMMAND);
    }
    // Without argument 5 the stamp ends the instruction without a report.
    EXPECT_EQ(Run("    layerop \"t\", stamp=1, paste=1, a=\"x\""), 0);
    EXPECT_EQ(Joined(s_calls), "");
}

// The real operations through the command: the target trimmed into A, then A pasted back.
TEST_F(LayerOperateTest, RunsTheRealTransforms) {
    ASSERT_EQ(Run("    layer \"q\", file=\"a.bmp\", key=1\n"
                  "    layerop \"q\", a=\"x\", extend=1, x0=1, x1=0, y0=0, y1=1\n"
                  "    layerop \"x\", a=\"y\", trim=1, value=15\n"
                  "    layerop \"y\", a=\"t\", paste=1, x0=62, y0=-1\n",
                  false),
              0);
    const LayerObject* x = Layer("x");
    ASSERT_EQ(x->width, 3);
    ASSERT_EQ(x->height, 3);
    EXPECT_EQ(Pixel(x, 0, 0), KEY_COLOUR);
    EXPECT_EQ(Pixel(x, 1, 0), 0xFF0000FFu);
    EXPECT_EQ(Pixel(x, 2, 1), 0xFF000000u);
    EXPECT_EQ(Pixel(x, 1, 2), KEY_COLOUR);
    // The key colour's alpha is 0: the trim keeps the 2 × 2 picture.
    const LayerObject* y = Layer("y");
    ASSERT_EQ(y->width, 2);
    ASSERT_EQ(y->height, 2);
    EXPECT_EQ(Pixel(y, 0, 0), 0xFF0000FFu);
    const LayerObject* t = Layer("t");
    EXPECT_EQ(Pixel(t, 62, 0), 0xFF000001u);
    EXPECT_EQ(Pixel(t, 63, 0), 0xFF000000u);
    EXPECT_EQ(Pixel(t, 61, 0), 0xFF204060u);
    EXPECT_EQ(Pixel(t, 62, 1), 0xFF204060u);
}

// The filters, resizing and rotation are reached through the same command.
TEST_F(LayerOperateTest, RunsTheFiltersResizingAndRotation) {
    ASSERT_EQ(Run("    layerop \"t\", invert=1, x0=60, y0=30\n"
                  "    layerop \"t\", a=\"x\", resize=1, width=4, height=6\n"
                  "    layerop \"t\", a=\"y\", rotate=1, value=360\n",
                  false),
              0);
    const LayerObject* t = Layer("t");
    ASSERT_EQ(t->width, 4);  // the inverted rectangle replaces the picture
    ASSERT_EQ(t->height, 2);
    EXPECT_EQ(Pixel(t, 3, 1), 0xFFDFBF9Fu);
    const LayerObject* x = Layer("x");
    ASSERT_EQ(x->width, 4);
    ASSERT_EQ(x->height, 6);
    EXPECT_EQ(Pixel(x, 0, 0), 0xFFDFBF9Fu);
    const LayerObject* y = Layer("y");
    ASSERT_EQ(y->width, 4);
    ASSERT_EQ(y->height, 2);
    EXPECT_EQ(Pixel(y, 0, 0), 0xFFDFBF9Fu);
}

// Text stamped with the installed fonts: two characters side by side in slot 2's style, slot 0
// selected again afterwards.
TEST_F(LayerOperateTest, StampsTextWithTheFonts) {
    ASSERT_EQ(Run("    textstyle slot=2, width=12, height=12, top=0xFF0000, bottom=0xFF0000, mode=0\n"
                  "    layerop \"t\", font=2, stamp=1, text=\"HH\", x0=4, y0=8\n",
                  false),
              0);
    const LayerObject* t = Layer("t");
    EXPECT_EQ(t->hasAlpha, 1);
    auto inked = [&](int x0, int x1) {
        int count = 0;
        for (int y = 8; y < 20; ++y) {
            for (int x = x0; x < x1; ++x) count += Pixel(t, x, y) == 0xFFFF0000u;
        }
        return count;
    };
    EXPECT_GT(inked(4, 10), 0);    // the first H
    EXPECT_GT(inked(10, 30), 0);   // the second, one advance to the right
    EXPECT_EQ(inked(0, 4), 0);
    EXPECT_EQ(inked(30, 64), 0);
    EXPECT_EQ(g_currentFontSlot, 0);
}

}  // namespace
