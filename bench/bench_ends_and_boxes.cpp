// Figures of the real tavren program that only the real clock shows, and so vary with the machine
// and its load: how long an end signal takes to end the game while its script waits for a program
// (headless) and while its message box is open (sdl on Xvfb with openbox), and how long the
// window manager's close takes to show the quit confirmation while the engine thread waits inside
// a frame for a program. The tests check that each comes, with the right outcome; these figures
// are reported, never asserted. A box counts as shown once xdotool finds it, so its figure holds
// the start of one xdotool (some milliseconds) too.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/game_writer.h"
#include "support/tavren_process.h"
#include "support/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A scratch folder for one benchmark's game, removed with it.
class Scratch {
public:
    explicit Scratch(const char* name)
        : dir(std::filesystem::temp_directory_path() / ("tavren-bench-" + std::string(name) + "-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(dir / "locks");
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // Writes the game of `script`, with "wait.sh" (a program that says it runs, then sleeps) beside it.
    bool WriteGame(const std::string& script, benchmark::State& state) const {
        std::string error;
        if (WriteGameFolder(dir / "game", {script}, &error) != 0) {
            state.SkipWithError(error.c_str());
            return false;
        }
        const std::filesystem::path waiter = dir / "game" / "wait.sh";
        std::ofstream(waiter) << "#!/bin/sh\necho $$ > \"$WAITS_DIR/started\"\nexec sleep 30\n";
        std::filesystem::permissions(waiter, std::filesystem::perms::owner_all);
        return true;
    }
    // Starts the game; `desktop`: with the sdl backend on this process's X server.
    pid_t Start(bool desktop) const {
        std::filesystem::remove(dir / "game" / "started");
        return SpawnTavren(TavrenPath(), dir / "game",
                           {desktop ? "TAVREN_PLATFORM=sdl" : "TAVREN_PLATFORM=headless", "SDL_AUDIODRIVER=dummy",
                            "TAVREN_LOCK_DIR=" + (dir / "locks").string(), "WAITS_DIR=" + (dir / "game").string(),
                            "ASAN_OPTIONS=detect_leaks=0"});
    }
    // Whether the game's program runs; then stops it (the game lets it go at its end).
    bool ProgramStarted() const {
        std::string text;
        std::getline(std::ifstream(dir / "game" / "started"), text);
        return !text.empty();
    }
    void StopProgram() const {
        std::string text;
        std::getline(std::ifstream(dir / "game" / "started"), text);
        if (!text.empty()) kill(static_cast<pid_t>(std::stol(text)), SIGKILL);
    }

    const std::filesystem::path dir;
};

// The X windows whose title is `title` exactly.
std::vector<std::string> WindowsTitled(const std::string& title) {
    std::string ids;
    RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &ids);
    std::vector<std::string> list;
    for (size_t at = 0, end; (end = ids.find('\n', at)) != std::string::npos; at = end + 1) list.push_back(ids.substr(at, end - at));
    return list;
}

// Starts the X server with openbox; false (the benchmark skipped) when it cannot.
bool StartDesktop(XvfbServer* server, benchmark::State& state) {
    if (server->Start() && server->StartWindowManager()) return true;
    state.SkipWithError("Xvfb with openbox cannot start");
    return false;
}

// SIGTERM to the exit of a headless game whose script waits for a program it started.
void BM_EndOnSignalWhileAProgramRuns(benchmark::State& state) {
    Scratch scratch("end-program");
    if (!scratch.WriteGame("*SYSTEM_START\n    fileop \"wait.sh\", run=1\n    end\n", state)) return;
    for (auto _ : state) {
        const pid_t pid = scratch.Start(false);
        if (pid <= 0 || !PollUntil([&] { return scratch.ProgramStarted(); }, 30)) {
            WaitForEnd(pid, 0);
            state.SkipWithError("the game's program never started");
            break;
        }
        const auto start = Clock::now();
        kill(pid, SIGTERM);
        WaitForEnd(pid, 30000);
        state.SetIterationTime(MillisecondsSince(start) / 1000);
        scratch.StopProgram();
    }
}
BENCHMARK(BM_EndOnSignalWhileAProgramRuns)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// SIGTERM to the exit of a game on an X desktop whose message box waits for an answer.
void BM_EndOnSignalWithABoxOpen(benchmark::State& state) {
    XvfbServer server;
    Scratch scratch("end-box");
    if (!StartDesktop(&server, state) ||
        !scratch.WriteGame("project width=320, height=240, title=\"game\"\n"
                           "*SYSTEM_START\n    msgbox \"Question\", \"Go on?\", yesno=1\n    end\n",
                           state)) {
        return;
    }
    for (auto _ : state) {
        const pid_t pid = scratch.Start(true);
        if (pid <= 0 || !PollUntil([] { return !WindowsTitled("Question").empty(); }, 30)) {
            WaitForEnd(pid, 0);
            state.SkipWithError("the message box never appeared");
            break;
        }
        const auto start = Clock::now();
        kill(pid, SIGTERM);
        WaitForEnd(pid, 30000);
        state.SetIterationTime(MillisecondsSince(start) / 1000);
    }
}
BENCHMARK(BM_EndOnSignalWithABoxOpen)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The window manager's close (the title bar's button) to the quit confirmation on the screen,
// while the frames run on the engine thread and it waits inside a frame for a program.
void BM_CloseBoxWhileWaitingForAProgram(benchmark::State& state) {
    XvfbServer server;
    Scratch scratch("close-box");
    if (!StartDesktop(&server, state) ||
        !scratch.WriteGame("project width=320, height=240, title=\"waits\", enginethread=1\n"
                           "*SYSTEM_START\n    wait frames=2\n    fileop \"wait.sh\", run=1\n    end\n",
                           state)) {
        return;
    }
    for (auto _ : state) {
        const pid_t pid = scratch.Start(true);
        std::string mainId;
        const bool waiting = pid > 0 && PollUntil([&] {
            const std::vector<std::string> ids = WindowsTitled("waits");
            if (ids.size() == 1) mainId = ids[0];
            return ids.size() == 1 && scratch.ProgramStarted();
        }, 30);
        if (!waiting) {
            WaitForEnd(pid, 0);
            state.SkipWithError("the game never came to its wait");
            break;
        }
        RunProgram({"wmctrl", "-i", "-c", mainId});
        const auto start = Clock::now();
        PollUntil([] { return WindowsTitled("waits").size() == 2; }, 30);
        state.SetIterationTime(MillisecondsSince(start) / 1000);
        kill(pid, SIGTERM);
        WaitForEnd(pid, 30000);
        scratch.StopProgram();
    }
}
BENCHMARK(BM_CloseBoxWhileWaitingForAProgram)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
