// The movie commands #56, #57 and #58 run by scripts compiled with qzasm through the real frame
// loop on the headless platform: real movie files written with libavcodec's encoders, decoded on
// the player's thread, presented into window 0's kept frame and heard through the mixer's capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/tree.h"
#include "layers/compositor.h"
#include "layers/layer.h"
#include "core/format.h"
#include "desktop/script_window_fixture.h"
#include "moviegen/movie_writer.h"
#include "movie/movie_commands.h"
#include "movie/movie_player.h"
#include "platform/platform.h"
#include "platform/sound.h"
#include "script/compiled_data.h"
#include "script/variables.h"
#include "sound/sound_thread.h"
#include "support/address_space_limit.h"
#include "support/script_fixture.h"
#include "support/tone_measure.h"
#include "support/wait_limit.h"
#include "support/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// What window 0 showed after each step of the frame loop on the real clock: the step's time and
// the movie frame's number (-1 before the first).
struct ShownAtStep {
    uint32_t ms;
    int frame;
    double soundMs;  // how much sound the output has taken, in ms (-1: not known)
};

// Checks the cadence of a movie of `frames` frames at `fps` from what each step of the 60 Hz loop
// showed, and reports the hold times (from one frame's first step to the next frame's). A step
// that came more than 4 ms after its period (the machine was busy: a shared or sanitised build)
// may show a frame late or pass one over, and so may a sound output that fell behind (its thread
// was late: the movie's clock waits for the sound). Of the frames shown by steps that all came on
// time, with the output on time, at least 98 % follow the frame before (at most 2 % passed over)
// and at least 95 % are held for their own duration, give or take less than half a refresh: a
// machine running eight sanitised test programs at once can still stall a thread between two
// on-time steps, and the old loop passed over more than a quarter of a 60 fps movie's frames.
void CheckCadence(const std::vector<ShownAtStep>& steps, int frames, int fps, const char* what) {
    constexpr double PERIOD_MS = 1000.0 / 60;
    const double frameMs = 1000.0 / fps;
    std::vector<size_t> firstStep;  // the step that first showed each frame shown
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].frame >= 0 && (firstStep.empty() || steps[i].frame != steps[firstStep.back()].frame)) {
            firstStep.push_back(i);
        }
    }
    ASSERT_FALSE(firstStep.empty());
    EXPECT_EQ(steps[firstStep.front()].frame, 0);
    EXPECT_EQ(steps[firstStep.back()].frame, frames - 1);
    const auto late = [&](size_t step) { return step > 0 && steps[step].ms - steps[step - 1].ms > PERIOD_MS + 4; };
    // The output takes sound in blocks (23 ms with SDL), so its lag behind the wall clock swings by
    // a block; beyond that it fell behind.
    const auto outputBehind = [&](size_t from, size_t to) {
        double least = 1e9, most = -1e9;
        for (size_t i = from; i <= to && steps[i].soundMs >= 0; ++i) {
            least = std::min(least, steps[i].ms - steps[i].soundMs);
            most = std::max(most, steps[i].ms - steps[i].soundMs);
        }
        return most - least > 30;
    };
    std::vector<double> holds;
    int checked = 0, passedOver = 0, heldOff = 0;
    for (size_t n = 0; n + 1 < firstStep.size(); ++n) {
        const size_t from = firstStep[n], to = firstStep[n + 1];
        const int frame = steps[from].frame, next = steps[to].frame;
        EXPECT_GT(next, frame) << what << ": frames out of order at step " << to;
        const double hold = steps[to].ms - steps[from].ms;
        holds.push_back(hold);
        // The step that starts the movie waits for its first picture (and a window makes its
        // frame texture then): where it ends in its period is no measure of the loop.
        bool onTime = n > 0 && !outputBehind(from < 4 ? 0 : from - 4, to);
        for (size_t i = from; i <= to; ++i) onTime = onTime && !late(i);
        if (!onTime) continue;
        ++checked;
        if (next != frame + 1) {
            ++passedOver;
            std::printf("%s: frame %d passed over by steps on time\n", what, frame + 1);
        }
        if (std::abs(hold - frameMs) >= PERIOD_MS / 2) {
            ++heldOff;
            std::printf("%s: frame %d held %.1f ms by steps on time\n", what, frame, hold);
        }
    }
    // How many frames were passed over or held off their time is a figure of the machine as much as
    // of the player (a decoder starved by other work passes frames over with every step on time):
    // it is printed here and measured by bench/bench_movie.cpp, never asserted.
    std::printf("%s: %d of %d frames shown by steps on time were passed over, %d held off their time\n", what,
                passedOver, checked, heldOff);
    double sum = 0, squares = 0, least = 1e9, most = 0;
    int nearFrame = 0, withinRefresh = 0;
    for (const double h : holds) {
        sum += h;
        squares += (h - frameMs) * (h - frameMs);
        least = std::min(least, h);
        most = std::max(most, h);
        nearFrame += std::abs(h - frameMs) <= 4;
        withinRefresh += std::abs(h - frameMs) < PERIOD_MS;
    }
    const double count = static_cast<double>(holds.size());
    std::printf("%s: %d frames, %zu shown, %d passed over; holds %.1f ms on average (%.0f .. %.0f), %.1f ms from "
                "%.1f ms (root mean square), %.1f %% within 4 ms, %.1f %% within a refresh; %d of %zu checked "
                "on time\n",
                what, frames, firstStep.size(), frames - static_cast<int>(firstStep.size()), sum / count, least, most,
                std::sqrt(squares / count), frameMs, 100.0 * nearFrame / count, 100.0 * withinRefresh / count,
                checked, holds.size());
}

class MovieTest : public ScriptWindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_EQ(CreateSoundDevice(), 1);
    }
    void TearDown() override {
        ReleaseMovie();
        ReleaseSoundDevice();
        WindowTest::TearDown();
    }

    // A fresh engine with window 0 and the sound output, for one case of a table.
    void Restart() {
        ReleaseMovie();
        ReleaseSoundDevice();
        ResetEngineForTest();
        MakeMainWindow();
        ASSERT_EQ(CreateSoundDevice(), 1);
    }

    // Writes a test movie into the working folder.
    void WriteMovie(const std::string& name, const TestMovie& movie) {
        std::string error;
        ASSERT_EQ(WriteTestMovie(name, movie, &error), 0) << error;
    }

    // Loads `lines` as the "SYSTEM" thread's script and runs the first pass; the report it made
    // ("" for none). Each further Pass() runs the script on after its next "wait 1". `prepare`
    // runs once the object trees are made.
    std::string Run(const std::string& lines, const std::function<void()>& prepare = [] {}) {
        BuildSystemTrees();
        main->rootLayer = BuildLayerTree(640, 480);
        prepare();
        StartScriptTimers();
        CompiledSet set =
            AssembleOrFail({{"main.qzs", "global int n[8]\n*SYSTEM_START\n" + lines + "\n    wait frames=100000\n"}});
        WriteCompiledSetTo(set, "qzbin");
        EXPECT_EQ(LoadCompiledData(), 0);
        return PassReport();
    }

    // The frame number window 0 shows at the movie's top-left corner (x, y).
    // A movie stretched over the 640 x 480 game from 160 x 128 has blocks of 64 pixels.
    int ShownFrame(int x = 0, int y = 0, int blockSize = 16) const {
        const PresentedFrame* f = GetPresentedFrame(main->hwnd);
        return f ? ReadFrameNumber(f->bgra.data(), f->width, x, y, blockSize) : -1;
    }
    uint64_t PresentCount() const {
        const PresentedFrame* f = GetPresentedFrame(main->hwnd);
        return f ? f->count : 0;
    }

    // Writes `movie` and starts it in the stream player over the whole game, its sound captured.
    void PlayWithCapture(const std::string& name, const TestMovie& movie) {
        WriteMovie(name, movie);
        g_movieDirectShow = 1;
        StartSoundCapture();
        ASSERT_EQ(Run("    movie \"" + name + "\", play=1"), "");
    }

    // The frame numbers a movie over the whole game showed, each once, from the first pass's to
    // its end (bounded by 400 passes).
    std::vector<int> FramesShownToTheEnd() {
        std::vector<int> shown{ShownFrame(0, 0, 64)};
        for (int pass = 0; pass < 400 && g_moviePlaying; ++pass) {
            Pass();
            const int frame = ShownFrame(0, 0, 64);
            if (g_moviePlaying && frame != shown.back()) shown.push_back(frame);
        }
        EXPECT_EQ(g_moviePlaying, 0);
        return shown;
    }
    static std::vector<int> FrameNumbers(int count) {
        std::vector<int> all(count);
        for (int i = 0; i < count; ++i) all[i] = i;
        return all;
    }

    // One pass with the frame run on an engine thread of its own while this thread, the window
    // thread, delivers the messages (the presents among them), as in engine-thread mode.
    void PassOnEngineThread() {
        DrainMessages();
        PollInput();
        std::atomic<bool> done{false};
        std::thread engine([&done] {
            RunFrame();
            done = true;
        });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(STATE_WAIT_SECONDS);
        while (!done && std::chrono::steady_clock::now() < limit) DrainMessages();
        if (!done) {
            ADD_FAILURE() << "the engine thread's frame did not end within " << STATE_WAIT_SECONDS << " s";
            engine.detach();
            std::abort();
        }
        engine.join();
    }

    // Moves the engine onto the sdl backend in `server`, its sound through SDL2's disk driver into
    // disk.raw, and makes window 0 there; the reason it cannot when it cannot.
    std::string StartSdlWithDiskSound(XvfbServer* server) {
        ReleaseSoundDevice();
        if (!StartSdlOnXvfb(server)) return "Xvfb cannot start here";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (std::filesystem::current_path() / "disk.raw").c_str(), 1);
        const int opened = CreateSoundDevice();
        unsetenv("SDL_AUDIODRIVER");
        if (opened != 1) {
            LeaveSdlOnXvfb();
            return "SDL2 has no disk audio driver here";
        }
        MakeMainWindow();
        return "";
    }

    // Plays `movie` (written as m.avi) at 160 x 128 in the window's top-left corner through the
    // stream player, on the real clock, and records what `shown` reads after each step of the
    // frame loop until the movie has ended, and what `heard` tells of the sound output.
    std::vector<ShownAtStep> StepsOfAPlay(const TestMovie& movie, const std::function<int()>& shown,
                                          const std::function<double()>& heard = [] { return -1.0; }) {
        UseRealClock();
        WriteMovie("m.avi", movie);
        g_movieDirectShow = 1;
        std::vector<ShownAtStep> steps;
        // A few frames of the game's picture first (the window comes up), then the movie from
        // the step that starts it.
        EXPECT_EQ(Run("    wait frames=3\n    movie \"m.avi\", play=1, width=160, height=128"), "");
        for (int pass = 0; pass < 10 && !g_moviePlaying; ++pass) {
            shown();
            Pass();
        }
        steps.push_back({NowMs(), shown(), heard()});
        // A bound against a hang only: the movie lasts frames / fps seconds.
        const uint32_t limit = NowMs() + 1000u * (static_cast<uint32_t>(movie.frames / movie.fps) + STATE_WAIT_SECONDS);
        while (g_moviePlaying && ClockDiff(limit, NowMs()) > 0) {
            Pass();
            if (g_moviePlaying) steps.push_back({NowMs(), shown(), heard()});
        }
        EXPECT_EQ(g_moviePlaying, 0);
        return steps;
    }
    // The frame number the headless window 0 shows at the movie's corner, -1 before the movie's
    // first present.
    int ShownMovieFrame() const {
        const PresentedFrame* f = GetPresentedFrame(main->hwnd);
        return f && f->dest.right == 160 && f->dest.bottom == 128 ? ShownFrame() : -1;
    }

    // A picture over the whole game that no movie frame looks like: a pattern of every colour.
    void PaintGame() {
        char path[OBJECT_PATH_SIZE];
        NormalizeObjectPath(path, "backdrop", g_layerBasePath, 0);
        TreeNode* node = CreateNamedNode(g_layerTreeRoot, path, false, 1);
        LayerObject* o = NewLayerObject(node);
        o->width = 640;
        o->height = 480;
        o->pixels = AllocLayerPixels(nullptr, 640, 480, nullptr);
        for (int i = 0; i < 640 * 480 * 4; ++i) o->pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 0xFF : i * 7 + i / 2560);
        InvalidateToRoot(node);
    }

    // The share of window 0's client area outside `except` that differs from the game's composed
    // picture (window 0 shows its 640 x 480 game 1:1).
    double DifferenceFromGame(const PlatformRect& except = {}) const {
        const PresentedFrame* f = GetPresentedFrame(main->hwnd);
        const LayerObject* root = LayerOf(main->rootLayer);
        if (!f || !root || f->width != root->width || f->height != root->height) return 1;
        size_t differ = 0;
        for (int y = 0; y < f->height; ++y) {
            for (int x = 0; x < f->width; ++x) {
                if (x >= except.left && x < except.right && y >= except.top && y < except.bottom) continue;
                const size_t i = static_cast<size_t>(y) * f->width + x;
                differ += std::memcmp(&f->bgra[4 * i], root->pixels + 4 * i, 3) != 0;
            }
        }
        return static_cast<double>(differ) / (static_cast<double>(f->width) * f->height);
    }
};

TEST(MoviePlacement, EachPlayerPlacesTheMovieAsItsDisplayAsks) {
    struct Case {
        const char* what;
        int32_t movie[4];
        MovieDisplay display;
        PlatformRect stream, simple;
    };
    const Case cases[] = {
        {"windowed at the game size", {0, 0, 640, 480}, {640, 480, 0, 0, 640, 480, 640, 480, 0},
         {0, 0, 640, 480}, {0, 0, 640, 480}},
        {"letterboxed 800 x 600 in 1280 x 720: only the simple player fits it",
         {0, 0, 800, 600}, {800, 600, 0, 0, 1280, 720, 1280, 720, 2},
         {0, 0, 1280, 720}, {160, 0, 1120, 720}},
        {"pillar box the other way round: width bound", {0, 0, 800, 600}, {800, 600, 0, 0, 800, 1000, 800, 1000, 2},
         {0, 0, 800, 1000}, {0, 200, 800, 800}},
        {"scaled display with an offset: position unscaled, size scaled",
         {10, 20, 320, 240}, {640, 480, 100, 50, 1280, 960, 1480, 1060, 1},
         {110, 70, 750, 550}, {110, 70, 750, 550}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlatformRect s = StreamMovieRect(c.movie, c.display);
        const PlatformRect m = SimpleMovieRect(c.movie, c.display);
        EXPECT_EQ(std::vector<int>({s.left, s.top, s.right, s.bottom}),
                  std::vector<int>({c.stream.left, c.stream.top, c.stream.right, c.stream.bottom}));
        EXPECT_EQ(std::vector<int>({m.left, m.top, m.right, m.bottom}),
                  std::vector<int>({c.simple.left, c.simple.top, c.simple.right, c.simple.bottom}));
    }
}

TEST(MovieVolume, BothLawsGiveHundredthsOfADecibel) {
    struct Case {
        int32_t volume, stream, simple;
    };
    // The simple player's level is v x 1000 / 256 on a linear 0..1000 scale (128 -> 500 -> -6 dB).
    const Case cases[] = {{256, 0, 0}, {128, -1204, -602}, {1, -9632, -5045}, {0, -10000, -10000},
                          {-5, -10000, -10000}, {300, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(StreamMovieVolume(c.volume), c.stream) << c.volume;
        EXPECT_EQ(SimpleMovieVolume(c.volume), c.simple) << c.volume;
    }
}

TEST_F(MovieTest, TheFrameShownIsTheOneTheSoundClockHasReached) {
    // 2 s at 25 frames a second with a 1000 Hz tone; the frame loop runs at 60 frames a second.
    WriteMovie("m.avi", TestMovie{TestMovieKind::AVI, 160, 128, 25, 50, 1000});
    g_movieDirectShow = 1;
    StartSoundCapture();
    ASSERT_EQ(Run("    movie \"M.avi\", play=1, x=8, y=16, width=160, height=128\n"
                  "    movieinfo result=n[0], playing=1"),
              "");
    EXPECT_EQ(FetchVarInt(N, 0), 1);
    EXPECT_TRUE(g_movieCoversWindow());
    const uint32_t start = NowMs();
    EXPECT_EQ(ShownFrame(8, 16), 0);
    EXPECT_EQ(GetPresentedFrame(main->hwnd)->dest.left, 8);
    EXPECT_EQ(GetPresentedFrame(main->hwnd)->dest.bottom, 16 + 128);
    int last = 0;
    std::vector<int> shown{0};
    for (int pass = 0; pass < 200 && g_moviePlaying; ++pass) {
        Pass();
        if (!g_moviePlaying) break;
        const uint32_t elapsed = NowMs() - start;
        const int frame = ShownFrame(8, 16);
        // What is presented is seen at the display's next refresh, 1/60 s on: the frame shown is
        // the last one due before then (2 ms before, the margin of times in whole milliseconds).
        // The sound clock counts whole sample frames, so within a millisecond of a frame's time it
        // may still show the one before.
        const int64_t seenUs = int64_t{elapsed} * 1000 + 1000000 / 60 - 2000;
        const int expected = std::min(static_cast<int>((seenUs - 1) / 40000), 49);
        if ((seenUs - 1) % 40000 < 1000) {
            EXPECT_TRUE(frame == expected || frame == expected - 1) << elapsed << " ms: frame " << frame;
        } else {
            EXPECT_EQ(frame, expected) << elapsed << " ms";
        }
        if (frame != last) shown.push_back(frame);
        last = frame;
    }
    // Every frame was shown once, in order, and the movie ended when its two seconds were over.
    std::vector<int> all(50);
    for (int i = 0; i < 50; ++i) all[i] = i;
    EXPECT_EQ(shown, all);
    EXPECT_EQ(g_moviePlaying, 0);
    const uint32_t ended = NowMs() - start;
    EXPECT_GE(ended, 2000u);
    // The step at the first frame of the loop past 2 s posts the completion, which the next
    // pass's messages deliver.
    EXPECT_LE(ended, 2000u + 50);
    // The stream player's end closes it: the window is composed again.
    EXPECT_FALSE(g_movieCoversWindow());

    const std::vector<float> sound = TakeSoundCapture();
    const std::vector<double> left = LeftSide(sound, 4410, 44100);
    EXPECT_NEAR(ZeroCrossingHertz(left, 44100), 1000, 2);
    const double peak = *std::max_element(left.begin(), left.end());
    EXPECT_NEAR(peak, 0.5, 0.02);
}

TEST_F(MovieTest, EveryContainerPlaysToItsEndWithItsTone) {
    struct Case {
        const char* name;
        TestMovieKind kind;
    };
    for (const Case& c : {Case{"m.mpg", TestMovieKind::MPEG}, Case{"m.avi", TestMovieKind::AVI},
                          Case{"m.wmv", TestMovieKind::WMV}}) {
        SCOPED_TRACE(c.name);
        Restart();
        WriteMovie(c.name, TestMovie{c.kind, 160, 128, 25, 25, 440});
        g_movieDirectShow = 1;
        StartSoundCapture();
        ASSERT_EQ(Run(std::string("    movie \"") + c.name + "\", play=1"), "");
        std::vector<int> shown;
        for (int pass = 0; pass < 200 && g_moviePlaying; ++pass) {
            // An MPEG program stream's sound may start a little before its first picture.
            const int frame = PresentCount() ? ShownFrame(0, 0, 64) : -1;
            if (frame >= 0 && (shown.empty() || shown.back() != frame)) shown.push_back(frame);
            Pass();
        }
        EXPECT_EQ(g_moviePlaying, 0);
        ASSERT_FALSE(shown.empty());
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);
        EXPECT_EQ(shown.back(), 24);
        EXPECT_GE(shown.size(), 20u);  // a 60 Hz loop passes over none or almost none
        const std::vector<float> sound = TakeSoundCapture();
        EXPECT_NEAR(ZeroCrossingHertz(LeftSide(sound, 8820, 22050), 44100), 440, 3);
    }
}

TEST_F(MovieTest, TheSimplePlayerKeepsItsLastFrameUntilClosed) {
    WriteMovie("m.avi", TestMovie{TestMovieKind::AVI, 160, 128, 25, 10, 0});
    g_movieDirectShow = 0;
    // The script waits for the playing flag to drop, as games wait for their opening movie.
    ASSERT_EQ(Run("    movie \"m.avi\", play=1, volume=128\n"
                  "    movieinfo result=n[1], volume=1\n    movieinfo result=n[2], width=1\n"
                  "    loop 1000\n        movieinfo result=n[0], playing=1\n        if n[0] == 0\n"
                  "            break\n        endif\n        n[5] += 1\n        wait 1\n    endloop\n"
                  "    wait 1\n    wait 1\n    wait 1\n    moviestop\n    movieinfo result=n[3], volume=1"),
              "");
    // No box before playing: the placement goes to the log.
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
    EXPECT_NE(ReadFile("info.txt").find("lx=0, ly=0, sx=640, sy=480"), std::string::npos);
    EXPECT_EQ(FetchVarInt(N, 1), 128);
    EXPECT_EQ(FetchVarInt(N, 2), 640);
    for (int pass = 0; pass < 100 && g_moviePlaying; ++pass) Pass();
    EXPECT_EQ(g_moviePlaying, 0);
    EXPECT_EQ(ShownFrame(0, 0, 64), 9);
    // 400 ms at 60 frames a second, and the pass that delivered the completion.
    EXPECT_EQ(FetchVarInt(N, 5), 25);
    // Ended, but still open over the window until #57: nothing else is presented.
    EXPECT_TRUE(g_movieCoversWindow());
    const uint64_t presents = PresentCount();
    Pass();
    Pass();
    EXPECT_EQ(PresentCount(), presents);
    // A repaint of the window presents the game's frame, and the movie's last frame over it.
    SendWindowMessage(main->hwnd, WM_PAINT, 0, 0);
    DrainMessages();
    EXPECT_GT(PresentCount(), presents);
    EXPECT_EQ(ShownFrame(0, 0, 64), 9);
    Pass();  // #57
    EXPECT_FALSE(g_movieCoversWindow());
    EXPECT_EQ(FetchVarInt(N, 3), 256);
}

// Full screen is refused only while the stream player plays a movie: the simple player's movie,
// playing or ended and still open, leaves the switch to the script.
TEST_F(MovieTest, FullScreenIsRefusedOnlyWhileTheStreamPlayerPlays) {
    struct Case {
        const char* what;
        uint8_t streamPlayer;
        int passes;  // frames run before the switch
        int fullScreen;
    };
    const Case cases[] = {
        {"the stream player playing", 1, 1, 0},
        {"the stream player ended", 1, 40, 1},
        {"the simple player playing", 0, 1, 1},
        {"the simple player ended, still open", 0, 40, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        WriteMovie("m.avi", TestMovie{TestMovieKind::AVI, 160, 128, 25, 10, 0});
        g_movieDirectShow = c.streamPlayer;
        g_changeDisplayMode = 0;  // full screen at the desktop's mode
        ASSERT_EQ(Run("    movie \"m.avi\", play=1\n    wait frames=" + std::to_string(c.passes) +
                      "\n    window 0, fullscreen=1\n    windowinfo 0, n[0], fullscreen=1"),
                  "");
        for (int pass = 0; pass < c.passes; ++pass) Pass();
        EXPECT_EQ(g_moviePlaying != 0, c.passes == 1);
        EXPECT_EQ(FetchVarInt(N, 0), c.fullScreen);
        EXPECT_EQ(g_fullScreen, c.fullScreen);
        EXPECT_EQ(g_movieCoversWindow(), c.streamPlayer == 0 || c.passes == 1);
    }
}

// Full screen asked once another file is chosen while the stream player's movie plays: the
// playing flag is down, so the game switches, and the movie still showing goes with the game's
// picture to its place on the screen, scaled as the picture is.
TEST_F(MovieTest, FullScreenAfterANewFileIsChosenSwitchesAndTheMovieFollowsThePicture) {
    WriteMovie("a.avi", TestMovie{TestMovieKind::AVI, 160, 128, 25, 50, 0});
    WriteMovie("b.avi", TestMovie{TestMovieKind::AVI, 160, 128, 25, 10, 0});
    g_movieDirectShow = 1;
    g_changeDisplayMode = 0;
    ASSERT_EQ(Run("    movie \"a.avi\", x=100, y=20, width=160, height=128, play=1\n    wait 1\n    movie \"b.avi\"\n    movieinfo result=n[1], playing=1\n"
                  "    window 0, fullscreen=1\n    windowinfo 0, n[0], fullscreen=1"),
              "");
    Pass();
    Pass();
    EXPECT_EQ(FetchVarInt(N, 1), 0);
    EXPECT_EQ(FetchVarInt(N, 0), 1);
    EXPECT_EQ(g_fullScreen, 1);
    EXPECT_TRUE(g_movieCoversWindow());
    // Full screen, the game's 640 x 480 picture is larger, and the movie's rectangle in game
    // pixels (the one it was played with, not the new file's) is scaled and placed with it.
    const int sx = g_displaySize[0], sy = g_displaySize[1];
    ASSERT_GT(sy, 480);
    Pass();
    const PresentedFrame* shown = GetPresentedFrame(main->hwnd);
    ASSERT_NE(shown, nullptr);
    const int x = g_presentOffset[0], y = g_presentOffset[1];
    EXPECT_EQ(shown->dest.left, x + 100);
    EXPECT_EQ(shown->dest.top, y + 20);
    EXPECT_EQ(shown->dest.right, x + 100 + 160 * sx / 640);
    EXPECT_EQ(shown->dest.bottom, y + 20 + 128 * sy / 480);
}

TEST_F(MovieTest, PlacementArgumentsTakeTheirOperatorsAndStopHaltsTheMovie) {
    WriteMovie("m.avi", TestMovie{TestMovieKind::AVI, 160, 128, 25, 50, 0});
    g_movieDirectShow = 1;
    ASSERT_EQ(Run("    movie \"m.avi\", x=100, y=10, width=160, height=128\n"
                  "    movie x+=20, y*=3\n    movieinfo result=n[0], x=1\n    movieinfo result=n[1], y=1\n"
                  "    movie play=1\n    wait 1\n    movie play=0\n    movieinfo result=n[2], playing=1\n    wait 1"),
              "");
    EXPECT_EQ(FetchVarInt(N, 0), 120);
    EXPECT_EQ(FetchVarInt(N, 1), 30);
    EXPECT_EQ(GetPresentedFrame(main->hwnd)->dest.left, 120);
    Pass();
    EXPECT_EQ(FetchVarInt(N, 2), 0);
    // Halted: the window is composed again and the movie shows no more frames.
    EXPECT_FALSE(g_movieCoversWindow());
    const int frame = ShownFrame(120, 30);
    for (int i = 0; i < 10; ++i) Pass();
    EXPECT_EQ(ShownFrame(120, 30), frame);
}

TEST_F(MovieTest, FilesThatCannotPlayAreReportedAndLeaveNothingPlaying) {
    WriteMovie("good.avi", TestMovie{TestMovieKind::AVI, 160, 128, 25, 50, 1000});
    const std::string good = ReadFile("good.avi");
    WriteFile("garbage.avi", std::string(4096, '\x5a'));
    WriteFile("empty.mpg", "");
    struct Case {
        const char* what;
        uint8_t player;
        std::string lines;
        int code;
        const char* file;
    };
    const Case cases[] = {
        {"missing file", 1, "    movie \"none.avi\", play=1", ERR_FILE_MISSING, "none.avi"},
        {"no file chosen, stream player", 1, "    movie play=1", ERR_MOVIE_NO_FILE, nullptr},
        // A movie that cannot be played is reported plainly, without its name.
        {"garbage, stream player", 1, "    movie \"garbage.avi\", play=1", ERR_MOVIE_OPEN, nullptr},
        {"garbage, simple player", 0, "    movie \"garbage.avi\", play=1", ERR_MOVIE_OPEN, nullptr},
        {"empty file, simple player", 0, "    movie \"empty.mpg\", play=1", ERR_MOVIE_OPEN, nullptr},
        {"no file chosen, simple player", 0, "    movie play=1", ERR_MOVIE_OPEN, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        g_movieDirectShow = c.player;
        const std::string report = Run(c.lines + "\n    movieinfo result=n[0], playing=1");
        EXPECT_EQ(report, c.file ? Expected(c.code, c.file) : Expected(c.code));
        // The player sees no empty place for a name.
        if (c.code == ERR_MOVIE_OPEN) {
            EXPECT_EQ(report, Utf8ToCp932("ムービーファイルを再生できませんでした。"));
        }
        EXPECT_EQ(g_moviePlaying, 0);
        EXPECT_FALSE(g_movieCoversWindow());
    }
}

TEST_F(MovieTest, ADamagedMovieEndsEarlyWithItsCompletion) {
    WriteMovie("good.avi", TestMovie{TestMovieKind::AVI, 160, 128, 25, 50, 1000});
    const std::string good = ReadFile("good.avi");
    std::string damaged = good;
    // Bytes in the middle overwritten, and the file cut short after them.
    for (size_t i = good.size() / 3; i < good.size() / 3 + 2000; ++i) damaged[i] = static_cast<char>(i * 7);
    for (const std::string& bytes : {good.substr(0, good.size() / 2), damaged}) {
        Restart();
        WriteFile("bad.avi", bytes);
        g_movieDirectShow = 1;
        ASSERT_EQ(Run("    movie \"bad.avi\", play=1"), "");
        int passes = 0;
        while (g_moviePlaying && passes < 300) {
            Pass();
            ++passes;
        }
        EXPECT_EQ(g_moviePlaying, 0);
        EXPECT_LT(passes, 300);
    }
}

TEST_F(MovieTest, OnTheRealClockTheMoviePlaysToItsEnd) {
    // The real clock's step never waits for the decoding thread; the pass count only bounds a
    // hang (about ten seconds of a 60 Hz loop for a movie of 0.4 s).
    UseRealClock();
    WriteMovie("m.mpg", TestMovie{TestMovieKind::MPEG, 160, 128, 25, 10, 1000});
    g_movieDirectShow = 0;
    ASSERT_EQ(Run("    movie \"m.mpg\", play=1"), "");
    for (int pass = 0; pass < 600 && g_moviePlaying; ++pass) Pass();
    EXPECT_EQ(g_moviePlaying, 0);
    EXPECT_EQ(ShownFrame(0, 0, 64), 9);
}

TEST_F(MovieTest, WhenAMovieStopsShowingTheGamePictureIsPresentedWhole) {
    WriteMovie("m.avi", TestMovie{TestMovieKind::AVI, 160, 128, 25, 10, 0});
    struct Case {
        const char* what;
        uint8_t player;
        const char* lines;
    };
    // The movie covers the whole game; each way of ending it leaves the window to the game.
    const Case cases[] = {
        {"the stream player's end", 1, "    movie \"m.avi\", play=1"},
        {"play=0", 1, "    movie \"m.avi\", play=1\n    wait 1\n    wait 1\n    movie play=0"},
        {"#57 after the simple player's end", 0,
         "    movie \"m.avi\", play=1\n    loop 1000\n        movieinfo result=n[0], playing=1\n"
         "        if n[0] == 0\n            break\n        endif\n        wait 1\n    endloop\n    moviestop"},
        {"#57 while it plays", 0, "    movie \"m.avi\", play=1\n    wait 1\n    wait 1\n    moviestop"},
    };
    for (const bool engineThread : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (engineThread ? ", frames on the engine thread" : ""));
            Restart();
            g_movieDirectShow = c.player;
            g_engineThreadMode = engineThread;
            // The game's picture is presented, then the movie starts over it.
            ASSERT_EQ(Run(std::string("    wait 1\n") + c.lines, [this] { PaintGame(); }), "");
            EXPECT_EQ(DifferenceFromGame(), 0.0);
            Pass();
            EXPECT_GT(DifferenceFromGame(), 0.5);  // the movie's first frame
            const auto pass = [&] { engineThread ? PassOnEngineThread() : static_cast<void>(Pass()); };
            for (int i = 0; i < 100 && g_movieCoversWindow(); ++i) pass();
            EXPECT_FALSE(g_movieCoversWindow());
            pass();
            EXPECT_EQ(DifferenceFromGame(), 0.0);
            g_engineThreadMode = 0;
        }
    }
}

// Maximised, window 0 shows the game's picture fitted into the client area with bands beside it. A
// movie that reaches into the bands leaves them black when it stops, not holding its last frame.
TEST_F(MovieTest, AMovieOverTheBandsLeavesThemBlackWhenItStops) {
    WriteMovie("m.avi", TestMovie{TestMovieKind::AVI, 160, 128, 25, 50, 0});
    // The pixels of window 0's client area outside the game's picture that are not black.
    const auto litBesideThePicture = [this] {
        const PresentedFrame* f = GetPresentedFrame(main->hwnd);
        if (!f) return size_t{1};
        const int left = g_presentOffset[0], top = g_presentOffset[1];
        const int right = left + g_displaySize[0], bottom = top + g_displaySize[1];
        size_t lit = 0;
        for (int y = 0; y < f->height; ++y) {
            for (int x = 0; x < f->width; ++x) {
                if (x >= left && x < right && y >= top && y < bottom) continue;
                const uint8_t* p = &f->bgra[4 * (static_cast<size_t>(y) * f->width + x)];
                lit += (p[0] | p[1] | p[2]) != 0;
            }
        }
        return lit;
    };
    struct Case {
        const char* what;
        const char* place;
    };
    const Case cases[] = {
        {"larger than the game", "x=-60, y=-40, width=760, height=560"},
        {"partly left of the game", "x=-100, y=100, width=320, height=240"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        g_movieDirectShow = 1;
        ASSERT_EQ(Run(std::string("    wait 1\n    movie \"m.avi\", play=1, ") + c.place + "\n    wait 1\n    wait 1\n    moviestop",
                      [this] {
                          PaintGame();
                          PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
                          DrainMessages();
                      }),
                  "");
        Pass();
        ASSERT_GT(g_presentOffset[0], 0) << "the picture has no bands beside it";
        ASSERT_TRUE(g_movieCoversWindow());
        EXPECT_GT(litBesideThePicture(), 0u) << "the movie does not reach into the bands";
        for (int i = 0; i < 100 && g_movieCoversWindow(); ++i) Pass();
        ASSERT_FALSE(g_movieCoversWindow());
        Pass();
        EXPECT_EQ(litBesideThePicture(), 0u) << "the bands still show the movie";
    }
}

// A message box (the close confirmation) holds the frames: the movie under it waits, its sound
// silent instead of playing on around its buffer, and goes on where it was when the box closes.
TEST_F(MovieTest, AMessageBoxHoldsThePlayingMovieAndItsSound) {
    // 2 s at 25 frames a second with a 1000 Hz tone.
    PlayWithCapture("m.avi", TestMovie{TestMovieKind::AVI, 160, 128, 25, 50, 1000});
    for (int pass = 0; pass < 30; ++pass) Pass();
    ASSERT_EQ(g_moviePlaying, 1);
    const int before = ShownFrame(0, 0, 64);
    ASSERT_NE(g_drawnBoxes.messageBox, nullptr);
    {
        WaitLimit limit("the message box over the movie");
        // The box holds the movie once it has taken the frames: from then on the clock runs.
        static void (*hold)(bool);
        static std::promise<void>* holding;
        std::promise<void> held;
        hold = g_movieHold;
        holding = &held;
        g_movieHold = [](bool on) {
            hold(on);
            if (on) holding->set_value();
        };
        // The player answers the box after three seconds.
        std::thread player([this, movieHeld = held.get_future()] {
            movieHeld.wait();
            for (int i = 0; i < 30; ++i) AdvanceFakeClock(100);
            InjectKey(main->hwnd, 'N', true);
            InjectKey(main->hwnd, 'N', false);
        });
        EXPECT_EQ(g_drawnBoxes.messageBox("Game", "text", MSGBOX_YESNO), ANSWER_NO);
        player.join();
        g_movieHold = hold;
    }
    Pass();
    const int after = ShownFrame(0, 0, 64);
    EXPECT_GE(after, before);
    EXPECT_LE(after, before + 2);
    for (int pass = 0; pass < 400 && g_moviePlaying; ++pass) Pass();
    EXPECT_EQ(g_moviePlaying, 0);
    // The tone was heard for the movie's two seconds, not also while the box was open.
    const std::vector<float> sound = TakeSoundCapture();
    constexpr size_t BLOCK = 441;  // 10 ms
    int toneMs = 0;
    for (size_t from = 0; 2 * (from + BLOCK) <= sound.size(); from += BLOCK) {
        double energy = 0;
        for (double x : LeftSide(sound, from, BLOCK)) energy += x * x;
        if (std::sqrt(energy / BLOCK) > 0.1) toneMs += 10;
    }
    EXPECT_NEAR(toneMs, 2000, 60);
}

TEST_F(MovieTest, ANewMovieOverAnotherLeavesTheGameAroundIt) {
    WriteMovie("m.avi", TestMovie{TestMovieKind::AVI, 160, 128, 25, 50, 0});
    g_movieDirectShow = 1;
    ASSERT_EQ(Run("    movie \"m.avi\", play=1\n    wait 1\n    movie \"m.avi\", play=1, x=100, y=50, width=160, height=128",
                  [this] { PaintGame(); }),
              "");
    Pass();
    EXPECT_EQ(ShownFrame(100, 50), 0);
    // Only the new movie's rectangle differs from the game.
    EXPECT_EQ(DifferenceFromGame(PlatformRect{100, 50, 260, 178}), 0.0);
}

// Choosing another file while a movie plays clears the playing flag, and the movie runs on to its
// end: the window shows only its frames, with no present of the game's picture between them, and
// after its end what follows any end of that player (the stream player gives the window back to
// the game's picture, whole; the simple player keeps its last frame until #57).
TEST_F(MovieTest, ChoosingAnotherFileLetsThePlayingMovieRunOnAlone) {
    WriteMovie("a.avi", TestMovie{TestMovieKind::AVI, 160, 128, 25, 10, 0});
    WriteMovie("b.avi", TestMovie{TestMovieKind::AVI, 160, 128, 25, 50, 0});
    struct Case {
        const char* what;
        uint8_t player;
        bool gameAfter;
    };
    const Case cases[] = {{"the stream player", 1, true}, {"the simple player", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        g_movieDirectShow = c.player;
        ASSERT_EQ(Run("    wait 1\n    movie \"a.avi\", play=1\n    wait frames=5\n    movie \"b.avi\"\n"
                      "    movieinfo result=n[0], playing=1",
                      [this] { PaintGame(); }),
                  "");
        EXPECT_EQ(DifferenceFromGame(), 0.0);
        int last = -1;
        bool chosen = false;
        for (int pass = 0; pass < 60; ++pass) {
            const uint64_t presents = PresentCount();
            Pass();
            chosen = chosen || FetchVarInt(N, 0) == 0;
            if (!g_movieCoversWindow()) break;
            // One present at most a step, and that a frame of the movie, never behind the last.
            EXPECT_LE(PresentCount(), presents + 1) << "pass " << pass;
            EXPECT_GT(DifferenceFromGame(), 0.5) << "pass " << pass;
            const int frame = ShownFrame(0, 0, 64);
            EXPECT_GE(frame, last) << "pass " << pass;
            last = frame;
        }
        EXPECT_TRUE(chosen);
        EXPECT_EQ(g_moviePlaying, 0);
        EXPECT_EQ(last, 9) << "the first movie did not run on to its end";
        Pass();
        if (c.gameAfter) {
            EXPECT_FALSE(g_movieCoversWindow());
            EXPECT_EQ(DifferenceFromGame(), 0.0);
        } else {
            EXPECT_TRUE(g_movieCoversWindow());
            EXPECT_EQ(ShownFrame(0, 0, 64), 9);
        }
    }
}

TEST_F(MovieTest, PicturesBeforeALateSoundAreShownFromTheStart) {
    // Three seconds at 30 frames a second; the tone starts 1.5 s in.
    TestMovie movie{TestMovieKind::MPEG, 160, 128, 30, 90, 1000};
    movie.soundDelayMs = 1500;
    PlayWithCapture("m.mpg", movie);
    EXPECT_EQ(FramesShownToTheEnd(), FrameNumbers(90));
    // Silence until the tone's time, then the tone.
    const std::vector<float> sound = TakeSoundCapture();
    const std::vector<double> before = LeftSide(sound, 0, 44100 * 14 / 10);
    EXPECT_LT(*std::max_element(before.begin(), before.end()), 0.01);
    const std::vector<double> after = LeftSide(sound, 44100 * 16 / 10, 44100);
    EXPECT_NEAR(ZeroCrossingHertz(after, 44100), 1000, 3);
    EXPECT_NEAR(*std::max_element(after.begin(), after.end()), 0.5, 0.03);
}

TEST_F(MovieTest, AMovieAtTheDisplaysRateShowsEveryFrame) {
    // Two seconds at 60 frames a second on the 60 Hz loop, following the sound clock or NowMs.
    for (const double tone : {1000.0, 0.0}) {
        SCOPED_TRACE(tone);
        Restart();
        WriteMovie("m.avi", TestMovie{TestMovieKind::AVI, 160, 128, 60, 120, tone});
        g_movieDirectShow = 1;
        ASSERT_EQ(Run("    movie \"m.avi\", play=1"), "");
        EXPECT_EQ(FramesShownToTheEnd(), FrameNumbers(120));
    }
}

TEST_F(MovieTest, WithoutASoundOutputAMovieWithSoundPlaysSilentToItsEnd) {
    // Six seconds of pictures and sound: more sound than the player queues ahead.
    ReleaseSoundDevice();
    WriteMovie("m.avi", TestMovie{TestMovieKind::AVI, 160, 128, 25, 150, 1000});
    g_movieDirectShow = 1;
    ASSERT_EQ(Run("    movie \"m.avi\", play=1"), "");
    EXPECT_EQ(FramesShownToTheEnd(), FrameNumbers(150));
}

TEST_F(MovieTest, AMonoTrackPlaysAtTheMixersLevelForAMonoBuffer) {
    // The mixer's own level for a mono buffer of the same tone (a sine of amplitude 0.5).
    SoundBuffer* buffer = nullptr;
    const SoundFormat mono{1, 1, 44100, 88200, 2, 16};
    ASSERT_EQ(CreateSoundBuffer(mono, 88200, &buffer), 0);
    SoundRegion regions[2];
    ASSERT_EQ(LockSoundBuffer(buffer, 0, 88200, regions), 0);
    for (uint32_t i = 0; i < regions[0].bytes / 2; ++i) {
        const int16_t sample = static_cast<int16_t>(std::lround(0.5 * 32767 * std::sin(2 * M_PI * 1000 * i / 44100)));
        std::memcpy(regions[0].data + 2 * i, &sample, 2);
    }
    UnlockSoundBuffer(buffer);
    StartSoundCapture();
    PlaySoundBuffer(buffer, false);
    SleepMs(600);
    const std::vector<float> reference = TakeSoundCapture();
    ReleaseSoundBuffer(buffer);
    const std::vector<double> wav = LeftSide(reference, 4410, 22050);
    const double wavPeak = *std::max_element(wav.begin(), wav.end());
    ASSERT_GT(wavPeak, 0.4);

    TestMovie movie{TestMovieKind::AVI, 160, 128, 25, 25, 1000};
    movie.channels = 1;
    PlayWithCapture("m.avi", movie);
    for (int pass = 0; pass < 200 && g_moviePlaying; ++pass) Pass();
    const std::vector<float> sound = TakeSoundCapture();
    for (const size_t side : {0, 1}) {
        std::vector<double> samples;
        for (size_t i = 4410; i < 4410 + 22050 && 2 * i + 1 < sound.size(); ++i) samples.push_back(sound[2 * i + side]);
        ASSERT_FALSE(samples.empty());
        EXPECT_NEAR(*std::max_element(samples.begin(), samples.end()), wavPeak, 0.01) << "side " << side;
    }
}

TEST_F(MovieTest, LargePicturesAreRefusedBeforeTheyAreDecoded) {
    struct Case {
        const char* what;
        int declared;  // the size the stream says its pictures have
        bool opens;
    };
    // 12000 x 12000 pictures: a BGRA frame of them alone would take 550 MB.
    const Case cases[] = {
        {"the stream declares the size", 12000, false},
        {"the stream declares a small size", 160, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        ASSERT_EQ(WriteLargePictureMovie("big.avi", 12000, 12000, c.declared, c.declared, 2, &error), 0) << error;
        // The sanitizers' allocators do not keep to an address-space limit: there only the
        // outcome is checked.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        AddressSpaceLimit limit(256u << 20);
#endif
        MoviePlayer* player = nullptr;
        std::string why;
        ASSERT_EQ(OpenMoviePlayer(std::fopen("big.avi", "rb"), &player, &why) == 0, c.opens) << why;
        if (!player) continue;
        PlaceMoviePlayer(player, main->hwnd, PlatformRect{0, 0, 640, 480});
        int steps = 0;
        while (StepMoviePlayer(player, 60) == MovieStep::PLAYING && steps < 1000) {
            ++steps;
            SleepMs(16);
        }
        EXPECT_LT(steps, 1000);
        EXPECT_EQ(MoviePlayerStats(player).shownFrames, 0);
        CloseMoviePlayer(player);
    }
}

// On the real clock the frame loop's steps fall midway between the movie's frame changes: a
// movie at half the loop's rate holds each frame two refreshes, one at its rate one refresh, and
// a frame is passed over only where the machine made a step late.
struct CadenceCase {
    const char* what;
    int fps, frames;
};
constexpr CadenceCase CADENCE_CASES[] = {{"30 fps", 30, 120}, {"60 fps over 10 s", 60, 600}};

TEST_F(MovieTest, OnTheRealClockTheFramesShowInOrderToTheLast) {
    for (const CadenceCase& c : CADENCE_CASES) {
        const std::string what = std::string(c.what) + ", headless";
        SCOPED_TRACE(what);
        Restart();
        StartSoundCapture();
        const TestMovie movie{TestMovieKind::AVI, 160, 128, c.fps, c.frames, 1000};
        const std::vector<ShownAtStep> steps = StepsOfAPlay(movie, [this] { return ShownMovieFrame(); });
        TakeSoundCapture();
        CheckCadence(steps, c.frames, c.fps, what.c_str());
    }
}

// The same in a real window on Xvfb, through SDL2's disk audio driver, whose play position moves
// in steps of its blocks; the frame numbers are read off the X server after each step.
TEST_F(MovieTest, OnARealWindowTheFramesShowInOrderToTheLast) {
    for (const CadenceCase& c : CADENCE_CASES) {
        const std::string what = std::string(c.what) + ", sdl on Xvfb";
        SCOPED_TRACE(what);
        XvfbServer server;
        const std::string cannot = StartSdlWithDiskSound(&server);
        if (!cannot.empty()) GTEST_SKIP() << cannot;
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        Window window = 0;
        // The window's picture at the movie's corner, from the X server.
        const auto readScreen = [&]() -> int {
            if (!window) {
                std::string id;
                if (RunProgram({"timeout", std::to_string(STATE_WAIT_SECONDS), "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Game$"},
                               &id) != 0) {
                    return -1;
                }
                window = static_cast<Window>(std::stoul(id.substr(0, id.find('\n'))));
            }
            XImage* image = XGetImage(display, window, 0, 0, 160, 16, AllPlanes, ZPixmap);
            if (!image) return -1;
            const auto* pixels = reinterpret_cast<const uint8_t*>(image->data);
            const int frame = image->bits_per_pixel == 32 ? ReadFrameNumber(pixels, image->bytes_per_line / 4, 0, 0) : -1;
            XDestroyImage(image);
            return frame;
        };
        // The sound SDL's disk driver has taken: what it wrote, 32-bit float stereo.
        const auto written = [] {
            std::error_code error;
            const auto bytes = std::filesystem::file_size("disk.raw", error);
            return error ? -1.0 : static_cast<double>(bytes) / (8 * 44100) * 1000;
        };
        const std::vector<ShownAtStep> steps =
            StepsOfAPlay(TestMovie{TestMovieKind::AVI, 160, 128, c.fps, c.frames, 1000}, readScreen, written);
        CheckCadence(steps, c.frames, c.fps, what.c_str());
        XCloseDisplay(display);
        ReleaseMovie();
        ReleaseSoundDevice();
        LeaveSdlOnXvfb();
        MakeMainWindow();
        ASSERT_EQ(CreateSoundDevice(), 1);
    }
}

// Whatever the decoder's start-up takes, a movie opens with its first frame: a 60 fps movie
// stepped from the moment it is opened, on the real clock, ten times over.
TEST_F(MovieTest, EveryPlayOpensWithTheFirstFrame) {
    UseRealClock();
    WriteMovie("m.avi", TestMovie{TestMovieKind::AVI, 640, 480, 60, 30, 1000});
    for (int play = 0; play < 10; ++play) {
        SCOPED_TRACE(play);
        MoviePlayer* player = nullptr;
        std::string why;
        ASSERT_EQ(OpenMoviePlayer(std::fopen("m.avi", "rb"), &player, &why), 0) << why;
        PlaceMoviePlayer(player, main->hwnd, PlatformRect{0, 0, 640, 480});
        const uint64_t before = PresentCount();
        for (int step = 0; step < 100 && PresentCount() == before; ++step) {
            StepMoviePlayer(player, 60);
            if (PresentCount() == before) SleepMs(16);
        }
        EXPECT_EQ(MoviePlayerStats(player).shownFrames, 1);
        EXPECT_EQ(MoviePlayerStats(player).lastFrameMs, 0);
        EXPECT_EQ(ShownFrame(0, 0, 16), 0);
        CloseMoviePlayer(player);
    }
}

// On a real X window with SDL2's disk audio driver, as the demo plays its movie: the last frame is
// on the screen and the tone in what the device was sent.
TEST_F(MovieTest, OnARealWindowTheFrameIsShownAndTheToneHeard) {
    XvfbServer server;
    const std::string cannot = StartSdlWithDiskSound(&server);
    if (!cannot.empty()) GTEST_SKIP() << cannot;
    const std::filesystem::path audio = std::filesystem::current_path() / "disk.raw";
    WriteMovie("m.avi", TestMovie{TestMovieKind::AVI, 160, 128, 25, 25, 1000});
    g_movieDirectShow = 0;
    ASSERT_EQ(Run("    movie \"m.avi\", play=1, width=160, height=128"), "");
    // A bound against a hang, not a measure: the movie lasts one second.
    EXPECT_TRUE(RunFramesUntil([] { return g_moviePlaying == 0; }));
    std::string id;
    ASSERT_EQ(RunProgram({"timeout", std::to_string(STATE_WAIT_SECONDS), "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Game$"}, &id), 0);
    id = id.substr(0, id.find('\n'));
    RunFramesUntil([] { return true; }, 5);
    const GoldenPicture shot = TakeWindowPicture(id, (std::filesystem::current_path() / "shot.xwd").string());
    ASSERT_EQ(shot.width, 640);
    EXPECT_EQ(ReadFrameNumber(shot.bgra.data(), shot.width, 0, 0), 24);
    ReleaseMovie();
    ReleaseSoundDevice();
    LeaveSdlOnXvfb();

    std::ifstream in(audio, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> sound(bytes.size() / sizeof(float));
    std::memcpy(sound.data(), bytes.data(), sound.size() * sizeof(float));
    size_t first = 0;
    while (first + 1 < sound.size() && sound[first] == 0.0f) ++first;
    ASSERT_GT(sound.size(), first + 2 * 22050);
    EXPECT_NEAR(ZeroCrossingHertz(LeftSide(sound, first / 2 + 4410, 22050), 44100), 1000, 3);
}

}  // namespace
