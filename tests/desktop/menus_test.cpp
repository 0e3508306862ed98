// The menu commands #48 to #51, the menu sets built from the menu tree and the menu view that
// shows them, run through scripts and the real frame on the headless platform.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "core/engine.h"
#include "core/menu_item.h"
#include "desktop/display_modes.h"
#include "desktop/menu_view.h"
#include "desktop/menus.h"
#include "desktop/script_window_fixture.h"
#include "desktop/tray.h"
#include "script/variables.h"
#include "support/golden.h"
#include "support/wait_limit.h"
#include "support/xvfb.h"

namespace {

// A stand-in for a desktop's panel along the bottom of the screen: a window that reserves its rows
// with a strut, which the window manager leaves out of the work area (_NET_WORKAREA).
class BottomPanel {
public:
    static constexpr int HEIGHT = 40;
    // False when it cannot be made or the window manager does not take it in.
    bool Start(int screenWidth, int screenHeight) {
        std::string geometry = std::to_string(screenWidth) + "x" + std::to_string(HEIGHT) + "+0+" +
                               std::to_string(screenHeight - HEIGHT);
        char* argv[] = {const_cast<char*>("xlogo"), const_cast<char*>("-name"), const_cast<char*>("tavrenpanel"),
                        const_cast<char*>("-geometry"), geometry.data(), nullptr};
        if (posix_spawnp(&m_pid, "xlogo", nullptr, nullptr, argv, environ) != 0) return false;
        std::string id;
        if (RunProgram({"xdotool", "search", "--sync", "--classname", "tavrenpanel"}, &id) != 0 || id.empty()) return false;
        id = id.substr(0, id.find('\n'));
        const std::string rows = std::to_string(HEIGHT), last = std::to_string(screenWidth - 1);
        RunProgram({"xprop", "-id", id, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set", "_NET_WM_STRUT_PARTIAL",
                    "0,0,0," + rows + ",0,0,0,0,0,0,0," + last});
        RunProgram({"xprop", "-id", id, "-f", "_NET_WM_STRUT", "32c", "-set", "_NET_WM_STRUT", "0,0,0," + rows});
        // Taken in once the work area ends above it.
        const std::string expected = "0, 0, " + std::to_string(screenWidth) + ", " + std::to_string(screenHeight - HEIGHT);
        for (int i = 0; i < 100; ++i) {
            std::string area;
            RunProgram({"xprop", "-root", "_NET_WORKAREA"}, &area);
            if (area.find(expected) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~BottomPanel() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = -1;
};

class MenuTest : public ScriptWindowTest {
protected:
    // These tests play the user of the popups they open.
    void SetUp() override {
        ScriptWindowTest::SetUp();
        AttachHeadlessPlayer(true);
    }
    void TearDown() override {
        AttachHeadlessPlayer(false);
        ScriptWindowTest::TearDown();
    }
    // Runs `pass`, which opens a modal menu, while another thread plays the user: once a menu is
    // entered it injects its input with `user`. The hang guard ends a run that never returns.
    static void WithUser(const std::function<void()>& user, const std::function<void()>& pass) {
        WaitLimit limit("the modal menu's pass with the player", std::chrono::seconds(STATE_WAIT_SECONDS));
        std::thread player([&] {
            // A bound against a hang, not a measure.
            for (int i = 0; i < STATE_WAIT_SECONDS * 1000 && !MenuViewActive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            user();
        });
        pass();
        player.join();
    }
    // On `server` (started): openbox and, for a `panelWidth` above 0, `panel` that wide along the
    // bottom of its 768 rows; then the engine on the sdl backend there, its main window and its
    // scripts.
    void StartOnX(XvfbServer& server, int panelWidth = 0) {
        ASSERT_TRUE(server.StartWindowManager()) << "openbox cannot start";
        if (panelWidth > 0) {
            ASSERT_TRUE(panel.Start(panelWidth, 768)) << "the panel was not taken into the work area";
        }
        ASSERT_TRUE(StartSdlOnXvfb(&server));
        MakeMainWindow();
        StartScripts();
    }
    BottomPanel panel;  // StartOnX's
    // Presses and releases keys on window 0, from any thread.
    void Keys(std::initializer_list<uint8_t> keys) {
        for (uint8_t vk : keys) {
            InjectKey(main->hwnd, vk, true);
            InjectKey(main->hwnd, vk, false);
        }
    }
    // Alt with an access key, released.
    void AltKey(uint8_t vk) {
        InjectKey(main->hwnd, VK_MENU, true);
        InjectKey(main->hwnd, vk, true);
        InjectKey(main->hwnd, vk, false);
        InjectKey(main->hwnd, VK_MENU, false);
    }
    static std::vector<std::string> Texts(int set, int handle) {
        std::vector<std::string> texts;
        for (const MenuEntry& e : g_menus[set].handles[handle]->entries) texts.push_back(e.text);
        return texts;
    }
    // Presses and releases a key on window 0 and runs a pass.
    void Key(uint8_t vk) {
        InjectKey(main->hwnd, vk, true);
        InjectKey(main->hwnd, vk, false);
        Pass();
    }
    // A left click at a client point of a window, then a pass.
    void Click(int window, int x, int y) {
        InjectMouseMove(window, x, y);
        InjectMouseButton(window, VK_LBUTTON, true);
        InjectMouseButton(window, VK_LBUTTON, false);
        Pass();
    }
    // The menu command the last passes delivered.
    uint64_t Command() {
        DrainMessages();
        return g_menuCommand;
    }
    static GoldenPicture Shown(int window) {
        const PresentedFrame* frame = GetPresentedFrame(window);
        GoldenPicture picture;
        if (!frame) return picture;
        picture.width = frame->width;
        picture.height = frame->height;
        picture.bgra = frame->bgra;
        return picture;
    }
    // A bar with a submenu, a separator, an invisible, a greyed and a checked item, and a group
    // without children.
    static constexpr const char* kBar =
        "    menuitem \"bar/\", text=\"Bar\", key=1\n"
        "    menuitem \"bar/file/\", text=\"&File\", key=1\n"
        "    menuitem \"bar/file/open\", text=\"&Open\", key=1, id=11\n"
        "    menuitem \"bar/file/line\", text=\"\", key=2, id=99\n"
        "    menuitem \"bar/file/hidden\", text=\"Hidden\", key=3, visible=0, id=98\n"
        "    menuitem \"bar/file/recent/\", text=\"&Recent\", key=4\n"
        "    menuitem \"bar/file/recent/one\", text=\"One\", key=1, id=13\n"
        "    menuitem \"bar/file/quit\", text=\"&Quit\", key=5, enabled=0, id=12\n"
        "    menuitem \"bar/view/\", text=\"&View\", key=2\n"
        "    menuitem \"bar/view/grid\", text=\"&Grid\", key=1, checked=1, id=21\n"
        "    menuitem \"bar/help/\", text=\"&Help\", key=3, id=31\n";
};

TEST_F(MenuTest, NewItemsNeedATextThenAKey) {
    const struct {
        const char* lines;
        int code;
    } cases[] = {
        {"    menuitem \"a\", key=1", ERR_MENU_ITEM_NO_TEXT},
        {"    menuitem \"a\"", ERR_MENU_ITEM_NO_TEXT},
        {"    menuitem \"a\", text=\"A\"", ERR_LAYER_NO_ORDER_KEY},
        // A computed key of -1 counts as none for a new item.
        {"    menuitem \"a\", text=\"A\", key=-1", ERR_LAYER_NO_ORDER_KEY},
        {"    menuitem \"a\", text=\"A\", key=4294967295", ERR_LAYER_NO_ORDER_KEY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const std::string report = Run(c.lines);
        EXPECT_EQ(report, c.code == ERR_MENU_ITEM_NO_TEXT ? Expected(c.code, "menuitem", "M0/a") : Expected(c.code, "menuitem"));
        EXPECT_TRUE(g_quitRequested);
    }
    // 100260 has a text of its own in the tables qzasm writes.
    EXPECT_NE(Expected(ERR_MENU_ITEM_NO_TEXT, "menuitem", "M0/a").find("M0/a"), std::string::npos);
    // A missing group on the way is reported.
    const std::string missingGroup = Run("    menuitem \"no/a\", text=\"A\", key=1");
    EXPECT_EQ(missingGroup, Expected(ERR_PATH_GROUP_MISSING, "no"));
}

TEST_F(MenuTest, OrderKeyOperatorsWorkOnThirtyTwoBits) {
    const struct {
        const char* change;
        int64_t key;
    } cases[] = {
        {"key-=5", 1},      // subtract, multiply and divide stop at 1
        {"key=0", 0},       // set and add do not
        {"key=-7", -7},
        {"key+=4", 7},
        {"key*=0", 1},
        {"key/=2", 1},
        {"key/=0", 3},      // division by 0 keeps the key
        {"key*=5", 15},
        {"key=4294967297", 1},  // cut to 32 bits, sign-extended
        {"key=2147483648", -2147483648LL},
        {"visible=1", 3},   // no key argument: the key stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        EXPECT_EQ(Run(std::string("    menuitem \"a\", text=\"A\", key=3\n    menuitem \"a\", ") + c.change +
                      "\n    menuinfo n, \"a\", key=1"),
                  "");
        EXPECT_EQ(FetchVarInt(N, 0), c.key);
    }
    // A changed key moves the item among its siblings.
    EXPECT_EQ(Run("    menuitem \"a\", text=\"A\", key=1\n    menuitem \"b\", text=\"B\", key=2\n"
                  "    menuitem \"a\", key+=5"),
              "");
    TreeNode* m0 = NthChild(g_menuTreeRoot, 1);
    EXPECT_STREQ(NthChild(m0, 1)->name, "b");
    EXPECT_STREQ(NthChild(m0, 2)->name, "a");
}

TEST_F(MenuTest, InfoStoresTheFirstAskedValue) {
    const std::string item = "    menuitem \"a\", text=\"Alpha\", key=6, visible=3, enabled=-2, checked=1, "
                             "id=8589934593\n";
    const struct {
        const char* ask;
        int64_t value;
    } cases[] = {
        {"exists=1", 1},  {"visible=1", 3},       {"enabled=1", -2},  {"key=1", 6},
        {"checked=1", 1}, {"id=1", 8589934593LL}, {"key=1, exists=1", 1}, {"id=1, enabled=1", -2},
    };
    // Visible, enabled and checked keep 8, 16 and 8 bits and read back sign-extended.
    const struct {
        const char* set;
        const char* ask;
        int64_t value;
    } widths[] = {
        {"visible=255", "visible=1", -1}, {"visible=384", "visible=1", -128}, {"checked=255", "checked=1", -1},
        {"checked=257", "checked=1", 1},  {"enabled=65535", "enabled=1", -1}, {"enabled=98305", "enabled=1", -32767},
    };
    for (const auto& c : widths) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(Run(std::string("    menuitem \"a\", text=\"A\", key=1, ") + c.set + "\n    menuinfo n, \"a\", " + c.ask), "");
        EXPECT_EQ(FetchVarInt(N, 0), c.value);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ask);
        EXPECT_EQ(Run(item + "    menuinfo n, \"a\", " + c.ask), "");
        EXPECT_EQ(FetchVarInt(N, 0), c.value);
    }
    EXPECT_EQ(Run(item + "    menuinfo s, \"a\", text=1"), "");
    EXPECT_STREQ(FetchVarString(S, 0), "Alpha");
    // A missing item gives the empty value of the variable's type.
    EXPECT_EQ(Run("    menuinfo n, \"b\", exists=1"), "");
    EXPECT_EQ(FetchVarInt(N, 0), 0);
    EXPECT_EQ(Run("    menuinfo s, \"b\", text=1"), "");
    EXPECT_STREQ(FetchVarString(S, 0), "");
    // Existence does not go into a string variable.
    const std::string refused = Run(item + "    menuinfo s, \"a\", exists=1");
    EXPECT_EQ(refused, Expected(ERR_WRONG_VALUE_KIND));
}

TEST_F(MenuTest, LongTextsAreCutBeforeACharacterThatWouldNotFit) {
    // Byte 260 is the lead byte of a double-byte character, which would end past the buffer; new
    // items and changed texts alike keep the 259 bytes before it.
    const std::string head(259, 'a');
    EXPECT_EQ(Run("    s = \"" + head + "あ" + std::string(40, 'b') + "\"\n    menuitem \"a\", text=s, key=1\n"
                  "    menuitem \"b\", text=\"B\", key=2\n    menuitem \"b\", text=s"),
              "");
    TreeNode* m0 = NthChild(g_menuTreeRoot, 1);
    for (uint32_t n = 1; n <= 2; ++n) {
        const MenuItem* item = static_cast<MenuItem*>(NthChild(m0, n)->payload);
        EXPECT_EQ(std::string(item->text), head) << n;
    }
}

TEST_F(MenuTest, DeleteFreesAGroupWithItsItemsAndLeavesBuiltMenus) {
    EXPECT_EQ(Run(std::string(kBar) + "    window 0, menu=\"bar/\"\n    menudel \"bar/file/\"\n"
                  "    menudel \"bar/view/grid\"\n    menudel \"nothing\"\n"
                  "    menuinfo n, \"bar/file/\", exists=1"),
              "");
    EXPECT_EQ(FetchVarInt(N, 0), 0);
    TreeNode* bar = NthChild(NthChild(g_menuTreeRoot, 1), 1);
    EXPECT_EQ(bar->childCount, 2u);
    EXPECT_EQ(NthChild(bar, 1)->childCount, 0u);  // view/ without grid
    // The built bar keeps its entries until it is built again. (The freed payloads are checked by
    // the leak check of the sanitizer build.)
    EXPECT_EQ(Texts(0, 0), (std::vector<std::string>{"&File", "&View", "&Help"}));
}

TEST_F(MenuTest, TheBarIsBuiltFromTheVisibleChildrenWithSubmenus) {
    EXPECT_EQ(Run(std::string(kBar) + "    menuitem \"bar/empty/\", text=\"Empty\", key=4, id=41\n"
                                      "    window 0, menu=\"bar/\""),
              "");
    ASSERT_TRUE(MenuSetBuilt(0));
    const auto& bar = g_menus[0].handles[0]->entries;
    ASSERT_EQ(bar.size(), 4u);
    EXPECT_EQ(bar[0].submenu, 1);
    EXPECT_EQ(bar[1].submenu, 3);  // after File's own submenu, Recent (2)
    // Groups without children (Help, Empty) are ordinary entries.
    EXPECT_EQ(bar[2].submenu, -1);
    EXPECT_EQ(bar[3].submenu, -1);
    EXPECT_EQ(bar[3].id, 41u);
    EXPECT_EQ(Texts(0, 1), (std::vector<std::string>{"&Open", "", "&Recent", "&Quit"}));
    const auto& file = g_menus[0].handles[1]->entries;
    EXPECT_TRUE(file[1].separator);
    EXPECT_TRUE(file[1].greyed);
    EXPECT_EQ(file[1].id, 99u);
    EXPECT_TRUE(file[3].greyed);
    EXPECT_FALSE(file[0].greyed);
    EXPECT_EQ(file[2].submenu, 2);
    EXPECT_EQ(Texts(0, 2), (std::vector<std::string>{"One"}));
    EXPECT_TRUE(g_menus[0].handles[3]->entries[0].checked);
    EXPECT_EQ(g_menus[0].next, 4);
    // A branch that does not exist is reported with #88's name.
    const std::string missing = Run("    window 0, menu=\"nothing/\"");
    EXPECT_EQ(missing, Expected(ERR_LAYER_PICTURE_MISSING, "window", "M0/nothing"));
}

// A group "wide" with `groups` child groups of one item each: one submenu per child. The
// previous one is freed first.
TreeNode* WideMenu(int groups) {
    TreeNode* m0 = NthChild(g_menuTreeRoot, 1);
    if (TreeNode* old = FindChildNode(m0, "wide", 4, NodeKind::GROUP)) {
        UnlinkTreeNode(old);
        FreeNodeTree(old, ReleaseMenuItem);
    }
    TreeNode* root = CreateNamedNode(g_menuTreeRoot, "M0/wide", true, 1);
    AllocMenuItem(root, "wide");
    for (int i = 0; i < groups; ++i) {
        const std::string path = "M0/wide/g" + std::to_string(i);
        AllocMenuItem(CreateNamedNode(g_menuTreeRoot, path.c_str(), true, i), "G");
        AllocMenuItem(CreateNamedNode(g_menuTreeRoot, (path + "/x").c_str(), false, 1), "X");
    }
    return root;
}

TEST_F(MenuTest, ASetHoldsAtMost127FilledMenus) {
    // A popup set fills handle 1 and submenus from handle 2: 125 of them fit, a 126th would be
    // handle 127.
    EXPECT_EQ(BuildPopupMenuSet(1, WideMenu(125)), 0);
    EXPECT_EQ(g_menus[1].next, 127);
    EXPECT_EQ(Texts(1, 0), (std::vector<std::string>{"MENUSET"}));
    EXPECT_EQ(g_menus[1].handles[0]->entries[0].submenu, 1);
    EXPECT_EQ(BuildPopupMenuSet(2, WideMenu(126)), -1);
    // The bar fills handle 0 first: 126 submenus fit; with 127 the bar is not attached.
    WideMenu(126);
    EXPECT_EQ(BuildMenuBar("M0/wide", main->hwnd), 0);
    EXPECT_TRUE(MenuBarShown());
    EXPECT_EQ(BuildMenuBar("", main->hwnd), 0);
    WideMenu(127);
    EXPECT_EQ(BuildMenuBar("M0/wide", main->hwnd), 0);
    EXPECT_FALSE(MenuBarShown());
}

TEST_F(MenuTest, APopupHoldsTheFrameUntilItClosesAndAnswersOnce) {
    // Absent or other than 1: nothing is built or shown.
    const std::string report = Run(std::string(kBar) + "    menupopup \"bar/file/\"\n    menupopup \"bar/file/\", show=2\n"
                                   "    menupopup \"nothing/\", show=1\n    menupopup \"no/thing\", show=1");
    EXPECT_EQ(report, Expected(ERR_PATH_GROUP_MISSING, "no"));
    EXPECT_FALSE(MenuSetBuilt(1));
    EXPECT_EQ(OpenMenuWindow(0), 0);

    // Escape closes it without a choice: the command 0 arrives, and the script reads it one frame
    // after the frame that showed the popup.
    const std::string script = std::string(kBar) + "    menucommand = 77\n    menupopup \"bar/file/\", show=1\n"
                                                   "    wait 1\n    n = menucommand\n";
    WithUser([&] { Keys({VK_ESCAPE}); }, [&] { EXPECT_EQ(Run(script), ""); });
    EXPECT_EQ(OpenMenuWindow(0), 0);
    EXPECT_FALSE(MenuViewActive());
    EXPECT_EQ(Texts(1, 1), (std::vector<std::string>{"&Open", "", "&Recent", "&Quit"}));
    Pass();
    EXPECT_EQ(FetchVarInt(N, 0), 0);

    // Down lights the first entry, Open; Enter chooses it. The greyed Quit is never chosen: its
    // access key does nothing; Recent's opens its submenu, where Enter chooses One.
    const struct {
        std::initializer_list<uint8_t> keys;
        uint64_t command;
    } cases[] = {{{VK_DOWN, VK_RETURN}, 11}, {{'Q', 'R', VK_RETURN}, 13}, {{VK_UP, VK_UP, VK_RETURN, VK_RETURN}, 13}};
    for (const auto& c : cases) {
        WithUser([&] { Keys(c.keys); }, [&] { EXPECT_EQ(Run(script), ""); });
        EXPECT_EQ(Command(), c.command);
        Pass();
        EXPECT_EQ(FetchVarInt(N, 0), static_cast<int64_t>(c.command));
    }
}

TEST_F(MenuTest, TheTrayCommandBuildsTheTrayPopupFromItsMenuPath) {
    // Without a mode the icon stays as it is; the menu path alone builds set 2, and a path that
    // names nothing leaves it.
    EXPECT_EQ(Run(std::string(kBar) + "    trayicon menu=\"bar/file/\"\n    trayicon menu=\"nothing/\""), "");
    EXPECT_EQ(Texts(2, 0), (std::vector<std::string>{"MENUSET"}));
    EXPECT_EQ(Texts(2, 1), (std::vector<std::string>{"&Open", "", "&Recent", "&Quit"}));
    // A click on the icon asks for set 2; the next frame opens it.
    g_popupRequest = 2;
    WithUser([&] { Keys({VK_DOWN, VK_RETURN}); }, [&] { Pass(); });
    EXPECT_EQ(Command(), 11u);
}

TEST_F(MenuTest, APopupRequestWithoutAMenuAnswersZero) {
    // Set 2 (the tray's) was never built.
    g_menuCommand = 5;
    g_popupRequest = 2;
    Pass();
    EXPECT_EQ(OpenMenuWindow(0), 0);
    EXPECT_EQ(Command(), 0u);
}

TEST_F(MenuTest, AModalMenuEndsWhenTheGameQuits) {
    // The quit request (a signal, the end command) and the quit message (the window destroyed)
    // each end the popup's wait; the quit message still reaches the main loop.
    for (bool message : {false, true}) {
        SCOPED_TRACE(message);
        ASSERT_EQ(Run(std::string(kBar) + "    menuitem \"bar/file/\", text=\"&File\""), "");
        ASSERT_EQ(BuildPopupMenuSet(1, NthChild(NthChild(NthChild(g_menuTreeRoot, 1), 1), 1)), 0);
        g_menuCommand = 9;
        g_popupRequest = 1;
        WithUser([&] { message ? PostQuitMessage(3) : g_quitRequested.store(true); }, [&] { RunFrame(); });
        EXPECT_EQ(OpenMenuWindow(0), 0);
        EXPECT_FALSE(MenuViewActive());
        g_running = 1;
        DrainMessages();
        EXPECT_EQ(g_menuCommand, 0u);  // dismissed
        EXPECT_EQ(g_running, message ? 0 : 1);
        g_quitRequested = false;
    }
}

// Composes what window 0 shows: the menu bar's rows above the client area.
GoldenPicture WindowWithBar(int window) {
    const PresentedFrame* bar = GetPresentedMenuBar(window);
    const PresentedFrame* client = GetPresentedFrame(window);
    GoldenPicture picture;
    if (!bar || !client || bar->width != client->width) return picture;
    picture.width = client->width;
    picture.height = bar->height + client->height;
    picture.bgra = bar->bgra;
    picture.bgra.insert(picture.bgra.end(), client->bgra.begin(), client->bgra.end());
    return picture;
}

TEST_F(MenuTest, TheBarLiesInWindowZeroAboveTheClientArea) {
    PlatformRect before{};
    GetPlatformWindowRect(main->hwnd, &before);
    ASSERT_EQ(Run(std::string(kBar) + "    window 0, menu=\"bar/\"\n"
                                      "    wait 1\n    windowinfo 0, n, clientheight=1\n    wait 1\n    windowinfo 0, n, clientwidth=1"),
              "");
    // The window grows by the bar's rows below its top-left corner; the client area (what scripts
    // read) below the bar keeps the game's size, and the frame is shown in it 1:1.
    const auto outerIs = [&](int bottom) {
        PlatformRect outer{};
        GetPlatformWindowRect(main->hwnd, &outer);
        return outer.left == before.left && outer.top == before.top && outer.right == before.right && outer.bottom == bottom;
    };
    EXPECT_TRUE(outerIs(before.bottom + MENU_BAR_HEIGHT));
    EXPECT_EQ(GetPlatformMenuBarHeight(main->hwnd), MENU_BAR_HEIGHT);
    Pass();
    EXPECT_EQ(FetchVarInt(N, 0), 480);
    Pass();
    EXPECT_EQ(FetchVarInt(N, 0), 640);
    EXPECT_EQ(g_clientSize[0], 640);
    EXPECT_EQ(g_clientSize[1], 480);
    EXPECT_EQ(g_displaySize[0], 640);
    EXPECT_EQ(g_displaySize[1], 480);
    EXPECT_EQ(g_presentOffset[0], 0);
    EXPECT_EQ(g_presentOffset[1], 0);
    // No window of its own: window 0 is the only one.
    EXPECT_EQ(PlatformWindowStacking().size(), 1u);
    const PresentedFrame* shown = GetPresentedFrame(main->hwnd);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width, 640);
    EXPECT_EQ(shown->height, 480);
    EXPECT_EQ(CompareWithGolden("menu_bar_in_window", WindowWithBar(main->hwnd)), "");

    // Removed, the window loses the rows again and is as it was.
    ASSERT_EQ(BuildMenuBar("", main->hwnd), 0);
    DrainMessages();
    EXPECT_EQ(GetPlatformMenuBarHeight(main->hwnd), 0);
    EXPECT_TRUE(outerIs(before.bottom));
    EXPECT_EQ(g_clientSize[1], 480);
    EXPECT_EQ(g_displaySize[0], 640);
    Pass();
    EXPECT_EQ(g_presentOffset[0], 0);
}

TEST_F(MenuTest, MousePositionsAreGamePixelsOfTheAreaBelowTheBar) {
    // The game pixel under a client point, with and without a bar, windowed, resized, maximised and
    // full screen: the bar's rows are never part of the picture.
    const auto gameAt = [&](int x, int y) {
        InjectMouseMove(main->hwnd, x, y);
        Pass();
        return std::pair<int, int>{main->mouseX, main->mouseY};
    };
    for (bool bar : {false, true}) {
        SCOPED_TRACE(bar);
        ASSERT_EQ(Run(std::string(kBar) + (bar ? "    window 0, menu=\"bar/\"" : ""), [] { g_displayBits = 32; }), "");
        Pass();
        int width = 0, height = 0;
        GetPlatformClientSize(main->hwnd, &width, &height);
        EXPECT_EQ(height, 480);
        // The picture's corners: the top-left pixel of the frame shown and its bottom-right one,
        // the last game pixel that nearest-pixel scaling shows there.
        const auto corners = [&] {
            const int x = g_presentOffset[0], y = g_presentOffset[1], dw = g_displaySize[0], dh = g_displaySize[1];
            EXPECT_EQ(gameAt(x, y), (std::pair<int, int>{0, 0}));
            EXPECT_EQ(gameAt(x + dw - 1, y + dh - 1), (std::pair<int, int>{(dw - 1) * 640 / dw, (dh - 1) * 480 / dh}));
            EXPECT_EQ(gameAt(x + dw / 2, y + dh / 2), (std::pair<int, int>{dw / 2 * 640 / dw, dh / 2 * 480 / dh}));
        };
        corners();
        EXPECT_EQ(g_displaySize[1], height);
        // Resized by the user to twice the size.
        ResizeClient(1280, 960);
        GetPlatformClientSize(main->hwnd, &width, &height);
        EXPECT_EQ(height, 960);
        EXPECT_EQ(g_clientSize[1], height);
        corners();
        // Maximised: the picture fitted into the work area below the frame and the bar.
        PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        DrainMessages();
        GetPlatformClientSize(main->hwnd, &width, &height);
        EXPECT_EQ(height, 1040 - 39 - (bar ? MENU_BAR_HEIGHT : 0));
        EXPECT_EQ(g_clientSize[1], height);
        EXPECT_EQ(g_displaySize[1], height);
        corners();
        PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
        DrainMessages();
        // Full screen: the whole screen is the client area, the strip lies over it.
        ASSERT_EQ(SetFullScreen(1), 1);
        DrainMessages();
        GetPlatformClientSize(main->hwnd, &width, &height);
        EXPECT_EQ(height, g_clientSize[1]);
        EXPECT_EQ(GetPlatformMenuBarHeight(main->hwnd), 0);
        corners();
        ASSERT_EQ(SetFullScreen(0), 1);
        DrainMessages();
        EXPECT_EQ(GetPlatformMenuBarHeight(main->hwnd), bar ? MENU_BAR_HEIGHT : 0);
    }
}

TEST_F(MenuTest, TheKeyboardOpensTheBarWithAccessKeysAndTheMouseChooses) {
    ASSERT_EQ(Run(std::string(kBar) + "    window 0, menu=\"bar/\""), "");
    Pass();
    // F10 and Alt alone do nothing; the game sees neither.
    g_lastKeyDown = 0;
    Key(VK_F10);
    InjectKey(main->hwnd, VK_MENU, true);
    InjectKey(main->hwnd, VK_MENU, false);
    Pass();
    EXPECT_FALSE(MenuViewActive());
    EXPECT_EQ(g_lastKeyDown, 0);
    // Alt with a letter that is no access key goes to the game.
    AltKey('X');
    Pass();
    EXPECT_FALSE(MenuViewActive());

    g_lastKeyDown = 0;
    // Alt+V opens View; Left moves to File's dropdown, Down lights Recent (past the separator),
    // Right opens its submenu, Enter chooses One. The dropdown holds the frame meanwhile.
    AltKey('V');
    WithUser([&] { Keys({VK_LEFT, VK_DOWN, VK_RIGHT, VK_RETURN}); }, [&] { Pass(); });
    EXPECT_EQ(Command(), 13u);
    EXPECT_FALSE(MenuViewActive());
    EXPECT_EQ(g_lastKeyDown, 0);  // the game does not see menu keys
    // Escape out of a dropdown leaves the bar entered with its item lit; Escape again leaves it.
    AltKey('F');
    WithUser([&] { Keys({VK_ESCAPE}); }, [&] { Pass(); });
    EXPECT_TRUE(MenuViewActive());
    EXPECT_EQ(CompareWithGolden("menu_bar_entered", WindowWithBar(main->hwnd)), "");
    Key(VK_ESCAPE);
    EXPECT_FALSE(MenuViewActive());

    // The mouse: a press on File (on the bar, above the client area) opens its dropdown; the
    // greyed Quit (fourth row) does nothing, Open (first row) is chosen. A click on the game then
    // closes the dropdown, and the game does not see it.
    const int rowQuit = 1 + 20 + 7 + 20 + 10;
    InjectMouseMove(main->hwnd, 5, -5);
    InjectMouseButton(main->hwnd, VK_LBUTTON, true);
    WithUser(
        [&] {
            InjectMouseButton(main->hwnd, VK_LBUTTON, false);
            // The dropdown lies below the bar, at the client area's top-left corner.
            InjectMouseMove(main->hwnd, 30, 1 + rowQuit);
            InjectMouseButton(main->hwnd, VK_LBUTTON, true);
            InjectMouseButton(main->hwnd, VK_LBUTTON, false);
            InjectMouseMove(main->hwnd, 30, 1 + 10);
            InjectMouseButton(main->hwnd, VK_LBUTTON, true);
            InjectMouseButton(main->hwnd, VK_LBUTTON, false);
        },
        [&] { Pass(); });
    EXPECT_EQ(Command(), 11u);
    g_lastMouseButton = 0;
    InjectMouseMove(main->hwnd, 5, -5);
    InjectMouseButton(main->hwnd, VK_LBUTTON, true);
    WithUser(
        [&] {
            InjectMouseButton(main->hwnd, VK_LBUTTON, false);
            InjectMouseMove(main->hwnd, 400, 300);
            InjectMouseButton(main->hwnd, VK_LBUTTON, true);
            InjectMouseButton(main->hwnd, VK_LBUTTON, false);
        },
        [&] { Pass(); });
    EXPECT_EQ(OpenMenuWindow(0), 0);
    EXPECT_FALSE(MenuViewActive());
    EXPECT_EQ(g_lastMouseButton, 0);
    // Help has no submenu: a click on it is its command.
    InjectMouseMove(main->hwnd, 100, -5);
    InjectMouseButton(main->hwnd, VK_LBUTTON, true);
    InjectMouseButton(main->hwnd, VK_LBUTTON, false);
    Pass();
    EXPECT_EQ(Command(), 31u);
}

// A bar replaced, rebuilt with other entries or removed is never used with another bar's layout or
// entries (these ran past the end of the old layout, or chose the old bar's command).
TEST_F(MenuTest, ABarReplacedWhileInUseIsNeverUsedWithTheOldLayout) {
    const std::string two = "    menuitem \"two/\", text=\"Two\", key=5\n    menuitem \"two/a/\", text=\"&A\", key=1\n"
                            "    menuitem \"two/a/x\", text=\"X\", key=1, id=51\n";
    // Alt+F and Escape enter the bar with File lit; Right, Right to Help and Down (no dropdown
    // there), then the same keys over a bar rebuilt with one item.
    ASSERT_EQ(Run(std::string(kBar) + two + "    window 0, menu=\"bar/\""), "");
    Pass();
    AltKey('F');
    WithUser([&] { Keys({VK_ESCAPE}); }, [&] { Pass(); });
    ASSERT_TRUE(MenuViewActive());
    Keys({VK_RIGHT, VK_RIGHT, VK_DOWN});
    Pass();
    EXPECT_EQ(OpenMenuWindow(0), 0);
    EXPECT_TRUE(MenuViewActive());
    ASSERT_EQ(BuildMenuBar("M0/two", main->hwnd), 0);
    EXPECT_FALSE(MenuViewActive());  // a new bar closes the old one's menus
    Keys({VK_RIGHT, VK_RIGHT, VK_DOWN});
    Pass();
    EXPECT_EQ(OpenMenuWindow(0), 0);
    // Alt+A opens the only dropdown; Right and Right stay on it; Down and Enter choose X.
    AltKey('A');
    WithUser([&] { Keys({VK_RIGHT, VK_RIGHT, VK_DOWN, VK_RETURN}); }, [&] { Pass(); });
    EXPECT_EQ(Command(), 51u);

    // A press on the old bar's Help released on the new bar chooses nothing.
    ASSERT_EQ(BuildMenuBar("M0/bar", main->hwnd), 0);
    Pass();
    g_menuCommand = 0;
    InjectMouseMove(main->hwnd, 100, -5);
    InjectMouseButton(main->hwnd, VK_LBUTTON, true);
    Pass();
    ASSERT_EQ(BuildMenuBar("M0/two", main->hwnd), 0);
    InjectMouseButton(main->hwnd, VK_LBUTTON, false);
    Pass();
    EXPECT_EQ(Command(), 0u);
    // Removed while entered: the keys go to the game again.
    AltKey('A');
    WithUser([&] { Keys({VK_ESCAPE}); }, [&] { Pass(); });
    ASSERT_EQ(BuildMenuBar("", main->hwnd), 0);
    g_lastKeyDown = 0;
    Keys({VK_DOWN});
    Pass();
    EXPECT_FALSE(MenuViewActive());
    EXPECT_EQ(g_lastKeyDown, VK_DOWN);

    // In full screen, Alt+F then Down with the strip hidden (the mouse away from the top).
    ASSERT_EQ(Run(std::string(kBar) + "    window 0, menu=\"bar/\", fullscreen=1", [] { g_displayBits = 32; }), "");
    ASSERT_TRUE(g_fullScreen);
    InjectMouseMove(main->hwnd, 400, 300);
    Pass();
    EXPECT_EQ(g_menuStripShown, 0);
    AltKey('F');
    WithUser([&] { Keys({VK_DOWN, VK_ESCAPE}); }, [&] { Pass(); });
    EXPECT_TRUE(MenuViewActive());
    Key(VK_ESCAPE);
    EXPECT_FALSE(MenuViewActive());
    EXPECT_TRUE(g_fullScreen);
    EXPECT_FALSE(IsPlatformWindowIconic(main->hwnd));
}

TEST_F(MenuTest, InFullScreenTheStripShowsOverTheTopRowsWhileTheMouseIsThere) {
    ASSERT_EQ(Run(std::string(kBar) + "    window 0, menu=\"bar/\", fullscreen=1", [] { g_displayBits = 32; }), "");
    ASSERT_TRUE(g_fullScreen);
    // The frame step reads window 0's mouse point in game pixels, from the cursor.
    const auto mouseAt = [&](int y) {
        DrainMessages();
        InjectMouseMove(main->hwnd, GameToClient(320, 0), GameToClient(y, 1));
        DrainMessages();
        RunFrame();
        const PresentedFrame* f = GetPresentedFrame(main->hwnd);
        // The strip's face colour at its right end, or the picture's black.
        return f && f->bgra[4 * static_cast<size_t>(f->width - 1)] == 0xF0;
    };
    EXPECT_FALSE(mouseAt(300));
    EXPECT_TRUE(mouseAt(5));
    EXPECT_EQ(g_menuStripShown, 1);
    EXPECT_EQ(PlatformWindowStacking().size(), 1u);  // drawn in window 0, no window of its own
    // A click on it opens a dropdown: the game stays full screen and active.
    InjectMouseMove(main->hwnd, 5, 5);
    InjectMouseButton(main->hwnd, VK_LBUTTON, true);
    WithUser([&] { Keys({VK_ESCAPE}); }, [&] { Pass(); });
    EXPECT_TRUE(g_fullScreen);
    EXPECT_TRUE(main->active);
    EXPECT_TRUE(MenuViewActive());  // the bar entered, its item lit: the strip stays
    EXPECT_TRUE(mouseAt(300));
    Key(VK_ESCAPE);
    // Hidden, what lay under it is presented again: the top rows are the picture's.
    EXPECT_FALSE(mouseAt(300));
    EXPECT_EQ(g_menuStripShown, 0);
}

TEST_F(MenuTest, ASwitchOfDisplayModeBuildsTheBarAgain) {
    ASSERT_EQ(Run(std::string(kBar) + "    window 0, menu=\"bar/\", fullscreen=1\n    wait 1\n"
                                      "    menuitem \"bar/more\", text=\"More\", key=9, id=90\n    window 0, fullscreen=0",
                  [] { g_displayBits = 32; }),
              "");
    EXPECT_EQ(Texts(0, 0), (std::vector<std::string>{"&File", "&View", "&Help"}));
    EXPECT_EQ(PassReport(), "");
    EXPECT_FALSE(g_fullScreen);
    EXPECT_EQ(Texts(0, 0), (std::vector<std::string>{"&File", "&View", "&Help", "More"}));
}

// A trip to full screen and back, by the game's switch or by the window manager's own: window 0 is
// back at its place with the bar in the same rows, the client area below it at its old size, and
// the bar's picture shown again.
TEST_F(MenuTest, BackFromFullScreenTheBarIsInItsRowsAgain) {
    for (const bool windowManager : {false, true}) {
        SCOPED_TRACE(windowManager ? "the window manager's full screen" : "the game's switch");
        ASSERT_EQ(Run(std::string(kBar) + "    window 0, menu=\"bar/\"", [] { g_displayBits = 32; }), "");
        Pass();
        PlatformRect outer{};
        GetPlatformWindowRect(main->hwnd, &outer);
        int frameWidth = 0, frameHeight = 0, clientX = 0, clientY = 0;
        GetPlatformFrameSize(main->hwnd, &frameWidth, &frameHeight);
        ScreenToClient(main->hwnd, &clientX, &clientY);
        const GoldenPicture before = WindowWithBar(main->hwnd);
        ASSERT_EQ(before.height, MENU_BAR_HEIGHT + 480);
        // The game pixel under a point of the client area's last row.
        const auto bottomRow = [&] {
            InjectMouseMove(main->hwnd, 320, 480 - 1);
            Pass();
            return std::pair<int, int>{main->mouseX, main->mouseY};
        };
        const std::pair<int, int> pointed = bottomRow();
        for (const uint64_t into : {1u, 0u}) {
            if (windowManager) {
                PostWindowMessage(main->hwnd, WM_WINDOW_MANAGER_FULLSCREEN, into, 0);
            } else {
                ASSERT_EQ(SetFullScreen(static_cast<uint8_t>(into)), 1);
            }
            Pass();
            ASSERT_EQ(g_fullScreen, into);
        }
        Pass();
        PlatformRect back{};
        GetPlatformWindowRect(main->hwnd, &back);
        EXPECT_EQ(back.left, outer.left);
        EXPECT_EQ(back.top, outer.top);
        EXPECT_EQ(back.right, outer.right);
        EXPECT_EQ(back.bottom, outer.bottom);
        EXPECT_EQ(GetPlatformMenuBarHeight(main->hwnd), MENU_BAR_HEIGHT);
        int width = 0, height = 0, x = 0, y = 0;
        GetPlatformFrameSize(main->hwnd, &width, &height);
        EXPECT_EQ(width, frameWidth);
        EXPECT_EQ(height, frameHeight);
        ScreenToClient(main->hwnd, &x, &y);
        EXPECT_EQ(x, clientX);
        EXPECT_EQ(y, clientY);
        GetPlatformClientSize(main->hwnd, &width, &height);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        EXPECT_EQ(g_clientSize[1], 480);
        EXPECT_EQ(bottomRow(), pointed);
        const GoldenPicture after = WindowWithBar(main->hwnd);
        EXPECT_EQ(after.height, MENU_BAR_HEIGHT + 480);
        EXPECT_TRUE(after.bgra == before.bgra);
    }
}

std::atomic<int> s_framesRun{0};
std::atomic<int> s_watchFrame{-1};
std::atomic<uint64_t> s_commandSeen{0};

// Frames on an engine thread, as the project setting asks, while this (the window) thread pumps
// the messages and plays the user. The frames end with the quit request.
class EngineThreadMenuTest : public MenuTest {
protected:
    void StartFrames() {
        g_engineThreadMode = 1;
        s_framesRun = 0;
        s_watchFrame = -1;
        g_runScriptThreads = [] {
            if (++s_framesRun == s_watchFrame) s_commandSeen = g_menuCommand.load();
            return 0;
        };
        ended_ = false;
        engine_ = std::thread([this] {
            while (RunFrame() == 0) {
            }
            ended_ = true;
        });
    }
    void TearDown() override {
        if (engine_.joinable()) {
            g_quitRequested = true;
            WaitLimit limit("the end of the engine thread's frames");
            PumpUntil([this] { return ended_.load(); });
            engine_.join();
        }
        MenuTest::TearDown();
    }
    // Pumps until `done` holds; false after a bound against a hang (not a measure).
    static bool PumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < STATE_WAIT_SECONDS * 2000; ++i) {
            DrainMessages();  // also runs the engine thread's window calls
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return false;
    }
    std::thread engine_;
    std::atomic<bool> ended_{false};
};

// A dropdown of the bar lets the game run on; a popup holds the frames until it closes, and the
// next frame's scripts read its choice.
TEST_F(EngineThreadMenuTest, PopupsHoldTheFramesAndDropdownsDoNot) {
    ASSERT_EQ(Run(std::string(kBar) + "    window 0, menu=\"bar/\""), "");
    g_menuCommand = 0;
    StartFrames();
    AltKey('F');
    ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow(0) != 0; }));
    const int framesAtDropdown = s_framesRun;
    EXPECT_TRUE(PumpUntil([&] { return s_framesRun > framesAtDropdown + 3; }));
    EXPECT_TRUE(main->active);
    EXPECT_EQ(CompareWithGolden("menu_dropdown", Shown(OpenMenuWindow(0))), "");
    Keys({VK_DOWN, VK_RIGHT});  // past the separator to Recent, whose submenu opens
    EXPECT_TRUE(PumpUntil([] { return OpenMenuWindow(1) != 0; }));
    Keys({VK_RETURN});
    EXPECT_TRUE(PumpUntil([] { return g_menuCommand == 13; }));
    EXPECT_TRUE(PumpUntil([] { return OpenMenuWindow(0) == 0; }));

    g_menuCommand = 0;
    ASSERT_EQ(BuildPopupMenuSet(1, NthChild(NthChild(NthChild(g_menuTreeRoot, 1), 1), 2)), 0);  // View
    g_popupRequest = 1;
    ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow(0) != 0; }));
    const int framesAtPopup = s_framesRun;
    for (int i = 0; i < 50; ++i) {
        DrainMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(s_framesRun, framesAtPopup);
    EXPECT_TRUE(main->active);
    s_watchFrame = framesAtPopup + 1;
    Keys({VK_DOWN, VK_RETURN});
    EXPECT_TRUE(PumpUntil([] { return s_framesRun > s_watchFrame; }));
    EXPECT_EQ(s_commandSeen, 21u);
}

// A box the window thread opens (the close button's confirmation, a box another thread posted)
// while a popup holds the frames on the engine thread: the popup closes as dismissed, as a menu
// does when another window takes the focus, the box takes the key pressed before it could show,
// and the frames go on.
TEST_F(EngineThreadMenuTest, ABoxOnTheWindowThreadClosesAPopupThatHoldsTheFrames) {
    ASSERT_EQ(Run(kBar), "");
    ASSERT_EQ(BuildPopupMenuSet(1, NthChild(NthChild(NthChild(g_menuTreeRoot, 1), 1), 1)), 0);  // File
    StartFrames();
    g_menuCommand = 9;
    g_popupRequest = 1;
    ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow(0) != 0; }));
    const int framesAtPopup = s_framesRun;
    // The player presses No at once: the box takes the key once it shows.
    Keys({'N'});
    int answer = 0;
    {
        WaitLimit limit("a box over a popup that holds the frames on the engine thread", std::chrono::seconds(STATE_WAIT_SECONDS));
        answer = g_drawnBoxes.messageBox("Game", "text", MSGBOX_YESNO | MSGBOX_ICONQUESTION);
    }
    EXPECT_EQ(answer, ANSWER_NO);
    EXPECT_TRUE(PumpUntil([] { return OpenMenuWindow(0) == 0; }));
    EXPECT_EQ(g_menuCommand, 0u);  // dismissed
    EXPECT_TRUE(PumpUntil([&] { return s_framesRun > framesAtPopup + 3; })) << "the frames did not go on";
    EXPECT_FALSE(g_quitRequested.load());
}

TEST_F(EngineThreadMenuTest, APopupShowsChecksAndGreyedItems) {
    ASSERT_EQ(Run(std::string(kBar) + "    menuitem \"bar/view/off\", text=\"Off\", key=2, enabled=0\n"
                                      "    menuitem \"bar/view/sub/\", text=\"&Sub\", key=3\n"
                                      "    menuitem \"bar/view/sub/x\", text=\"X\", key=1\n"),
              "");
    ASSERT_EQ(BuildPopupMenuSet(1, NthChild(NthChild(NthChild(g_menuTreeRoot, 1), 1), 2)), 0);  // View
    StartFrames();
    g_popupRequest = 1;
    ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow(0) != 0; }));
    Keys({VK_DOWN});
    const int popup = OpenMenuWindow(0);
    EXPECT_TRUE(PumpUntil([&] { return GetPresentedFrame(popup) && GetPresentedFrame(popup)->count >= 2; }));
    EXPECT_EQ(CompareWithGolden("menu_popup", Shown(popup)), "");
}

// Entries "entry <i>" padded with dots to `length` characters under a new group (by default "long").
TreeNode* LongMenu(int entries, size_t length, const std::string& group = "long") {
    const std::string path = "M0/" + group;
    TreeNode* root = CreateNamedNode(g_menuTreeRoot, path.c_str(), true, 1);
    AllocMenuItem(root, group.c_str());
    for (int i = 0; i < entries; ++i) {
        std::string text = "entry " + std::to_string(i) + " ";
        text.resize(length, '.');
        TreeNode* node = CreateNamedNode(g_menuTreeRoot, (path + "/e" + std::to_string(i)).c_str(), false, i);
        AllocMenuItem(node, text.c_str());
        static_cast<MenuItem*>(node->payload)->commandId = 1000 + i;
    }
    return root;
}

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(EngineThreadMenuTest, AMenuTallerThanTheWorkAreaLiesWithinItAndScrolls) {
    ASSERT_EQ(Run(""), "");
    // 5000 entries of 130 characters: the window lies within the work area, its picture is the
    // window's size, and the memory it takes does not grow with the entries.
    ASSERT_EQ(BuildPopupMenuSet(1, LongMenu(5000, 130)), 0);
    const long before = PeakResidentKiB();
    StartFrames();
    g_popupRequest = 1;
    ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow(0) != 0; }));
    PlatformRect r{}, area{};
    ASSERT_EQ(GetPlatformWindowRect(OpenMenuWindow(0), &r), 0);
    ASSERT_EQ(GetWorkArea(&area), 0);
    EXPECT_GE(r.left, area.left);
    EXPECT_GE(r.top, area.top);
    EXPECT_LE(r.right, area.right);
    EXPECT_EQ(r.bottom, area.bottom);
    ASSERT_TRUE(PumpUntil([] { return GetPresentedFrame(OpenMenuWindow(0)) != nullptr; }));
    const PresentedFrame* shown = GetPresentedFrame(OpenMenuWindow(0));
    EXPECT_EQ(shown->width, r.right - r.left);
    EXPECT_EQ(shown->height, r.bottom - r.top);
    // The old tall window took some 1 GB here; a bound far below that, not a measure.
    EXPECT_LT(PeakResidentKiB() - before, 200L * 1024);
    // Up from the top wraps to the last entry and scrolls it into view; Enter chooses it.
    Keys({VK_UP});
    EXPECT_TRUE(PumpUntil([] { return OpenMenuFirstShown(0) > 4900; }));
    Keys({VK_RETURN});
    EXPECT_TRUE(PumpUntil([] { return g_menuCommand == 1000 + 4999; }));
}

TEST_F(EngineThreadMenuTest, TheArrowsAndTheWheelScrollATallMenu) {
    // A work area of 200 rows (above the task bar) and a menu of 30 entries of 20 rows.
    ASSERT_EQ(Run(""), "");
    g_headlessMonitors[0].bounds = {0, 0, 800, 200};
    PlatformRect area{};
    ASSERT_EQ(GetWorkArea(&area), 0);
    g_headlessMonitors[0].bounds.bottom += 200 - (area.bottom - area.top);
    ASSERT_EQ(BuildPopupMenuSet(1, LongMenu(30, 12)), 0);
    StartFrames();
    g_popupRequest = 1;
    ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow(0) != 0; }));
    const int popup = OpenMenuWindow(0);
    PlatformRect r{};
    ASSERT_EQ(GetPlatformWindowRect(popup, &r), 0);
    EXPECT_EQ(r.bottom - r.top, 200);
    EXPECT_EQ(OpenMenuFirstShown(0), 0);
    // The wheel: three entries a notch, never past the last screenful.
    InjectMouseWheel(popup, -WHEEL_DELTA);
    EXPECT_TRUE(PumpUntil([] { return OpenMenuFirstShown(0) == 3; }));
    for (int i = 0; i < 20; ++i) InjectMouseWheel(popup, -WHEEL_DELTA);
    const int last = 30 - (200 - 2 - 2 * MENU_SCROLL_ARROW_HEIGHT) / MENU_ROW_HEIGHT;
    EXPECT_TRUE(PumpUntil([&] { return OpenMenuFirstShown(0) == last; }));
    InjectMouseWheel(popup, WHEEL_DELTA);
    EXPECT_TRUE(PumpUntil([&] { return OpenMenuFirstShown(0) == last - 3; }));
    // The mouse on the arrow areas scrolls one entry.
    InjectMouseMove(popup, 40, 5);
    EXPECT_TRUE(PumpUntil([&] { return OpenMenuFirstShown(0) == last - 4; }));
    InjectMouseMove(popup, 40, 200 - 5);
    EXPECT_TRUE(PumpUntil([&] { return OpenMenuFirstShown(0) == last - 3; }));
    // Lit from the keyboard, an entry scrolls into view.
    Keys({VK_DOWN});
    EXPECT_TRUE(PumpUntil([] { return OpenMenuFirstShown(0) == 0; }));
    EXPECT_EQ(CompareWithGolden("menu_popup_scrolled", Shown(popup)), "");
}

// A popup opens where the desktop's menus open: at the point, or to its left and above it where
// there is no room, always within the work area; from a point on the task bar (the tray icon's
// click), beside the bar. A menu taller than the work area is the work area's height.
TEST_F(EngineThreadMenuTest, APopupOpensWithinTheWorkAreaAwayFromTheTaskBar) {
    ASSERT_EQ(Run(""), "");
    PlatformRect area{};
    ASSERT_EQ(GetWorkArea(&area), 0);
    ASSERT_LT(area.bottom, 1080);  // the headless task bar below it
    StartFrames();
    const int tall = (area.bottom - area.top) / MENU_ROW_HEIGHT * 2;
    struct Case {
        const char* name;
        int entries, x, y;
        // Where the menu's edges lie, by what they are measured from.
        bool leftAtX, topAtY;
    } cases[] = {
        {"room at the point", 10, 100, 100, true, true},
        {"near the bottom right: to the left and above", 10, 1910, area.bottom - 20, false, false},
        {"on the task bar: its bottom on the bar's top", 10, 1000, 1060, true, false},
        {"taller than the work area", tall, 100, 500, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(BuildPopupMenuSet(1, LongMenu(c.entries, 12, std::to_string(&c - cases))), 0);
        g_popupPos[0] = c.x;
        g_popupPos[1] = c.y;
        g_popupRequest = 1;
        ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow(0) != 0; }));
        PlatformRect r{};
        ASSERT_EQ(GetPlatformWindowRect(OpenMenuWindow(0), &r), 0);
        EXPECT_GE(r.left, area.left);
        EXPECT_GE(r.top, area.top);
        EXPECT_LE(r.right, area.right);
        EXPECT_LE(r.bottom, area.bottom);
        EXPECT_EQ(c.leftAtX ? r.left : r.right, c.x);
        // Its top at the point, or its bottom at the point, or at the bottom of the work area
        // (from the task bar, or when it fills the area).
        const bool toBottom = c.y >= area.bottom || c.entries == tall;
        EXPECT_EQ(c.topAtY ? r.top : r.bottom, c.topAtY ? c.y : toBottom ? area.bottom : c.y);
        EXPECT_EQ(r.top == area.top, c.entries == tall);
        Keys({VK_ESCAPE});
        ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow(0) == 0; }));
    }
}

// A submenu opens beside its entry: to the right of its menu, or to its left where the work area
// has no room on the right.
TEST_F(EngineThreadMenuTest, ASubmenuOpensToTheLeftWhereThereIsNoRoomOnTheRight) {
    ASSERT_EQ(Run(kBar), "");
    ASSERT_EQ(BuildPopupMenuSet(1, NthChild(NthChild(NthChild(g_menuTreeRoot, 1), 1), 1)), 0);  // File
    PlatformRect area{};
    ASSERT_EQ(GetWorkArea(&area), 0);
    StartFrames();
    const struct {
        int x;
        bool right;  // room on the right of the menu
    } cases[] = {{100, true}, {area.right - 150, false}};
    for (const auto [x, right] : cases) {
        g_popupPos[0] = x;
        g_popupPos[1] = 100;
        g_popupRequest = 1;
        ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow(0) != 0; }));
        Keys({VK_DOWN, VK_DOWN, VK_RIGHT});  // past the separator to Recent, whose submenu opens
        ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow(1) != 0; }));
        PlatformRect menu{}, sub{};
        ASSERT_EQ(GetPlatformWindowRect(OpenMenuWindow(0), &menu), 0);
        ASSERT_EQ(GetPlatformWindowRect(OpenMenuWindow(1), &sub), 0);
        ASSERT_EQ(menu.right - 2 + (sub.right - sub.left) <= area.right, right) << x;
        EXPECT_EQ(right ? sub.left : sub.right, right ? menu.right - 2 : menu.left + 2) << x;
        EXPECT_LE(sub.right, area.right) << x;
        Keys({VK_ESCAPE, VK_ESCAPE});
        ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow(0) == 0; }));
    }
}

// The tray icon's popup (its double click, the middle click of a StatusNotifierItem) opens from the
// pointer on the task bar as the desktop's menus do: beside the bar, not over it and the icon.
TEST_F(EngineThreadMenuTest, TheTrayPopupOpensBesideTheTaskBar) {
    ASSERT_EQ(Run(""), "");
    PlatformRect area{};
    ASSERT_EQ(GetWorkArea(&area), 0);
    ASSERT_EQ(BuildPopupMenuSet(2, LongMenu(10, 12)), 0);
    StartFrames();
    SetCursorScreenPos(1000, area.bottom + 20);  // on the icon, on the task bar
    PostWindowMessage(main->hwnd, WM_TRAY_NOTIFY, TRAY_ICON_ID, WM_LBUTTONDBLCLK);
    ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow(0) != 0; }));
    PlatformRect r{};
    ASSERT_EQ(GetPlatformWindowRect(OpenMenuWindow(0), &r), 0);
    EXPECT_EQ(r.left, 1000);
    EXPECT_EQ(r.bottom, area.bottom);
    Keys({VK_ESCAPE});
    EXPECT_TRUE(PumpUntil([] { return OpenMenuWindow(0) == 0; }));
}

// In a long menu Home and End light the first and the last entry, Page Down and Page Up move the
// light a page (the height the entries are shown in) down and up, scrolling with it, as the
// desktop's menus do; Enter chooses the lit entry.
TEST_F(EngineThreadMenuTest, HomeEndAndThePageKeysMoveThroughALongMenu) {
    ASSERT_EQ(Run(""), "");
    ASSERT_EQ(BuildPopupMenuSet(1, LongMenu(300, 12)), 0);
    StartFrames();
    PlatformRect area{};
    ASSERT_EQ(GetWorkArea(&area), 0);
    // The entries below the arrow areas: a page is the farthest entry less than this away.
    const int page = (area.bottom - area.top - 2 - 2 * MENU_SCROLL_ARROW_HEIGHT - 1) / MENU_ROW_HEIGHT;
    struct Case {
        std::vector<uint8_t> keys;
        int chosen;
        bool scrolled;  // the first entry shown is no longer the first
    } cases[] = {
        {{VK_END}, 299, true},
        {{VK_END, VK_HOME}, 0, false},
        {{VK_HOME, VK_NEXT}, page, true},
        {{VK_HOME, VK_NEXT, VK_NEXT}, 2 * page, true},
        {{VK_HOME, VK_NEXT, VK_NEXT, VK_PRIOR}, page, true},
        {{VK_END, VK_PRIOR}, 299 - page, true},
        {{VK_NEXT}, page, true},  // from the first entry shown when none is lit
        {{VK_HOME, VK_PRIOR}, 0, false},
    };
    for (const Case& c : cases) {
        g_menuCommand = 0;
        g_popupRequest = 1;
        ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow(0) != 0; }));
        for (uint8_t vk : c.keys) Keys({vk});
        ASSERT_TRUE(PumpUntil([&] { return (OpenMenuFirstShown(0) > 0) == c.scrolled; })) << c.chosen;
        Keys({VK_RETURN});
        EXPECT_TRUE(PumpUntil([&] { return g_menuCommand == static_cast<uint64_t>(1000 + c.chosen); }))
            << "expected " << c.chosen << ", chose " << g_menuCommand - 1000;
        ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow(0) == 0; }));
    }
}


// A menu whose group holds no visible item opens empty: every key that moves the light finds
// nothing to light, and the menu still closes without a choice.
TEST_F(EngineThreadMenuTest, TheMovingKeysFindNothingInAnEmptyMenu) {
    ASSERT_EQ(Run(""), "");
    ASSERT_EQ(BuildPopupMenuSet(1, LongMenu(0, 12)), 0);
    StartFrames();
    g_menuCommand = 7;
    g_popupRequest = 1;
    ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow(0) != 0; }));
    Keys({VK_NEXT, VK_PRIOR, VK_HOME, VK_END, VK_DOWN, VK_UP, VK_ESCAPE});
    EXPECT_TRUE(PumpUntil([] { return OpenMenuWindow(0) == 0; }));
    EXPECT_EQ(g_menuCommand, 0u);
}
}  // namespace

namespace {

// The real thing on an X desktop with a window manager, through the sdl backend: the keys reach
// the game from the start with a bar, the game stays the active window while a dropdown or a
// popup is open, and in full screen neither F10 nor the mouse at the top edge minimises it.
TEST_F(MenuTest, OnXTheMenusNeverTakeTheFocusFromTheGame) {
    // The window manager runs before the video starts, as on a player's desktop (SDL asks then
    // whether there is one).
    XvfbServer server;
    if (!server.Start()) GTEST_SKIP() << "Xvfb cannot start here";
    WaitLimit limit("the menus on X", std::chrono::seconds(120));
    ASSERT_NO_FATAL_FAILURE(StartOnX(server));
    g_keepRunning = 0;  // the game pauses while it is inactive: its menus keep it active
    ASSERT_EQ(Load(std::string(kBar) + "    window 0, menu=\"bar/\""), "");
    // Bounds against a hang, not measures.
    ASSERT_TRUE(RunFramesUntil([&] { return main->active != 0; }));
    ASSERT_EQ(RunProgram({"xdotool", "key", "x"}), 0);
    EXPECT_TRUE(RunFramesUntil([] { return g_lastKeyDown == 'X'; }));
    EXPECT_EQ(GetPlatformMenuBarHeight(main->hwnd), MENU_BAR_HEIGHT);
    // The bar's face at the top of the game's own X window, the picture below it.
    RunFramesUntil([] { return false; }, 1);
    std::string id;
    ASSERT_EQ(RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^Game$"}, &id), 0);
    const GoldenPicture shot = TakeWindowPicture(id.substr(0, id.find('\n')), "menu_window.xwd");
    ASSERT_GT(shot.height, MENU_BAR_HEIGHT);
    EXPECT_EQ(shot.bgra[4 * static_cast<size_t>(shot.width - 2) + 4 * static_cast<size_t>(shot.width) * 2], 0xF0);

    // The user's side runs on a thread of its own while the frame holds for the open menu.
    const auto whileOpen = [&](const std::vector<std::string>& open, const std::function<void()>& frames) {
        std::atomic<int> activeWhileOpen{-1};
        std::thread player([&] {
            RunProgram(open);
            for (int i = 0; i < STATE_WAIT_SECONDS * 1000 && !MenuViewActive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Time for a focus change to show (the window manager may take the focus for a moment
            // as a menu window is mapped: that is no loss, and the menu stays open).
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            activeWhileOpen = MenuViewActive() && main->active ? 1 : 0;
            RunProgram({"xdotool", "key", "Escape"});
        });
        frames();
        player.join();
        return activeWhileOpen.load();
    };
    EXPECT_EQ(whileOpen({"xdotool", "key", "alt+f"}, [] { RunFramesUntil([] { return MenuViewActive(); }); }), 1);
    ASSERT_EQ(RunProgram({"xdotool", "key", "Escape"}), 0);
    EXPECT_TRUE(RunFramesUntil([] { return !MenuViewActive(); }));
    EXPECT_TRUE(main->active);

    ASSERT_EQ(BuildPopupMenuSet(1, NthChild(NthChild(NthChild(g_menuTreeRoot, 1), 1), 1)), 0);  // File
    g_menuCommand = 5;
    g_popupRequest = 1;
    EXPECT_EQ(whileOpen({"true"}, [] { RunFramesUntil([] { return g_menuCommand == 0; }); }), 1);
    EXPECT_TRUE(main->active);
    EXPECT_FALSE(g_paused);

    g_changeDisplayMode = 0;  // full screen at the desktop's own mode
    ASSERT_EQ(SetFullScreen(1), 1);
    ASSERT_TRUE(RunFramesUntil([&] { return main->active != 0; }));
    ASSERT_EQ(RunProgram({"xdotool", "key", "F10"}), 0);
    // The pointer to the top edge (through SDL, whose record of the pointer under Xvfb follows only
    // its own moves).
    SetCursorScreenPos(5, 3);
    EXPECT_TRUE(RunFramesUntil([] { return g_menuStripShown == 1; }));
    RunFramesUntil([] { return false; }, 1);
    EXPECT_FALSE(IsPlatformWindowIconic(main->hwnd));
    EXPECT_TRUE(g_fullScreen);
    EXPECT_TRUE(main->active);
    LeaveSdlOnXvfb();
}

// On an X desktop with a panel at the bottom, a popup of 300 entries opened from the panel (where
// the tray's click opens it) lies within the work area, beside the panel and never over it, and
// End, Home and Page Down move through it from the real keyboard.
TEST_F(MenuTest, OnXALongPopupLiesWithinTheWorkAreaBesideThePanel) {
    XvfbServer server;
    if (!server.Start()) GTEST_SKIP() << "Xvfb cannot start here";
    WaitLimit limit("a long popup beside a panel on X", std::chrono::seconds(120));
    ASSERT_NO_FATAL_FAILURE(StartOnX(server, 1024));
    ASSERT_EQ(Load(""), "");
    ASSERT_TRUE(RunFramesUntil([&] { return main->active != 0; }));
    PlatformRect area{};
    ASSERT_EQ(GetWorkArea(&area), 0);
    EXPECT_EQ(area.bottom, 768 - BottomPanel::HEIGHT);
    ASSERT_EQ(BuildPopupMenuSet(1, LongMenu(300, 12)), 0);
    const int page = (area.bottom - area.top - 2 - 2 * MENU_SCROLL_ARROW_HEIGHT - 1) / MENU_ROW_HEIGHT;
    struct Case {
        const char* keys;
        int chosen;
    } cases[] = {{"End", 299}, {"Home Next", page}};
    for (const Case& c : cases) {
        PlatformRect menu{};
        int menuFaceOnPanel = -1;
        g_menuCommand = 0;
        g_popupPos[0] = 500;
        g_popupPos[1] = 768 - BottomPanel::HEIGHT / 2;  // on the panel
        g_popupRequest = 1;
        WithUser(
            [&] {
                // A bound against a hang, not a measure: the menus publish what they show after
                // their step.
                for (int i = 0; i < STATE_WAIT_SECONDS * 1000 && OpenMenuWindow(0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                GetPlatformWindowRect(OpenMenuWindow(0), &menu);
                // What the screen shows on the panel's rows: none of the menu's face.
                const GoldenPicture screen = TakeWindowPicture(RootWindowId(), "screen.xwd");
                menuFaceOnPanel = screen.bgra.empty() ? -1 : 0;
                for (int y = area.bottom; y < screen.height; ++y) {
                    for (int x = 0; x < screen.width; ++x) {
                        const uint8_t* px = &screen.bgra[4 * (static_cast<size_t>(y) * screen.width + x)];
                        menuFaceOnPanel += px[0] == 0xF0 && px[1] == 0xF0 && px[2] == 0xF0;
                    }
                }
                std::vector<std::string> keys{"xdotool", "key", "--delay", "50"};
                for (std::string rest = c.keys; !rest.empty();) {
                    keys.push_back(rest.substr(0, rest.find(' ')));
                    rest = rest.find(' ') == std::string::npos ? "" : rest.substr(rest.find(' ') + 1);
                }
                keys.push_back("Return");
                RunProgram(keys);
            },
            [] { RunFramesUntil([] { return g_menuCommand != 0; }); });
        EXPECT_EQ(menu.top, area.top) << c.keys;
        EXPECT_EQ(menu.bottom, area.bottom) << c.keys;
        EXPECT_EQ(menu.left, 500) << c.keys;
        EXPECT_EQ(menuFaceOnPanel, 0) << c.keys;
        EXPECT_EQ(g_menuCommand, static_cast<uint64_t>(1000 + c.chosen)) << c.keys;
    }
    LeaveSdlOnXvfb();
}

// An X screen that RandR splits into two monitors side by side (one output: SDL sees a single
// display), with a panel along the bottom of both: the work area of a point is its part on the
// point's monitor (the nearest monitor's for a point on none), and a popup opened near the line
// between the monitors stays on the monitor it opens on, as the desktop's menus do.
TEST_F(MenuTest, OnXAPopupStaysOnTheMonitorItOpensOn) {
    XvfbServer server(2048, 768);
    if (!server.Start()) GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_EQ(RunProgram({"xrandr", "--setmonitor", "left", "1024/270x768/200+0+0", "screen"}), 0);
    ASSERT_EQ(RunProgram({"xrandr", "--setmonitor", "right", "1024/270x768/200+1024+0", "none"}), 0);
    WaitLimit limit("a popup on the second monitor on X", std::chrono::seconds(120));
    ASSERT_NO_FATAL_FAILURE(StartOnX(server, 2048));
    ASSERT_EQ(Load(""), "");
    ASSERT_TRUE(RunFramesUntil([&] { return main->active != 0; }));
    constexpr int BOTTOM = 768 - BottomPanel::HEIGHT;
    const struct {
        int x, y;
        PlatformRect area;
    } areas[] = {{100, 100, {0, 0, 1024, BOTTOM}}, {1023, 767, {0, 0, 1024, BOTTOM}},
                 {1024, 0, {1024, 0, 2048, BOTTOM}}, {3000, -50, {1024, 0, 2048, BOTTOM}}};
    for (const auto& a : areas) {
        PlatformRect area{};
        ASSERT_EQ(GetWorkAreaAt(a.x, a.y, &area), 0);
        EXPECT_EQ(std::vector<int>({area.left, area.top, area.right, area.bottom}),
                  std::vector<int>({a.area.left, a.area.top, a.area.right, a.area.bottom}))
            << a.x << ", " << a.y;
    }
    ASSERT_EQ(BuildPopupMenuSet(1, LongMenu(5, 12)), 0);
    const struct {
        int x;
        bool flipped;  // opened to the left of the point: no room on its monitor to the right
    } cases[] = {{1000, true}, {1030, false}, {2040, true}};
    for (const auto& c : cases) {
        PlatformRect menu{};
        g_menuCommand = 0;
        g_popupPos[0] = c.x;
        g_popupPos[1] = 200;
        g_popupRequest = 1;
        WithUser(
            [&] {
                // A bound against a hang, not a measure.
                for (int i = 0; i < STATE_WAIT_SECONDS * 1000 && OpenMenuWindow(0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                GetPlatformWindowRect(OpenMenuWindow(0), &menu);
                RunProgram({"xdotool", "key", "--delay", "50", "Down", "Return"});
            },
            [] { RunFramesUntil([] { return g_menuCommand != 0; }); });
        const int monitorLeft = c.x < 1024 ? 0 : 1024;
        EXPECT_EQ(c.flipped ? menu.right : menu.left, c.x) << c.x;
        EXPECT_GE(menu.left, monitorLeft) << c.x;
        EXPECT_LE(menu.right, monitorLeft + 1024) << c.x;
        EXPECT_EQ(menu.top, 200) << c.x;
        EXPECT_EQ(g_menuCommand, 1000u) << c.x;
    }
    LeaveSdlOnXvfb();
}

// On X, trips to full screen and back, by the game's switch and by the window manager's own: the
// game's X window holds the bar's rows and the client area below them at the sizes they had, and
// shows the bar and the picture as before.
TEST_F(MenuTest, OnXTheBarIsBackInItsRowsAfterFullScreen) {
    XvfbServer server;
    if (!server.Start()) GTEST_SKIP() << "Xvfb cannot start here";
    WaitLimit limit("the bar's trips to full screen on X", std::chrono::seconds(120));
    ASSERT_NO_FATAL_FAILURE(StartOnX(server));
    g_changeDisplayMode = 0;  // full screen at the desktop's own mode
    ASSERT_EQ(Load(std::string(kBar) + "    window 0, menu=\"bar/\""), "");
    ASSERT_TRUE(RunFramesUntil([&] { return IsPlatformWindowVisible(main->hwnd); }));
    std::string id;
    ASSERT_EQ(RunProgram({"timeout", std::to_string(STATE_WAIT_SECONDS), "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Game$"}, &id), 0);
    id = id.substr(0, id.find('\n'));
    // Frames for a while, so that the window manager has placed the window and the picture is shown.
    const auto settle = [] { RunFramesUntil([] { return false; }, 1); };
    settle();
    // The client area's place on the screen (the window manager's frame around the window is not
    // the game's).
    const auto clientOrigin = [&] {
        int x = 0, y = 0;
        ScreenToClient(main->hwnd, &x, &y);
        return std::pair<int, int>{-x, -y};
    };
    const std::pair<int, int> origin = clientOrigin();
    const GoldenPicture before = TakeWindowPicture(id, "bar_before_full_screen.xwd");
    ASSERT_EQ(before.height, MENU_BAR_HEIGHT + 480);
    ASSERT_EQ(before.bgra[4 * static_cast<size_t>(before.width - 2) + 4 * static_cast<size_t>(before.width) * 2], 0xF0);
    for (const bool windowManager : {false, true}) {
        SCOPED_TRACE(windowManager ? "the window manager's full screen" : "the game's switch");
        for (const uint8_t into : {1, 0}) {
            if (windowManager) {
                ASSERT_EQ(RunProgram({"wmctrl", "-i", "-r", id, "-b", std::string(into ? "add" : "remove") + ",fullscreen"}), 0);
            } else {
                ASSERT_EQ(SetFullScreen(into), 1);
            }
            ASSERT_TRUE(RunFramesUntil([&] { return g_fullScreen == into; }));
            settle();
        }
        EXPECT_EQ(GetPlatformMenuBarHeight(main->hwnd), MENU_BAR_HEIGHT);
        int width = 0, height = 0;
        GetPlatformClientSize(main->hwnd, &width, &height);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        EXPECT_EQ(g_clientSize[1], 480);
        EXPECT_EQ(clientOrigin(), origin);
        const GoldenPicture after = TakeWindowPicture(id, "bar_after_full_screen.xwd");
        EXPECT_EQ(after.width, before.width);
        EXPECT_EQ(after.height, before.height);
        EXPECT_TRUE(after.bgra == before.bgra);
    }
    LeaveSdlOnXvfb();
}

}  // namespace
