// The menu commands #48 to #51, the menu sets built from the menu tree and the menu view that
// shows them, run through scripts and the real frame on the headless platform.
#include <atomic>
#include <cstring>
#include <thread>
#include <string>

#include "core/engine.h"
#include "core/menu_item.h"
#include "desktop/menu_view.h"
#include "desktop/menus.h"
#include "desktop/script_window_fixture.h"
#include "script/variables.h"
#include "support/golden.h"
#include "support/xvfb.h"
#include "support/wait_limit.h"

namespace {

class MenuTest : public ScriptWindowTest {
protected:
    // Runs `lines` with the menu strip made, as the start-up makes it.
    std::string RunWithStrip(const std::string& lines) {
        return Run(lines, [] { ASSERT_EQ(CreateMenuStripWindow(), 0); });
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
    ASSERT_EQ(CreateMenuStripWindow(), 0);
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

TEST_F(MenuTest, PopupOpensOnlyWhenAskedAndAnswersOnce) {
    // Absent or other than 1: nothing is built or shown.
    const std::string report = RunWithStrip(std::string(kBar) + "    menupopup \"bar/file/\"\n    menupopup \"bar/file/\", show=2\n"
                                            "    menupopup \"nothing/\", show=1\n    menupopup \"no/thing\", show=1");
    EXPECT_EQ(report, Expected(ERR_PATH_GROUP_MISSING, "no"));
    EXPECT_FALSE(MenuSetBuilt(1));
    EXPECT_EQ(OpenMenuWindow(0), 0);

    g_menuCommand = 77;
    EXPECT_EQ(RunWithStrip(std::string(kBar) + "    menupopup \"bar/file/\", show=1"), "");
    EXPECT_EQ(Texts(1, 1), (std::vector<std::string>{"&Open", "", "&Recent", "&Quit"}));
    const int popup = OpenMenuWindow(0);
    ASSERT_NE(popup, 0);
    EXPECT_TRUE(IsPlatformWindowVisible(popup));
    EXPECT_TRUE(MenuViewActive());
    // Escape closes it without a choice: the command 0 arrives.
    Key(VK_ESCAPE);
    EXPECT_EQ(OpenMenuWindow(0), 0);
    EXPECT_FALSE(IsPlatformWindow(popup));
    EXPECT_EQ(Command(), 0u);

    // Down lights the first entry, Open; Enter chooses it.
    g_popupRequest = 1;
    Pass();
    Key(VK_DOWN);
    Key(VK_RETURN);
    EXPECT_EQ(Command(), 11u);
    EXPECT_FALSE(MenuViewActive());
    // The greyed Quit is never chosen; its access key does nothing, Open's chooses.
    g_popupRequest = 1;
    Pass();
    Key('Q');
    EXPECT_NE(OpenMenuWindow(0), 0);
    Key('R');  // Recent opens its submenu
    ASSERT_NE(OpenMenuWindow(1), 0);
    Key(VK_RETURN);
    EXPECT_EQ(Command(), 13u);
}

TEST_F(MenuTest, TheTrayCommandBuildsTheTrayPopupFromItsMenuPath) {
    // Without a mode the icon stays as it is; the menu path alone builds set 2, and a path that
    // names nothing leaves it.
    EXPECT_EQ(RunWithStrip(std::string(kBar) + "    trayicon menu=\"bar/file/\"\n    trayicon menu=\"nothing/\""), "");
    EXPECT_EQ(Texts(2, 0), (std::vector<std::string>{"MENUSET"}));
    EXPECT_EQ(Texts(2, 1), (std::vector<std::string>{"&Open", "", "&Recent", "&Quit"}));
    // A click on the icon asks for set 2; the next frame opens it.
    g_popupRequest = 2;
    Pass();
    ASSERT_NE(OpenMenuWindow(0), 0);
    Key(VK_DOWN);
    Key(VK_RETURN);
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

TEST_F(MenuTest, TheKeyboardWalksTheBarAndTheMouseChooses) {
    ASSERT_EQ(RunWithStrip(std::string(kBar) + "    window 0, menu=\"bar/\""), "");
    Pass();
    ASSERT_TRUE(IsPlatformWindowVisible(g_menuStripWindow));
    // The strip lies just above window 0, as wide as it.
    PlatformRect strip{}, outer{};
    GetPlatformWindowRect(g_menuStripWindow, &strip);
    GetPlatformWindowRect(main->hwnd, &outer);
    EXPECT_EQ(strip.bottom, outer.top);
    EXPECT_EQ(strip.left, outer.left);
    EXPECT_EQ(strip.right, outer.right);
    EXPECT_EQ(CompareWithGolden("menu_bar", Shown(g_menuStripWindow)), "");

    // F10 enters the bar, Right moves to View, Down opens it; Left goes back to File's dropdown.
    Key(VK_F10);
    EXPECT_TRUE(MenuViewActive());
    EXPECT_EQ(g_lastKeyDown, 0);  // the game does not see menu keys
    Key(VK_RIGHT);
    Key(VK_DOWN);
    ASSERT_NE(OpenMenuWindow(0), 0);
    Key(VK_LEFT);
    const int file = OpenMenuWindow(0);
    ASSERT_NE(file, 0);
    EXPECT_EQ(CompareWithGolden("menu_bar_open", Shown(g_menuStripWindow)), "");
    // Down lights Recent (past the separator) and Right opens its submenu.
    Key(VK_DOWN);
    Key(VK_RIGHT);
    ASSERT_NE(OpenMenuWindow(1), 0);
    EXPECT_EQ(CompareWithGolden("menu_dropdown", Shown(file)), "");
    Key(VK_ESCAPE);
    EXPECT_EQ(OpenMenuWindow(1), 0);
    // The mouse: the greyed Quit (fourth row) does nothing, Open (first row) is chosen.
    const int rowQuit = 1 + 20 + 7 + 20 + 10;
    Click(file, 30, rowQuit);
    EXPECT_NE(OpenMenuWindow(0), 0);
    Click(file, 30, 10);
    EXPECT_EQ(OpenMenuWindow(0), 0);
    EXPECT_EQ(Command(), 11u);
    EXPECT_FALSE(MenuViewActive());

    // A click on the bar opens a dropdown; a click on the game closes it and the game does not
    // see the click.
    Click(g_menuStripWindow, 5, 5);
    EXPECT_NE(OpenMenuWindow(0), 0);
    g_lastMouseButton = 0;
    Click(main->hwnd, 100, 100);
    EXPECT_EQ(OpenMenuWindow(0), 0);
    EXPECT_EQ(g_lastMouseButton, 0);
    // Alt alone enters the bar; Alt with another key does not.
    InjectKey(main->hwnd, VK_MENU, true);
    InjectKey(main->hwnd, VK_MENU, false);
    Pass();
    EXPECT_TRUE(MenuViewActive());
    Key(VK_ESCAPE);
    EXPECT_FALSE(MenuViewActive());
    InjectKey(main->hwnd, VK_MENU, true);
    InjectKey(main->hwnd, 'X', true);
    InjectKey(main->hwnd, 'X', false);
    InjectKey(main->hwnd, VK_MENU, false);
    Pass();
    EXPECT_FALSE(MenuViewActive());
}

TEST_F(MenuTest, InFullScreenTheStripShowsWhileTheMouseIsAtTheTop) {
    ASSERT_EQ(Run(std::string(kBar) + "    window 0, menu=\"bar/\", fullscreen=1",
                  [] {
                      ASSERT_EQ(CreateMenuStripWindow(), 0);
                      g_displayBits = 32;
                  }),
              "");
    ASSERT_TRUE(g_fullScreen);
    // The frame step reads window 0's mouse point in game pixels.
    const auto mouseAt = [&](int y) {
        DrainMessages();
        main->mouseY = y;
        RunFrame();
        return IsPlatformWindowVisible(g_menuStripWindow);
    };
    EXPECT_FALSE(mouseAt(300));
    EXPECT_TRUE(mouseAt(5));
    EXPECT_EQ(g_menuStripShown, 1);
    PlatformRect strip{}, outer{};
    GetPlatformWindowRect(g_menuStripWindow, &strip);
    GetPlatformWindowRect(main->hwnd, &outer);
    EXPECT_EQ(strip.top, outer.top);
    EXPECT_EQ(strip.right - strip.left, outer.right - outer.left);
    // Entered from the keyboard, the bar stays while the mouse is away; left, it hides.
    Key(VK_F10);
    EXPECT_TRUE(mouseAt(300));
    Key(VK_ESCAPE);
    EXPECT_FALSE(mouseAt(300));
    EXPECT_EQ(g_menuStripShown, 0);
}

TEST_F(MenuTest, ASwitchOfDisplayModeBuildsTheBarAgain) {
    ASSERT_EQ(Run(std::string(kBar) + "    window 0, menu=\"bar/\", fullscreen=1\n    wait 1\n"
                                      "    menuitem \"bar/more\", text=\"More\", key=9, id=90\n    window 0, fullscreen=0",
                  [] {
                      ASSERT_EQ(CreateMenuStripWindow(), 0);
                      g_displayBits = 32;
                  }),
              "");
    EXPECT_EQ(Texts(0, 0), (std::vector<std::string>{"&File", "&View", "&Help"}));
    EXPECT_EQ(PassReport(), "");
    EXPECT_FALSE(g_fullScreen);
    EXPECT_EQ(Texts(0, 0), (std::vector<std::string>{"&File", "&View", "&Help", "More"}));
}

std::atomic<bool> s_stopFrames{false};

// Frames on an engine thread while the window thread takes the user's keys: the menu state,
// drawing and windows stay on the frame side, the window procedure only hands keys over.
TEST_F(MenuTest, OnAnEngineThreadTheKeysReachTheMenu) {
    ASSERT_EQ(RunWithStrip(std::string(kBar) + "    window 0, menu=\"bar/\""), "");
    g_engineThreadMode = 1;
    s_stopFrames = false;
    g_runScriptThreads = [] { return s_stopFrames ? 1 : 0; };
    g_menuCommand = 0;
    std::atomic<bool> ended{false};
    std::thread engine([&ended] {
        while (RunFrame() == 0) {
        }
        ended = true;
    });
    InjectKey(main->hwnd, VK_F10, true);
    InjectKey(main->hwnd, VK_F10, false);
    bool entered = false;
    // A bound against a hang, not a measure.
    for (int i = 0; i < 1000000 && g_menuCommand != 11; ++i) {
        DrainMessages();  // also runs the engine thread's window calls
        if (!entered && MenuViewActive()) {
            entered = true;
            InjectKey(main->hwnd, VK_DOWN, true);
            InjectKey(main->hwnd, VK_RETURN, true);
        }
        std::this_thread::yield();
    }
    s_stopFrames = true;
    {
        WaitLimit limit("the end of the engine thread's frames");
        while (!ended) DrainMessages();
        engine.join();
    }
    EXPECT_TRUE(entered);
    EXPECT_EQ(g_menuCommand, 11u);
}

TEST_F(MenuTest, APopupShowsChecksAndGreyedItems) {
    ASSERT_EQ(RunWithStrip(std::string(kBar) + "    menuitem \"bar/view/grid\", text=\"&Grid\", checked=1\n"
                                               "    menuitem \"bar/view/off\", text=\"Off\", key=2, enabled=0\n"
                                               "    menupopup \"bar/view/\", show=1"),
              "");
    const int popup = OpenMenuWindow(0);
    ASSERT_NE(popup, 0);
    Key(VK_DOWN);
    EXPECT_EQ(CompareWithGolden("menu_popup", Shown(popup)), "");
}

}  // namespace

namespace {

// The real thing on an X server: the bar entered and a dropdown opened from the keyboard, an
// entry chosen with the mouse, all through the sdl backend.
TEST_F(MenuTest, OnXTheKeyboardOpensTheBarAndTheMouseChooses) {
    XvfbServer server;
    if (!StartSdlOnXvfb(&server)) GTEST_SKIP() << "Xvfb cannot start here";
    MakeMainWindow();
    ASSERT_EQ(CreateMenuStripWindow(), 0);
    StartScripts();
    ASSERT_EQ(Load(std::string(kBar) + "    window 0, menu=\"bar/\""), "");
    // Bounds against a hang, not measures.
    ASSERT_TRUE(RunFramesUntil([] { return IsPlatformWindowVisible(g_menuStripWindow); }, 5));
    std::string id;
    ASSERT_EQ(RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^Game$"}, &id), 0);
    id = id.substr(0, id.find('\n'));
    ASSERT_EQ(RunProgram({"xdotool", "windowfocus", "--sync", id}), 0);
    ASSERT_TRUE(RunFramesUntil([&] { return main->active != 0; }, 5));

    ASSERT_EQ(RunProgram({"xdotool", "key", "F10"}), 0);
    ASSERT_TRUE(RunFramesUntil([] { return MenuViewActive(); }, 5));
    ASSERT_EQ(RunProgram({"xdotool", "key", "Down"}), 0);
    ASSERT_TRUE(RunFramesUntil([] { return OpenMenuWindow(0) != 0; }, 5));
    PlatformRect file{};
    ASSERT_EQ(GetPlatformWindowRect(OpenMenuWindow(0), &file), 0);
    g_menuCommand = 0;
    // Open is the first row.
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(file.left + 30), std::to_string(file.top + 10)}), 0);
    ASSERT_EQ(RunProgram({"xdotool", "click", "1"}), 0);
    EXPECT_TRUE(RunFramesUntil([] { return g_menuCommand == 11; }, 5));
    EXPECT_EQ(OpenMenuWindow(0), 0);
    LeaveSdlOnXvfb();
}

}  // namespace
