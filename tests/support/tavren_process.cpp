/*
 * Starts the tavren program as a child with posix_spawn and waits on it by polling. SpawnTavren
 * builds argv and an environment in which each `extra` variable replaces the inherited one of the
 * same name. SpawnTavrenOnDesktop adds the desktop run's variables and lock folder. WaitForEnd
 * reaps the child or kills it at its deadline.
 */
#include "support/tavren_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

std::filesystem::path TavrenPath() {
    // The program sits in the parent of the folder that holds the running test executable.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tavren";
}

pid_t SpawnTavren(const std::filesystem::path& program, const std::filesystem::path& game,
                  const std::vector<std::string>& extra) {
    std::vector<std::string> env = extra;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // An inherited entry is kept only when no `extra` entry starts with its name and "=". For
        // example, an inherited SDL_AUDIODRIVER=pulse is dropped for SDL_AUDIODRIVER=dummy.
        if (std::none_of(extra.begin(), extra.end(), [&](const std::string& x) { return x.rfind(name + "=", 0) == 0; })) {
            env.push_back(entry);
        }
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string programText = program.string(), gameText = game.string();
    char* argv[] = {programText.data(), gameText.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn does not search PATH, so `program` must be a path.
    return posix_spawn(&pid, programText.c_str(), nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
}

pid_t SpawnTavrenOnDesktop(const std::filesystem::path& program, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "locks");
    const char* tsan = std::getenv("TSAN_OPTIONS");
    return SpawnTavren(program, dir / "game",
                       {"TAVREN_PLATFORM=sdl", "SDL_AUDIODRIVER=dummy", "TAVREN_LOCK_DIR=" + (dir / "locks").string(),
                        "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
                        std::string("TSAN_OPTIONS=") + (tsan ? tsan : "") + " atexit_sleep_ms=0"});
}

int WaitForEnd(pid_t pid, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        // With WNOHANG, waitpid gives 0 while the child still runs.
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        usleep(5000);
    }
    // The blocking wait reaps the killed child, so it does not stay a zombie.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

bool PollUntil(const std::function<bool()>& ready, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        usleep(10000);
    }
    return false;
}
