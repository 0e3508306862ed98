// The tray icon command #82 on a session bus of the test's own: a real dbus-daemon, a watcher the
// test plays, and the item the engine serves on its tray thread.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/engine.h"
#include "core/sjis.h"
#include "desktop/tray.h"
#include "desktop/script_window_fixture.h"
#include "platform/tray.h"
#include "support/named_pipes.h"
#include "support/session_bus.h"

namespace {


class TrayTest : public ScriptWindowTest {
protected:
    void SetUp() override {
        ScriptWindowTest::SetUp();
        if (!bus.Start()) GTEST_SKIP() << "dbus-daemon cannot start";
        client = std::make_unique<BusClient>();  // on the test's bus
    }
    void TearDown() override {
        ResetEngineForTest();  // the tray thread leaves the bus before the bus goes
        watcher.Stop();
        client.reset();
        bus.Stop();
        ScriptWindowTest::TearDown();
    }

    // The item's property, read until `done` accepts it (the tray thread applies requests in turn).
    std::string Title(const std::string& service) {
        DBusMessage* reply = client->GetProperty(service, TRAY_ITEM_PATH, TRAY_ITEM_INTERFACE, "Title");
        std::string title;
        DBusMessageIter it, v;
        if (reply && dbus_message_iter_init(reply, &it)) {
            dbus_message_iter_recurse(&it, &v);
            const char* text = nullptr;
            dbus_message_iter_get_basic(&v, &text);
            title = text;
        }
        if (reply) dbus_message_unref(reply);
        return title;
    }
    std::string ToolTipTitle(const std::string& service) {
        DBusMessage* reply = client->GetProperty(service, TRAY_ITEM_PATH, TRAY_ITEM_INTERFACE, "ToolTip");
        if (!reply) return "(no reply)";
        DBusMessageIter it, v, s;
        dbus_message_iter_init(reply, &it);
        dbus_message_iter_recurse(&it, &v);
        dbus_message_iter_recurse(&v, &s);
        for (int i = 0; i < 2; ++i) dbus_message_iter_next(&s);  // icon name, icon
        const char* text = nullptr;
        dbus_message_iter_get_basic(&s, &text);
        std::string title = text;
        dbus_message_unref(reply);
        return title;
    }
    std::vector<uint8_t> IconPixmap(const std::string& service) {
        DBusMessage* reply = client->GetProperty(service, TRAY_ITEM_PATH, TRAY_ITEM_INTERFACE, "IconPixmap");
        std::vector<uint8_t> bytes;
        int width = 0, height = 0;
        DBusMessageIter it, v;
        if (reply && dbus_message_iter_init(reply, &it)) {
            dbus_message_iter_recurse(&it, &v);
            EXPECT_TRUE(ReadPixmap(&v, &width, &height, &bytes));
        }
        EXPECT_EQ(width, 16);
        EXPECT_EQ(height, 16);
        if (reply) dbus_message_unref(reply);
        return bytes;
    }
    void Click(const std::string& service, const char* method) {
        DBusMessage* reply = client->Call(service, TRAY_ITEM_PATH, TRAY_ITEM_INTERFACE, method, {5, 6});
        ASSERT_NE(reply, nullptr);
        dbus_message_unref(reply);
    }
    // A BGRA picture in the big-endian ARGB the item's pixmaps carry.
    static std::vector<uint8_t> Argb(const uint8_t* bgra) {
        std::vector<uint8_t> argb;
        for (int i = 0; i < 16 * 16; ++i) argb.insert(argb.end(), {bgra[4 * i + 3], bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i]});
        return argb;
    }

    HangGuard guard;
    SessionBus bus;
    TrayWatcher watcher;
    std::unique_ptr<BusClient> client;
};

TEST_F(TrayTest, TheIconRegistersShowsItsPictureAndTipAnswersClicksAndLeaves) {
    ASSERT_TRUE(watcher.Start());
    ASSERT_NE(client->HasOwner(TRAY_WATCHER_NAME), false);
    // A tip of 126 ASCII bytes and then "表" (two bytes): 127 bytes hold only the ASCII part.
    const std::string longTip = std::string(126, 'a') + Utf8ToCp932("表示");
    ASSERT_EQ(Load("    layer \"icon/\", width=16, height=16, key=5\n    layer \"big/\", width=32, height=32, key=6\n"
                   "    wait 1\n"
                   "    trayicon mode=1, tip=\"" + longTip + "\", icon=\"icon/\"\n    wait 1\n"
                   "    trayicon mode=1, tip=\"sec\x80ond\", icon=\"big/\"\n    wait 1\n"
                   "    trayicon mode=1\n    wait 1\n"
                   "    trayicon icon=\"missing\", mode=0\n    wait 1\n"
                   "    trayicon mode=0"),
              "");
    LayerObject* icon = PaintLayer("icon/", 3);
    ASSERT_NE(icon, nullptr);
    Pass();
    EXPECT_TRUE(IsTrayIconShown());
    const std::string service = watcher.AwaitRegistrations(1);
    EXPECT_TRUE(client->HasOwner(service));
    EXPECT_EQ(ToolTipTitle(service), std::string(126, 'a'));
    EXPECT_EQ(Title(service), std::string(126, 'a'));
    EXPECT_EQ(IconPixmap(service), Argb(icon->pixels));

    // A right click asks for the tray's popup menu at the cursor; a left click only brings the
    // window to the front.
    InjectMouseMove(main->hwnd, 30, 40);
    DrainMessages();
    int cx = 0, cy = 0;
    GetCursorScreenPos(&cx, &cy);
    SetForegroundPlatformWindow(0);
    Click(service, "ContextMenu");
    DrainMessages();  // the window procedure takes the click; the next frame would show the popup
    EXPECT_EQ(g_popupRequest.exchange(0), 2);
    EXPECT_EQ(g_popupPos[0] + g_presentOffset[0], cx);
    EXPECT_EQ(g_popupPos[1] + g_presentOffset[1], cy);
    EXPECT_TRUE(main->active);
    Click(service, "SecondaryActivate");
    DrainMessages();
    EXPECT_EQ(g_popupRequest.exchange(0), 2);
    SetForegroundPlatformWindow(0);
    Click(service, "Activate");
    DrainMessages();
    EXPECT_EQ(g_popupRequest.load(), 0);
    EXPECT_TRUE(main->active);

    // A 32 × 32 layer: the size box and the built-in icon, updated in place with the new tip, whose
    // byte that is no Shift-JIS reaches the bus as "?".
    ClearMessageBoxRecords();
    Pass();
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].text, Utf8ToCp932("ICON ERR.\r\nレイヤサイズが 16x16 ではありません。"));
    while (Title(service) != "sec?ond") {
    }
    EXPECT_EQ(IconPixmap(service), Argb(BuiltInTrayIcon()));
    // Without a tip the last one stays.
    Pass();
    EXPECT_EQ(ToolTipTitle(service), "sec?ond");
    EXPECT_EQ(watcher.Registrations(), 1u);
    // A named icon layer that does not exist: nothing at all, not even the removal.
    Pass();
    EXPECT_TRUE(IsTrayIconShown());
    Pass();
    EXPECT_FALSE(IsTrayIconShown());
    while (client->HasOwner(service)) {
    }
    EXPECT_EQ(watcher.Registrations(), 1u);
}

TEST_F(TrayTest, TheIconGoesWithTheMainWindow) {
    ASSERT_TRUE(watcher.Start());
    ASSERT_EQ(Load("    trayicon mode=1, tip=\"t\""), "");
    const std::string service = watcher.AwaitRegistrations(1);
    EXPECT_TRUE(client->HasOwner(service));
    DestroyPlatformWindow(main->hwnd);
    EXPECT_FALSE(IsTrayIconShown());
    while (client->HasOwner(service)) {
    }
}

// Without a watcher, or without a session bus, the command goes on and says once in info.txt
// that no icon is shown.
TEST_F(TrayTest, WithoutATrayTheIconIsNotShownAndThatIsNotedOnce) {
    for (const char* reason : {"no StatusNotifierWatcher is on the session bus", "there is no session bus"}) {
        SCOPED_TRACE(reason);
        std::remove("info.txt");
        if (std::string(reason) == "there is no session bus") {
            bus.Stop();
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        }
        ASSERT_EQ(Load("    trayicon mode=1, tip=\"t\"\n    wait 1\n    trayicon mode=1, tip=\"u\""), "");
        Pass();
        EXPECT_TRUE(IsTrayIconShown());
        EXPECT_FALSE(g_quitRequested);
        ShutdownPlatformTray();  // both requests applied
        std::ifstream file("info.txt");
        std::stringstream text;
        text << file.rdbuf();
        const std::string note = std::string("No tray icon is shown: ") + reason + ".";
        const size_t first = text.str().find(note);
        EXPECT_NE(first, std::string::npos) << text.str();
        EXPECT_EQ(text.str().find(note, first + 1), std::string::npos);
        ResetEngineForTest();
        ScriptWindowTest::SetUp();
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
