// A window manager that crashed or was killed leaves its check window's number and its list of
// supported requests on the root window. The game on such a desktop (Xvfb, the sdl backend) asks
// no one that is not there: full screen covers the screen by the game's own placing and comes back
// exactly, and windows are made without asking for frame extents. A desktop whose window manager
// runs is the other row of the table.
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "desktop/display_modes.h"
#include "desktop/window_fixture.h"
#include "platform/sdl/backend.h"
#include "support/xvfb.h"

namespace {

constexpr int SCREEN_WIDTH = 1280, SCREEN_HEIGHT = 1024;

struct ClientPlace {
    int x = -1, y = -1, width = -1, height = -1;
    bool operator==(const ClientPlace&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ClientPlace& p) {
    return out << p.width << "x" << p.height << "+" << p.x << "+" << p.y;
}

// The client area as the X server has it (xwininfo), for the window named `title`.
ClientPlace XPlaceOf(const std::string& title) {
    std::string text;
    if (RunProgram({"xwininfo", "-name", title}, &text) != 0) return {};
    const auto field = [&](const char* name) {
        const size_t at = text.find(name);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::strlen(name));
    };
    return ClientPlace{field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"), field("Height:")};
}

struct DesktopCase {
    const char* name;
    bool managerKilled;
};

class WindowManagerGoneXvfbTest : public WindowTest, public testing::WithParamInterface<DesktopCase> {
protected:
    WindowManagerGoneXvfbTest() : m_server(SCREEN_WIDTH, SCREEN_HEIGHT) {}

    void SetUp() override {
        EngineTest::SetUp();
        if (!StartSdlOnXvfb(&m_server)) GTEST_SKIP() << "Xvfb cannot start here";
        m_started = true;
        ASSERT_TRUE(m_server.StartWindowManager()) << "openbox cannot start";
        if (GetParam().managerKilled) m_server.KillWindowManager();
        // Either way the root window names a check window and the frame-extents request.
        std::string root;
        ASSERT_EQ(RunProgram({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED"}, &root), 0);
        ASSERT_NE(root.find("window id #"), std::string::npos) << root;
        ASSERT_NE(root.find("_NET_REQUEST_FRAME_EXTENTS"), std::string::npos) << root;
        g_resizableWindow = 1;
        g_changeDisplayMode = 0;
        MakeMainWindow();
        int width = 0, height = 0;
        GetScreenSize(&width, &height);
        g_screenSize[0] = width;
        g_screenSize[1] = height;
        ASSERT_TRUE(RunFramesUntil([&] { return IsPlatformWindowVisible(main->hwnd); }));
    }

    void TearDown() override {
        if (m_started) LeaveSdlOnXvfb();
        EngineTest::TearDown();
    }

private:
    XvfbServer m_server;
    bool m_started = false;
};

TEST_P(WindowManagerGoneXvfbTest, OnlyARunningWindowManagerIsAskedAndFullScreenCoversTheScreen) {
    const bool runs = !GetParam().managerKilled;
    PlatformWindow* w = FindPlatformWindow(main->hwnd);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SdlWindowManagerRuns(*w), runs);
    // The frame extents are asked of a running window manager alone, which answers.
    EXPECT_EQ(AskSdlFrameExtents(*w), runs ? 0 : -1);

    const ClientPlace windowed = XPlaceOf("Game");
    ASSERT_EQ(windowed.width, 640);
    ASSERT_EQ(SetFullScreen(1), 1);
    EXPECT_EQ(g_fullScreen, 1);
    EXPECT_EQ(XPlaceOf("Game"), (ClientPlace{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}));
    EXPECT_EQ(g_clientSize[0], SCREEN_WIDTH);
    EXPECT_EQ(g_clientSize[1], SCREEN_HEIGHT);
    ASSERT_EQ(SetFullScreen(0), 1);
    EXPECT_EQ(XPlaceOf("Game"), windowed);
}

const DesktopCase DESKTOP_CASES[] = {{"ManagerRuns", false}, {"ManagerKilled", true}};
INSTANTIATE_TEST_SUITE_P(Desktops, WindowManagerGoneXvfbTest, testing::ValuesIn(DESKTOP_CASES),
                         [](const testing::TestParamInfo<DesktopCase>& info) { return std::string(info.param.name); });

}  // namespace
