// The compositor's walk over the layer tree: dirty rectangles, occlusion, rules, group buffers,
// and the property that an incrementally composed frame equals a full recomposition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compose/workers.h"
#include "core/engine.h"
#include "core/errors.h"
#include "core/tree.h"
#include "layers/compositor.h"
#include "layers/layer.h"
#include "support/engine_fixture.h"
#include "support/qze_writer.h"

namespace {

constexpr int ROOT_W = 64, ROOT_H = 48;

class CompositorTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        BuildSystemTrees();
        root = BuildLayerTree(ROOT_W, ROOT_H);
        ASSERT_NE(root, nullptr);
        StartCompositeWorkers(2);
        std::string qze = MakeQzeImage({{ERR_RULE_SIZE_MISMATCH, "rule %s %d %d %s %d %d"},
                                        {ERR_PATH_GROUP_MISSING, "no group %s"}});
        ParseErrorTexts(reinterpret_cast<const uint8_t*>(qze.data()), qze.size());
        EndFrame();
    }
    std::string ErrorText() const { return g_errorText; }

    // A node under the window's root layer ("a/b" below a group "a/"), with an object.
    TreeNode* Node(const std::string& name, bool group, int64_t order) {
        char path[OBJECT_PATH_SIZE];
        EXPECT_GE(NormalizeObjectPath(path, name.c_str(), g_layerBasePath, 0), 0);
        TreeNode* node = CreateNamedNode(g_layerTreeRoot, path, group, order);
        EXPECT_NE(node, nullptr);
        EXPECT_NE(NewLayerObject(node), nullptr);
        return node;
    }
    // A leaf of w × h pixels of one colour (BGRA as a little-endian word) at (x, y), marked dirty.
    TreeNode* Leaf(const std::string& name, int64_t x, int64_t y, int w, int h, uint32_t colour, int64_t order = 1) {
        TreeNode* node = Node(name, false, order);
        LayerObject* o = LayerOf(node);
        o->x = x;
        o->y = y;
        o->width = w;
        o->height = h;
        o->pixels = AllocLayerPixels(nullptr, w, h, nullptr);
        Fill(o, colour);
        InvalidateToRoot(node);
        return node;
    }
    // A group of w × h at (x, y) with a transparent picture (none when the size is not positive).
    TreeNode* Group(const std::string& name, int64_t x, int64_t y, int w, int h, int64_t order = 1) {
        TreeNode* node = Node(name + "/", true, order);
        LayerObject* o = LayerOf(node);
        o->x = x;
        o->y = y;
        o->width = w;
        o->height = h;
        if (w > 0 && h > 0) {
            o->pixels = AllocLayerPixels(nullptr, w, h, nullptr);
            std::memset(o->pixels, 0, 4 * static_cast<size_t>(w) * h);
        }
        InvalidateToRoot(node);
        return node;
    }
    static void Fill(LayerObject* o, uint32_t colour) {
        for (int i = 0; i < o->width * o->height; ++i) std::memcpy(o->pixels + 4 * i, &colour, 4);
    }
    static void Move(TreeNode* node, int64_t x, int64_t y) {
        InvalidateToRoot(node);
        LayerOf(node)->x = x;
        LayerOf(node)->y = y;
        InvalidateToRoot(node);
    }
    // Composes the frame as the frame step does and ends it; returns the root layer's pixels.
    std::vector<uint8_t> Frame() {
        EXPECT_EQ(ComposeWindowRoot(root), 0);
        std::vector<uint8_t> pixels = Pixels();
        EndFrame();
        return pixels;
    }
    // The same frame recomposed whole.
    std::vector<uint8_t> FullFrame() {
        LayerObject* o = LayerOf(root);
        int64_t whole[4] = {0, 0, o->width - 1, o->height - 1};
        UnionDirtyRect(whole, o, 0);
        return Frame();
    }
    std::vector<uint8_t> Pixels() const {
        LayerObject* o = LayerOf(root);
        return std::vector<uint8_t>(o->pixels, o->pixels + 4 * static_cast<size_t>(o->width) * o->height);
    }
    uint32_t PixelAt(int x, int y) const {
        uint32_t p;
        std::memcpy(&p, LayerOf(root)->pixels + 4 * (y * ROOT_W + x), 4);
        return p;
    }
    static void EndFrame() { ResetDirtyRects(g_layerTreeRoot->firstChild); }

    TreeNode* root = nullptr;
};

// Opaque colours as little-endian words of B, G, R, A bytes.
constexpr uint32_t RED = 0xFFFF0000u, GREEN = 0xFF00FF00u, BLUE = 0xFF0000FFu;

TEST_F(CompositorTest, DirtyRectanglesAreClippedToEachAncestorAndMerged) {
    TreeNode* group = Group("g", 10, 10, 20, 20);
    EndFrame();
    // A leaf partly outside its group marks only the inside part, in each ancestor's coordinates.
    TreeNode* leaf = Leaf("g/a", 15, -5, 10, 10, GREEN);
    LayerObject* g = LayerOf(group);
    LayerObject* r = LayerOf(root);
    EXPECT_EQ(std::vector<int64_t>(g->dirtyRect, g->dirtyRect + 4), (std::vector<int64_t>{15, 0, 19, 4}));
    EXPECT_EQ(std::vector<int64_t>(r->dirtyRect, r->dirtyRect + 4), (std::vector<int64_t>{25, 10, 29, 14}));
    EXPECT_EQ(r->dirtyCount, 1);
    // A second change in the frame widens the rectangle to the bounding box; the count stays 1.
    Move(leaf, 0, 12);
    EXPECT_EQ(std::vector<int64_t>(r->dirtyRect, r->dirtyRect + 4), (std::vector<int64_t>{10, 10, 29, 29}));
    EXPECT_EQ(r->dirtyCount, 1);
    EndFrame();
    EXPECT_EQ(r->prevDirtyCount, 1);
    EXPECT_EQ(r->hasDirtyRect, 0);
    EXPECT_EQ(r->presentRect[0], EMPTY_RECT_LOW);
    // Wholly outside the group: nothing is marked, and the rectangle passed up is the outside value.
    Move(leaf, 100, 100);
    EXPECT_EQ(r->needsCompose, 1);  // the old place
    EndFrame();
    LayerOf(leaf)->x = 200;
    InvalidateToRoot(leaf);
    EXPECT_EQ(g->needsCompose, 0);
    EXPECT_EQ(r->needsCompose, 0);
    int64_t rect[4] = {20, 0, 30, 5};
    EXPECT_EQ(UnionDirtyRect(rect, g, 0), -1);
    EXPECT_EQ(std::vector<int64_t>(rect, rect + 4), std::vector<int64_t>(4, OUTSIDE_RECT));
}


// A layer below an opaque full-opacity normal layer that covers the dirty rectangle is not drawn
// and the rows are not zeroed; at opacity 255 the top layer hides nothing. The layer below has a
// rule layer of another size, so drawing it is seen as the size report.
TEST_F(CompositorTest, AnOpaqueLayerOnTopHidesEverythingBelowIt) {
    TreeNode* below = Leaf("below", 0, 0, 8, 8, GREEN, 1);
    Leaf("rule", 0, 0, 4, 4, BLUE, 0);
    std::strcpy(LayerOf(below)->maskPath, "rule");
    LayerOf(below)->ruleThreshold = 128;
    TreeNode* top = Leaf("top", 0, 0, ROOT_W, ROOT_H, RED, 2);
    LayerOf(root)->pixels[0] = 0x55;  // a stale byte: redrawn by the top layer, not zeroed first
    EXPECT_EQ(ComposeWindowRoot(root), 0);
    EXPECT_EQ(PixelAt(0, 0), RED);
    EXPECT_FALSE(g_quitRequested);
    EndFrame();

    LayerOf(top)->opacity = 255;
    InvalidateToRoot(top);
    EXPECT_EQ(ComposeWindowRoot(root), -1);
    EXPECT_NE(ErrorText().find("rule below 8 8 rule 4 4"), std::string::npos) << ErrorText();
}

TEST_F(CompositorTest, RuleLayers) {
    Leaf("back", 0, 0, ROOT_W, ROOT_H, BLUE, 0);
    TreeNode* layer = Leaf("layer", 0, 0, 2, 1, RED, 2);
    TreeNode* rule = Leaf("rule", 0, 0, 2, 1, 0, 1);
    LayerOf(rule)->visible = 0;
    LayerOf(rule)->pixels[0] = 0;    // mask value 0 on the left pixel
    LayerOf(rule)->pixels[4] = 255;  // 255 on the right
    LayerObject* o = LayerOf(layer);
    std::strcpy(o->maskPath, "rule");
    o->ruleSoftness = 256;  // a hard edge
    struct Case {
        int threshold;
        uint32_t left, right;
    };
    // Threshold 0 skips the layer; 128 with a hard edge shows it where the mask is 128 or more;
    // 256 draws it as if it had no rule.
    for (Case c : {Case{0, BLUE, BLUE}, Case{128, BLUE, RED}, Case{256, RED, RED}}) {
        SCOPED_TRACE(c.threshold);
        o->ruleThreshold = static_cast<int16_t>(c.threshold);
        InvalidateToRoot(layer);
        Frame();
        EXPECT_EQ(PixelAt(0, 0), c.left);
        EXPECT_EQ(PixelAt(1, 0), c.right);
    }
    // A rule layer without pixels counts as no rule (the layer is drawn whole, nothing is read).
    std::free(LayerOf(rule)->pixels);
    LayerOf(rule)->pixels = nullptr;
    o->ruleThreshold = 128;
    InvalidateToRoot(layer);
    Frame();
    EXPECT_EQ(PixelAt(0, 0), RED);
    // A rule whose group is missing is reported and the layer drawn without it.
    std::strcpy(o->maskPath, "nowhere/rule");
    InvalidateToRoot(layer);
    EXPECT_EQ(ComposeWindowRoot(root), 0);
    EXPECT_NE(ErrorText().find("no group nowhere"), std::string::npos) << ErrorText();
    EXPECT_EQ(PixelAt(0, 0), RED);
}

// A sprite moves off an area covered by a group's children. The group itself did not change, so
// its own dirty rectangle is stale; the uncovered area must still show the group's children.
TEST_F(CompositorTest, AGroupUnderAMovedSpriteIsRedrawnWhereTheSpriteWas) {
    TreeNode* bg = Group("bg", 8, 4, 40, 30, 1);
    Leaf("bg/sky", 0, 0, 40, 30, BLUE, 1);
    TreeNode* sprite = Leaf("sprite", 20, 10, 6, 6, RED, 2);
    Frame();
    EXPECT_EQ(PixelAt(22, 12), RED);
    (void)bg;
    Move(sprite, 50, 40);
    Frame();
    EXPECT_EQ(PixelAt(22, 12), BLUE);
    EXPECT_EQ(PixelAt(51, 41), RED);
    EXPECT_EQ(PixelAt(2, 2), 0u);
}

// A group never hides what lies below it: in a flattened frame its leaves are drawn, not its
// buffer, whatever an earlier compose into its buffer left in its flags.
TEST_F(CompositorTest, AGroupIsNeverAnOccluder) {
    Leaf("back", 0, 0, ROOT_W, ROOT_H, BLUE, 1);
    TreeNode* g = Group("g", 0, 0, ROOT_W, ROOT_H, 2);
    Leaf("g/dot", 1, 1, 2, 2, RED, 1);
    LayerOf(g)->hasAlpha = 0;
    Frame();
    EXPECT_EQ(PixelAt(0, 0), BLUE);
    EXPECT_EQ(PixelAt(1, 1), RED);
    EXPECT_EQ(ComposeLayerNow(g), 0);
    EXPECT_EQ(LayerOf(g)->hasAlpha, 1);
    EXPECT_EQ(FullFrame(), (std::vector<uint8_t>(Pixels())));
    EXPECT_EQ(PixelAt(0, 0), BLUE);
}

// Composed into its own buffer, a group keeps the transparency of its subgroups: the empty areas
// of a subgroup do not overwrite the siblings below it.
TEST_F(CompositorTest, GroupBuffersAreComposedWithAlpha) {
    TreeNode* g = Group("g", 0, 0, 8, 8, 1);
    Leaf("g/under", 0, 0, 8, 8, GREEN, 1);
    Group("g/sub", 0, 0, 8, 8, 2);
    Leaf("g/sub/dot", 2, 2, 1, 1, RED, 1);
    EXPECT_EQ(ComposeLayerNow(g), 0);
    // The subgroup is alpha-blended (the kernel's rounding may take 255 to 254), not copied.
    auto at = [&](int x, int y, int channel) { return LayerOf(g)->pixels[4 * (y * 8 + x) + channel]; };
    EXPECT_GE(at(0, 0, 1), 254);  // green below the subgroup's transparent area
    EXPECT_EQ(at(0, 0, 2), 0);
    EXPECT_GE(at(2, 2, 2), 254);  // red where the subgroup has its dot
    EXPECT_LE(at(2, 2, 1), 1);
}

// The children of a size-less group are clipped by the work of its parent, and an opaque child
// only hides what lies below it where it covers.
TEST_F(CompositorTest, ASizelessGroupPassesItsParentsWorkOn) {
    TreeNode* outer = Group("outer", 4, 4, 10, 10, 1);
    Group("outer/flat", 2, 2, 0, 0, 1);
    Leaf("outer/flat/wide", -5, -2, 30, 3, GREEN, 1);   // reaches outside outer
    Leaf("outer/flat/small", 0, 0, 2, 2, RED, 2);       // opaque, on top, small
    (void)outer;
    Frame();
    EXPECT_EQ(PixelAt(4, 4), GREEN);   // inside outer
    EXPECT_EQ(PixelAt(3, 4), 0u);      // outside outer: clipped
    EXPECT_EQ(PixelAt(6, 6), RED);
    EXPECT_EQ(FullFrame(), Pixels());
    EXPECT_EQ(PixelAt(4, 4), GREEN);
    EXPECT_EQ(PixelAt(3, 4), 0u);
}

// Random changes of every kind to a tree of leaves, groups (size-less ones too), masks and rules;
// after every frame the incrementally composed frame equals the whole frame composed anew, byte
// for byte, with one and with two workers. Composes of groups into their own buffers happen
// between the frames, as the layer operation command does them.
class CompositorPropertyTest : public CompositorTest, public testing::WithParamInterface<int> {};

TEST_P(CompositorPropertyTest, IncrementalFramesEqualFullRecomposition) {
    StartCompositeWorkers(GetParam());
    std::mt19937 rng(2026);
    auto random = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<TreeNode*> groups = {root};
    std::vector<TreeNode*> leaves;
    int serial = 0;
    // The path of a new child of `parent`, relative to the window's root layer.
    auto childName = [&](TreeNode* parent) {
        std::string prefix;
        for (TreeNode* n = parent; n != root; n = n->parent) prefix = std::string(n->name) + "/" + prefix;
        return prefix + "n" + std::to_string(++serial);
    };
    auto paint = [&](LayerObject* o) {
        for (int i = 0; i < o->width * o->height; ++i) {
            uint8_t* p = o->pixels + 4 * i;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(random(0, 255));
            int a = random(0, 3);
            p[3] = static_cast<uint8_t>(a == 0 ? 0 : a == 1 ? 255 : random(0, 255));
        }
    };
    auto anyOf = [&](const std::vector<TreeNode*>& list) { return list[random(0, static_cast<int>(list.size()) - 1)]; };
    const int opacities[] = {256, 256, 256, 255, 128, 1, 0, 300, -7};
    const int softnesses[] = {256, 64, 17, 1, 0};

    for (int frame = 0; frame < 1000; ++frame) {
        for (int change = random(1, 4); change > 0; --change) {
            int kind = random(0, 12);
            if (leaves.empty() || kind == 0) {
                TreeNode* parent = anyOf(groups);
                TreeNode* leaf = Leaf(childName(parent), random(-8, 50), random(-8, 40), random(1, 24), random(1, 24), 0,
                                      random(0, 4));
                LayerObject* o = LayerOf(leaf);
                paint(o);
                o->hasAlpha = static_cast<uint8_t>(random(0, 1));
                o->opacity = static_cast<int16_t>(opacities[random(0, 8)]);
                o->blendMode = static_cast<uint8_t>(random(0, 3) ? random(0, 18) : random(0, 25));
                leaves.push_back(leaf);
                InvalidateToRoot(leaf);
                continue;
            }
            TreeNode* leaf = anyOf(leaves);
            LayerObject* o = LayerOf(leaf);
            switch (kind) {
            case 1:
                if (groups.size() < 8) {
                    int size = random(0, 4) ? random(4, 40) : 0;  // some groups have no size
                    groups.push_back(Group(childName(anyOf(groups)), random(-6, 40), random(-6, 30), size, size,
                                           random(0, 4)));
                }
                break;
            case 2: Move(leaf, random(-10, 60), random(-10, 45)); break;
            case 3: {
                if (groups.size() > 1) {
                    TreeNode* g = groups[random(1, static_cast<int>(groups.size()) - 1)];
                    LayerObject* go = LayerOf(g);
                    if (random(0, 1)) {
                        Move(g, go->x + random(-5, 5), go->y + random(-5, 5));
                    } else {
                        // As the layer command moves a group: the group's own rectangle, with
                        // what lies below it, before and after.
                        PropagateDirtyRect(g);
                        go->x += random(-5, 5);
                        go->y += random(-5, 5);
                        PropagateDirtyRect(g);
                    }
                }
                break;
            }
            case 4:
                InvalidateToRoot(leaf);
                o->width = random(1, 24);
                o->height = random(1, 24);
                o->pixels = AllocLayerPixels(o->pixels, o->width, o->height, nullptr);
                paint(o);
                o->maskPath[0] = '\0';  // its rule no longer fits
                InvalidateToRoot(leaf);
                break;
            case 5: o->opacity = static_cast<int16_t>(opacities[random(0, 8)]); InvalidateToRoot(leaf); break;
            case 6: o->blendMode = static_cast<uint8_t>(random(0, 20)); InvalidateToRoot(leaf); break;
            case 7: o->visible = static_cast<uint8_t>(!o->visible); InvalidateToRoot(leaf); break;
            case 8: {
                InvalidateToRoot(leaf);
                TreeNode* parent = leaf->parent;
                UnlinkTreeNode(leaf);
                InsertChildOrdered(parent, leaf, random(0, 4));
                InvalidateToRoot(leaf);
                break;
            }
            case 9: {
                // A hidden rule layer of the layer's size; now and then one without pixels.
                std::string name = childName(anyOf(groups));
                TreeNode* rule = Leaf(name, 0, 0, o->width, o->height, 0, 0);
                LayerObject* r = LayerOf(rule);
                paint(r);
                r->visible = 0;
                if (random(0, 5) == 0) {
                    std::free(r->pixels);
                    r->pixels = nullptr;
                }
                std::strcpy(o->maskPath, name.c_str());
                int t = random(0, 4);
                o->ruleThreshold = static_cast<int16_t>(t == 0 ? 0 : t == 1 ? 256 : random(1, 255));
                o->ruleSoftness = static_cast<int16_t>(softnesses[random(0, 4)]);
                InvalidateToRoot(leaf);
                break;
            }
            case 10: paint(o); InvalidateToRoot(leaf); break;
            case 11:
                InvalidateToRoot(leaf);
                leaves.erase(std::find(leaves.begin(), leaves.end(), leaf));
                FreeLayerNode(leaf);
                break;
            default: ComposeLayerNow(anyOf(groups)); break;
            }
        }
        ASSERT_EQ(ComposeWindowRoot(root), 0);
        std::vector<uint8_t> incremental = Pixels();
        ASSERT_EQ(FullFrame(), incremental) << "frame " << frame;
    }
    EXPECT_FALSE(g_quitRequested);
}

INSTANTIATE_TEST_SUITE_P(Workers, CompositorPropertyTest, testing::Values(1, 2));

}  // namespace
