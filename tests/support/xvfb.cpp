#include "support/xvfb.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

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
    // A display number per process, so that test programs running in parallel do not meet.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int number = 100 + (getpid() * 7 + attempt) % 800;
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        struct stat st{};
        if (stat(socket.c_str(), &st) == 0 || stat(lock.c_str(), &st) == 0) continue;
        std::string display = ":" + std::to_string(number);
        std::vector<std::string> args = {"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
        std::vector<char*> argv = ArgvOf(args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
        pid_t pid = -1;
        int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        for (int i = 0; i < 100; ++i) {
            if (stat(socket.c_str(), &st) == 0) {
                m_pid = pid;
                m_display = display;
                const char* previous = std::getenv("DISPLAY");
                m_hadDisplay = previous != nullptr;
                if (previous) m_previousDisplay = previous;
                setenv("DISPLAY", display.c_str(), 1);
                return true;
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) break;  // it ended: try another number
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return false;
}

bool XvfbServer::StartWindowManager() {
    if (m_pid <= 0) return false;
    if (m_windowManagerPid > 0) return true;
    std::vector<std::string> args = {"openbox", "--sm-disable"};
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
    // The manager is ready when it has claimed the screen: the root window then names it through
    // _NET_SUPPORTING_WM_CHECK, which wmctrl -m reads.
    for (int i = 0; i < 100; ++i) {
        if (RunProgram({"wmctrl", "-m"}) == 0) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    m_windowManagerPid = -1;
    return false;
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
    WaitLimit limit("the end of " + args[0]);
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
    if (bitsPerPixel != 32 || width <= 0 || height <= 0 ||
        start + static_cast<size_t>(bytesPerLine) * static_cast<size_t>(height) > xwd.size()) {
        return picture;
    }
    picture.width = width;
    picture.height = height;
    picture.bgra.resize(4 * static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto* px = reinterpret_cast<const unsigned char*>(xwd.data() + start + y * bytesPerLine + 4 * x);
            uint8_t* out = &picture.bgra[4 * (static_cast<size_t>(y) * width + x)];
            // Least significant byte first: B, G, R, pad; else pad, R, G, B.
            out[0] = byteOrder == 0 ? px[0] : px[3];
            out[1] = byteOrder == 0 ? px[1] : px[2];
            out[2] = byteOrder == 0 ? px[2] : px[1];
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
