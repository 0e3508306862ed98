// The frame loop holding 60 frames per second: the processor time it takes while idle (headless,
// real clock), and the jitter of the frame interval in the sdl backend under Xvfb.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "desktop/input.h"
#include "desktop/window.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "shell/frame.h"
#include "support/engine_fixture.h"
#include "support/xvfb.h"

namespace {

// Passes of the main loop in one run. At 60 frames per second they take about ten seconds, and
// they give 599 intervals, since the first pass has no earlier frame to measure from.
constexpr int FRAMES = 600;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User and system time of the whole process are added, each as seconds plus microseconds over
    // a million; for example, 1 s 500000 µs of user time and 0 s 250000 µs of system time give
    // 1.75.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Window 0 of 640 × 480 with a present buffer, shown by the first frame.
void MakeMainWindow() {
    CreateWindowObjects();
    WindowObject* main = g_windows[0];
    int screenWidth = 0, screenHeight = 0;
    GetScreenSize(&screenWidth, &screenHeight);
    g_screenSize[0] = screenWidth;
    g_screenSize[1] = screenHeight;
    main->gameWidth = 640;
    main->gameHeight = 480;
    g_clientSize[0] = g_displaySize[0] = 640;
    g_clientSize[1] = g_displaySize[1] = 480;
    AllocPresentBuffer(640, 480);
    SetupWindowObject(main, "bench");
    main->shown = 1;
    CreateEngineWindow(main, "bench");
}

// Runs FRAMES passes of the main loop and reports the processor share and the frame intervals.
void RunFrames(benchmark::State& state) {
    std::vector<double> intervals;
    double cpuStart = CpuSeconds();
    auto wallStart = std::chrono::steady_clock::now();
    auto last = wallStart;
    for (int i = 0; i < FRAMES; ++i) {
        DrainMessages();
        PollInput();
        RunFrame();
        auto now = std::chrono::steady_clock::now();
        if (i > 0) intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    // The wall time ends at the last frame, before the sort below, so it spans the same passes as
    // the processor time.
    double wall = std::chrono::duration<double>(last - wallStart).count();
    double cpu = CpuSeconds() - cpuStart;
    // Sorting lets the counters read the intervals by index: of 599 intervals, index 299 is the
    // median and 599 * 99 / 100 = 593 is the 99th percentile.
    std::sort(intervals.begin(), intervals.end());
    // Processor time counts every thread of the process, so a share above 100 means more than one
    // core was busy.
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
    state.counters["seconds_for_600_frames"] = wall;
    state.counters["interval_median_ms"] = intervals[intervals.size() / 2];
    state.counters["interval_p99_ms"] = intervals[intervals.size() * 99 / 100];
}

void BM_IdleFramesHeadlessRealClock(benchmark::State& state) {
    for (auto _ : state) {
        ResetEngineForTest();
        UseRealClock();
        MakeMainWindow();
        RunFrames(state);
    }
    ResetEngineForTest();
}
BENCHMARK(BM_IdleFramesHeadlessRealClock)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FrameIntervalSdlXvfb(benchmark::State& state) {
    XvfbServer server;
    if (!server.Start()) {
        state.SkipWithError("Xvfb cannot start");
        // The loop is still entered after the skip, and it runs no iteration.
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        ResetEngineForTest();
        // The platform and windows are restarted after this is set, so the frames below run on the
        // sdl backend on the Xvfb server started above.
        setenv("TAVREN_PLATFORM", "sdl", 1);
        ShutdownWindows();
        ShutdownPlatform();
        InitPlatform();
        InitWindows();
        MakeMainWindow();
        RunFrames(state);
    }
    // The engine is reset again after the run, leaving a fresh engine for whatever runs next.
    ResetEngineForTest();
}
BENCHMARK(BM_FrameIntervalSdlXvfb)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
