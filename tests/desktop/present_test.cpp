// Presentation: what reaches window 0's client area for each display state, the changed-rectangle
// copy, hidden windows, and golden frames of small scenes drawn through the compositing jobs.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "compose/blend_tables.h"
#include "compose/blit_rects.h"
#include "compose/workers.h"
#include "core/engine.h"
#include "desktop/present.h"
#include "desktop/window_fixture.h"
#include "layers/layer.h"
#include "platform/backend.h"
#include "support/golden.h"
#include "support/xvfb.h"


namespace {

constexpr int GAME_WIDTH = 64, GAME_HEIGHT = 48;

// The compositor's frame-end reset, as far as the presentation reads it: window 0's root layer
// has not changed and has nothing to present.
void ResetRootLayerMarks() {
    LayerObject* root = LayerOf(g_windows[0]->rootLayer);
    root->needsCompose = 0;
    root->presentRect[0] = root->presentRect[1] = EMPTY_RECT_LOW;
    root->presentRect[2] = root->presentRect[3] = EMPTY_RECT_HIGH;
}

class PresentTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Window 0 at a small game size, windowed at 1:1, with its layer tree and frame layer.
        main->gameWidth = GAME_WIDTH;
        main->gameHeight = GAME_HEIGHT;
        ResizeClient(GAME_WIDTH, GAME_HEIGHT);
        main->rootLayer = BuildLayerTree(GAME_WIDTH, GAME_HEIGHT);
        ASSERT_NE(main->rootLayer, nullptr);
        ASSERT_EQ(AllocWindowFrameLayer(&main->frameLayer, GAME_WIDTH, GAME_HEIGHT), 0);
        root = LayerOf(main->rootLayer);
        ASSERT_NE(root->pixels, nullptr);
        // The scenes are drawn straight into the root layer in place of the compositor's walk.
        g_redrawWindowLayers = nullptr;
        g_resetDirtyRects = ResetRootLayerMarks;
        // The scenes are drawn by the blend jobs, which only the workers run (the engine's
        // shutdown stops them).
        StartCompositeWorkers(2);
    }

    // Marks the whole root layer changed, as the compositor does after a full redraw.
    void MarkChanged(int64_t x0 = 0, int64_t y0 = 0, int64_t x1 = GAME_WIDTH - 1, int64_t y1 = GAME_HEIGHT - 1) {
        root->needsCompose = 1;
        root->presentRect[0] = x0;
        root->presentRect[1] = y0;
        root->presentRect[2] = x1;
        root->presentRect[3] = y1;
    }

    GoldenPicture Shown() const {
        const PresentedFrame* f = GetPresentedFrame(main->hwnd);
        if (!f) return {};
        return {f->width, f->height, f->bgra};
    }

    uint8_t* Pixel(int x, int y) { return root->pixels + 4 * (y * GAME_WIDTH + x); }

    LayerObject* root = nullptr;
};

// Blue byte of client pixel (x, y).
int BlueAt(const WindowObject* w, int x, int y) {
    const PresentedFrame* f = GetPresentedFrame(w->hwnd);
    return f ? f->bgra[4 * (static_cast<size_t>(y) * f->width + x)] : -1;
}

// Root pixel (x, y) gets blue = `value`.
void Paint(LayerObject* root, uint8_t value) {
    for (int i = 0; i < GAME_WIDTH * GAME_HEIGHT; ++i) {
        root->pixels[4 * i] = value;
        root->pixels[4 * i + 3] = 255;
    }
}

TEST_F(PresentTest, OnlyTheChangedRectangleIsCopied) {
    Paint(root, 10);
    MarkChanged();
    Pass();
    ASSERT_EQ(BlueAt(main, 0, 0), 10);
    uint64_t count = GetPresentedFrame(main->hwnd)->count;
    // Nothing changed: the window is not touched.
    Paint(root, 20);
    Pass();
    EXPECT_EQ(GetPresentedFrame(main->hwnd)->count, count);
    // A changed rectangle (5, 6)..(9, 8): only it shows the new pixels.
    MarkChanged(5, 6, 9, 8);
    Pass();
    EXPECT_EQ(BlueAt(main, 5, 6), 20);
    EXPECT_EQ(BlueAt(main, 9, 8), 20);
    EXPECT_EQ(BlueAt(main, 10, 8), 10);
    EXPECT_EQ(BlueAt(main, 5, 9), 10);
    EXPECT_EQ(BlueAt(main, 4, 6), 10);
    // An empty present rectangle presents nothing.
    root->needsCompose = 1;
    count = GetPresentedFrame(main->hwnd)->count;
    Pass();
    EXPECT_EQ(GetPresentedFrame(main->hwnd)->count, count);
    // At x = 0, starting below the top and reaching the bottom row: the columns' full height.
    Paint(root, 30);
    MarkChanged(0, 40, 3, GAME_HEIGHT - 1);
    Pass();
    EXPECT_EQ(BlueAt(main, 3, 0), 30);
    EXPECT_EQ(BlueAt(main, 3, GAME_HEIGHT - 1), 30);
    EXPECT_EQ(BlueAt(main, 4, 0), 10);
    // A repaint (an exposed window) presents the whole layer and asks for the next compose.
    root->needsCompose = 0;
    RepaintWindow(main);
    EXPECT_EQ(BlueAt(main, GAME_WIDTH - 1, 0), 30);
    EXPECT_EQ(root->needsCompose, 1);
}

// With frames on the engine thread the frame's layers and the workers are the engine thread's: a
// message that repaints only asks, and the next frame presents the whole layer, once.
TEST_F(PresentTest, InEngineThreadModeRepaintingMessagesAskTheNextFrame) {
    Paint(root, 10);
    MarkChanged();
    Pass();
    ASSERT_EQ(BlueAt(main, GAME_WIDTH - 1, GAME_HEIGHT - 1), 10);
    g_engineThreadMode = 1;
    Paint(root, 40);
    uint64_t count = GetPresentedFrame(main->hwnd)->count;
    for (uint32_t message : {WM_PAINT, WM_ACTIVATE, WM_ACTIVATEAPP}) {
        SendWindowMessage(main->hwnd, message, WA_ACTIVE, 0);
    }
    EXPECT_EQ(GetPresentedFrame(main->hwnd)->count, count);
    EXPECT_EQ(root->needsCompose, 0);
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(BlueAt(main, GAME_WIDTH - 1, GAME_HEIGHT - 1), 40);
    count = GetPresentedFrame(main->hwnd)->count;
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(GetPresentedFrame(main->hwnd)->count, count);
}

TEST_F(PresentTest, AHiddenWindowIsPaintedBlackEveryFrame) {
    Paint(root, 50);
    MarkChanged();
    Pass();
    ASSERT_EQ(BlueAt(main, 0, 0), 50);
    root->visible = 0;
    MarkChanged();
    Pass();
    const PresentedFrame* f = GetPresentedFrame(main->hwnd);
    uint64_t count = f->count;
    EXPECT_EQ(BlueAt(main, GAME_WIDTH - 1, GAME_HEIGHT - 1), 0);
    // The black rectangle is the game width rounded down to four, plus four.
    EXPECT_EQ(f->dest.right, GAME_WIDTH + 4);
    EXPECT_EQ(f->dest.bottom, GAME_HEIGHT);
    EXPECT_EQ(main->presentPending, 0);
    Pass();
    EXPECT_EQ(GetPresentedFrame(main->hwnd)->count, count + 1);
    root->visible = 1;
    main->shown = 0;
    Pass();
    EXPECT_EQ(GetPresentedFrame(main->hwnd)->count, count + 2);
}

TEST_F(PresentTest, DisplayStatesChooseTheScaling) {
    // Source pixel (x, y) has blue x and green y, so a client pixel tells where it was sampled.
    for (int y = 0; y < GAME_HEIGHT; ++y) {
        for (int x = 0; x < GAME_WIDTH; ++x) {
            uint8_t* p = Pixel(x, y);
            p[0] = static_cast<uint8_t>(4 * x);
            p[1] = static_cast<uint8_t>(y);
            p[3] = 255;
        }
    }
    ResizeClient(128, 96);
    struct Case {
        uint8_t fullScreen, maximized;
        int32_t scaleMode, smooth;
        int blueAt1;  // client pixel (1, 0) relative to the frame's place: 2 for nearest (pixel 0
                      // twice), a mix of 0 and 4 when filtered
    };
    const Case cases[] = {
        {0, 0, 1, 0, 0},    // windowed, scaled nearest
        {0, 0, 1, 1, 1},    // windowed, filtered: position 126 · 63 / ... of pixel 0..1
        {1, 0, 0, 1, 0},    // full screen, mode 0: the platform's stretch
        {1, 0, 1, 0, 0},    // full screen, nearest
        {1, 0, 1, 1, 1},    // full screen, filtered
        {0, 1, 0, 0, 1},    // maximised: always filtered
    };
    for (const Case& c : cases) {
        g_fullScreen = c.fullScreen;
        g_maximized = c.maximized;
        g_screenScaleMode = c.scaleMode;
        g_smoothScaling = c.smooth;
        MarkChanged();
        Pass();
        int x = g_presentOffset[0], y = g_presentOffset[1];
        int blue = BlueAt(main, x + 1, y);
        if (c.blueAt1 == 0) {
            EXPECT_EQ(blue, 0) << int(c.fullScreen) << int(c.maximized) << c.scaleMode << c.smooth;
        } else {
            EXPECT_GT(blue, 0) << int(c.fullScreen) << int(c.maximized) << c.scaleMode << c.smooth;
            EXPECT_LT(blue, 4) << int(c.fullScreen) << int(c.maximized) << c.scaleMode << c.smooth;
        }
        EXPECT_EQ(BlueAt(main, x + 127, y + 95), 4 * 63);
    }
    g_fullScreen = 0;
    g_maximized = 0;
}

TEST_F(PresentTest, ExtraWindowsAreNeverScaledNorMoveWindowZero) {
    WindowObject* extra = MakeExtraWindow(1);
    ASSERT_EQ(AllocWindowFrameLayer(&extra->frameLayer, 320, 240), 0);
    extra->rootLayer = main->rootLayer;  // any root layer will do
    extra->shown = 1;
    Paint(root, 77);
    MarkChanged();
    g_smoothScaling = 1;
    ResizeClient(128, 96);
    // Window 0's place in its client area is its own: an extra window leaves it alone.
    g_presentOffset[0] = g_presentOffset[1] = 5;
    PresentWindow(extra);
    EXPECT_EQ(g_presentOffset[0], 5);
    EXPECT_EQ(g_presentOffset[1], 5);
    const PresentedFrame* f = GetPresentedFrame(extra->hwnd);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->dest.right - f->dest.left, GAME_WIDTH);
    EXPECT_EQ(f->dest.bottom - f->dest.top, GAME_HEIGHT);
    extra->rootLayer = nullptr;
}

// Once the quit is requested the frames present nothing new, but an exposed window (under the
// error dialog of a report that ends the game) still gets its last picture back.
TEST_F(PresentTest, NothingNewIsPresentedOnceTheQuitIsRequestedButARepaintShowsTheLastPicture) {
    Paint(root, 5);
    MarkChanged();
    g_quitRequested = true;
    EXPECT_EQ(PresentWindow(main), 1);
    EXPECT_EQ(GetPresentedFrame(main->hwnd), nullptr);
    SendWindowMessage(main->hwnd, WM_PAINT, 0, 0);
    ASSERT_NE(GetPresentedFrame(main->hwnd), nullptr);
    EXPECT_EQ(BlueAt(main, 0, 0), 5);
    EXPECT_EQ(BlueAt(main, GAME_WIDTH - 1, GAME_HEIGHT - 1), 5);
    g_quitRequested = false;
}

TEST_F(PresentTest, FramesAreWrittenAsPngFilesWhenAsked) {
    std::filesystem::create_directories(m_dir / "frames");
    setenv("TAVREN_FRAME_DIR", (m_dir / "frames").c_str(), 1);
    Paint(root, 0x11);
    MarkChanged();
    Pass();
    unsetenv("TAVREN_FRAME_DIR");
    GoldenPicture png = ReadPngPicture((m_dir / "frames" / ("window" + std::to_string(main->hwnd) + "-1.png")).string());
    ASSERT_EQ(png.width, GAME_WIDTH);
    EXPECT_EQ(png.bgra[0], 0x11);
}

// ---- Scenes, drawn into the root layer's pixels by the compositing jobs ----

struct Picture {
    int width, height;
    std::vector<uint8_t> bgra;
    Picture(int w, int h) : width(w), height(h), bgra(4 * static_cast<size_t>(w) * (h + 1) + 4, 0) {}
    template <class F>
    Picture& Fill(F colour) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) colour(x, y, &bgra[4 * (static_cast<size_t>(y) * width + x)]);
        }
        return *this;
    }
};

void Background(LayerObject* root) {
    for (int y = 0; y < GAME_HEIGHT; ++y) {
        for (int x = 0; x < GAME_WIDTH; ++x) {
            uint8_t* p = root->pixels + 4 * (y * GAME_WIDTH + x);
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(y * 5);
            p[2] = 128;
            p[3] = 255;
        }
    }
}

// Draws a picture at (x, y) of the root layer with a blend job of `type`.
void Draw(LayerObject* root, int32_t type, const Picture& picture, int x, int y, int mode, int opacity,
          const Picture* rule = nullptr, int threshold = 0, int softness = 0) {
    BlitRects rects{};
    rects.srcX = x;
    rects.srcY = y;
    rects.srcWidth = picture.width;
    rects.srcHeight = picture.height;
    rects.clipX = 0;
    rects.clipY = 0;
    rects.clipWidth = GAME_WIDTH;
    rects.clipHeight = GAME_HEIGHT;
    ClipBlitRects(&rects);
    BlendTarget target{root->pixels, GAME_WIDTH};
    BlendLayer layer{picture.bgra.data(), picture.width, mode, opacity, threshold, softness};
    switch (type) {
        case JOB_BLEND: DispatchBlendJob(target, layer, rects); break;
        case JOB_ALPHA_BLEND: DispatchAlphaBlendJob(target, layer, rects); break;
        case JOB_MASK_BLEND:
            BuildRuleWeights(threshold, softness, opacity);
            DispatchMaskBlendJob(target, layer, rule->bgra.data(), rects);
            break;
        default:
            BuildRuleWeights(threshold, softness, opacity);
            DispatchMaskAlphaBlendJob(target, layer, rule->bgra.data(), rects);
            break;
    }
}

Picture Solid(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    Picture p(w, h);
    p.Fill([&](int, int, uint8_t* px) {
        px[0] = b;
        px[1] = g;
        px[2] = r;
        px[3] = a;
    });
    return p;
}

// A rule whose value rises along the diagonal from the top-left corner; the highest values show
// first, so a transition sweeps in from the bottom-right corner.
Picture DiagonalRule() {
    Picture p(GAME_WIDTH, GAME_HEIGHT);
    p.Fill([](int x, int y, uint8_t* px) {
        uint8_t v = static_cast<uint8_t>((x + y) * 255 / (GAME_WIDTH + GAME_HEIGHT - 2));
        px[0] = px[1] = px[2] = v;
        px[3] = 255;
    });
    return p;
}

// Opaque, alpha and half-opacity layers over a gradient, one of them partly outside the frame.
void DrawLayersScene(LayerObject* root) {
    Background(root);
    Draw(root, JOB_BLEND, Solid(20, 16, 40, 40, 220), 6, 6, BLEND_NORMAL, 256);
    Picture fade(24, 20);
    fade.Fill([](int x, int y, uint8_t* px) {
        px[0] = 30;
        px[1] = 200;
        px[2] = 60;
        px[3] = static_cast<uint8_t>(x * 10 + y);
    });
    Draw(root, JOB_ALPHA_BLEND, fade, 30, 10, BLEND_NORMAL, 256);
    Draw(root, JOB_BLEND, Solid(30, 14, 230, 120, 20), 16, 28, BLEND_NORMAL, 128);
    Draw(root, JOB_BLEND, Solid(16, 16, 255, 255, 255), 56, -6, BLEND_NORMAL, 256);
}

TEST_F(PresentTest, GoldenFrameLayers) {
    DrawLayersScene(root);
    MarkChanged();
    Pass();
    EXPECT_EQ(CompareWithGolden("layers", Shown()), "");
}

TEST_F(PresentTest, GoldenFrameBlendModes) {
    Background(root);
    // One strip per mode: full opacity above, half below.
    const int modes[] = {BLEND_ADD, BLEND_SUBTRACT, BLEND_MULTIPLY, BLEND_SCREEN,
                         BLEND_LIGHTEN, BLEND_DARKEN, BLEND_DIFFERENCE, BLEND_OVERLAY};
    Picture strip(8, 24);
    strip.Fill([](int x, int y, uint8_t* px) {
        px[0] = static_cast<uint8_t>(200 - y * 4);
        px[1] = static_cast<uint8_t>(100 + x * 10);
        px[2] = 60;
        px[3] = 255;
    });
    for (int i = 0; i < 8; ++i) {
        Draw(root, JOB_BLEND, strip, 8 * i, 0, modes[i], 256);
        Draw(root, JOB_BLEND, strip, 8 * i, 24, modes[i], 128);
    }
    MarkChanged();
    Pass();
    EXPECT_EQ(CompareWithGolden("blend_modes", Shown()), "");
}

TEST_F(PresentTest, GoldenFrameMasks) {
    Background(root);
    Picture rule = DiagonalRule();
    Draw(root, JOB_MASK_BLEND, Solid(GAME_WIDTH, GAME_HEIGHT, 20, 20, 20), 0, 0, BLEND_NORMAL, 256, &rule, 128, 48);
    Picture round(GAME_WIDTH, GAME_HEIGHT);
    round.Fill([](int x, int y, uint8_t* px) {
        int dx = x - 40, dy = y - 24;
        px[0] = 240;
        px[1] = 180;
        px[2] = 40;
        px[3] = dx * dx + dy * dy < 200 ? 255 : 0;
    });
    Draw(root, JOB_MASK_ALPHA_BLEND, round, 0, 0, BLEND_NORMAL, 256, &rule, 96, 128);
    MarkChanged();
    Pass();
    EXPECT_EQ(CompareWithGolden("masks", Shown()), "");
}

TEST_F(PresentTest, GoldenFramesOfARuleTransition) {
    // Each frame draws the next picture over the first through the rule, the threshold rising.
    Picture rule = DiagonalRule();
    Picture next = Solid(GAME_WIDTH, GAME_HEIGHT, 200, 60, 30);
    const int thresholds[] = {64, 160, 256};
    for (int i = 0; i < 3; ++i) {
        Background(root);
        Draw(root, JOB_MASK_BLEND, next, 0, 0, BLEND_NORMAL, 256, &rule, thresholds[i], 64);
        MarkChanged();
        Pass();
        EXPECT_EQ(CompareWithGolden("rule_transition_" + std::to_string(i + 1), Shown()), "") << i;
    }
}

TEST_F(PresentTest, GoldenFramesOfAScaledWindow) {
    Background(root);
    Draw(root, JOB_BLEND, Solid(20, 16, 40, 40, 220), 6, 6, BLEND_NORMAL, 256);
    // Dragged to 96 × 72: scaled into the present buffer, filtered, then nearest.
    ResizeClient(96, 72);
    ASSERT_EQ(g_displaySize[0], 96);
    g_smoothScaling = 1;
    MarkChanged();
    Pass();
    EXPECT_EQ(CompareWithGolden("scaled_filtered", Shown()), "");
    g_smoothScaling = 0;
    MarkChanged();
    Pass();
    EXPECT_EQ(CompareWithGolden("scaled_nearest", Shown()), "");
    // Full screen on a 128 × 80 screen, fit at 96 × 72: centred (16, 4), filtered.
    g_fullScreen = 1;
    g_screenScaleMode = 1;
    g_smoothScaling = 1;
    g_clientSize[0] = 128;
    g_clientSize[1] = 80;
    ResizeClient(128, 80);
    MarkChanged();
    Pass();
    EXPECT_EQ(g_presentOffset[0], 16);
    EXPECT_EQ(g_presentOffset[1], 4);
    EXPECT_EQ(CompareWithGolden("full_screen_centred", Shown()), "");
    g_fullScreen = 0;
}

}  // namespace

namespace {

using PresentXvfbTest = EngineTest;

// The sdl backend in a real X server shows the frame the headless backend keeps for the same
// scene: the screenshot of the window equals the golden frame, pixel for pixel.
TEST_F(PresentXvfbTest, TheRealWindowShowsTheHeadlessFrame) {
    XvfbServer server;
    if (!StartSdlOnXvfb(&server)) GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_EQ(g_platformBackend, &g_sdlBackend);
    ASSERT_EQ(CreateWindowObjects(), 0);
    int screenWidth = 0, screenHeight = 0;
    GetScreenSize(&screenWidth, &screenHeight);
    g_screenSize[0] = screenWidth;
    g_screenSize[1] = screenHeight;
    WindowObject* main = g_windows[0];
    main->gameWidth = GAME_WIDTH;
    main->gameHeight = GAME_HEIGHT;
    g_clientSize[0] = g_displaySize[0] = GAME_WIDTH;
    g_clientSize[1] = g_displaySize[1] = GAME_HEIGHT;
    ASSERT_EQ(AllocPresentBuffer(GAME_WIDTH, GAME_HEIGHT), 0);
    main->rootLayer = BuildLayerTree(GAME_WIDTH, GAME_HEIGHT);
    ASSERT_NE(main->rootLayer, nullptr);
    ASSERT_EQ(AllocWindowFrameLayer(&main->frameLayer, GAME_WIDTH, GAME_HEIGHT), 0);
    LayerObject* root = LayerOf(main->rootLayer);
    StartCompositeWorkers(2);
    DrawLayersScene(root);
    g_redrawWindowLayers = nullptr;  // the scene stands in for the compositor's walk
    SetupWindowObject(main, "TavrenPresent");
    main->shown = 1;
    ASSERT_EQ(CreateEngineWindow(main, main->title), 1);
    ASSERT_TRUE(RunFramesUntil([&] { return IsPlatformWindowVisible(main->hwnd); }));
    std::string id;
    ASSERT_EQ(RunProgram({"timeout", std::to_string(STATE_WAIT_SECONDS), "xdotool", "search", "--sync", "--onlyvisible", "--name", "^TavrenPresent$"}, &id), 0);
    id = id.substr(0, id.find('\n'));
    ASSERT_FALSE(id.empty());
    // Present once more now that the window is mapped.
    root->needsCompose = 1;
    root->presentRect[0] = root->presentRect[1] = 0;
    root->presentRect[2] = GAME_WIDTH - 1;
    root->presentRect[3] = GAME_HEIGHT - 1;
    RunFramesUntil([] { return true; }, 5);
    GoldenPicture shot = TakeWindowPicture(id, (m_dir / "shot.xwd").string());
    GoldenPicture golden = ReadPngPicture(GoldenPath("layers"));
    ASSERT_EQ(shot.width, GAME_WIDTH);
    ASSERT_EQ(shot.height, GAME_HEIGHT);
    ASSERT_EQ(golden.width, GAME_WIDTH);
    // The screen has no alpha: compare blue, green and red.
    for (size_t i = 3; i < golden.bgra.size(); i += 4) golden.bgra[i] = 255;
    EXPECT_EQ(shot.bgra, golden.bgra);

    LeaveSdlOnXvfb();
}

}  // namespace
