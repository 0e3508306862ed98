// The headless backend: a complete platform without a display. Windows are records whose moves
// and sizes send their messages at once, as the system's own calls do; presented frames are kept
// (and written as PNG files when TAVREN_FRAME_DIR names a folder); message boxes are answered
// without waiting, and a popup menu waits only for an attached player (a test); the clock is the
// fake one; the clipboard is a text in memory.
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/sound_internal.h"
#include "platform/platform.h"
#include "platform/window_internal.h"

bool g_headlessCursorShown = true;
HeadlessCursor g_headlessCursor;
bool g_headlessScreenSaverAllowed = false;
std::vector<HeadlessMonitor> g_headlessMonitors;
// When set, full screen at a given mode fails with -1; full screen at the desktop's mode still
// succeeds.
bool g_headlessRefuseModeChange = false;
int g_headlessFlashes = 0;

namespace {

// The primary monitor of 1920 × 1080 has a task bar of 40 pixels at the bottom; frames are 8 pixels
// at the sides and bottom and 31 at the top (caption included).
constexpr int SCREEN_WIDTH = 1920;
constexpr int SCREEN_HEIGHT = 1080;
constexpr int TASKBAR = 40;

// One monitor at the origin with six 32-bit, 60 Hz modes; Reset brings it back, so monitors a test
// sets do not outlive the platform.
std::vector<HeadlessMonitor> DefaultMonitors() {
    std::vector<DesktopMode> modes;
    for (auto [width, height] : {std::pair{1920, 1080}, {1366, 768}, {1280, 720}, {1024, 768}, {800, 600}, {640, 480}}) {
        modes.push_back({width, height, 32, 60});
    }
    return {{{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}, modes}};
}
constexpr int BORDER = 8;
constexpr int CAPTION = 31;

std::mutex s_cursorMutex;
int s_cursorX = 0, s_cursorY = 0;
// Set by SetFakeHostInfo, and cleared by InitPlatform.
std::optional<HostInfo> s_fakeHost;
std::mutex s_clipboardMutex;
std::optional<std::string> s_clipboard;  // the text on the clipboard, none at the start
std::atomic<bool> s_player{false};       // AttachHeadlessPlayer
// The keys down by the key messages taken (their wParam), where a key-up the desktop made as its
// window lost the keyboard lets none go.
std::atomic<bool> s_keysDown[256];

// Serves as the shutdown and also runs inside Init. It restores the monitors, cursor, screen-saver
// flag, keys and clipboard; s_player and s_fakeHost are not touched here.
void Reset() {
    g_headlessMonitors = DefaultMonitors();
    g_headlessRefuseModeChange = false;
    g_headlessFlashes = 0;
    {
        std::lock_guard<std::mutex> lock(s_cursorMutex);
        s_cursorX = s_cursorY = 0;
        g_headlessCursorShown = true;
        g_headlessCursor = HeadlessCursor{};
    }
    g_headlessScreenSaverAllowed = false;
    for (std::atomic<bool>& key : s_keysDown) key = false;
    std::lock_guard<std::mutex> lock(s_clipboardMutex);
    s_clipboard.reset();
}

void SetClipboard(std::string_view text) {
    std::lock_guard<std::mutex> lock(s_clipboardMutex);
    s_clipboard = std::string(text);
}

bool GetClipboard(std::string* text) {
    std::lock_guard<std::mutex> lock(s_clipboardMutex);
    // False with the text left alone when nothing has been put on the clipboard.
    if (!s_clipboard) return false;
    *text = *s_clipboard;
    return true;
}

int Init() {
    // The fake clock restarts at 0 on each init, so every run starts from the same time.
    UseFakeClock(0);
    Reset();
    return 0;
}

void FrameSize(PlatformWindow& w, int* width, int* height) {
    // A framed window out of full screen has 16 columns and 39 rows of frame (8 + 31); the menu
    // bar's rows are added in every case, so a full-screen or unframed window has only those rows.
    bool framed = (w.style & WINDOW_FRAMED) != 0 && !w.fullScreen;
    *width = framed ? 2 * BORDER : 0;
    *height = (framed ? BORDER + CAPTION : 0) + MenuBarRows(w);
}

void ClientOrigin(PlatformWindow& w, int* x, int* y) {
    // The client area starts past the left border and above the bottom border: a framed window at
    // (100, 50) with no menu bar has its client origin at (108, 81).
    int fw = 0, fh = 0;
    FrameSize(w, &fw, &fh);
    *x = w.outer.left + fw / 2;
    *y = w.outer.top + fh - fw / 2;
}

void ApplyMenuBar(PlatformWindow& w, int change) {
    // A full-screen window changes only the size it goes back to; a maximised one keeps its outer
    // rectangle, so the client area gives or takes the rows, and its restore size changes; any
    // other window grows or shrinks at the bottom.
    if (w.fullScreen) {
        w.windowedRect.bottom += change;
    } else if (w.maximized) {
        int fw = 0, fh = 0;
        FrameSize(w, &fw, &fh);
        w.clientHeight = std::max(0, w.outer.bottom - w.outer.top - fh);
        w.restoreRect.bottom += change;
    } else {
        w.outer.bottom += change;
    }
}

// The bar's rows as wide as the client area; the picture cut to them.
int PresentMenuBar(PlatformWindow& w, const uint8_t* bgra, int width, int height) {
    PresentedFrame& f = w.menuBar;
    f.width = w.clientWidth;
    f.height = MenuBarRows(w);
    f.bgra.assign(static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * 4, 0);
    // Rows and columns beyond either size are skipped: a picture 800 wide on a client 640 wide
    // copies 640 columns per row, and bar rows below the picture stay black.
    for (int y = 0; y < std::min(height, f.height); ++y) {
        std::memcpy(&f.bgra[4 * static_cast<size_t>(y) * f.width], bgra + 4 * static_cast<size_t>(y) * width,
                    4 * static_cast<size_t>(std::min(width, f.width)));
    }
    f.dest = {0, 0, std::min(width, f.width), std::min(height, f.height)};
    ++f.count;
    return 0;
}

int CreateWindow(PlatformWindow& w, const char*) {
    int fw = 0, fh = 0;
    FrameSize(w, &fw, &fh);
    // The rectangle is enlarged by the frame: a framed 640 × 480 rectangle with no menu bar
    // becomes 656 × 519.
    w.outer.right += fw;
    w.outer.bottom += fh;
    return 0;
}

void ShowWindow(PlatformWindow& w, ShowCommand command) {
    int window = w.id;
    switch (command) {
        case ShowCommand::SHOW:
            w.visible = true;
            // A popup menu is made visible without becoming the foreground window.
            if (!(w.style & WINDOW_POPUP_MENU)) SetForegroundPlatformWindow(window);
            break;
        case ShowCommand::HIDE:
            w.visible = false;
            if (ActivePlatformWindow() == window) SetForegroundPlatformWindow(0);
            break;
        case ShowCommand::MINIMIZE:
            // Minimising twice sends no second message.
            if (w.iconic) break;
            w.iconic = true;
            SendWindowMessage(window, WM_WINDOWPOSCHANGED, WINDOWPOS_SIZED, 0);
            if (ActivePlatformWindow() == window) SetForegroundPlatformWindow(0);
            break;
        case ShowCommand::MAXIMIZE: {
            w.visible = true;
            w.iconic = false;
            // The restore rectangle is kept only on the first maximise, so maximising again does
            // not overwrite it with the maximised rectangle.
            if (!w.maximized) w.restoreRect = w.outer;
            w.maximized = true;
            PlatformRect area{};
            GetWorkArea(&area);
            // The window is resized to the work area through MovePlatformWindow, as a real
            // maximise would resize it.
            MovePlatformWindow(window, area.left, area.top, area.right - area.left, area.bottom - area.top);
            SetForegroundPlatformWindow(window);
            break;
        }
        case ShowCommand::RESTORE:
            // An iconic window is only un-minimised; a maximised one goes back to its restore
            // rectangle; either way it then becomes the foreground window.
            if (w.iconic) {
                w.iconic = false;
                SendWindowMessage(window, WM_WINDOWPOSCHANGED, WINDOWPOS_SIZED, 0);
            } else if (w.maximized) {
                w.maximized = false;
                PlatformRect r = w.restoreRect;
                MovePlatformWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top);
            }
            SetForegroundPlatformWindow(window);
            break;
    }
}

void MoveWindow(PlatformWindow& w, int x, int y, int outerWidth, int outerHeight) {
    int fw = 0, fh = 0;
    FrameSize(w, &fw, &fh);
    bool moved = x != w.outer.left || y != w.outer.top;
    // The client size is the outer size less the frame, never below 0: a framed 656 × 519 gives
    // 640 × 480.
    int clientWidth = std::max(0, outerWidth - fw), clientHeight = std::max(0, outerHeight - fh);
    bool sized = clientWidth != w.clientWidth || clientHeight != w.clientHeight;
    w.outer = {x, y, x + outerWidth, y + outerHeight};
    w.clientWidth = clientWidth;
    w.clientHeight = clientHeight;
    uint64_t changes = (moved ? WINDOWPOS_MOVED : 0) | (sized ? WINDOWPOS_SIZED : 0);
    // The message is sent only when something changed, with MOVED and SIZED set as they apply; a
    // move to the same place and client size sends nothing.
    if (changes) SendWindowMessage(w.id, WM_WINDOWPOSCHANGED, changes, 0);
}

PlatformRect PrimaryBounds() {
    // Falls back to a 1920 × 1080 rectangle at the origin when a test has emptied the monitor
    // list.
    return g_headlessMonitors.empty() ? PlatformRect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT} : g_headlessMonitors[0].bounds;
}

// The monitor of the point; the task bar lies along the bottom of the primary one.
int WorkAreaAt(int x, int y, PlatformRect* area) {
    std::vector<PlatformRect> monitors;
    for (const HeadlessMonitor& m : g_headlessMonitors) monitors.push_back(m.bounds);
    const int monitor = NearestRect(monitors, x, y);
    *area = monitor < 0 ? PrimaryBounds() : monitors[monitor];
    // The task bar is taken off the primary monitor, and off the fallback when no monitor is
    // found: a 1080-row primary screen has a work area 1040 rows tall.
    if (monitor <= 0) area->bottom -= TASKBAR;
    return 0;
}

int WorkArea(PlatformRect* area) {
    const PlatformRect primary = PrimaryBounds();
    return WorkAreaAt(primary.left, primary.top, area);
}

void ScreenSize(int* width, int* height) {
    const PlatformRect r = PrimaryBounds();
    *width = r.right - r.left;
    *height = r.bottom - r.top;
}

// The monitor that holds the window's centre; the primary one when none does.
int WindowMonitor(PlatformWindow& w, int* index, PlatformRect* bounds) {
    const int x = w.outer.left + (w.outer.right - w.outer.left) / 2, y = w.outer.top + (w.outer.bottom - w.outer.top) / 2;
    *index = 0;
    for (size_t i = 0; i < g_headlessMonitors.size(); ++i) {
        const PlatformRect& r = g_headlessMonitors[i].bounds;
        // With overlapping monitors the last one holding the centre wins; when none holds it,
        // index 0 is reported.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) *index = static_cast<int>(i);
    }
    *bounds = g_headlessMonitors.empty() ? PrimaryBounds() : g_headlessMonitors[*index].bounds;
    return 0;
}

std::vector<DesktopMode> DisplayModes(int monitor) {
    if (monitor < 0 || monitor >= static_cast<int>(g_headlessMonitors.size())) return {};
    std::vector<DesktopMode> modes;
    for (const DesktopMode& mode : g_headlessMonitors[monitor].modes) {
        // Modes with a height of 0 are left out; a monitor index out of range gives no modes.
        if (mode.height != 0) modes.push_back(mode);
    }
    return modes;
}

// Full screen covers the monitor's top-left corner at the mode's size (the monitor's own size at
// the desktop's mode).
int EnterFullScreen(PlatformWindow& w, const DesktopMode* mode) {
    if (mode && g_headlessRefuseModeChange) return -1;
    int index = 0;
    PlatformRect bounds{};
    WindowMonitor(w, &index, &bounds);
    // The windowed rectangle is kept before the move, and fullScreen is set before it, so
    // MoveWindow counts no frame: the client area is the whole mode, less any menu bar rows.
    w.windowedRect = w.outer;
    w.fullScreen = true;
    const int width = mode ? mode->width : bounds.right - bounds.left;
    const int height = mode ? mode->height : bounds.bottom - bounds.top;
    MoveWindow(w, bounds.left, bounds.top, width, height);
    return 0;
}

void LeaveFullScreen(PlatformWindow& w) {
    // fullScreen is cleared first, so the move back counts the frame again.
    w.fullScreen = false;
    const PlatformRect r = w.windowedRect;
    MoveWindow(w, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The cursor follows the mouse messages as they are taken: it is where the last one points.
void MessageTaken(const WindowMessage& m) {
    // The low byte of wParam indexes the keys.
    if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) s_keysDown[static_cast<uint8_t>(m.wParam)] = true;
    // A key-up marked as caused by losing focus leaves the key down.
    if ((m.message == WM_KEYUP || m.message == WM_SYSKEYUP) && !(m.lParam & KEY_UP_BY_FOCUS_LOSS)) {
        s_keysDown[static_cast<uint8_t>(m.wParam)] = false;
    }
    // A non-client mouse message over the menu carries its position in lParam, which is taken as
    // the cursor's screen position as it stands.
    if (m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCRBUTTONUP && m.wParam == static_cast<uint64_t>(HTMENU)) {
        std::lock_guard<std::mutex> lock(s_cursorMutex);
        s_cursorX = static_cast<int16_t>(LowWord(m.lParam));
        s_cursorY = static_cast<int16_t>(HighWord(m.lParam));
        return;
    }
    // Only WM_MOUSEMOVE and the button messages up to WM_MBUTTONUP move the cursor; a message for
    // a window not in the table is ignored.
    if (m.message != WM_MOUSEMOVE && (m.message < WM_LBUTTONDOWN || m.message > WM_MBUTTONUP)) return;
    PlatformWindow* w = FindPlatformWindow(m.window);
    if (!w) return;
    std::lock_guard<std::mutex> lock(s_cursorMutex);
    ClientOrigin(*w, &s_cursorX, &s_cursorY);
    // Client coordinates are added to the client origin, read as signed 16-bit values so negative
    // positions hold: origin (108, 81) plus (10, 20) gives (118, 101).
    s_cursorX += static_cast<int16_t>(LowWord(m.lParam));
    s_cursorY += static_cast<int16_t>(HighWord(m.lParam));
}

void CursorScreenPos(int* x, int* y) {
    std::lock_guard<std::mutex> lock(s_cursorMutex);
    // Each read is counted in g_headlessCursorReads.
    ++g_headlessCursorReads;
    *x = s_cursorX;
    *y = s_cursorY;
}

void MoveCursor(int x, int y) {
    std::lock_guard<std::mutex> lock(s_cursorMutex);
    s_cursorX = x;
    s_cursorY = y;
}

int SetColorCursor(const uint8_t* bgra, int width, int height, int hotX, int hotY) {
    std::lock_guard<std::mutex> lock(s_cursorMutex);
    // The colour flag, size, hotspot and a copy of the pixels are kept; the system shape set
    // earlier is left as it was.
    g_headlessCursor.colour = true;
    g_headlessCursor.width = width;
    g_headlessCursor.height = height;
    g_headlessCursor.hotX = hotX;
    g_headlessCursor.hotY = hotY;
    g_headlessCursor.bgra.assign(bgra, bgra + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    return 0;
}

void WritePng(const char* path, const PresentedFrame& frame) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(frame.width);
    image.height = static_cast<png_uint_32>(frame.height);
    image.format = PNG_FORMAT_BGRA;
    // Rows are width × 4 bytes apart; a write that fails is only reported on standard error.
    if (!png_image_write_to_file(&image, path, 0, frame.bgra.data(), frame.width * 4, nullptr)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, image.message);
    }
}

// The kept client area, at the window's client size (black after a change of size).
PresentedFrame& ClientArea(PlatformWindow& w) {
    PresentedFrame& f = w.presented;
    // A change of client size reallocates the frame, and it starts black.
    if (f.width != w.clientWidth || f.height != w.clientHeight) {
        f.width = w.clientWidth;
        f.height = w.clientHeight;
        f.bgra.assign(static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * 4, 0);
    }
    return f;
}

// Counts a present at `dest` and writes the client area out where TAVREN_FRAME_DIR asks for it.
int FinishPresent(PlatformWindow& w, const PlatformRect& dest) {
    PresentedFrame& f = w.presented;
    f.dest = dest;
    // The count goes up on each present even when no file is written, and it numbers the files:
    // window 3's seventh present becomes window3-7.png.
    ++f.count;
    const char* dir = std::getenv("TAVREN_FRAME_DIR");
    // An empty client area writes no file.
    if (dir && *dir && f.width > 0 && f.height > 0) {
        std::string path = std::string(dir) + "/window" + std::to_string(w.id) + "-" + std::to_string(f.count) + ".png";
        WritePng(path.c_str(), f);
    }
    return 0;
}

// Draws the source rectangle onto the destination of the kept client area, each destination
// pixel taking the source pixel its position maps to (nearest, from the rectangles' corners).
int PresentPixels(PlatformWindow& w, const uint8_t* bgra, int width, int, const PlatformRect& source,
                  const PlatformRect& dest) {
    PresentedFrame& f = ClientArea(w);
    int64_t sw = source.right - source.left, sh = source.bottom - source.top;
    int64_t dw = dest.right - dest.left, dh = dest.bottom - dest.top;
    // The destination is clipped to the client area, and rows and columns outside it are skipped.
    const int left = std::max(dest.left, 0), right = std::min(dest.right, f.width);
    for (int y = std::max(dest.top, 0); y < std::min(dest.bottom, f.height) && left < right; ++y) {
        // Nearest mapping: with a source 320 wide drawn 640 wide, destination x 5 reads source x 5
        // × 320 / 640 = 2.
        int64_t sy = source.top + (y - dest.top) * sh / dh;
        uint8_t* row = &f.bgra[4 * (static_cast<size_t>(y) * f.width)];
        if (sw == dw) {
            // Unscaled: the row's pixels in one copy.
            std::memcpy(row + 4 * left, bgra + 4 * (sy * width + source.left + (left - dest.left)),
                        4 * static_cast<size_t>(right - left));
            continue;
        }
        for (int x = left; x < right; ++x) {
            int64_t sx = source.left + (x - dest.left) * sw / dw;
            std::memcpy(row + 4 * x, bgra + 4 * (sy * width + sx), 4);
        }
    }
    return FinishPresent(w, dest);
}

// A picture of the destination's size inside the client area is written straight into it;
// another is written aside and drawn as PresentPixels draws it.
int PresentFilled(PlatformWindow& w, int width, int height, const PlatformRect& dest, const PixelFill& fill) {
    PresentedFrame& f = ClientArea(w);
    // A picture the size of its destination that fits inside the client area is filled where it
    // will be shown, with the client area's row stride, and no copy is made.
    if (width == dest.right - dest.left && height == dest.bottom - dest.top && dest.left >= 0 && dest.top >= 0 &&
        dest.right <= f.width && dest.bottom <= f.height) {
        const size_t first = 4 * (static_cast<size_t>(dest.top) * f.width + dest.left);
        // A fill that fails gives -1, and the present is not counted.
        if (!fill(f.bgra.data() + first, 4 * f.width)) return -1;
        return FinishPresent(w, dest);
    }
    // Any other picture is filled into a buffer of its own and scaled and clipped through
    // PresentPixels.
    std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 4);
    if (!fill(picture.data(), 4 * width)) return -1;
    return PresentPixels(w, picture.data(), width, height, {0, 0, width, height}, dest);
}

// Fixed values, so that what is reported about the machine is the same everywhere.
SystemProbes HeadlessSystemProbes() {
    constexpr uint64_t MB = 1u << 20;
    SystemProbes probes;
    probes.cpuName = "Tavren Headless CPU";
    probes.memory = {8192 * MB, 6144 * MB, 25};
    probes.administrator = false;
    probes.displayDevicesListed = true;
    probes.displayDevices = {{"headless-0", "Tavren headless display", true, true},
                             {"headless-1", "Tavren headless display", true, false}};
    probes.soundOutputs = {{"Headless Output", true, 44100, 16, 2}};
    probes.soundInputs = {{"Headless Input", true, 22050, 8, 1}, {"Headless Line In", false, 0, 0, 0}};
    probes.displayModes = {{640, 480, 8, 60}, {640, 480, 32, 60}, {1280, 720, 32, 60}, {1920, 1080, 32, 60}};
    return probes;
}

// Without an injected host, the real host's values are reported with a 1920 × 1080, 32-bit, 60 Hz
// desktop and no joysticks.
HostInfo HeadlessHostInfo() { return s_fakeHost ? *s_fakeHost : RealHostInfo({1920, 1080, 32, 60}, 0); }

}  // namespace

// userPresent returns this flag.
void AttachHeadlessPlayer(bool attached) { s_player = attached; }

void SetFakeHostInfo(const HostInfo* info) {
    if (info) {
        // The value is copied, so the caller's HostInfo need not outlive the call.
        s_fakeHost = *info;
    } else {
        s_fakeHost.reset();
    }
}

// The entries with empty bodies are calls that have nothing to change in a record-only platform.
// Window sleeps use the real clock even though the platform clock is fake. Activation switches the
// active window at once through SwitchActiveWindow.
const PlatformBackend g_headlessBackend = {
    .name = "headless",
    .init = Init,
    .shutdown = Reset,
    .createWindow = CreateWindow,
    .destroyWindow = [](PlatformWindow&) {},
    .showWindow = ShowWindow,
    .setWindowTitle = [](PlatformWindow&, const char*) {},
    .applyTopmost = [](PlatformWindow&) {},
    .moveWindow = MoveWindow,
    .refreshWindowRect = [](PlatformWindow&) {},
    .frameSize = FrameSize,
    .clientOrigin = ClientOrigin,
    .isIconic = [](PlatformWindow& w) { return w.iconic; },
    .isMaximized = [](PlatformWindow& w) { return w.maximized; },
    .isVisible = [](PlatformWindow& w) { return w.visible; },
    .activateWindow = SwitchActiveWindow,
    .workArea = WorkArea,
    .workAreaAt = WorkAreaAt,
    .screenSize = ScreenSize,
    .windowMonitor = WindowMonitor,
    .displayModes = DisplayModes,
    .enterFullScreen = EnterFullScreen,
    .leaveFullScreen = LeaveFullScreen,
    .revertWindowManagerFullScreen = [](PlatformWindow&) {},  // no window manager here
    .flashWindow = [](PlatformWindow&) { ++g_headlessFlashes; },
    .applyOwner = [](PlatformWindow&, PlatformWindow&) {},
    .applyStyle = [](PlatformWindow&) {},
    .applyAspect = [](PlatformWindow&) {},
    .applyShape = [](PlatformWindow&) { return 0; },
    .applyMenuBar = ApplyMenuBar,
    .presentMenuBar = PresentMenuBar,
    .startDrag = [](PlatformWindow&) { ++g_headlessWindowDrags; },
    .pumpEvents = [] {},
    .sleepOnWindowThread = SleepRealMs,
    .messageTaken = MessageTaken,
    .userPresent = [] { return s_player.load(); },
    .allowScreenSaver = [](bool allowed) { g_headlessScreenSaverAllowed = allowed; },
    .keyDown =
        [](uint8_t vk, bool* down) {
            *down = s_keysDown[vk].load();
            // The state comes from the key messages taken, always with result 0.
            return 0;
        },
    .cursorScreenPos = CursorScreenPos,
    .setCursorScreenPos = MoveCursor,
    .showCursor = [](bool show) { g_headlessCursorShown = show; },
    .setSystemCursor =
        [](CursorShape shape) {
            std::lock_guard<std::mutex> lock(s_cursorMutex);
            // Setting a system shape clears any colour cursor, leaving only the shape in the
            // record.
            g_headlessCursor = HeadlessCursor{};
            g_headlessCursor.shape = shape;
        },
    .setColorCursor = SetColorCursor,
    .presentPixels = PresentPixels,
    .presentFilled = PresentFilled,
    .releaseGlContext = [] {},
    .messageBox = AnswerUnshownMessageBox,
    .postMessageBox = [](const char* caption, const char* text, uint32_t type) { AnswerUnshownMessageBox(caption, text, type); },
    .errorDialog = AnswerUnshownErrorDialog,
    .hostInfo = HeadlessHostInfo,
    .setClipboardText = SetClipboard,
    .getClipboardText = GetClipboard,
    .inputDialog = AnswerUnshownInputDialog,
    .systemProbes = HeadlessSystemProbes,
    .soundOutput = &g_headlessSoundOutput,
};
