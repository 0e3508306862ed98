#include "support/xvfb.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/input.h"
#include "desktop/window.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "shell/frame.h"
#include "support/engine_fixture.h"
#include "support/wait_limit.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

extern char** environ;

namespace {

std::vector<char*> ArgvOf(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

bool StartSdlOnXvfb(XvfbServer* server) {
    if (!server->Start()) return false;
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    setenv("TAVREN_PLATFORM", "sdl", 1);
    ShutdownWindows();
    ShutdownPlatform();
    InitPlatform();
    InitWindows();
    return true;
}

void LeaveSdlOnXvfb() {
    ResetEngineForTest();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
}

bool XvfbServer::Start() {
    if (m_pid > 0) return true;  // already running (a window manager may have been started first)
    // Xvfb takes the first free display number itself and writes it to the pipe once it accepts
    // connections, so that test programs running in parallel never meet on one server. The bound
    // is for a machine under load. Without -noreset the server resets when its last client leaves
    // (a short-lived xprop before the window manager is in) and refuses the clients that come then.
    int fds[2];
    if (pipe(fds) != 0) return false;
    constexpr int NUMBER_FD = 3;
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(NUMBER_FD), "-screen", "0",
                                     std::to_string(m_width) + "x" + std::to_string(m_height) + "x24",
                                     "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv = ArgvOf(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], NUMBER_FD);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(STATE_WAIT_SECONDS);
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;  // it ended
        number.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        // Installed but not serving: a fault to see, not a machine without the server to skip on.
        ADD_FAILURE() << "Xvfb ran but took no connections";
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    m_pid = pid;
    m_display = ":" + number.substr(0, number.find('\n'));
    const char* previous = std::getenv("DISPLAY");
    m_hadDisplay = previous != nullptr;
    if (previous) m_previousDisplay = previous;
    setenv("DISPLAY", m_display.c_str(), 1);
    return true;
}

bool XvfbServer::StartWindowManager(const std::string& config) {
    if (m_pid <= 0) return false;
    if (m_windowManagerPid > 0) return true;
    std::vector<std::string> args = {"openbox", "--sm-disable"};
    if (!config.empty()) args.insert(args.end(), {"--config-file", config});
    std::vector<char*> argv = ArgvOf(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "openbox", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    m_windowManagerPid = pid;
    // The manager is ready once it manages windows: it names itself on the root window
    // (_NET_SUPPORTING_WM_CHECK) as soon as it has claimed the screen, but a window mapped before it
    // has taken the windows already there is lost to it (never mapped, and SDL waits for the map
    // for ever). Its list of managed windows, set when it has taken them, is the sign. The bound is
    // for a machine under load, where its start may take seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(STATE_WAIT_SECONDS);
    while (std::chrono::steady_clock::now() < end) {
        std::string clients;
        if (RunProgram({"xprop", "-root", "_NET_CLIENT_LIST"}, &clients) == 0 &&
            clients.find("(WINDOW)") != std::string::npos) {
            return true;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "openbox ran but did not start managing windows";
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    m_windowManagerPid = -1;
    return false;
}

void XvfbServer::KillWindowManager() {
    if (m_windowManagerPid <= 0) return;
    kill(m_windowManagerPid, SIGKILL);
    waitpid(m_windowManagerPid, nullptr, 0);
    m_windowManagerPid = -1;
}

void XvfbServer::Stop() {
    if (m_windowManagerPid > 0) {
        kill(m_windowManagerPid, SIGTERM);
        waitpid(m_windowManagerPid, nullptr, 0);
        m_windowManagerPid = -1;
    }
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    if (m_hadDisplay) {
        setenv("DISPLAY", m_previousDisplay.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

int RunProgram(const std::vector<std::string>& args, std::string* output) {
    std::vector<char*> argv = ArgvOf(args);
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    // Above the waits the tests hand to programs (`timeout` STATE_WAIT_SECONDS), so that such a
    // program ends by its own bound and its test fails cleanly.
    WaitLimit limit("the end of " + args[0], std::chrono::seconds(2 * STATE_WAIT_SECONDS));
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        if (output) output->append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

uint32_t BigEndianAt(const std::string& data, size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + offset);
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

std::string RootWindowId() {
    std::string info;
    RunProgram({"xwininfo", "-root"}, &info);
    const size_t at = info.find("Window id: ");
    return at == std::string::npos ? "" : info.substr(at + 11, info.find(' ', at + 11) - at - 11);
}

GoldenPicture TakeWindowPicture(const std::string& windowId, const std::string& path) {
    GoldenPicture picture;
    if (RunProgram({"xwd", "-silent", "-id", windowId, "-out", path}) != 0) return picture;
    std::ifstream in(path, std::ios::binary);
    std::string xwd((std::istreambuf_iterator<char>(in)), {});
    if (xwd.size() < 100) return picture;
    uint32_t headerSize = BigEndianAt(xwd, 0);
    int width = static_cast<int>(BigEndianAt(xwd, 16)), height = static_cast<int>(BigEndianAt(xwd, 20));
    uint32_t byteOrder = BigEndianAt(xwd, 28), bitsPerPixel = BigEndianAt(xwd, 44);
    uint32_t bytesPerLine = BigEndianAt(xwd, 48), colours = BigEndianAt(xwd, 76);
    size_t start = headerSize + static_cast<size_t>(colours) * 12;
    // Pixels of 32 bits, or packed in 24 (xwd gives those of a window another one covers in part).
    const uint32_t pixelBytes = bitsPerPixel / 8;
    if ((bitsPerPixel != 32 && bitsPerPixel != 24) || width <= 0 || height <= 0 ||
        bytesPerLine < pixelBytes * static_cast<uint32_t>(width) ||
        start + static_cast<size_t>(bytesPerLine) * static_cast<size_t>(height) > xwd.size()) {
        return picture;
    }
    picture.width = width;
    picture.height = height;
    picture.bgra.resize(4 * static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto* px =
                reinterpret_cast<const unsigned char*>(xwd.data() + start + y * bytesPerLine + pixelBytes * x);
            uint8_t* out = &picture.bgra[4 * (static_cast<size_t>(y) * width + x)];
            // Least significant byte first: B, G, R (, pad); else (pad,) R, G, B.
            const uint32_t last = pixelBytes - 1;
            out[0] = byteOrder == 0 ? px[0] : px[last];
            out[1] = byteOrder == 0 ? px[1] : px[last - 1];
            out[2] = byteOrder == 0 ? px[2] : px[last - 2];
            out[3] = 255;
        }
    }
    return picture;
}

bool RunFramesUntil(const std::function<bool()>& done, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        DrainMessages();
        PollInput();
        RunFrame();
        if (done()) return true;
    }
    return false;
}
