// The boxes the engine draws: their answers to keys and to the end of the program, run on the
// headless windows; on an X server with a window manager, the quit confirmation and the error
// dialog as a player sees them (golden pictures taken from the screen), centred over window 0, and
// a box as the window manager treats it (a modal dialog of window 0 that holds the focus).
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "core/engine.h"
#include "core/sjis.h"
#include "desktop/input.h"
#include "desktop/message_boxes.h"
#include "layers/layer.h"
#include "support/wait_limit.h"
#include "support/xvfb.h"
#include "text/fonts.h"
#include "window_fixture.h"

#include <X11/Xlib.h>
// X.h names an event mask CursorShape; the engine names its cursor shapes so.
#undef CursorShape

namespace {

class MessageBoxTest : public WindowTest {};

struct KeyCase {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> keys;  // pressed (down and up) before the box takes its input
    int answer;
};

TEST_F(MessageBoxTest, KeysPressTheFocusedButtonOrTheOneTheyName) {
    WaitLimit limit("the boxes' answers to keys");
    const KeyCase cases[] = {
        {"Enter presses the default button", MSGBOX_YESNO, {VK_RETURN}, ANSWER_YES},
        {"the second button as default", MSGBOX_YESNO | MSGBOX_DEFBUTTON2, {VK_RETURN}, ANSWER_NO},
        {"a default past the buttons is the first", MSGBOX_OKCANCEL | MSGBOX_DEFBUTTON3, {VK_RETURN}, ANSWER_OK},
        {"the right arrow moves the focus", MSGBOX_YESNOCANCEL, {VK_RIGHT, VK_RIGHT, VK_RETURN}, ANSWER_CANCEL},
        {"the focus wraps", MSGBOX_YESNO, {VK_LEFT, VK_SPACE}, ANSWER_NO},
        {"Tab moves it too", MSGBOX_OKCANCEL, {VK_TAB, VK_RETURN}, ANSWER_CANCEL},
        {"N is the access key of No", MSGBOX_YESNO, {'N'}, ANSWER_NO},
        {"Y that of Yes", MSGBOX_YESNOCANCEL | MSGBOX_DEFBUTTON3, {'Y'}, ANSWER_YES},
        // Esc answers Cancel, or a lone OK; Yes and No wait for a button.
        {"Esc is Cancel", MSGBOX_YESNOCANCEL, {VK_ESCAPE}, ANSWER_CANCEL},
        {"Esc is a lone OK", MSGBOX_OK | MSGBOX_ICONWARNING, {VK_ESCAPE}, ANSWER_OK},
        {"Esc does nothing to Yes and No", MSGBOX_YESNO | MSGBOX_ICONQUESTION, {VK_ESCAPE, 'X', VK_RIGHT, VK_RETURN}, ANSWER_NO},
    };
    for (const KeyCase& c : cases) {
        for (uint8_t vk : c.keys) {
            InjectKey(main->hwnd, vk, true);
            InjectKey(main->hwnd, vk, false);
        }
        EXPECT_EQ(g_drawnBoxes.messageBox("Game", Utf8ToCp932("本文").c_str(), c.type), c.answer) << c.name;
        EXPECT_EQ(PlatformWindowStacking(), std::vector<int>{main->hwnd}) << c.name;  // the box is gone
        DrainMessages();  // the key-up of the last key goes to the game
    }
}

// A key already down as the box is asked for answers nothing, nor do its repeats, also the one
// that comes as a new press after the desktop let the key go as the box took the keyboard; once
// the player lets it go, the box takes keys again.
TEST_F(MessageBoxTest, AKeyDownAsTheBoxIsAskedForAnswersNothingUntilLetGo) {
    WaitLimit limit("the box's answer after a held key");
    InjectKey(main->hwnd, VK_RETURN, true);
    DrainMessages();  // the game took it: Enter is down
    InjectKey(main->hwnd, VK_RETURN, true);  // a repeat
    PostWindowMessage(main->hwnd, WM_KEYUP, VK_RETURN, KEY_UP_BY_FOCUS_LOSS);
    InjectKey(main->hwnd, VK_RETURN, true);  // the next repeat, as a new press
    InjectKey(main->hwnd, VK_RIGHT, true);   // the focus to No
    InjectKey(main->hwnd, VK_RIGHT, false);
    InjectKey(main->hwnd, VK_RETURN, false);
    InjectKey(main->hwnd, VK_RETURN, true);
    EXPECT_EQ(g_drawnBoxes.messageBox("Game", "text", MSGBOX_YESNO), ANSWER_NO);
    DrainMessages();
}

TEST_F(MessageBoxTest, AQuitRequestWhileOpenGivesTheBoxUpButOneMadeBeforeDoesNot) {
    WaitLimit limit("the boxes' answers to the quit request");
    // Raised while the box waits: it closes without an answer.
    std::thread quit([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g_quitRequested = true;
    });
    EXPECT_EQ(g_drawnBoxes.messageBox("Game", "text", MSGBOX_YESNO), 0);
    quit.join();
    // Already raised when it opens (the error dialog of a report that ends the program, a box
    // the ending sound thread left): the box waits for its button.
    InjectKey(main->hwnd, VK_RETURN, true);
    InjectKey(main->hwnd, VK_RETURN, false);
    EXPECT_EQ(g_drawnBoxes.messageBox("Game", "text", MSGBOX_OKCANCEL), ANSWER_OK);
    // The posted quit message is kept for the main loop.
    PostQuitMessage(3);
    InjectKey(main->hwnd, VK_RETURN, true);
    InjectKey(main->hwnd, VK_RETURN, false);
    EXPECT_EQ(g_drawnBoxes.messageBox("Game", "text", MSGBOX_OK), ANSWER_OK);
    WindowMessage m{};
    bool quitSeen = false;
    while (PeekWindowMessage(&m)) quitSeen = quitSeen || (m.message == WM_QUIT && m.wParam == 3);
    EXPECT_TRUE(quitSeen);
}

// A hidden cursor shows as the quit confirmation opens, though no frame runs while it is open.
TEST_F(MessageBoxTest, TheQuitConfirmationShowsAHiddenCursorAtOnce) {
    g_cursorState = 0;
    ShowPlatformCursor(false);
    QueueMessageBoxAnswer(ANSWER_NO);
    PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    DrainMessages();
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_TRUE(g_headlessCursorShown);
    EXPECT_FALSE(g_quitRequested.load());
}

TEST_F(MessageBoxTest, TheErrorDialogStaysUntilEndAndEditOpensTheEditorEachTime) {
    WaitLimit limit("the error dialog's answer to keys");
    static int edits;
    edits = 0;
    ErrorDialogView view{"TAVREN Debug Info.", "line 1\r\nline 2", EditButton::ENABLED, ERROR_DIALOG_EDIT};
    // Esc does nothing; Enter presses Edit (the default); E presses it again; X ends.
    for (uint8_t vk : std::vector<uint8_t>{VK_ESCAPE, VK_RETURN, 'E', 'X'}) {
        InjectKey(main->hwnd, vk, true);
        InjectKey(main->hwnd, vk, false);
    }
    EXPECT_EQ(g_drawnBoxes.errorDialog(view, [] { ++edits; }), 0);
    EXPECT_EQ(edits, 2);
    // A disabled Edit button is passed over by the keys: Enter and the arrows stay on End.
    view.edit = EditButton::DISABLED;
    view.defaultButton = ERROR_DIALOG_END;
    edits = 0;
    for (uint8_t vk : std::vector<uint8_t>{'E', VK_LEFT, VK_RETURN}) {
        InjectKey(main->hwnd, vk, true);
        InjectKey(main->hwnd, vk, false);
    }
    EXPECT_EQ(g_drawnBoxes.errorDialog(view, [] { ++edits; }), 0);
    EXPECT_EQ(edits, 0);
}

// Under a box the game's windows are served as the frames would serve them: with the frames on
// the engine thread (held by the box) a repaint is made at once, and a window that the program
// closes (the game ending under the error dialog of its report) stays until the box closes.
TEST_F(MessageBoxTest, UnderABoxWindowsAreRepaintedAtOnceAndCloseOnlyAfterIt) {
    WaitLimit limit("the windows under a box");
    main->rootLayer = BuildLayerTree(640, 480);
    LayerObject* root = LayerOf(main->rootLayer);
    ASSERT_NE(root, nullptr);
    for (int i = 0; i < 640 * 480; ++i) root->pixels[4 * i] = 7;
    g_engineThreadMode = 1;
    PostWindowMessage(main->hwnd, WM_PAINT, 0, 0);
    PostWindowMessage(main->hwnd, WM_CLOSE, 0, 0);
    InjectKey(main->hwnd, 'X', true);
    EXPECT_EQ(g_drawnBoxes.errorDialog({"c", "t", EditButton::ABSENT, ERROR_DIALOG_END}, nullptr), 0);
    const PresentedFrame* shown = GetPresentedFrame(main->hwnd);
    ASSERT_NE(shown, nullptr) << "not repainted";
    EXPECT_EQ(shown->bgra[0], 7);
    EXPECT_NE(main->hwnd, 0) << "closed under the box";
    EXPECT_FALSE(DrainMessages());  // closed after it: the program ends
    EXPECT_EQ(main->hwnd, 0);
}

TEST(MessageBoxContentTest, LabelsAndIconsFollowTheBoxKind) {
    const BoxContent yesNo = MessageBoxContent("c", "t", MSGBOX_YESNO | MSGBOX_ICONQUESTION);
    ASSERT_EQ(yesNo.buttons.size(), 2u);
    EXPECT_EQ(yesNo.buttons[0].label, Utf8ToCp932("はい(&Y)"));
    EXPECT_EQ(yesNo.buttons[1].label, Utf8ToCp932("いいえ(&N)"));
    EXPECT_EQ(yesNo.icon, BoxIcon::QUESTION);
    const BoxContent okCancel = MessageBoxContent("c", "t", MSGBOX_OKCANCEL | MSGBOX_ICONERROR);
    EXPECT_EQ(okCancel.buttons[0].label, "OK");
    EXPECT_EQ(okCancel.buttons[1].label, Utf8ToCp932("キャンセル"));
    EXPECT_EQ(okCancel.icon, BoxIcon::ERROR);
    EXPECT_EQ(MessageBoxContent("c", "t", MSGBOX_ICONWARNING).icon, BoxIcon::WARNING);
    EXPECT_EQ(MessageBoxContent("c", "t", MSGBOX_ICONINFORMATION).icon, BoxIcon::INFORMATION);
    EXPECT_EQ(MessageBoxContent("c", "t", 0).icon, BoxIcon::NONE);
    const BoxContent dialog = ErrorDialogContent({"c", "t", EditButton::ABSENT, ERROR_DIALOG_END});
    ASSERT_EQ(dialog.buttons.size(), 1u);
    EXPECT_EQ(dialog.buttons[0].label, Utf8ToCp932("終了(&X)"));
}

TEST(MessageBoxTextTest, LinesBreakAtLineFeedsAndWrapWithoutCuttingAWord) {
    const std::string sjis = Utf8ToCp932("あいうえお");
    const int wide = BoxTextWidth("0123456789");
    struct Case {
        std::string text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"one\r\ntwo\n\nthree", 1000, {"one", "two", "", "three"}},
        // "quick" does not fit after "a": it moves whole, its space staying behind.
        {"a quick", BoxTextWidth("a qui"), {"a ", "quick"}},
        // A word wider than a line is broken where it must be.
        {"0123456789ab", wide, {"0123456789", "ab"}},
        // Japanese breaks between any two characters; a word after one moves whole.
        {sjis + sjis, BoxTextWidth(sjis), {sjis, sjis}},
        {sjis + "abc", BoxTextWidth(sjis + "a"), {sjis, "abc"}},
        // Spaces past a line's end are left out, however many: the word after them starts the next.
        {"a" + std::string(4000, ' ') + "b", BoxTextWidth("a   "), {"a   ", "b"}},
        {"a\n" + std::string(4000, ' ') + "b", BoxTextWidth("   "), {"a", "   ", "b"}},
        {"", 100, {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(WrapBoxText(c.text, c.width), c.lines) << Cp932ToUtf8(c.text);
}

// ---- On an X server ----

// Polls `done` every 50 ms for up to `seconds`; whether it held.
bool PollFor(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The X window of the box whose title is `name` (a regular expression), polled for `seconds`.
std::string FindXWindow(const std::string& name, int seconds) {
    std::string ids;
    const bool found = PollFor([&] { return RunProgram({"xdotool", "search", "--onlyvisible", "--name", name}, &ids) == 0 && !ids.empty(); },
                               seconds);
    return found ? ids.substr(0, ids.find('\n')) : "";
}

// Compares the box on the screen with its golden picture until they agree (the window manager
// maps and exposes it in its own time) or `seconds` pass; what differed last.
std::string CompareOnScreen(const std::string& id, const std::string& golden, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string difference = "no picture taken";
    const std::string path = ::testing::TempDir() + golden + ".xwd";
    while (std::chrono::steady_clock::now() < end) {
        GoldenPicture picture = TakeWindowPicture(id, path);
        if (!picture.bgra.empty()) {
            difference = CompareWithGolden(golden, picture);
            if (difference.empty()) return "";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return difference;
}

// The open box (the front window that is not window 0) and whether its outer rectangle's centre
// is window 0's; asked of the window thread, which runs the box's loop meanwhile.
bool BoxCentredOverMain(int mainWindow, std::string* why) {
    for (int window : PlatformWindowStacking()) {
        if (window == mainWindow) continue;
        PlatformRect box{}, over{};
        GetPlatformWindowRect(window, &box);
        GetPlatformWindowRect(mainWindow, &over);
        const int dx = (box.left + box.right) - (over.left + over.right);
        const int dy = (box.top + box.bottom) - (over.top + over.bottom);
        *why = "box centre off by " + std::to_string(dx / 2.0) + ", " + std::to_string(dy / 2.0);
        return std::abs(dx) <= 2 && std::abs(dy) <= 2;
    }
    *why = "no box window";
    return false;
}

// A window's client area on the screen as xwininfo gives it; empty when it cannot be read.
PlatformRect XWindowRect(const std::string& id) {
    std::string text;
    if (RunProgram({"xwininfo", "-id", id}, &text) != 0) return {};
    auto value = [&](const std::string& label) {
        const size_t at = text.find(label);
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + label.size());
    };
    const int x = value("Absolute upper-left X:"), y = value("Absolute upper-left Y:");
    return {x, y, x + value("Width:"), y + value("Height:")};
}

// The window with the window manager's frame around it (_NET_FRAME_EXTENTS: left, right, top,
// bottom).
PlatformRect FramedRect(const std::string& id) {
    PlatformRect r = XWindowRect(id);
    std::string text;
    RunProgram({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}, &text);
    int left = 0, right = 0, top = 0, bottom = 0;
    const size_t at = text.find("= ");
    if (at != std::string::npos) std::sscanf(text.c_str() + at + 2, "%d, %d, %d, %d", &left, &right, &top, &bottom);
    return {r.left - left, r.top - top, r.right + right, r.bottom + bottom};
}

// The work area the window manager publishes (_NET_WORKAREA of the first desktop).
PlatformRect XWorkArea() {
    std::string text;
    RunProgram({"xprop", "-root", "_NET_WORKAREA"}, &text);
    int x = 0, y = 0, w = 0, h = 0;
    const size_t at = text.find("= ");
    if (at == std::string::npos || std::sscanf(text.c_str() + at + 2, "%d, %d, %d, %d", &x, &y, &w, &h) != 4) return {};
    return {x, y, x + w, y + h};
}

std::string Describe(const PlatformRect& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

class MessageBoxOnXTest : public MessageBoxTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // SDL waits without a bound for the window manager to map a window it shows.
        WaitLimit limit("window 0 shown on X with a window manager", std::chrono::seconds(STATE_WAIT_SECONDS));
        if (!StartSdlOnXvfb(&m_server)) GTEST_SKIP() << "Xvfb cannot start here";
        m_onX = true;
        if (!m_server.StartWindowManager()) GTEST_SKIP() << "openbox cannot start here";
        MakeMainWindow();
        // Away from the screen's centre, so that a box centred on the screen would show it.
        PlatformRect r{};
        GetPlatformWindowRect(main->hwnd, &r);
        MovePlatformWindow(main->hwnd, 40, 30, r.right - r.left, r.bottom - r.top);
        RunFramesUntil([] { return false; }, 1);
    }
    void TearDown() override {
        if (m_observer.joinable()) m_observer.join();
        if (m_onX) LeaveSdlOnXvfb();
        EngineTest::TearDown();
    }
    // Watches the box from another thread while the test thread runs its loop: the checks, then
    // the keys (or clicks) that close it, real input through the X server. A box that is not to
    // lie centred over window 0 (one larger than it, kept within the work area) is not waited for
    // to be so.
    void Observe(const std::string& name, const std::string& golden, std::vector<std::string> keys, bool centred = true) {
        const int mainWindow = main->hwnd;
        m_observer = std::thread([=, this] {
            const std::string id = FindXWindow(name, STATE_WAIT_SECONDS);
            m_seen = !id.empty();
            if (id.empty()) {
                // Closed unseen, so that the test goes on: Esc, No and End each close some box.
                for (uint8_t vk : std::vector<uint8_t>{VK_ESCAPE, 'N', 'X'}) InjectKey(mainWindow, vk, true);
                return;
            }
            if (!golden.empty()) m_difference = CompareOnScreen(id, golden, 10);
            // Placed again once the window manager has framed it: polled.
            m_centred = centred && PollFor([&] { return BoxCentredOverMain(mainWindow, &m_centring); }, STATE_WAIT_SECONDS);
            m_outer = FramedRect(id);
            m_workArea = XWorkArea();
            RunProgram({"xdotool", "windowfocus", "--sync", id});
            for (const std::string& key : keys) {
                std::istringstream words(key);
                std::string verb, a, b;
                words >> verb >> a >> b;
                if (verb == "click") {
                    // "click X Y": the left button at a point of the box's client area, a negative
                    // coordinate counted from its right or bottom edge.
                    const PlatformRect client = XWindowRect(id);
                    const int x = std::stoi(a) < 0 ? client.right - client.left + std::stoi(a) : std::stoi(a);
                    const int y = std::stoi(b) < 0 ? client.bottom - client.top + std::stoi(b) : std::stoi(b);
                    RunProgram({"xdotool", "mousemove", "--sync", "--window", id, std::to_string(x), std::to_string(y),
                                "click", "1"});
                } else if (verb == "keyup" || verb == "keydown") {
                    RunProgram({"xdotool", verb, a});
                } else if (verb == "wait") {
                    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(a)));
                } else {
                    RunProgram({"xdotool", "key", "--delay", "50", key});
                }
            }
            // A box the input did not answer is closed so that the test goes on, and told.
            m_leftOpen = !PollFor([&] { return FindXWindow(name, 0).empty(); }, STATE_WAIT_SECONDS);
            if (m_leftOpen) InjectKey(mainWindow, 'N', true);
        });
    }
    XvfbServer m_server;
    bool m_onX = false;
    std::thread m_observer;
    std::atomic<bool> m_seen{false};
    std::string m_difference, m_centring;
    bool m_centred = false;
    bool m_leftOpen = false;
    PlatformRect m_outer{}, m_workArea{};  // the box with its frame, and the work area, on the X server
};

TEST_F(MessageBoxOnXTest, TheQuitConfirmationIsJapaneseCentredAndAnswersNoThenYes) {
    WaitLimit limit("the quit confirmation on X", std::chrono::seconds(120));
    // The caption is the game's title; window 0 keeps its own.
    std::snprintf(g_gameTitle, sizeof g_gameTitle, "%s", "Quit");
    Observe("^Quit$", "quit_box", {"n"});
    PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    DrainMessages();
    m_observer.join();
    ASSERT_TRUE(m_seen) << "no box appeared";
    EXPECT_EQ(m_difference, "");
    EXPECT_TRUE(m_centred) << m_centring;
    EXPECT_FALSE(g_quitRequested.load());  // No: the game goes on
    EXPECT_EQ(g_suspended.load(), 0);

    // Enter presses the default button, Yes.
    Observe("^Quit$", "quit_box", {"Return"});
    PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    DrainMessages();
    m_observer.join();
    EXPECT_TRUE(g_quitRequested.load());
}

// A box of many lines (a script's text may hold a thousand and more), or of a line of spaces
// wider than the screen, lies within the work area, its buttons on the screen, its text scrolled
// or wrapped; it answers only as the player answers it.
TEST_F(MessageBoxOnXTest, ABoxOfManyLinesLiesWithinTheWorkAreaAndWaitsForItsAnswer) {
    WaitLimit limit("boxes of many lines on X", std::chrono::seconds(180));
    struct Case {
        int lines;
        int spaces;  // after the lines, before a last word
        std::vector<std::string> input;
    } cases[] = {
        // A click on No, the last button at the strip's right end.
        {60, 0, {"click -42 -24"}},
        // The text scrolled a page and back, then No by its access key.
        {2000, 0, {"Next", "Next", "Prior", "n"}},
        // A line of spaces far wider than the screen.
        {1, 4000, {"click -42 -24"}},
    };
    for (const Case& c : cases) {
        std::string text = Utf8ToCp932("全てのセーブデータを削除しますか？");
        for (int i = 1; i <= c.lines; ++i) text += "\n" + std::to_string(i);
        if (c.spaces) text += std::string(static_cast<size_t>(c.spaces), ' ') + "end";
        Observe("^Lines$", "", c.input, false);
        const int answer = ShowMessageBox("Lines", text.c_str(), MSGBOX_YESNO | MSGBOX_ICONWARNING);
        m_observer.join();
        ASSERT_TRUE(m_seen) << c.lines << " lines: no box appeared";
        EXPECT_FALSE(m_leftOpen) << c.lines << " lines: the input did not reach the box";
        EXPECT_EQ(answer, ANSWER_NO) << c.lines << " lines";
        EXPECT_NE(m_workArea.right, 0) << "no work area published";
        EXPECT_TRUE(m_outer.left >= m_workArea.left && m_outer.top >= m_workArea.top && m_outer.right <= m_workArea.right &&
                    m_outer.bottom <= m_workArea.bottom && m_outer.bottom > m_outer.top)
            << c.lines << " lines: the box at " << Describe(m_outer) << ", the work area " << Describe(m_workArea);
    }
}

// Turns the X server's key repeat on or off.
void SetXKeyRepeat(bool on) {
    ::Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    if (on) {
        XAutoRepeatOn(display);
    } else {
        XAutoRepeatOff(display);
    }
    XCloseDisplay(display);
}

// A key held as the quit confirmation is asked for (Enter, repeating as it pages through the
// game's text) answers nothing, nor do its repeats, while it stays down. Once the player lets it
// go, Enter pressed for the box answers it, also where the desktop reported no release: it let the
// key go itself as the box took the keyboard, and no repeat came to the box before the release.
TEST_F(MessageBoxOnXTest, AKeyHeldAsTheQuitConfirmationOpensAnswersNothingUntilLetGo) {
    WaitLimit limit("the quit confirmation under a held key", std::chrono::seconds(180));
    std::snprintf(g_gameTitle, sizeof g_gameTitle, "%s", "Quit");
    const std::string mainId = FindXWindow("^Game$", STATE_WAIT_SECONDS);
    ASSERT_NE(mainId, "");
    struct Case {
        const char* name;
        bool repeat;                     // the X server's key repeat
        std::vector<std::string> input;  // after the box showed with Enter down
        bool yes;
    } cases[] = {
        // A second of repeats into the open box, then No by its access key with Enter still down.
        {"still held", true, {"wait 1000", "n"}, false},
        {"let go after its repeats, then No", true, {"wait 1000", "keyup Return", "n"}, false},
        // Enter pressed once, a player's moment after letting it go: Yes, the default button (the
        // game then ends: the last case).
        {"let go before any repeat, then Enter", false, {"keyup Return", "wait 100", "Return"}, true},
    };
    for (const Case& c : cases) {
        SetXKeyRepeat(c.repeat);
        RunProgram({"xdotool", "windowfocus", "--sync", mainId});
        RunProgram({"xdotool", "keydown", "Return"});
        // Past the desktop's repeat delay: window 0 has the key down (and its repeats).
        RunFramesUntil([] { return false; }, 1);
        Observe("^Quit$", "", c.input);
        PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        DrainMessages();
        m_observer.join();
        RunProgram({"xdotool", "keyup", "Return"});
        DrainMessages();
        SetXKeyRepeat(true);
        ASSERT_TRUE(m_seen) << c.name << ": no box appeared";
        EXPECT_FALSE(m_leftOpen) << c.name << ": the box was not answered";
        EXPECT_EQ(g_quitRequested.load(), c.yes) << c.name;
    }
}

// A box whose window cannot be made (asked from the engine thread after the window thread stopped
// serving it) is a box that failed: 0, never its default button, and a line in the log.
TEST_F(MessageBoxOnXTest, ABoxThatCannotBeShownFailsInsteadOfAnswering) {
    EndMainThreadCalls();
    int answer = -1;
    std::thread engine([&] { answer = ShowMessageBox("Saves", "Delete every save?", MSGBOX_YESNO | MSGBOX_ICONQUESTION); });
    engine.join();
    EXPECT_EQ(answer, 0);
    EXPECT_NE(ReadFile("info.txt").find("A message box could not be shown: Saves: Delete every save?"), std::string::npos)
        << ReadFile("info.txt");
}

std::atomic<int> s_frames{0};

// A script pass that draws characters, as message text does, on the thread that runs the frames.
int DrawCharacters() {
    static uint8_t pixels[64 * 32 * 4];
    const GlyphCanvas canvas{pixels, 64, 32};
    const GlyphStyle style{0xFFFFFF, NO_COLOUR, 20, 20, 0, 1, 1};
    DrawGlyphOnCanvas(Utf8ToCp932("字").c_str(), style, 0, s_frames % 40, 4, canvas);
    ++s_frames;
    return 0;
}

// The quit confirmation while the frames run on the engine thread: they pause while the box is
// open (the glyphs are the box's then), and go on after No.
TEST_F(MessageBoxOnXTest, FramesOnTheEngineThreadPauseForTheQuitConfirmation) {
    WaitLimit limit("the quit confirmation over frames on the engine thread", std::chrono::seconds(120));
    std::snprintf(g_gameTitle, sizeof g_gameTitle, "%s", "Quit");
    g_engineThreadMode = 1;
    g_runScriptThreads = DrawCharacters;
    s_frames = 0;
    std::atomic<bool> stop{false};
    std::thread frames([&] {
        while (!stop) RunFrame();
    });
    // The main loop of an engine-thread game: messages only.
    auto pumpUntil = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(STATE_WAIT_SECONDS);
        while (std::chrono::steady_clock::now() < end && !done()) {
            DrainMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    const bool ran = pumpUntil([] { return s_frames > 10; });
    Observe("^Quit$", "quit_box", {"n"});
    PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    DrainMessages();
    m_observer.join();
    const int afterBox = s_frames;
    const bool goOn = pumpUntil([&] { return s_frames > afterBox + 10; });
    stop = true;
    EndMainThreadCalls();  // a frame waiting for this thread is let go
    frames.join();
    ASSERT_TRUE(ran) << "the frames did not run";
    ASSERT_TRUE(m_seen) << "no box appeared";
    EXPECT_EQ(m_difference, "");
    EXPECT_TRUE(goOn) << "the frames did not go on after the box";
    EXPECT_FALSE(g_quitRequested.load());
}

// Over a full-screen window 0 the box shows, and taking the focus from the window does not
// minimise it (nor the box with it).
TEST_F(MessageBoxOnXTest, ABoxShowsOverAFullScreenWindowAndLeavesItFullScreen) {
    WaitLimit limit("the box over a full-screen window", std::chrono::seconds(120));
    // A switch of display mode, as a game that asks for its own mode makes it.
    const std::vector<DesktopMode> modes = GetDisplayModes(0);
    ASSERT_FALSE(modes.empty());
    ASSERT_EQ(EnterPlatformFullScreen(main->hwnd, &modes[0]), 0);
    RunFramesUntil([] { return false; }, 1);
    Observe("^Over$", "", {"Escape"});
    EXPECT_EQ(ShowMessageBox("Over", "text", MSGBOX_OKCANCEL), ANSWER_CANCEL);
    m_observer.join();
    EXPECT_TRUE(m_seen) << "no box appeared";
    EXPECT_TRUE(m_centred) << m_centring;
    RunFramesUntil([] { return false; }, 1);
    EXPECT_FALSE(IsPlatformWindowIconic(main->hwnd));
    EXPECT_TRUE(IsPlatformWindowFullScreen(main->hwnd));
}

// What xprop prints of the window's properties.
std::string XProperties(const std::string& id, const std::vector<std::string>& names) {
    std::vector<std::string> argv{"xprop", "-id", id};
    argv.insert(argv.end(), names.begin(), names.end());
    std::string text;
    RunProgram(argv, &text);
    return text;
}

// The active window's id as xdotool gives window ids (decimal), "" for none.
std::string ActiveXWindow() {
    std::string id;
    RunProgram({"xdotool", "getactivewindow"}, &id);
    return id.substr(0, id.find('\n'));
}

// The rest of the line after `label` in `text`, "" when it is not there.
std::string LineAfter(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return "";
    const size_t from = at + label.size();
    return text.substr(from, text.find('\n', from) - from);
}

// A box is to the window manager what a desktop's message box is: a modal dialog transient for
// window 0, of a fixed size, left out of the task bar, that cannot be maximised (openbox offers
// minimising every dialog: that hides the box with window 0, and showing window 0 again shows the
// box with it). It takes the focus, keeps it when window 0 is clicked,
// closes through the title bar's close button as through Esc, and gives the focus back to window 0.
TEST_F(MessageBoxOnXTest, TheBoxIsAFixedSizeModalDialogThatTakesTheFocusAndGivesItBack) {
    WaitLimit limit("the box as the window manager sees it", std::chrono::seconds(120));
    const std::string mainId = FindXWindow("^Game$", STATE_WAIT_SECONDS);
    ASSERT_NE(mainId, "");
    std::string boxId, properties, actions, activeAtShow, activeAfterClick, geometryBefore, geometryAfter, stateAfter,
        activeAfterRestore, restoredState;
    bool minimisedBoth = false;
    m_observer = std::thread([&] {
        const std::string id = boxId = FindXWindow("^Kind$", STATE_WAIT_SECONDS);
        if (id.empty()) {
            InjectKey(main->hwnd, VK_ESCAPE, true);
            return;
        }
        // Managed once openbox has said what the window allows.
        PollFor([&] {
            actions = XProperties(id, {"_NET_WM_ALLOWED_ACTIONS"});
            return actions.find("ACTION_CLOSE") != std::string::npos;
        }, STATE_WAIT_SECONDS);
        properties = XProperties(id, {"_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "WM_TRANSIENT_FOR", "WM_NORMAL_HINTS"});
        PollFor([&] { return (activeAtShow = ActiveXWindow()) == id; }, STATE_WAIT_SECONDS);
        // A click on window 0 leaves the focus with the box (a window manager that moves it does
        // so as it takes the click: a moment after it, the focus has moved or it stays).
        RunProgram({"xdotool", "mousemove", "--sync", "--window", mainId, "100", "100", "click", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        activeAfterClick = ActiveXWindow();
        // Asked to maximise, the box keeps its size. openbox takes the requests in order: once the
        // one after it (above the others) shows, the maximise request has been dealt with.
        RunProgram({"xdotool", "getwindowgeometry", id}, &geometryBefore);
        RunProgram({"wmctrl", "-i", "-r", id, "-b", "add,maximized_vert,maximized_horz"});
        RunProgram({"wmctrl", "-i", "-r", id, "-b", "add,above"});
        PollFor([&] {
            stateAfter = XProperties(id, {"_NET_WM_STATE"});
            return stateAfter.find("ABOVE") != std::string::npos;
        }, STATE_WAIT_SECONDS);
        RunProgram({"xdotool", "getwindowgeometry", id}, &geometryAfter);
        // Minimised (openbox hides window 0 with it), then window 0 shown again from the task
        // bar: the box shows with it and has the focus.
        RunProgram({"xdotool", "windowminimize", "--sync", id});
        minimisedBoth =
            PollFor([&] { return XProperties(mainId, {"WM_STATE"}).find("Iconic") != std::string::npos; }, STATE_WAIT_SECONDS);
        RunProgram({"wmctrl", "-i", "-a", mainId});
        PollFor([&] { return (activeAfterRestore = ActiveXWindow()) == id; }, STATE_WAIT_SECONDS);
        restoredState = XProperties(id, {"WM_STATE"});
        // The title bar's close button (the window manager's close) answers as Esc does.
        RunProgram({"wmctrl", "-i", "-c", id});
    });
    EXPECT_EQ(ShowMessageBox("Kind", "text", MSGBOX_OKCANCEL), ANSWER_CANCEL);
    m_observer.join();
    ASSERT_NE(properties, "") << "no box appeared";
    EXPECT_EQ(LineAfter(properties, "_NET_WM_WINDOW_TYPE(ATOM) = "), "_NET_WM_WINDOW_TYPE_DIALOG") << properties;
    EXPECT_NE(properties.find("_NET_WM_STATE_MODAL"), std::string::npos) << properties;
    EXPECT_NE(properties.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << properties;
    char owner[32];
    std::snprintf(owner, sizeof owner, "0x%lx", std::stoul(mainId));
    EXPECT_EQ(LineAfter(properties, "WM_TRANSIENT_FOR(WINDOW): window id # "), owner) << properties;
    EXPECT_NE(LineAfter(properties, "minimum size: "), "") << properties;
    EXPECT_EQ(LineAfter(properties, "minimum size: "), LineAfter(properties, "maximum size: ")) << properties;
    for (const char* allowed : {"ACTION_CLOSE", "ACTION_MOVE"}) EXPECT_NE(actions.find(allowed), std::string::npos) << allowed;
    for (const char* refused : {"ACTION_MAXIMIZE_HORZ", "ACTION_MAXIMIZE_VERT", "ACTION_RESIZE"}) {
        EXPECT_EQ(actions.find(refused), std::string::npos) << refused << " in " << actions;
    }
    EXPECT_EQ(activeAtShow, boxId) << "the box did not take the focus";
    EXPECT_EQ(activeAfterClick, activeAtShow) << "a click on window 0 took the focus from the box";
    EXPECT_NE(geometryBefore, "");
    EXPECT_EQ(geometryAfter, geometryBefore);
    EXPECT_EQ(stateAfter.find("MAXIMIZED"), std::string::npos) << stateAfter;
    EXPECT_TRUE(minimisedBoth) << "window 0 was not minimised with the box";
    EXPECT_NE(restoredState.find("Normal"), std::string::npos) << restoredState;
    EXPECT_EQ(activeAfterRestore, boxId);
    // Closed, the box gives the focus back to window 0, and the game hears that it is active.
    std::string activeAfterClose;
    EXPECT_TRUE(RunFramesUntil([&] { return main->active && (activeAfterClose = ActiveXWindow()) == mainId; }))
        << "active: " << activeAfterClose << ", window 0: " << mainId << ", game told: " << int(main->active);
}

constexpr uint8_t GAME_COLOUR[4] = {0x40, 0xA0, 0x20, 0xFF};  // B, G, R, A

// The frames' reset of the picture's marks once it is presented.
void ResetPictureMarks() {
    LayerObject* root = LayerOf(g_windows[0]->rootLayer);
    root->needsCompose = 0;
    root->presentRect[0] = root->presentRect[1] = EMPTY_RECT_LOW;
    root->presentRect[2] = root->presentRect[3] = EMPTY_RECT_HIGH;
}

// The pixels of window 0's client area, as the screen shows it, that are not the game's colour and
// lie outside `allowed` (client coordinates); the first one goes to `first`. -1 without a picture.
int StrayPixels(int mainWindow, const PlatformRect& allowed, std::string* first) {
    // In the working folder: the test's own.
    const GoldenPicture screen = TakeWindowPicture(RootWindowId(), "screen.xwd");
    if (screen.bgra.empty()) return -1;
    int left = 0, top = 0;
    ScreenToClient(mainWindow, &left, &top);
    left = -left;
    top = -top;
    int count = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (x >= allowed.left && x < allowed.right && y >= allowed.top && y < allowed.bottom) continue;
            const int sx = left + x, sy = top + y;
            const bool onScreen = sx >= 0 && sy >= 0 && sx < screen.width && sy < screen.height;
            const uint8_t* px = onScreen ? &screen.bgra[4 * (static_cast<size_t>(sy) * screen.width + sx)] : nullptr;
            if (px && px[0] == GAME_COLOUR[0] && px[1] == GAME_COLOUR[1] && px[2] == GAME_COLOUR[2]) continue;
            if (count++ == 0) *first = std::to_string(x) + ", " + std::to_string(y);
        }
    }
    return count;
}

// The open box's outer rectangle in window 0's client coordinates, a pixel wider all round.
PlatformRect BoxOverMain(int mainWindow) {
    for (int window : PlatformWindowStacking()) {
        if (window == mainWindow) continue;
        PlatformRect box{};
        GetPlatformWindowRect(window, &box);
        ScreenToClient(mainWindow, &box.left, &box.top);
        ScreenToClient(mainWindow, &box.right, &box.bottom);
        return {box.left - 1, box.top - 1, box.right + 1, box.bottom + 1};
    }
    return {};
}

// Window 0 shows the game's picture whole around a box from the moment it is placed, and under
// where it was once it is moved away: the error dialog of a report that ends the game (no new
// frame is shown then) as the quit confirmation, also while the frames run on the engine thread.
TEST_F(MessageBoxOnXTest, TheGameShowsWholeAroundABoxAndWhereItWasMovedFrom) {
    WaitLimit limit("the game's picture around and under the boxes", std::chrono::seconds(180));
    main->rootLayer = BuildLayerTree(640, 480);
    LayerObject* root = LayerOf(main->rootLayer);
    ASSERT_NE(root, nullptr);
    for (int i = 0; i < 640 * 480; ++i) std::memcpy(root->pixels + 4 * i, GAME_COLOUR, 4);
    g_redrawWindowLayers = nullptr;
    g_resetDirtyRects = ResetPictureMarks;
    root->needsCompose = 1;
    root->presentRect[0] = root->presentRect[1] = 0;
    root->presentRect[2] = 639;
    root->presentRect[3] = 479;
    const int mainWindow = main->hwnd;
    std::string first;
    ASSERT_TRUE(RunFramesUntil([&] { return StrayPixels(mainWindow, {}, &first) == 0; })) << "the picture is not shown: " << first;
    std::snprintf(g_gameTitle, sizeof g_gameTitle, "%s", "Quit");  // the confirmation's caption
    struct Case {
        const char* name;
        const char* title;  // of the box's window
        const char* closeKey;
        bool engineThread;
    };
    const Case cases[] = {
        {"the error dialog of a report that ends the game", "Debug Info", "x", false},
        {"the quit confirmation over frames on the engine thread", "^Quit$", "n", true},
    };
    for (const Case& c : cases) {
        int strayAround = -2, strayAfterMove = -2;
        std::string around, moved;
        m_observer = std::thread([&] {
            const std::string id = FindXWindow(c.title, STATE_WAIT_SECONDS);
            if (id.empty()) {
                InjectKey(mainWindow, static_cast<uint8_t>(std::toupper(c.closeKey[0])), true);
                return;
            }
            PollFor([&] { return (strayAround = StrayPixels(mainWindow, BoxOverMain(mainWindow), &around)) == 0; }, STATE_WAIT_SECONDS);
            // Away from window 0, which then shows nothing but the game.
            RunProgram({"xdotool", "windowmove", "--sync", id, "700", "420"});
            PollFor([&] { return (strayAfterMove = StrayPixels(mainWindow, {}, &moved)) == 0; }, STATE_WAIT_SECONDS);
            RunProgram({"xdotool", "windowfocus", "--sync", id});
            RunProgram({"xdotool", "key", c.closeKey});
        });
        std::atomic<bool> stop{false};
        std::thread frames;
        if (c.engineThread) {
            g_engineThreadMode = 1;
            frames = std::thread([&] {
                while (!stop) RunFrame();
            });
            PostWindowMessage(mainWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
            DrainMessages();
        } else {
            g_quitRequested = true;
            RunErrorDialog({"TAVREN Debug Info.", "text", EditButton::ABSENT, ERROR_DIALOG_END}, nullptr);
        }
        m_observer.join();
        stop = true;
        if (frames.joinable()) {
            EndMainThreadCalls();  // a frame waiting for this thread is let go
            frames.join();
        }
        g_engineThreadMode = 0;
        g_quitRequested = false;
        EXPECT_EQ(strayAround, 0) << c.name << ": first at " << around;
        EXPECT_EQ(strayAfterMove, 0) << c.name << ": first at " << moved;
    }
}

TEST_F(MessageBoxOnXTest, TheErrorDialogIsJapaneseCentredAndClosesOnlyThroughEnd) {
    WaitLimit limit("the error dialog on X", std::chrono::seconds(120));
    static std::atomic<int> edits;
    edits = 0;
    const ErrorDialogView view{
        "TAVREN Debug Info.",
        Utf8ToCp932("スクリプト[main.txt]の命令(12行目)でエラーが発生しました。\r\n\r\n"
                    "エラー番号：101010\r\n指定されたレイヤーが見つかりません。"),
        EditButton::ENABLED, ERROR_DIALOG_EDIT};
    // Escape and Alt+F4 do nothing; E opens the editor; a click on End closes the dialog.
    Observe("Debug Info", "error_dialog", {"Escape", "alt+F4", "e", "click 253 255"});
    RunErrorDialog(view, [] { ++edits; });
    m_observer.join();
    ASSERT_TRUE(m_seen) << "no dialog appeared";
    EXPECT_EQ(m_difference, "");
    EXPECT_TRUE(m_centred) << m_centring;
    EXPECT_EQ(edits.load(), 1);
}

}  // namespace
