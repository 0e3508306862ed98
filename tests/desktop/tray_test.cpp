// The tray icon command #82 on a session bus of the test's own: a real dbus-daemon, a watcher the
// test plays, and the item and its menu the engine serves on its tray thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "core/engine.h"
#include "core/sjis.h"
#include "desktop/tray.h"
#include "desktop/script_window_fixture.h"
#include "platform/tray.h"
#include "support/named_pipes.h"
#include "support/session_bus.h"

namespace {

// How long a test gives the tray to stop: many times what a stop takes, and well under the 25 s a
// call on the bus waits for its answer by default, which a stop that waited on the bus would take.
constexpr auto TRAY_STOP_WAIT = std::chrono::seconds(10);

// A variant's basic value as text: strings as they are, booleans "true"/"false", numbers in
// decimal.
std::string VariantText(DBusMessageIter* variant) {
    DBusMessageIter v;
    dbus_message_iter_recurse(variant, &v);
    switch (dbus_message_iter_get_arg_type(&v)) {
        case DBUS_TYPE_STRING: {
            const char* text = nullptr;
            dbus_message_iter_get_basic(&v, &text);
            return text;
        }
        case DBUS_TYPE_BOOLEAN: {
            dbus_bool_t b = FALSE;
            dbus_message_iter_get_basic(&v, &b);
            return b ? "true" : "false";
        }
        case DBUS_TYPE_INT32: {
            dbus_int32_t i = 0;
            dbus_message_iter_get_basic(&v, &i);
            return std::to_string(i);
        }
        default: return "?";
    }
}

// a{sv} as "{name=value, ...}" in the order sent.
std::string PropertiesText(DBusMessageIter* it) {
    DBusMessageIter dict, entry;
    dbus_message_iter_recurse(it, &dict);
    std::string text = "{";
    while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
        dbus_message_iter_recurse(&dict, &entry);
        const char* name = nullptr;
        dbus_message_iter_get_basic(&entry, &name);
        dbus_message_iter_next(&entry);
        text += (text.size() > 1 ? ", " : "") + std::string(name) + "=" + VariantText(&entry);
        dbus_message_iter_next(&dict);
    }
    return text + "}";
}

// A dbusmenu layout (ia{sv}av) as "id{properties}[children]", without "[]" for no children.
std::string LayoutText(DBusMessageIter* layout) {
    DBusMessageIter s, children, child;
    dbus_message_iter_recurse(layout, &s);
    dbus_int32_t id = 0;
    dbus_message_iter_get_basic(&s, &id);
    dbus_message_iter_next(&s);
    const std::string text = std::to_string(id) + PropertiesText(&s);
    dbus_message_iter_next(&s);
    dbus_message_iter_recurse(&s, &children);
    std::string list;
    while (dbus_message_iter_get_arg_type(&children) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&children, &child);
        list += (list.empty() ? "" : " ") + LayoutText(&child);
        dbus_message_iter_next(&children);
    }
    return list.empty() ? text : text + "[" + list + "]";
}

DBusMessage* MenuCall(const std::string& service, const char* method) {
    return dbus_message_new_method_call(service.c_str(), TRAY_MENU_PATH, TRAY_MENU_INTERFACE, method);
}

void AppendStrings(DBusMessage* call, const std::vector<const char*>& strings) {
    DBusMessageIter it, array;
    dbus_message_iter_init_append(call, &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &array);
    for (const char* text : strings) dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &text);
    dbus_message_iter_close_container(&it, &array);
}

// GetGroupProperties (ids, property names).
DBusMessage* GroupPropertiesCall(const std::string& service, const std::vector<dbus_int32_t>& ids,
                                 const std::vector<const char*>& names) {
    DBusMessage* call = MenuCall(service, "GetGroupProperties");
    DBusMessageIter it, array;
    dbus_message_iter_init_append(call, &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "i", &array);
    const dbus_int32_t* data = ids.data();
    dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_INT32, &data, static_cast<int>(ids.size()));
    dbus_message_iter_close_container(&it, &array);
    AppendStrings(call, names);
    return call;
}

// GetLayout (parent, depth, property names).
DBusMessage* LayoutCall(const std::string& service, dbus_int32_t parent, dbus_int32_t depth,
                        const std::vector<const char*>& names) {
    DBusMessage* call = MenuCall(service, "GetLayout");
    dbus_message_append_args(call, DBUS_TYPE_INT32, &parent, DBUS_TYPE_INT32, &depth, DBUS_TYPE_INVALID);
    AppendStrings(call, names);
    return call;
}

// Event (id, "clicked", a variant, a timestamp).
DBusMessage* ClickCall(const std::string& service, dbus_int32_t id) {
    DBusMessage* call = MenuCall(service, "Event");
    DBusMessageIter it, v;
    const char* event = "clicked";
    const dbus_int32_t data = 0;
    const dbus_uint32_t timestamp = 0;
    dbus_message_iter_init_append(call, &it);
    dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &id);
    dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &event);
    dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "i", &v);
    dbus_message_iter_append_basic(&v, DBUS_TYPE_INT32, &data);
    dbus_message_iter_close_container(&it, &v);
    dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &timestamp);
    return call;
}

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
    // GetLayout's tree as LayoutText writes it, "" after an error; `revision` gets its revision.
    std::string Layout(const std::string& service, dbus_int32_t parent, dbus_int32_t depth,
                       const std::vector<const char*>& names = {}, dbus_uint32_t* revision = nullptr) {
        DBusMessage* reply = client->Call(LayoutCall(service, parent, depth, names));
        if (!reply) return "";
        DBusMessageIter it;
        dbus_message_iter_init(reply, &it);
        if (revision) dbus_message_iter_get_basic(&it, revision);
        dbus_message_iter_next(&it);
        const std::string text = LayoutText(&it);
        dbus_message_unref(reply);
        return text;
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
    EXPECT_EQ(g_recordedMessageBoxes[0].caption, Utf8ToCp932("エラー"));  // the system's default
    EXPECT_EQ(g_recordedMessageBoxes[0].text, Utf8ToCp932("ICON ERR.\r\nレイヤサイズが 16x16 ではありません。"));
    WaitUntil([&] { return Title(service) == "sec?ond"; }, "the new tip");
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
    WaitUntil([&] { return !client->HasOwner(service); }, "the item to leave the bus");
    EXPECT_EQ(watcher.Registrations(), 1u);
}

TEST_F(TrayTest, TheIconGoesWithTheMainWindow) {
    ASSERT_TRUE(watcher.Start());
    ASSERT_EQ(Load("    trayicon mode=1, tip=\"t\""), "");
    const std::string service = watcher.AwaitRegistrations(1);
    EXPECT_TRUE(client->HasOwner(service));
    DestroyPlatformWindow(main->hwnd);
    EXPECT_FALSE(IsTrayIconShown());
    WaitUntil([&] { return !client->HasOwner(service); }, "the item to leave the bus");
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
        // The bus answers the first request while the second is applied.
        const std::string note = std::string("No tray icon is shown: ") + reason + ".";
        WaitUntil([&] { return ReadFile("info.txt").find(note) != std::string::npos; }, "the note");
        ShutdownPlatformTray();  // both requests applied
        const std::string text = ReadFile("info.txt");
        const size_t first = text.find(note);
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find(note, first + 1), std::string::npos) << text;
        ResetEngineForTest();
        ScriptWindowTest::SetUp();
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A session bus address whose host never takes the connection (here a port whose queue of
// connections is full, so that the connection waits for minutes) holds neither the game nor its
// end: the tray's stop returns while the connection is still being made. Should it wait for the
// connection, the fixture's HangGuard ends the run.
TEST_F(TrayTest, TheEndDoesNotWaitForABusAddressThatNeverConnects) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Connections that fill the queue; the listener never takes them.
    std::vector<int> queued;
    for (int i = 0; i < 3; ++i) {
        queued.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        connect(queued.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    const std::string bus = "tcp:host=127.0.0.1,port=" + std::to_string(ntohs(address.sin_port));
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    ASSERT_EQ(Load("    trayicon mode=1, tip=\"t\""), "");
    Pass();
    EXPECT_TRUE(IsTrayIconShown());
    EXPECT_FALSE(g_quitRequested);
    ShutdownPlatformTray();
    for (int fd : queued) close(fd);
    close(listener);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// The menu #82 builds (set 2) as the item's own dbusmenu: its tree as the desktop's panel reads
// it, a click on an entry posts that entry's command as a choice in the engine's popup does, and
// a new menu tells the panel its layout changed.
TEST_F(TrayTest, TheIconsMenuIsServedAsADbusmenuAndItsClicksPostTheirCommands) {
    ASSERT_TRUE(watcher.Start());
    ASSERT_EQ(Load("    menuitem \"tray/\", text=\"Tray\", key=1\n"
                   "    menuitem \"tray/open\", text=\"&Open_file && more\", key=1, id=11\n"
                   "    menuitem \"tray/line\", text=\"\", key=2, id=99\n"
                   "    menuitem \"tray/hidden\", text=\"Hidden\", key=3, visible=0, id=98\n"
                   "    menuitem \"tray/more/\", text=\"" + Utf8ToCp932("表示(&V)") + "\", key=4, id=97\n"
                   "    menuitem \"tray/more/one\", text=\"One\", key=1, id=13\n"
                   "    menuitem \"tray/grid\", text=\"Grid\", key=5, checked=1, id=21\n"
                   "    menuitem \"tray/quit\", text=\"Quit\", key=6, enabled=0, id=12\n"
                   "    menuitem \"tray/empty/\", text=\"Empty\", key=7, id=14\n"
                   "    trayicon mode=1, menu=\"tray/\"\n    wait 1\n"
                   "    trayicon menu=\"tray/more/\""),
              "");
    const std::string service = watcher.AwaitRegistrations(1);
    ASSERT_FALSE(service.empty());

    // The item names its menu.
    DBusMessage* menu = client->GetProperty(service, TRAY_ITEM_PATH, TRAY_ITEM_INTERFACE, "Menu");
    ASSERT_NE(menu, nullptr);
    DBusMessageIter it, v;
    dbus_message_iter_init(menu, &it);
    dbus_message_iter_recurse(&it, &v);
    const char* path = nullptr;
    ASSERT_EQ(dbus_message_iter_get_arg_type(&v), DBUS_TYPE_OBJECT_PATH);
    dbus_message_iter_get_basic(&v, &path);
    EXPECT_STREQ(path, "/MenuBar");
    dbus_message_unref(menu);

    // Labels mark the access key with "_" and double a plain one; "&&" is a plain "&". The hidden
    // entry is left out, the empty text is a separator, and a group without children is an entry.
    const std::string tree =
        "0{children-display=submenu}["
        "1{label=_Open__file & more} "
        "2{type=separator} "
        "3{children-display=submenu, label=表示(_V)}[4{label=One}] "
        "5{label=Grid, toggle-type=checkmark, toggle-state=1} "
        "6{label=Quit, enabled=false} "
        "7{label=Empty}]";
    dbus_uint32_t revision = 0;
    WaitUntil([&] { return Layout(service, 0, -1, {}, &revision) == tree; }, "the menu's layout");
    EXPECT_EQ(Layout(service, 0, -1, {}, &revision), tree);
    struct Case {
        dbus_int32_t parent, depth;
        std::vector<const char*> names;
        std::string layout;
    };
    for (const Case& c : {Case{3, -1, {}, "3{children-display=submenu, label=表示(_V)}[4{label=One}]"},
                          Case{0, 1, {"label"}, "0{}[1{label=_Open__file & more} 2{} 3{label=表示(_V)} 5{label=Grid} "
                                                "6{label=Quit} 7{label=Empty}]"},
                          Case{3, 0, {"children-display"}, "3{children-display=submenu}"},
                          Case{3, 0, {"label", "no-such", "label"}, "3{label=表示(_V)}"}, Case{3, 0, {"no-such"}, "3{}"},
                          Case{8, -1, {}, ""}, Case{-1, -1, {}, ""}}) {
        EXPECT_EQ(Layout(service, c.parent, c.depth, c.names), c.layout) << c.parent << " " << c.depth;
    }
    // Each entry once, in the order first asked for, however often it is asked for.
    DBusMessage* group = client->Call(GroupPropertiesCall(service, {5, 6, 5, 40, 6}, {"toggle-state", "enabled"}));
    ASSERT_NE(group, nullptr);
    DBusMessageIter entries, entry;
    dbus_message_iter_init(group, &it);
    dbus_message_iter_recurse(&it, &entries);
    std::string properties;
    while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_STRUCT) {
        dbus_message_iter_recurse(&entries, &entry);
        dbus_int32_t id = 0;
        dbus_message_iter_get_basic(&entry, &id);
        dbus_message_iter_next(&entry);
        properties += std::to_string(id) + PropertiesText(&entry) + " ";
        dbus_message_iter_next(&entries);
    }
    dbus_message_unref(group);
    EXPECT_EQ(properties, "5{toggle-state=1} 6{enabled=false} ");  // 40 is no entry
    DBusMessage* show = MenuCall(service, "AboutToShow");
    const dbus_int32_t root = 0;
    dbus_message_append_args(show, DBUS_TYPE_INT32, &root, DBUS_TYPE_INVALID);
    DBusMessage* shown = client->Call(show);
    dbus_bool_t update = TRUE;
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(dbus_message_get_args(shown, nullptr, DBUS_TYPE_BOOLEAN, &update, DBUS_TYPE_INVALID));
    EXPECT_FALSE(update);
    dbus_message_unref(shown);

    // A click on an entry posts its command to window 0, which the script reads; a click on the
    // greyed entry, the separator or the submenu's own entry posts nothing.
    for (const auto& [id, command] : std::map<dbus_int32_t, uint64_t>{{1, 11}, {4, 13}, {5, 21}, {2, 0}, {3, 0}, {6, 0}}) {
        g_menuCommand = 0;
        DBusMessage* reply = client->Call(ClickCall(service, id));
        ASSERT_NE(reply, nullptr);
        dbus_message_unref(reply);
        DrainMessages();
        EXPECT_EQ(g_menuCommand.load(), command) << "entry " << id;
    }

    // A new menu: the panel hears LayoutUpdated with a newer revision and reads the new tree.
    client->Listen("type='signal',interface='com.canonical.dbusmenu',member='LayoutUpdated'");
    Pass();
    DBusMessage* updated = client->AwaitSignal(TRAY_MENU_INTERFACE, "LayoutUpdated");
    ASSERT_NE(updated, nullptr);
    dbus_uint32_t newRevision = 0;
    dbus_int32_t parent = -1;
    EXPECT_TRUE(dbus_message_get_args(updated, nullptr, DBUS_TYPE_UINT32, &newRevision, DBUS_TYPE_INT32, &parent,
                                      DBUS_TYPE_INVALID));
    dbus_message_unref(updated);
    EXPECT_GT(newRevision, revision);
    EXPECT_EQ(parent, 0);
    dbus_uint32_t read = 0;
    EXPECT_EQ(Layout(service, 0, -1, {}, &read), "0{children-display=submenu}[1{label=One}]");
    EXPECT_EQ(read, newRevision);
}

// Calls from the bus repeated without end keep one message of each kind waiting for window 0:
// the queue does not grow with them.
TEST_F(TrayTest, RepeatedCallsFromTheBusKeepOneMessageOfEachKindWaiting) {
    ASSERT_TRUE(watcher.Start());
    ASSERT_EQ(Load("    menuitem \"tray/\", text=\"Tray\", key=1\n"
                   "    menuitem \"tray/open\", text=\"Open\", key=1, id=11\n"
                   "    menuitem \"tray/quit\", text=\"Quit\", key=2, id=12\n"
                   "    trayicon mode=1, tip=\"t\", menu=\"tray/\""),
              "");
    const std::string service = watcher.AwaitRegistrations(1);
    ASSERT_FALSE(service.empty());
    WaitUntil([&] { return Layout(service, 0, -1) != "0{children-display=submenu}"; }, "the menu");
    for (int i = 0; i < 2000; ++i) {
        for (const char* method : {"Activate", "SecondaryActivate", "ContextMenu"}) {
            DBusMessage* call = dbus_message_new_method_call(service.c_str(), TRAY_ITEM_PATH, TRAY_ITEM_INTERFACE, method);
            const dbus_int32_t x = i, y = i;
            dbus_message_append_args(call, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_INVALID);
            client->Send(call);
        }
        client->Send(ClickCall(service, 1 + i % 2));
    }
    // The item answers in order: once this is answered, every call before it was taken.
    ASSERT_EQ(Title(service), "t");
    std::map<std::pair<uint32_t, int64_t>, int> waiting;
    WindowMessage m;
    while (PeekWindowMessage(&m)) {
        if (m.message == WM_TRAY_NOTIFY) ++waiting[{m.message, m.lParam}];
        if (m.message == WM_COMMAND) ++waiting[{m.message, static_cast<int64_t>(m.wParam)}];
    }
    const std::map<std::pair<uint32_t, int64_t>, int> once = {
        {{WM_TRAY_NOTIFY, WM_LBUTTONDOWN}, 1}, {{WM_TRAY_NOTIFY, WM_LBUTTONDBLCLK}, 1}, {{WM_TRAY_NOTIFY, WM_RBUTTONDOWN}, 1},
        {{WM_COMMAND, 11}, 1}, {{WM_COMMAND, 12}, 1}};
    EXPECT_EQ(waiting, once);
    // Taken messages make room for the next call of their kind.
    Click(service, "ContextMenu");
    int taken = 0;
    while (PeekWindowMessage(&m)) taken += m.message == WM_TRAY_NOTIFY;
    EXPECT_EQ(taken, 1);
}

// The game's exit does not wait on the session bus: neither on a bus that takes the connection
// and never answers, nor on one that stops answering once the icon is on the tray (the icon's
// removal, applied before the thread stops, releases its name unanswered).
TEST_F(TrayTest, ShutdownDoesNotWaitForABusThatNeverAnswers) {
    for (const bool silentFromTheStart : {true, false}) {
        SCOPED_TRACE(silentFromTheStart ? "a bus that never answers" : "a bus that stops answering");
        SilentBus silent;
        if (silentFromTheStart) {
            ASSERT_TRUE(silent.Start());
            ASSERT_EQ(Load("    trayicon mode=1, tip=\"t\""), "");
        } else {
            ASSERT_TRUE(watcher.Start());
            ASSERT_EQ(Load("    trayicon mode=1, tip=\"t\"\n    wait 1\n    trayicon mode=0"), "");
            ASSERT_FALSE(watcher.AwaitRegistrations(1).empty());
            bus.Pause();
            Pass();
        }
        auto shutdown = std::async(std::launch::async, ShutdownPlatformTray);
        const bool ended = shutdown.wait_for(TRAY_STOP_WAIT) == std::future_status::ready;
        bus.Resume();
        shutdown.get();
        EXPECT_TRUE(ended) << "the tray's shutdown waited on the bus";
        watcher.Stop();
        ResetEngineForTest();
        ScriptWindowTest::SetUp();
    }
}

// A caller on the bus that asks for more than any panel does gets an answer, a reply or an error,
// and the item stays on the tray (or comes back by itself): however often it asks for one entry,
// however many property names it gives, and for a menu nested deeper than one message may nest,
// whose deep entries the panel still reaches.
TEST_F(TrayTest, OversizedMenuCallsAreAnsweredAndTheItemStaysOnTheTray) {
    ASSERT_TRUE(watcher.Start());
    // Entry 1 has a label of 130 Japanese characters (390 bytes on the bus); entries 2 to 31 are
    // submenus each in the one before, and entry 32 is the last one's only entry.
    std::string longText;
    for (int i = 0; i < 130; ++i) longText += "表";
    std::string script = "    menuitem \"tray/\", text=\"Tray\", key=1\n"
                         "    menuitem \"tray/long\", text=\"" + Utf8ToCp932(longText) + "\", key=1, id=1\n";
    std::string path = "tray/";
    for (int level = 1; level <= 30; ++level) {
        path += "d" + std::to_string(level) + "/";
        script += "    menuitem \"" + path + "\", text=\"d" + std::to_string(level) + "\", key=2\n";
    }
    script += "    menuitem \"" + path + "leaf\", text=\"leaf\", key=1, id=2\n    trayicon mode=1, tip=\"t\", menu=\"tray/\"";
    ASSERT_EQ(Load(script), "");
    const std::string service = watcher.AwaitRegistrations(1);
    ASSERT_FALSE(service.empty());
    const std::string deepest = "31{children-display=submenu, label=d30}[32{label=leaf}]";
    WaitUntil([&] { return Layout(service, 31, -1) == deepest; }, "the menu");

    const std::vector<dbus_int32_t> repeatedIds(400000, 1);
    const std::vector<const char*> manyNames(2000001, "label");
    struct Case {
        const char* what;
        DBusMessage* call;
        bool reply;  // a reply, not an error
    };
    for (const Case& c : {Case{"one entry asked for 400,000 times", GroupPropertiesCall(service, repeatedIds, {}), false},
                          Case{"2,000,001 property names", GroupPropertiesCall(service, {1}, manyNames), false},
                          Case{"the layout of a menu nested 31 deep", LayoutCall(service, 0, -1, {}), true}}) {
        SCOPED_TRACE(c.what);
        DBusMessage* answer = client->Answer(c.call, BUS_WAIT);
        EXPECT_NE(answer, nullptr) << "no answer";
        if (answer && c.reply) {
            EXPECT_EQ(dbus_message_get_type(answer), DBUS_MESSAGE_TYPE_METHOD_RETURN) << dbus_message_get_error_name(answer);
        }
        if (answer) dbus_message_unref(answer);
        WaitUntil([&] { return Layout(service, 31, -1) == deepest; }, "the item on the bus");
    }
    // Each submenu's layout holds the next one.
    for (dbus_int32_t id = 0; id <= 30; id = id ? id + 1 : 2) {
        const std::string layout = Layout(service, id, -1);
        EXPECT_NE(layout.find(std::to_string(id ? id + 1 : 2) + "{children-display=submenu"), std::string::npos)
            << id << ": " << layout;
    }
}

// A call that asks for property names without end holds neither the tray thread nor the game's
// end: it is answered, and the tray stops after it without waiting.
TEST_F(TrayTest, AnOversizedLayoutCallHoldsNeitherTheTrayNorTheEnd) {
    ASSERT_TRUE(watcher.Start());
    std::string script = "    menuitem \"tray/\", text=\"Tray\", key=1\n";
    for (int i = 1; i <= 2000; ++i) {
        script += "    menuitem \"tray/e" + std::to_string(i) + "\", text=\"Entry " + std::to_string(i) + "\", key=" +
                  std::to_string(i) + ", id=" + std::to_string(i) + "\n";
    }
    ASSERT_EQ(Load(script + "    trayicon mode=1, tip=\"t\", menu=\"tray/\""), "");
    const std::string service = watcher.AwaitRegistrations(1);
    ASSERT_FALSE(service.empty());
    WaitUntil([&] { return Layout(service, 2000, 0) == "2000{label=Entry 2000}"; }, "the menu");

    std::vector<const char*> names(2000000, "no-such");
    names.push_back("label");
    DBusMessage* answer = client->Answer(LayoutCall(service, 0, -1, names), BUS_WAIT);
    EXPECT_NE(answer, nullptr) << "no answer";
    if (answer) dbus_message_unref(answer);
    auto shutdown = std::async(std::launch::async, ShutdownPlatformTray);
    const bool ended = shutdown.wait_for(TRAY_STOP_WAIT) == std::future_status::ready;
    shutdown.get();
    EXPECT_TRUE(ended) << "the tray's stop waited";
}

// A reply the bus will not carry (here on a bus that carries messages of at most 64 KiB) costs the
// item its connection, not its place on the tray: it registers again by itself and answers on.
TEST_F(TrayTest, AnItemTheBusDropsRegistersAgainByItself) {
    client.reset();
    bus.Stop();
    ASSERT_TRUE(bus.Start(64 << 10));
    client = std::make_unique<BusClient>();
    ASSERT_TRUE(watcher.Start());
    // 400 entries of 200 bytes: a layout of some 90 KiB.
    std::string script = "    menuitem \"tray/\", text=\"Tray\", key=1\n";
    for (int i = 1; i <= 400; ++i) {
        script += "    menuitem \"tray/e" + std::to_string(i) + "\", text=\"" + std::string(200, 'e') + "\", key=" +
                  std::to_string(i) + ", id=" + std::to_string(i) + "\n";
    }
    ASSERT_EQ(Load(script + "    trayicon mode=1, tip=\"t\", menu=\"tray/\""), "");
    const std::string service = watcher.AwaitRegistrations(1);
    ASSERT_FALSE(service.empty());
    const std::string last = "400{label=" + std::string(200, 'e') + "}";
    WaitUntil([&] { return Layout(service, 400, 0) == last; }, "the menu");

    EXPECT_EQ(Layout(service, 0, -1), "");  // the bus drops the item with the reply
    EXPECT_EQ(watcher.AwaitRegistrations(2), service);
    WaitUntil([&] { return Layout(service, 400, 0) == last; }, "the menu after the item came back");
    EXPECT_EQ(Title(service), "t");
    Click(service, "ContextMenu");
    DrainMessages();
    EXPECT_EQ(g_popupRequest.exchange(0), 2);
}

}  // namespace
