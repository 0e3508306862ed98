// Figures of window 0 on a real X desktop (Xvfb with openbox, the sdl backend) that only the real
// clock shows, and so vary with the machine and its load: how long a switch into or out of full
// screen holds the game, with the frame after it (by the game's switch, and by the window
// manager's from its request on), and the share of screenshots, taken back to back by another
// program, that show a passing picture all along an edge drag of the frame and all through trips
// into full screen and out. The tests check the settled window and picture of each step; these
// figures are reported, never asserted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "compose/workers.h"
#include "core/engine.h"
#include "desktop/display_modes.h"
#include "desktop/quadrant_game_on_x.h"
#include "platform/backend.h"
#include "support/engine_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A scratch file for the screenshots of one benchmark, removed when it ends.
std::string ShotPath(const char* name) {
    return "/tmp/tavren-bench-" + std::string(name) + "-" + std::to_string(getpid()) + ".xwd";
}

// An X desktop with openbox of `screenWidth` x `screenHeight` and the game's window 0 on it; the
// benchmark is skipped when it cannot be made.
class GameOnDesktop {
public:
    GameOnDesktop(benchmark::State& state, int screenWidth, int screenHeight, int gameWidth, int gameHeight,
                  bool resizable)
        : game(gameWidth, gameHeight), m_server(screenWidth, screenHeight) {
        ResetEngineForTest();
        std::string why;
        if (!StartSdlOnXvfb(&m_server)) {
            why = "Xvfb cannot start";
        } else if (m_started = true; !m_server.StartWindowManager()) {
            why = "openbox cannot start";
        } else {
            why = game.Open(resizable);
        }
        if (!why.empty()) state.SkipWithError(why.c_str());
        ok = why.empty();
    }
    ~GameOnDesktop() {
        if (m_started) LeaveSdlOnXvfb();
    }

    // One pass of the main loop that draws a frame, as a game that animates does.
    void Frame() {
        DrainMessages();
        PollInput();
        game.MarkChanged();
        RunFrame();
    }
    // Such passes for `milliseconds`.
    void RunFramesFor(int milliseconds) {
        const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < end) Frame();
    }

    QuadrantGameOnX game;
    bool ok = false;

private:
    XvfbServer m_server;
    bool m_started = false;
};

// Screenshots of `windowId` taken back to back on another thread until it stops; it keeps those
// that `keep` accepts.
class Camera {
public:
    Camera(std::string windowId, std::string path, std::function<bool(const GoldenPicture&)> keep)
        : m_thread([this, windowId, path, keep] {
              while (!m_done) {
                  GoldenPicture shot = TakeWindowPicture(windowId, path);
                  if (keep(shot)) m_shots.push_back(std::move(shot));
              }
          }) {}
    // Stops the camera; the shots it kept.
    const std::vector<GoldenPicture>& Stop() {
        m_done = true;
        m_thread.join();
        return m_shots;
    }

private:
    std::atomic<bool> m_done{false};
    std::vector<GoldenPicture> m_shots;
    std::thread m_thread;
};

void ReportShots(benchmark::State& state, const std::vector<GoldenPicture>& shots,
                 const std::function<bool(const GoldenPicture&)>& right) {
    const auto wrong = std::count_if(shots.begin(), shots.end(), [&](const GoldenPicture& s) { return !right(s); });
    state.counters["shots"] = static_cast<double>(shots.size());
    state.counters["wrong_shots"] = static_cast<double>(wrong);
    state.counters["wrong_share"] = shots.empty() ? 0.0 : static_cast<double>(wrong) / static_cast<double>(shots.size());
}

// Round trips into full screen and out of a 320 x 240 game that the user may size: by the game's
// switch (range 0: 0) or the window manager's (1), on a screen of range 1's width (1280: 1280 x
// 1024; 1920: 1920 x 1080). An iteration's time is the two switches' with their first frames.
void BM_FullScreenSwitch(benchmark::State& state) {
    const bool byWindowManager = state.range(0) == 1;
    const int screenWidth = static_cast<int>(state.range(1)), screenHeight = screenWidth == 1920 ? 1080 : 1024;
    GameOnDesktop desk(state, screenWidth, screenHeight, 320, 240, true);
    double into = 0, out = 0, slowest = 0;
    for (auto _ : state) {
        if (!desk.ok) continue;
        double taken[2] = {};
        for (const uint8_t wanted : {1, 0}) {
            Clock::time_point start;
            if (byWindowManager) {
                AskWindowManager(desk.game.id, wanted ? "add" : "remove");
                start = Clock::now();
                RunFramesUntil([&] { return g_fullScreen == wanted; }, 5);
            } else {
                start = Clock::now();
                SetFullScreen(wanted);
                RunFrame();
            }
            taken[wanted] = MillisecondsSince(start);
            slowest = std::max(slowest, taken[wanted]);
            desk.game.Settle();
        }
        into += taken[1];
        out += taken[0];
        state.SetIterationTime((taken[0] + taken[1]) / 1000);
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["into_ms"] = into / n;
    state.counters["out_ms"] = out / n;
    state.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_FullScreenSwitch)
    ->ArgsProduct({{0, 1}, {1280, 1920}})
    ->ArgNames({"wm", "screen"})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The user drags the right edge (range 0: 0) or the bottom-right corner (1) of a 320 x 240
// game's frame out and back in 60 steps of 40 ms while the game runs its frames: the share of
// screenshots that do not show the picture scaled to the window's size at that moment.
void BM_EdgeDragShots(benchmark::State& state) {
    GameOnDesktop desk(state, 1024, 768, 320, 240, true);
    const std::string path = ShotPath("drag");
    std::vector<GoldenPicture> shots;
    for (auto _ : state) {
        if (!desk.ok) continue;
        const XGeometry start = GeometryOf(desk.game.id);
        const int x = start.x + start.width;
        const int y = state.range(0) == 0 ? start.y + start.height / 2 : start.y + start.height + 2;
        const int dx = state.range(0) == 0 ? 240 : 200, dy = state.range(0) == 0 ? 0 : 120;
        // xwd reads the window's size before its pixels: a shot the window was sized across, which
        // has pixels of another size, tells nothing and is left out.
        Camera camera(desk.game.id, path, [&](const GoldenPicture& shot) {
            const XGeometry after = GeometryOf(desk.game.id);
            return shot.width > 0 && shot.width == after.width && shot.height == after.height;
        });
        std::atomic<bool> released{false};
        std::thread user([&] {
            RunProgram({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
            RunProgram({"xdotool", "mousedown", "1"});
            for (int step = 1; step <= 60; ++step) {
                const int way = step <= 30 ? step : 60 - step;
                RunProgram({"xdotool", "mousemove", std::to_string(x + dx * way / 30), std::to_string(y + dy * way / 30)});
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
            RunProgram({"xdotool", "mouseup", "1"});
            released = true;
        });
        while (!released) desk.Frame();
        user.join();
        desk.RunFramesFor(200);
        shots = camera.Stop();
    }
    std::filesystem::remove(path);
    ReportShots(state, shots, [](const GoldenPicture& shot) {
        return DiffFromFittedFrame(shot, shot.width, shot.height, shot.width, shot.height, 3).empty();
    });
}
BENCHMARK(BM_EdgeDragShots)->Arg(0)->Arg(1)->ArgName("corner")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Three round trips into full screen and out by each route, the game drawing its frames and
// staying 150 ms after each switch, while screenshots of the whole screen are taken back to back:
// the share that show neither the game fitted over the screen nor the desktop as it was before the
// trips (the window manager's steps, which the X server shows as it takes them). Range 0: a 640 x
// 480 game of a fixed size on 1024 x 768 (0) or on 1280 x 1024 (1), or a 320 x 240 one the user
// may size on 1280 x 1024 (2).
void BM_SwitchScreenshots(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const int screenWidth = which == 0 ? 1024 : 1280, screenHeight = which == 0 ? 768 : 1024;
    const int gameWidth = which == 2 ? 320 : 640, gameHeight = which == 2 ? 240 : 480;
    GameOnDesktop desk(state, screenWidth, screenHeight, gameWidth, gameHeight, which == 2);
    const FrameSize fitted =
        DisplaySizeFor(1, false, gameWidth, gameHeight, screenWidth, screenHeight, screenWidth, screenHeight);
    const std::string root = RootWindowId(), path = ShotPath("switch");
    std::vector<GoldenPicture> shots;
    GoldenPicture windowedScreen;
    for (auto _ : state) {
        if (!desk.ok) continue;
        // The desktop as it shows the window after a first trip.
        SetFullScreen(1);
        desk.RunFramesFor(150);
        SetFullScreen(0);
        desk.RunFramesFor(150);
        desk.game.Settle();
        windowedScreen = TakeWindowPicture(root, path);
        Camera camera(root, path, [&](const GoldenPicture& shot) {
            return shot.width == screenWidth && shot.height == screenHeight;
        });
        for (int trip = 0; trip < 3; ++trip) {
            for (const bool byWindowManager : {false, true}) {
                for (const uint8_t wanted : {1, 0}) {
                    if (byWindowManager) {
                        AskWindowManager(desk.game.id, wanted ? "add" : "remove");
                        RunFramesUntil([&] { return g_fullScreen == wanted; }, 5);
                    } else {
                        SetFullScreen(wanted);
                    }
                    desk.RunFramesFor(150);
                }
            }
        }
        shots = camera.Stop();
    }
    std::filesystem::remove(path);
    ReportShots(state, shots, [&](const GoldenPicture& shot) {
        return shot.bgra == windowedScreen.bgra ||
               DiffFromFittedFrame(shot, screenWidth, screenHeight, fitted.width, fitted.height, 1).empty();
    });
}
BENCHMARK(BM_SwitchScreenshots)->DenseRange(0, 2)->ArgName("case")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
