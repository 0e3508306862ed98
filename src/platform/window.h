// Windows, window messages, input and frame presentation of the platform layer. The engine keeps
// the meanings it was designed with: its window procedure receives messages numbered and shaped
// like the Win32 ones (our own enum, same values), keys are Windows virtual-key codes, and the
// default procedure gives the default results. The "sdl" backend translates SDL2 events into
// these messages; the "headless" backend keeps windows as records and takes events that tests
// inject.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

// ---- Messages (values of the Win32 messages of the same names) ----
enum : uint32_t {
    WM_NULL = 0x0000,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_ACTIVATEAPP = 0x001C,
    WM_GETMINMAXINFO = 0x0024,
    WM_WINDOWPOSCHANGED = 0x0047,
    WM_NCMOUSEMOVE = 0x00A0,
    WM_NCLBUTTONDOWN = 0x00A1,
    WM_NCLBUTTONUP = 0x00A2,
    WM_NCLBUTTONDBLCLK = 0x00A3,
    WM_NCRBUTTONDOWN = 0x00A4,
    WM_NCRBUTTONUP = 0x00A5,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MOUSEWHEEL = 0x020A,
    WM_SIZING = 0x0214,
    WM_EXITSIZEMOVE = 0x0232,
    WM_DROPFILES = 0x0233,
};
// System commands (wParam of WM_SYSCOMMAND).
enum : uint32_t {
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
    SC_SCREENSAVE = 0xF140,
};
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1 };
enum : uint32_t { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
constexpr int64_t HTCAPTION = 2;
constexpr int64_t HTMENU = 5;  // wParam of a non-client mouse message on the window's menu bar
// wParam of WM_WINDOWPOSCHANGED: what changed. Its default processing sends WM_MOVE and WM_SIZE.
constexpr uint64_t WINDOWPOS_MOVED = 1, WINDOWPOS_SIZED = 2;
// Edges of WM_SIZING.
enum : uint32_t {
    WMSZ_LEFT = 1,
    WMSZ_RIGHT = 2,
    WMSZ_TOP = 3,
    WMSZ_TOPLEFT = 4,
    WMSZ_TOPRIGHT = 5,
    WMSZ_BOTTOM = 6,
    WMSZ_BOTTOMLEFT = 7,
    WMSZ_BOTTOMRIGHT = 8,
};
constexpr int WHEEL_DELTA = 120;

// ---- Virtual-key codes ----
enum : uint8_t {
    VK_LBUTTON = 0x01,
    VK_RBUTTON = 0x02,
    VK_CANCEL = 0x03,
    VK_MBUTTON = 0x04,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_HELP = 0x2F,
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_F10 = 0x79,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_LSHIFT = 0xA0,
    VK_RSHIFT = 0xA1,
    VK_LCONTROL = 0xA2,
    VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4,
    VK_RMENU = 0xA5,
    VK_OEM_1 = 0xBA,
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF,
    VK_OEM_3 = 0xC0,
    VK_OEM_4 = 0xDB,
    VK_OEM_5 = 0xDC,
    VK_OEM_6 = 0xDD,
    VK_OEM_7 = 0xDE,
    VK_OEM_102 = 0xE2,
};

// lParam of mouse, move and size messages: low word x (or width), high word y (or height).
inline int64_t MakeLParam(int low, int high) {
    return static_cast<int64_t>(static_cast<uint32_t>((static_cast<uint32_t>(high) & 0xFFFFu) << 16 |
                                                      (static_cast<uint32_t>(low) & 0xFFFFu)));
}
inline int LowWord(int64_t value) { return static_cast<int>(static_cast<uint64_t>(value) & 0xFFFFu); }
inline int HighWord(int64_t value) { return static_cast<int>((static_cast<uint64_t>(value) >> 16) & 0xFFFFu); }

// lParam of a key message: the side-specific key (VK_LSHIFT ...) in bits 16-23 for Shift, Ctrl and
// Alt; KEY_UP_BY_FOCUS_LOSS on a key-up the desktop made as its window lost the keyboard (the key
// may still be held: it is not the user's release).
constexpr int64_t KEY_UP_BY_FOCUS_LOSS = int64_t{1} << 32;

struct WindowMessage {
    int window;  // platform window id; 0 for a message to the thread (WM_QUIT)
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
};
using WindowProcedure = int64_t (*)(const WindowMessage& message);

struct PlatformRect {
    int32_t left, top, right, bottom;  // right and bottom exclusive
};
// WM_GETMINMAXINFO's record (lParam points to it).
struct MinMaxInfo {
    int32_t minTrackWidth, minTrackHeight;
    int32_t maxTrackWidth, maxTrackHeight;
};

// ---- Windows ----
enum : uint32_t {
    WINDOW_FRAMED = 1,     // caption and border (else a borderless popup)
    WINDOW_RESIZABLE = 2,  // sizing border
    WINDOW_TOPMOST = 4,
    WINDOW_NO_TASKBAR = 8,
    WINDOW_MAXIMIZE_BOX = 16,  // the caption offers maximising (sdl: recorded only)
    // A menu: borderless, never in the task list, never given the keyboard focus (showing it
    // leaves the active window as it is), above every other window while shown (sdl: an
    // override-redirect window of the popup-menu type, which the window manager leaves alone).
    WINDOW_POPUP_MENU = 32,
};
enum class ShowCommand { HIDE, SHOW, MINIMIZE, MAXIMIZE, RESTORE };

// Creates a hidden window whose client area is width × height with its outer rectangle's top-left
// corner at (x, y); messages for it go to `procedure`. Returns the window id (> 0), or -1.
int CreatePlatformWindow(const char* title, int x, int y, int width, int height, uint32_t style,
                         WindowProcedure procedure);
// Sends WM_DESTROY to the window's procedure and removes the window. Every call on an id that is
// not (or no longer) a window does nothing, or fails.
void DestroyPlatformWindow(int window);
bool IsPlatformWindow(int window);
void ShowPlatformWindow(int window, ShowCommand command);
void SetPlatformWindowTitle(int window, const char* title);  // Shift-JIS
// The title last given to the window (Shift-JIS), "" for no window.
std::string GetPlatformWindowTitle(int window);
// The window's place in the stacking order: the topmost windows lie above all others. TOPMOST
// makes it one of them, NOT_TOPMOST one of the others (at their front), TOP brings it to the front
// of its kind, BOTTOM sends it behind every window (no longer topmost), BEHIND directly behind
// `other`. Sdl asks the window manager to keep a topmost window above the others; the order among
// the rest is left to it.
enum class WindowOrder { TOPMOST, NOT_TOPMOST, TOP, BOTTOM, BEHIND };
void SetPlatformWindowOrder(int window, WindowOrder order, int other);
// Makes `window` a dialog of `owner`: kept above it and tied to it (sdl: a modal dialog transient
// for the owner; given before the window is first shown, as the window manager reads the dialog's
// type when it takes the window on). Nothing happens when either is not a window.
void SetPlatformWindowOwner(int window, int owner);
// The windows from the front to the back, as the calls above and the creations left them.
std::vector<int> PlatformWindowStacking();
bool IsPlatformWindowTopmost(int window);
// Moves and sizes the outer rectangle; a change sends WM_WINDOWPOSCHANGED, whose default
// processing sends WM_MOVE and WM_SIZE, to the procedure before the call returns (headless) or
// through the queue (sdl).
void MovePlatformWindow(int window, int x, int y, int outerWidth, int outerHeight);
int GetPlatformWindowRect(int window, PlatformRect* outer);
int GetPlatformClientSize(int window, int* width, int* height);
// Extra width and height of the window's frame around its client area (0 for a borderless one).
void GetPlatformFrameSize(int window, int* width, int* height);
bool IsPlatformWindowIconic(int window);
bool IsPlatformWindowMaximized(int window);
bool IsPlatformWindowVisible(int window);
// Brings the window to the front and gives it the focus: WM_ACTIVATE with WA_INACTIVE goes to the
// window that loses it, WA_ACTIVE to this one. Window 0 (none) deactivates every window, as when
// the user switches to another program.
void SetForegroundPlatformWindow(int window);
// The desktop's work area (without task bars) and screen size.
int GetWorkArea(PlatformRect* area);
// The part of the work area on the monitor that holds the point (x, y) of the screen, or on the
// monitor nearest to it; the whole monitor where the work area leaves none of it.
int GetWorkAreaAt(int x, int y, PlatformRect* area);
void GetScreenSize(int* width, int* height);
void ScreenToClient(int window, int* x, int* y);
// The index of the monitor that holds the window's centre, and that monitor's bounds.
int GetWindowMonitor(int window, int* index, PlatformRect* bounds);

// ---- Monitors and full screen ----
// The display modes monitor `monitor` offers (a mode of height 0 is left out); empty for no such
// monitor.
std::vector<DesktopMode> GetDisplayModes(int monitor);
// Shows the window without a frame over the whole of its monitor: switched to `mode` (its size
// and depth), or at the desktop's own mode when `mode` is null. The window's size changes as a
// move does. 0, or -1 when the system refuses (the window stays as it was).
int EnterPlatformFullScreen(int window, const DesktopMode* mode);
// The window back in its frame, where it was before, and the monitor at the desktop's mode.
void LeavePlatformFullScreen(int window);
bool IsPlatformWindowFullScreen(int window);
// A window manager may put a window into its full screen, or take it out, by itself (a desktop's
// full-screen key): sdl sees the window's _NET_WM_STATE gain or lose _NET_WM_STATE_FULLSCREEN
// while the record says otherwise, and posts WM_WINDOW_MANAGER_FULLSCREEN (wParam 1 into, 0 out of
// full screen) to the window. A procedure that follows switches the window itself
// (EnterPlatformFullScreen, LeavePlatformFullScreen); one that does not, and the default
// processing, call RevertWindowManagerFullScreen, which gives the window manager back the record's
// state, so the window shows as before.
constexpr uint32_t WM_WINDOW_MANAGER_FULLSCREEN = 0x8010;
void RevertWindowManagerFullScreen(int window);
// Gives the window the style flags WINDOW_RESIZABLE and WINDOW_MAXIMIZE_BOX of `style` (the others
// stay). As a frame change does, it sends WM_WINDOWPOSCHANGED with WINDOWPOS_SIZED, so the
// procedure sizes the window for its new frame.
void SetPlatformWindowStyle(int window, uint32_t style);
uint32_t GetPlatformWindowStyle(int window);  // 0 for no window
// The aspect ratio width : height of the client area that the system keeps while the user sizes
// the window by its frame (0: none): sdl asks the window manager for it, so that each size a drag
// gives already has the ratio. The procedure still has the last word on the size.
void SetPlatformWindowAspect(int window, int width, int height);
// Cuts the window down to the union of the rectangles (client coordinates, right and bottom
// exclusive; none leaves nothing of it). sdl: the X11 shape extension. 0, or -1 when the system
// cannot (the window keeps its shape).
int SetPlatformWindowShape(int window, const std::vector<PlatformRect>& rectangles);
// The rectangles last given to the window; none while it has its whole rectangle.
std::optional<std::vector<PlatformRect>> GetPlatformWindowShape(int window);
// The window's menu bar: the top `height` rows inside its frame (0: none). A window in its frame
// grows or shrinks by the rows below its top-left corner and its client area (everything below
// the bar) keeps its size; a maximised window keeps its outer rectangle and its client area loses
// or gains the rows (in full screen the rows come with the way back). A size message reports the
// change; the frame size counts the bar. The mouse on the bar arrives as WM_NCMOUSEMOVE,
// WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_NCRBUTTONDOWN and WM_NCRBUTTONUP with wParam HTMENU and the
// screen point in lParam (x and y as signed 16-bit words).
void SetPlatformMenuBar(int window, int height);
int GetPlatformMenuBarHeight(int window);
// Shows a top-down BGRA picture in the menu bar's rows (cut to them, the rest of the bar black).
// 0, or -1 for no window, no bar or no picture.
int PresentPlatformMenuBar(int window, const uint8_t* bgra, int width, int height);
// Draws the user's attention to the window (sdl: until it has the focus); headless counts the
// calls in g_headlessFlashes.
void FlashPlatformWindow(int window);

// ---- Messages ----
// The queue is thread-safe; any thread may post.
void PostWindowMessage(int window, uint32_t message, uint64_t wParam, int64_t lParam);
// Posts the message unless the very same one (window, message and both parameters) is still
// queued: a sender that may repeat itself without bound (another process on the session bus)
// keeps at most one of each kind waiting.
void PostWindowMessageOnce(int window, uint32_t message, uint64_t wParam, int64_t lParam);
void PostQuitMessage(int exitCode);
// Takes the next message (first pumping the system's events into the queue); false when none.
// Taking a key or mouse-button message updates the keyboard state that GetKeyboardSnapshot reads.
bool PeekWindowMessage(WindowMessage* message);
// Calls the procedure of the message's window; 0 when the window has none.
int64_t DispatchWindowMessage(const WindowMessage& message);
int64_t SendWindowMessage(int window, uint32_t message, uint64_t wParam, int64_t lParam);
// The default results: WM_CLOSE destroys the window; WM_SYSCOMMAND carries out SC_CLOSE (as
// WM_CLOSE), SC_MINIMIZE, SC_MAXIMIZE and SC_RESTORE, and SC_SCREENSAVE lets the screen saver
// start; WM_NCLBUTTONDOWN on HTCAPTION starts a drag of the window (sdl: the window follows the
// cursor until the left button is up; headless counts it); WM_WINDOW_MANAGER_FULLSCREEN reverts
// the window manager's full screen; everything else gives 0.
int64_t DefaultWindowProc(const WindowMessage& message);
// The names (Shift-JIS) dropped with a WM_DROPFILES whose wParam is `drop`; the drop is released.
std::vector<std::string> TakeDroppedFiles(uint64_t drop);
// Whether anyone can answer what waits for the user's input (a popup menu): on a display always;
// headless only while a player is attached (AttachHeadlessPlayer).
bool PlatformUserPresent();

// ---- Screen saver ----
// As the system asks before it starts the screen saver, the window thread sends WM_SYSCOMMAND with
// SC_SCREENSAVE to the main window (the first window made that still exists) when it first peeks
// for messages after the window is made, and then once a second by NowMs. The default procedure
// lets the screen saver start; a procedure that handles the message without passing it on keeps
// it off. The backend hears of the answer only when it changes: sdl allows or inhibits the
// desktop's screen saver, headless keeps it in g_headlessScreenSaverAllowed.

// ---- Input ----
// The 256-byte key state (bit 7 = down) as of the messages taken so far; mouse buttons at 1, 2, 4.
void GetKeyboardSnapshot(uint8_t state[256]);
void ClearKeyboardState();
// Whether a key (by the wParam of its messages) is down now as the system has it, apart from its
// messages: a key-up marked KEY_UP_BY_FOCUS_LOSS leaves it down, and after one the desktop may
// report no release of the key at all. sdl asks the X server, for the keys a message box reacts
// to (Enter, Space, Esc, Tab, the arrows, Page Up and Down, letters and digits); headless follows
// the key messages taken. -1 when the system cannot tell.
int GetPlatformKeyDown(uint8_t vk, bool* down);
void GetCursorScreenPos(int* x, int* y);
void SetCursorScreenPos(int x, int y);
void ShowPlatformCursor(bool show);
// The system's cursor shapes (in the order of SDL's system cursors).
enum class CursorShape { ARROW, IBEAM, WAIT, CROSSHAIR, WAIT_ARROW, SIZE_NWSE, SIZE_NESW, SIZE_WE, SIZE_NS, SIZE_ALL, NO, HAND };
void SetPlatformSystemCursor(CursorShape shape);
// Makes a cursor of a top-down BGRA picture (stride 4 × width, alpha included) with its hotspot at
// (hotX, hotY) and sets it. 0, or -1 (the cursor stays) for an empty picture or a hotspot outside it.
int SetPlatformColorCursor(const uint8_t* bgra, int width, int height, int hotX, int hotY);
// Moves the cursor to a point of the window's client area.
void WarpPlatformCursor(int window, int clientX, int clientY);

// ---- Presentation ----
// Copies the `source` rectangle of a top-down BGRA image (stride 4 × width) onto the `dest`
// rectangle of the window's client area, stretched to the nearest pixel when the sizes differ.
// The rest of the client area keeps what it showed (black at first, and after a size change).
// The source must lie inside the image; the destination is clipped to the client area. 0, or -1
// for no window, no image or an empty or outside rectangle.
int PresentPixels(int window, const uint8_t* bgra, int width, int height, const PlatformRect& source,
                  const PlatformRect& dest);
// Writes a top-down BGRA picture of `width` × `height` (`stride` bytes a row from `pixels`); false
// when it could not.
using PixelFill = std::function<bool(uint8_t* pixels, int stride)>;
// Presents a picture of `width` × `height` at `dest` as PresentPixels presents a whole image, the
// picture written by `fill` (on the window thread) straight into the pixels the window shows where
// the backend can hand them over (no copy in between). 0, or -1 for no window, an empty picture or
// rectangle, or a `fill` that failed (what it wrote may show).
int PresentFilled(int window, int width, int height, const PlatformRect& dest, const PixelFill& fill);
// The windows and the graphics-card device take turns with OpenGL on a thread they share (the
// window thread when frames run on it): each context is current only while its owner works.
// ReleaseWindowGlContext lets go of the windows' context on the calling thread before the device
// makes its own current; the windows call g_releaseDeviceGlContext (set by the device, null
// without one) on the window thread before they draw.
void ReleaseWindowGlContext();
extern void (*g_releaseDeviceGlContext)();

// ---- Headless: what tests inject and inspect ----
// What a window's client area shows: its pixels (BGRA, client width × height) and the last
// present that changed them.
struct PresentedFrame {
    int width = 0, height = 0;
    PlatformRect dest{};  // the client rectangle the last present drew
    std::vector<uint8_t> bgra;
    uint64_t count = 0;  // presents to the window so far
};
// The client area of a window that has been presented to, or null. When TAVREN_FRAME_DIR names a
// folder, the client area after every present is also written there as "window<id>-<count>.png".
const PresentedFrame* GetPresentedFrame(int window);
// What the window's menu bar shows (width × bar height), or null before its first picture.
const PresentedFrame* GetPresentedMenuBar(int window);
void InjectKey(int window, uint8_t vk, bool down);
// A point above the client area (y from -1 up to minus the bar height) lies on the menu bar: it is
// posted as the non-client message the system sends there.
void InjectMouseMove(int window, int clientX, int clientY);
void InjectMouseButton(int window, uint8_t vk, bool down);  // VK_LBUTTON, VK_RBUTTON, VK_MBUTTON
void InjectMouseWheel(int window, int delta);
void InjectDroppedFiles(int window, const std::vector<std::string>& names);
// A test that plays the user with the Inject functions while a popup menu waits for it attaches a
// player first. Without one nothing could ever answer the popup, so it is closed at once as
// dismissed (PlatformUserPresent). The attachment outlives the engine's restarts.
void AttachHeadlessPlayer(bool attached);
// Counts of window drags started by WM_NCLBUTTONDOWN on HTCAPTION and of reads of the cursor's
// position, and the cursor's shown state.
extern int g_headlessWindowDrags;
extern int g_headlessCursorReads;
extern bool g_headlessCursorShown;
// The cursor last set: a system shape, or a colour cursor's picture and hotspot (colour true).
struct HeadlessCursor {
    CursorShape shape = CursorShape::ARROW;
    bool colour = false;
    int width = 0, height = 0, hotX = 0, hotY = 0;
    std::vector<uint8_t> bgra;
};
extern HeadlessCursor g_headlessCursor;
// Whether the desktop's screen saver may start (see "Screen saver" above); false, as SDL starts,
// until the main window's first answer.
extern bool g_headlessScreenSaverAllowed;
// The headless desktop's monitors, from the primary one on: their bounds and the display modes
// each offers. At start one 1920 × 1080 monitor of 32 bits with the modes 1920 × 1080,
// 1366 × 768, 1280 × 720, 1024 × 768, 800 × 600 and 640 × 480.
struct HeadlessMonitor {
    PlatformRect bounds;
    std::vector<DesktopMode> modes;
};
extern std::vector<HeadlessMonitor> g_headlessMonitors;
extern bool g_headlessRefuseModeChange;  // a switch to a display mode fails
extern int g_headlessFlashes;

// ---- Threads ----
// Windows and their events belong to the thread that initialised the platform (the main thread).
// Every window, input and presentation call made on another thread (the engine thread) is run by
// the main thread when it next peeks for a message; the caller waits for it.
void RunOnMainThread(const std::function<void()>& run);
// The thread that owns the windows (the one that initialised the platform).
bool IsWindowThread();
// From now on, calls from other threads return at once without running (a waiting caller is
// released too): for the end of the program, when the main thread stops pumping.
void EndMainThreadCalls();

// Part of InitPlatform (makes the calling thread the window thread) and ShutdownPlatform
// (destroys every window, resets the queue and the input state).
void InitPlatformWindows();
void ShutdownPlatformWindows();
