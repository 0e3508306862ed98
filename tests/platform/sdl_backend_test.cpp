// The sdl backend in a real X server (Xvfb): a key sent as a real X event reaches the input
// counters through the window procedure, and the presented frame is on the screen.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "desktop/input.h"
#include "desktop/window.h"
#include "layers/layer.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/sdl/backend.h"
#include "platform/window.h"
#include "shell/frame.h"
#include "support/engine_fixture.h"
#include "support/game_writer.h"
#include "support/xvfb.h"


namespace {

using SdlBackendTest = EngineTest;

uint32_t ReadBigEndian(const std::string& data, size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + offset);
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

TEST_F(SdlBackendTest, RealKeyReachesTheCountersAndTheFrameIsShown) {
    XvfbServer server;
    if (!StartSdlOnXvfb(&server)) GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_EQ(g_platformBackend, &g_sdlBackend);
    ASSERT_FALSE(IsFakeClock());

    ASSERT_EQ(CreateWindowObjects(), 0);
    int screenWidth = 0, screenHeight = 0;
    GetScreenSize(&screenWidth, &screenHeight);
    g_screenSize[0] = screenWidth;
    g_screenSize[1] = screenHeight;
    EXPECT_EQ(g_screenSize[0], 1024);
    WindowObject* main = g_windows[0];
    main->gameWidth = 320;
    main->gameHeight = 240;
    g_clientSize[0] = g_displaySize[0] = 320;
    g_clientSize[1] = g_displaySize[1] = 240;
    ASSERT_EQ(AllocPresentBuffer(320, 240), 0);
    main->rootLayer = BuildLayerTree(320, 240);
    ASSERT_NE(main->rootLayer, nullptr);
    ASSERT_EQ(AllocWindowFrameLayer(&main->frameLayer, 320, 240), 0);
    LayerObject* root = LayerOf(main->rootLayer);
    for (int i = 0; i < 320 * 240; ++i) {
        root->pixels[4 * i + 0] = 0x20;  // blue
        root->pixels[4 * i + 1] = 0x40;  // green
        root->pixels[4 * i + 2] = 0xC0;  // red
        root->pixels[4 * i + 3] = 0xFF;
    }
    // Composed this frame (the compositor's marks), and shown again by every exposure.
    root->needsCompose = 1;
    root->presentRect[0] = root->presentRect[1] = 0;
    root->presentRect[2] = 319;
    root->presentRect[3] = 239;
    // The picture stands in for the compositor's output, so its walk and frame-end reset stay off.
    g_redrawWindowLayers = nullptr;
    g_resetDirtyRects = nullptr;
    SetupWindowObject(main, "TavrenXvfb");
    main->shown = 1;
    ASSERT_EQ(CreateEngineWindow(main, main->title), 1);
    ASSERT_TRUE(RunFramesUntil([&] { return IsPlatformWindowVisible(main->hwnd); }));

    std::string id;
    ASSERT_EQ(RunProgram({"xdotool", "search", "--sync", "--name", "^TavrenXvfb$"}, &id), 0);
    id = id.substr(0, id.find('\n'));
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(RunProgram({"xdotool", "windowfocus", "--sync", id}), 0);
    ASSERT_TRUE(RunFramesUntil([&] { return main->active.load() != 0; }));
    // The window procedure's track sizes limit the real window: a quarter of the game's height.
    int minWidth = 0, minHeight = 0;
    SDL_GetWindowMinimumSize(SdlWindowOf(main->hwnd), &minWidth, &minHeight);
    EXPECT_EQ(minWidth, 80);
    EXPECT_EQ(minHeight, 60);

    ASSERT_EQ(RunProgram({"xdotool", "keydown", "a"}), 0);
    EXPECT_TRUE(RunFramesUntil([] { return g_keyStates['A'] >= 2; }));
    EXPECT_EQ(g_lastKeyDown, 'A');
    ASSERT_EQ(RunProgram({"xdotool", "keyup", "a"}), 0);
    EXPECT_TRUE(RunFramesUntil([] { return g_keyStates['A'] < 0; }));
    EXPECT_EQ(g_keyPressCount['A'], 1);

    // A screenshot of the window: XWD header, then pixels.
    std::string shot = (m_dir / "shot.xwd").string();
    ASSERT_EQ(RunProgram({"xwd", "-silent", "-id", id, "-out", shot}), 0);
    std::ifstream in(shot, std::ios::binary);
    std::string xwd((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(xwd.size(), 100u);
    uint32_t headerSize = ReadBigEndian(xwd, 0);
    EXPECT_EQ(ReadBigEndian(xwd, 16), 320u);
    EXPECT_EQ(ReadBigEndian(xwd, 20), 240u);
    uint32_t byteOrder = ReadBigEndian(xwd, 28);
    uint32_t bitsPerPixel = ReadBigEndian(xwd, 44);
    uint32_t bytesPerLine = ReadBigEndian(xwd, 48);
    uint32_t colours = ReadBigEndian(xwd, 76);
    ASSERT_EQ(bitsPerPixel, 32u);
    size_t at = headerSize + colours * 12 + 120 * bytesPerLine + 160 * 4;
    ASSERT_LT(at + 4, xwd.size());
    const auto* px = reinterpret_cast<const unsigned char*>(xwd.data() + at);
    if (byteOrder == 0) {  // least significant byte first: B, G, R
        EXPECT_EQ(px[0], 0x20);
        EXPECT_EQ(px[1], 0x40);
        EXPECT_EQ(px[2], 0xC0);
    } else {
        EXPECT_EQ(px[1], 0xC0);
        EXPECT_EQ(px[2], 0x40);
        EXPECT_EQ(px[3], 0x20);
    }

    LeaveSdlOnXvfb();
}

// The real program in a real window: its script waits for the A key and ends the program when the
// key, sent as a real X event, is held.
// Starts the tavren program on the game in `game`, on the X display given, with no session bus
// named in its environment; the child's id, or -1.
pid_t StartGameProgram(const std::filesystem::path& game, const std::string& display,
                       const std::filesystem::path& lockDir) {
    std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tavren").string();
    std::string folder = game.string();
    std::string displayVariable = "DISPLAY=" + display;
    std::string locks = "TAVREN_LOCK_DIR=" + lockDir.string();
    // The ThreadSanitizer build's options (its suppressions) hold for the program too.
    const char* tsanOptions = getenv("TSAN_OPTIONS");
    std::string tsan = std::string("TSAN_OPTIONS=") + (tsanOptions ? tsanOptions : "");
    char* argv[] = {program.data(), folder.data(), nullptr};
    char* envp[] = {const_cast<char*>("TAVREN_PLATFORM=sdl"), displayVariable.data(), locks.data(),
                    const_cast<char*>("ASAN_OPTIONS=detect_leaks=0"), tsan.data(), nullptr};
    pid_t child = 0;
    return posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp) == 0 ? child : -1;
}

// Waits for the child's end; false when it has not ended within STATE_WAIT_SECONDS (a bound
// against a hang, not a measure: a loaded machine under ThreadSanitizer is slow), and it is killed
// then: whatever state it is stuck in, nothing of it may outlive the test.
bool AwaitEnd(pid_t child, int* status) {
    for (int k = 0; k < STATE_WAIT_SECONDS * 100; ++k) {
        if (waitpid(child, status, WNOHANG) == child) return true;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, status, 0);
    return false;
}

TEST_F(SdlBackendTest, RealProgramReactsToARealKey) {
    XvfbServer server;
    if (!server.Start()) GTEST_SKIP() << "Xvfb cannot start here";
    std::string error;
    ASSERT_EQ(WriteGameFolder(m_dir / "game",
                              {"project width=320, height=240, title=\"TavrenKeyGame\", framed=1\n"
                               "*SYSTEM_START\n"
                               "if keyheld[65] > 0\n"
                               "    end\n"
                               "endif\n"
                               "wait frames=1\n"
                               "jump \"SYSTEM_START\"\n"},
                              &error),
              0)
        << error;
    const pid_t child = StartGameProgram(m_dir / "game", server.Display(), m_dir);
    ASSERT_GT(child, 0);

    // The window is made hidden and shown later; only a mapped one has a picture to take.
    std::string id;
    int found = RunProgram({"timeout", std::to_string(STATE_WAIT_SECONDS), "xdotool", "search", "--sync", "--onlyvisible", "--name", "^TavrenKeyGame$"}, &id);
    id = id.substr(0, id.find('\n'));
    int status = 0;
    // A game the test gives up on is killed: whatever state it is stuck in, nothing of it may
    // outlive the test.
    if (found != 0 || id.empty()) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the game's window did not appear";
    }
    // Still running: the script waits for the key.
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);
    std::string shot = (m_dir / "shot.xwd").string();
    EXPECT_EQ(RunProgram({"xwd", "-silent", "-id", id, "-out", shot}), 0);
    EXPECT_GT(std::filesystem::file_size(shot), 100u);

    RunProgram({"xdotool", "windowfocus", "--sync", id});
    RunProgram({"xdotool", "keydown", "a"});
    const bool ended = AwaitEnd(child, &status);
    RunProgram({"xdotool", "keyup", "a"});
    ASSERT_TRUE(ended) << "the script did not see the key";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// When the process started, in clock ticks since boot; 0 when it is not there.
unsigned long long StartTicks(const std::string& pid) {
    std::ifstream file("/proc/" + pid + "/stat");
    std::string stat;
    std::getline(file, stat);
    // The fields after the command's closing parenthesis; the start time is the 20th of them.
    std::istringstream rest(stat.substr(stat.rfind(')') + 1));
    std::string field;
    for (int k = 0; k < 20 && rest >> field; ++k) {
    }
    return field.empty() ? 0 : std::stoull(field);
}

// The session-bus processes (dbus-launch, dbus-daemon) that run for the X server given (its
// display, and started since it was: a stale one of an earlier server of that number is not its).
std::vector<std::string> BusProcessesFor(const XvfbServer& server) {
    const unsigned long long serverStart = StartTicks(std::to_string(server.Pid()));
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream commFile(entry.path() / "comm");
        std::string comm;
        std::getline(commFile, comm);
        if (comm != "dbus-launch" && comm != "dbus-daemon") continue;
        std::ifstream environFile(entry.path() / "environ", std::ios::binary);
        const std::string variables((std::istreambuf_iterator<char>(environFile)), {});
        if (variables.find("DISPLAY=" + server.Display() + '\0') == std::string::npos) continue;
        if (StartTicks(pid) >= serverStart) found.push_back(pid + " " + comm);
    }
    return found;
}

// On an X display without a session bus, libdbus would start one (dbus-launch, and a dbus-daemon
// that outlives the game) for SDL's start: a game run there leaves no bus behind.
TEST_F(SdlBackendTest, AGameOnADisplayWithoutASessionBusStartsNone) {
    if (RunProgram({"sh", "-c", "command -v dbus-launch"}) != 0) GTEST_SKIP() << "no dbus-launch: no bus could be started";
    XvfbServer server;
    if (!server.Start()) GTEST_SKIP() << "Xvfb cannot start here";
    std::string error;
    ASSERT_EQ(WriteGameFolder(m_dir / "game",
                              {"project width=320, height=240, title=\"TavrenNoBus\", framed=1\n"
                               "*SYSTEM_START\n"
                               "wait frames=10\n"
                               "end\n"},
                              &error),
              0)
        << error;
    const pid_t child = StartGameProgram(m_dir / "game", server.Display(), m_dir);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_TRUE(AwaitEnd(child, &status)) << "the game did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<std::string> left = BusProcessesFor(server);
    std::string names;
    for (const std::string& name : left) names += name + "; ";
    EXPECT_TRUE(left.empty()) << names;
    // What the test made it leaves to no one: ended by their ids.
    for (const std::string& name : left) kill(std::stoi(name), SIGTERM);
}

}  // namespace

namespace {

// A present that covers the whole client area goes straight to the window; a later present of a
// part of it keeps that picture around its rectangle, as the window showed it. The picture that
// a fill writes is shown stretched where it is smaller than its rectangle. The menu bar's rows
// show its picture and black beside it, also where a wider picture stood before. Both with the
// renderer the backend chooses (on Xvfb, whose OpenGL runs on the processor: SDL's software one)
// and with OpenGL named by the user, as a machine with a graphics card draws.
TEST_F(SdlBackendTest, APresentOfAPartKeepsTheWholePresentBeforeIt) {
    XvfbServer server;
    if (!StartSdlOnXvfb(&server)) GTEST_SKIP() << "Xvfb cannot start here";
    constexpr int W = 64, H = 48, BAR = 8;
    const auto fill = [](uint32_t pixel) {
        return [pixel](uint8_t* pixels, int stride, int width, int height) {
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) std::memcpy(pixels + y * stride + 4 * x, &pixel, 4);
            }
        };
    };
    const auto pixelAt = [&](const GoldenPicture& shot, int x, int y) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, &shot.bgra[4 * (static_cast<size_t>(y) * shot.width + x)], 4);
        return pixel & 0xFFFFFF;
    };
    const std::string path = (std::filesystem::path(::testing::TempDir()) / "canvas.xwd").string();
    const uint32_t RED = 0xFFC00000, BLUE = 0xFF0000C0, GREEN = 0xFF00C000, YELLOW = 0xFFC0C000, BLACK = 0xFF000000;

    struct UnsetDriver {
        ~UnsetDriver() { unsetenv("SDL_RENDER_DRIVER"); }
    } unsetDriver;
    for (const std::string driver : {"", "opengl"}) {
        SCOPED_TRACE("SDL_RENDER_DRIVER=" + driver);
        if (driver.empty()) {
            unsetenv("SDL_RENDER_DRIVER");
        } else {
            setenv("SDL_RENDER_DRIVER", driver.c_str(), 1);
        }
        const std::string title = "TavrenCanvas" + driver;
        const int window = CreatePlatformWindow(title.c_str(), 0, 0, W, H, 0, DefaultWindowProc);
        ASSERT_GT(window, 0);
        SDL_RendererInfo info{};
        ASSERT_EQ(SDL_GetRendererInfo(SDL_GetRenderer(SdlWindowOf(window)), &info), 0);
        EXPECT_STREQ(info.name, driver.empty() ? "software" : driver.c_str());
        ShowPlatformWindow(window, ShowCommand::SHOW);
        std::string id;
        ASSERT_EQ(RunProgram({"timeout", std::to_string(STATE_WAIT_SECONDS), "xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}, &id), 0);
        id = id.substr(0, id.find('\n'));
        ASSERT_FALSE(id.empty());

        // The whole client area in red, written by a fill at a quarter of its size.
        ASSERT_EQ(PresentFilled(window, W / 2, H / 2, {0, 0, W, H}, [&](uint8_t* pixels, int stride) {
                      fill(RED)(pixels, stride, W / 2, H / 2);
                      return true;
                  }), 0);
        // The pixels the window shows at points, after each present.
        int shownHeight = H;  // the window's rows: the client area's and a menu bar's
        const auto expectShown = [&](const std::vector<std::tuple<int, int, uint32_t>>& points) {
            const GoldenPicture shot = TakeWindowPicture(id, path);
            ASSERT_EQ(shot.width, W);
            ASSERT_EQ(shot.height, shownHeight);
            for (const auto& [x, y, pixel] : points) EXPECT_EQ(pixelAt(shot, x, y), pixel & 0xFFFFFF) << x << ", " << y;
        };
        expectShown({{0, 0, RED}, {W - 1, H - 1, RED}});

        // A blue block at (8, 8): red stays around it.
        std::vector<uint8_t> block(16 * 16 * 4);
        fill(BLUE)(block.data(), 16 * 4, 16, 16);
        ASSERT_EQ(PresentPixels(window, block.data(), 16, 16, {0, 0, 16, 16}, {8, 8, 24, 24}), 0);
        expectShown({{8, 8, BLUE}, {23, 23, BLUE}, {24, 24, RED}, {0, 0, RED}, {W - 1, H - 1, RED}});

        // A green block at (40, 20) after it: both blocks and the red show.
        fill(GREEN)(block.data(), 16 * 4, 16, 16);
        ASSERT_EQ(PresentPixels(window, block.data(), 16, 16, {0, 0, 16, 16}, {40, 20, 56, 36}), 0);
        expectShown({{8, 8, BLUE}, {40, 20, GREEN}, {W - 1, H - 1, RED}});

        // A fill that fails presents nothing.
        EXPECT_EQ(PresentFilled(window, W, H, {0, 0, W, H}, [](uint8_t*, int) { return false; }), -1);

        // A menu bar in rows added above the client area, which keeps its size: a yellow picture 32
        // wide, then one 16 wide; beside it the rows are black, after a present of the whole client
        // area too.
        SetPlatformMenuBar(window, BAR);
        shownHeight = BAR + H;
        int clientWidth = 0, clientHeight = 0;
        GetPlatformClientSize(window, &clientWidth, &clientHeight);
        EXPECT_EQ(clientWidth, W);
        EXPECT_EQ(clientHeight, H);
        std::vector<uint8_t> bar(32 * BAR * 4);
        fill(YELLOW)(bar.data(), 32 * 4, 32, BAR);
        ASSERT_EQ(PresentFilled(window, W, H, {0, 0, W, H}, [&](uint8_t* pixels, int stride) {
                      fill(RED)(pixels, stride, W, H);
                      return true;
                  }), 0);
        ASSERT_EQ(PresentPlatformMenuBar(window, bar.data(), 32, BAR), 0);
        expectShown({{0, 0, YELLOW}, {31, BAR - 1, YELLOW}, {40, 0, BLACK}, {0, BAR, RED}, {W - 1, BAR + H - 1, RED}});
        ASSERT_EQ(PresentPlatformMenuBar(window, bar.data(), 16, BAR), 0);
        expectShown({{15, 0, YELLOW}, {20, 0, BLACK}, {0, BAR, RED}});
        ASSERT_EQ(PresentFilled(window, W, H, {0, 0, W, H}, [&](uint8_t* pixels, int stride) {
                      fill(GREEN)(pixels, stride, W, H);
                      return true;
                  }), 0);
        expectShown({{15, 0, YELLOW}, {20, 0, BLACK}, {W - 1, BAR - 1, BLACK}, {0, BAR, GREEN}, {W - 1, BAR + H - 1, GREEN}});
        // A picture reaching past the client area on every side (a movie larger than the game) is
        // cut at its edges: the bar's rows keep the bar.
        ASSERT_EQ(PresentFilled(window, W, H, {-8, -8, W + 8, H + 8}, [&](uint8_t* pixels, int stride) {
                      fill(BLUE)(pixels, stride, W, H);
                      return true;
                  }), 0);
        expectShown({{0, 0, YELLOW}, {15, BAR - 1, YELLOW}, {20, 0, BLACK}, {W - 1, BAR - 1, BLACK}, {0, BAR, BLUE},
                     {W - 1, BAR + H - 1, BLUE}});
        DestroyPlatformWindow(window);
    }
    LeaveSdlOnXvfb();
}

// The window thread's sleep takes the X server's events meanwhile, yet still lasts at least the
// time asked for, also the single millisecond the main loop waits between its passes (a shorter
// one would spin the processor).
TEST_F(SdlBackendTest, TheWindowThreadSleepsAtLeastTheTimeAsked) {
    XvfbServer server;
    if (!StartSdlOnXvfb(&server)) GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_FALSE(IsFakeClock());
    const int window = CreatePlatformWindow("TavrenSleep", 0, 0, 64, 48, WINDOW_FRAMED,
                                            [](const WindowMessage&) -> int64_t { return 0; });
    ASSERT_GT(window, 0);
    ShowPlatformWindow(window, ShowCommand::SHOW);
    ASSERT_TRUE(IsWindowThread());
    for (const uint32_t ms : {1u, 2u, 7u, 16u}) {
        const int times = 20;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < times; ++i) SleepMs(ms);
        const auto slept = std::chrono::steady_clock::now() - start;
        EXPECT_GE(slept, std::chrono::milliseconds(ms * times)) << ms << " ms";
    }
    DestroyPlatformWindow(window);
    LeaveSdlOnXvfb();
}

// A procedure whose minimum track size (outer, both sides) the test sets; 0: none.
int s_minimumTrack = 0;

int64_t MinimumTrackProc(const WindowMessage& m) {
    if (m.message == WM_GETMINMAXINFO && s_minimumTrack > 0) {
        auto* info = reinterpret_cast<MinMaxInfo*>(m.lParam);
        info->minTrackWidth = info->minTrackHeight = s_minimumTrack;
    }
    return DefaultWindowProc(m);
}

// The client size the X server reports of a window.
std::pair<int, int> XClientSize(const std::string& id) {
    std::string text;
    if (RunProgram({"xwininfo", "-id", id}, &text) != 0) return {-1, -1};
    const auto field = [&](const std::string& name) {
        const size_t at = text.find(name);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size());
    };
    return {field("Width:"), field("Height:")};
}

// A minimum size the procedure stops giving leaves the window: the user may then make it smaller
// than that minimum through the window manager.
TEST_F(SdlBackendTest, AMinimumSizeTheProcedureDropsIsDroppedFromTheWindow) {
    XvfbServer server;
    if (!StartSdlOnXvfb(&server)) GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_TRUE(server.StartWindowManager()) << "openbox cannot start";
    const auto pump = [](int passes) {
        for (int i = 0; i < passes; ++i) {
            WindowMessage m{};
            while (PeekWindowMessage(&m)) DispatchWindowMessage(m);
            usleep(10000);
        }
    };
    s_minimumTrack = 300;
    const int window = CreatePlatformWindow("TavrenLimits", 40, 40, 400, 300, WINDOW_FRAMED | WINDOW_RESIZABLE, MinimumTrackProc);
    ASSERT_GT(window, 0);
    ShowPlatformWindow(window, ShowCommand::SHOW);
    std::string id;
    ASSERT_EQ(RunProgram({"timeout", std::to_string(STATE_WAIT_SECONDS), "xdotool", "search", "--sync", "--onlyvisible", "--name", "^TavrenLimits$"}, &id), 0);
    id = id.substr(0, id.find('\n'));
    pump(20);
    // Held by the minimum: asked for 100 × 80, the window manager gives no less than it.
    ASSERT_EQ(RunProgram({"xdotool", "windowsize", "--sync", id, "100", "80"}), 0);
    pump(20);
    const auto held = XClientSize(id);
    EXPECT_GT(held.first, 200);
    EXPECT_GT(held.second, 200);
    // The procedure drops it; the next resize asks it again and the window takes 100 × 80.
    s_minimumTrack = 0;
    MovePlatformWindow(window, 40, 40, 500, 400);
    pump(20);
    ASSERT_EQ(RunProgram({"xdotool", "windowsize", "--sync", id, "100", "80"}), 0);
    pump(20);
    EXPECT_EQ(XClientSize(id), std::make_pair(100, 80));
    int width = 0, height = 0;
    GetPlatformClientSize(window, &width, &height);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 80);
    DestroyPlatformWindow(window);
    LeaveSdlOnXvfb();
}

// What the sdl backend reports about a real X server's machine: its one screen and modes, the
// processor's brand and the memory.
TEST_F(SdlBackendTest, SystemProbesOfARealServer) {
    XvfbServer server;
    if (!StartSdlOnXvfb(&server)) GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_EQ(g_platformBackend, &g_sdlBackend);
    SystemProbes probes = QuerySystemProbes();
    EXPECT_EQ(probes.cpuName, CpuBrandName());
    EXPECT_EQ(probes.memory.totalBytes, GetMemoryStatus().totalBytes);
    EXPECT_EQ(probes.administrator, geteuid() == 0);
    EXPECT_TRUE(probes.displayDevicesListed);
    ASSERT_EQ(probes.displayDevices.size(), 1u);
    EXPECT_TRUE(probes.displayDevices[0].attached);
    EXPECT_TRUE(probes.displayDevices[0].primary);
    EXPECT_EQ(probes.displayDevices[0].description, "x11");
    ASSERT_FALSE(probes.displayModes.empty());
    EXPECT_EQ(probes.displayModes[0].width, 1024);
    EXPECT_EQ(probes.displayModes[0].height, 768);
    EXPECT_EQ(probes.displayModes[0].bitsPerPixel, 32);
    for (const SoundDeviceInfo& device : probes.soundOutputs) {
        EXPECT_TRUE(!device.readable || device.frequency > 0) << device.name;
    }
    LeaveSdlOnXvfb();
}

}  // namespace
