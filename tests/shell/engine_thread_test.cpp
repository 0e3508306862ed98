// Frames on the engine thread: real composition and presentation through the compositing workers
// while the window thread handles the paint, focus and move messages of the user's desktop.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "compose/pixel_ops.h"
#include "compose/scalers.h"
#include "compose/workers.h"
#include "core/engine.h"
#include "core/tree.h"
#include "desktop/window_fixture.h"
#include "layers/compositor.h"
#include "layers/layer.h"
#include "shell/lifecycle.h"
#include "support/wait_limit.h"

namespace {

constexpr int FRAMES = 60;
constexpr int GAME_WIDTH = 160, GAME_HEIGHT = 120;
constexpr int DISPLAY_WIDTH = 320, DISPLAY_HEIGHT = 240;

class EngineThreadTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        g_engineThreadMode = 1;  // as the project setting sets it
        main->gameWidth = GAME_WIDTH;
        main->gameHeight = GAME_HEIGHT;
        BuildSystemTrees();
        main->rootLayer = BuildLayerTree(GAME_WIDTH, GAME_HEIGHT);
        ASSERT_NE(main->rootLayer, nullptr);
        StartCompositeWorkers(2);
        // Window 0 shown larger than its game size, so that every present scales the frame on
        // the workers, the same workers the compositor blends on.
        g_smoothScaling = 1;
        g_cpuHasSse = g_allowSse = 1;
        ResizeClient(DISPLAY_WIDTH, DISPLAY_HEIGHT);
        ASSERT_EQ(g_displaySize[0], DISPLAY_WIDTH);
        ASSERT_EQ(g_displaySize[1], DISPLAY_HEIGHT);
        // A half-transparent box over an opaque backdrop: each frame blends both.
        backdrop = AddLayer("backdrop", GAME_WIDTH, GAME_HEIGHT, 0x30, 0xFF);
        box = AddLayer("box", 40, 30, 0xC0, 0x80);
    }

    TreeNode* AddLayer(const char* name, int width, int height, uint8_t blue, uint8_t alpha) {
        char path[OBJECT_PATH_SIZE];
        NormalizeObjectPath(path, name, g_layerBasePath, 0);
        TreeNode* node = CreateNamedNode(g_layerTreeRoot, path, false, 1);
        LayerObject* o = NewLayerObject(node);
        o->width = width;
        o->height = height;
        o->pixels = AllocLayerPixels(nullptr, width, height, nullptr);
        for (int i = 0; i < width * height; ++i) {
            uint8_t pixel[4] = {blue, static_cast<uint8_t>(i), 0x40, alpha};
            std::memcpy(o->pixels + 4 * i, pixel, 4);
        }
        o->hasAlpha = alpha != 0xFF;
        InvalidateToRoot(node);
        return node;
    }

    TreeNode* backdrop = nullptr;
    TreeNode* box = nullptr;
};

std::atomic<int> s_frames{0};
TreeNode* s_box;

// The script pass: the box moves every frame until the last, which ends the frames.
int MoveTheBox() {
    if (++s_frames == FRAMES) return 1;
    InvalidateToRoot(s_box);
    LayerOf(s_box)->x = (LayerOf(s_box)->x + 7) % (GAME_WIDTH - 20);
    LayerOf(s_box)->y = (LayerOf(s_box)->y + 5) % (GAME_HEIGHT - 15);
    InvalidateToRoot(s_box);
    return 0;
}

// The engine thread composes and presents its frames on the workers while every kind of message
// that repaints the window arrives on the window thread; none of them may present from the window
// thread meanwhile (two producers of worker jobs would wait on each other for good). The last
// frame on the window is the last one composed, scaled to the display size.
TEST_F(EngineThreadTest, PaintFocusAndMoveMessagesDuringFramesNeitherHangNorRace) {
    s_frames = 0;
    s_box = box;
    g_runScriptThreads = MoveTheBox;
    std::atomic<bool> ended{false};
    std::thread engine([&ended] {
        while (RunFrame() == 0) {
        }
        ended = true;
    });
    int sent = 0;
    {
        WaitLimit limit("the end of the engine thread's frames");
        while (!ended) {
            SendWindowMessage(main->hwnd, WM_PAINT, 0, 0);
            SendWindowMessage(main->hwnd, WM_ACTIVATE, sent % 2 ? WA_ACTIVE : WA_INACTIVE, 0);
            SendWindowMessage(main->hwnd, WM_ACTIVATEAPP, 1, 0);
            SendWindowMessage(main->hwnd, WM_MOVE, 0, 0);
            ++sent;
            DrainMessages();  // the engine thread's presents are carried out here
        }
        engine.join();
    }
    EXPECT_EQ(s_frames, FRAMES);
    EXPECT_GT(sent, 0);

    LayerObject* root = LayerOf(main->rootLayer);
    std::vector<uint8_t> expected(4 * static_cast<size_t>(DISPLAY_WIDTH) * (DISPLAY_HEIGHT + 1) + 4);
    StretchFilteredSse(expected.data(), root->pixels, 0, 0, 100 * (root->width - 1), 100 * (root->height - 1),
                       root->width, root->height, 100 * DISPLAY_WIDTH, 100 * DISPLAY_HEIGHT);
    const PresentedFrame* shown = GetPresentedFrame(main->hwnd);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->width, DISPLAY_WIDTH);
    ASSERT_EQ(shown->height, DISPLAY_HEIGHT);
    EXPECT_EQ(std::memcmp(shown->bgra.data(), expected.data(), shown->bgra.size()), 0);
}

}  // namespace
