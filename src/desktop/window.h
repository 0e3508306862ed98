// The engine's windows: the four WindowObject records, the creation of a window, its window
// procedure, the requests that window events leave for scripts, and window 0's sizing state.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "desktop/display_modes.h"
#include "gpu/device.h"  // the graphics-card switch and its reset request, set by window changes
#include "platform/window.h"

struct TreeNode;
struct LayerObject;

constexpr int WINDOW_COUNT = 4;
constexpr uint32_t MAX_DISPLAY_WIDTH = 8192;
constexpr uint32_t MAX_TITLE_LENGTH = 128;
constexpr int WINDOW_TITLE_SIZE = 261;
constexpr int MENU_BAR_PATH_SIZE = 256;
constexpr uint64_t SYSTEM_MENU_RESET_SIZE = 30001;  // the system-menu item "ウィンドウサイズ初期化"
constexpr uint32_t MAX_DROPPED_FILES = 65536;
constexpr size_t DROPPED_NAME_SIZE = 261;

// The bitmap header the presenter describes the frame with (header and one zero colour entry).
struct WindowBitmapInfo {
    uint32_t headerSize;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t imageSize;
    int32_t xPixelsPerMeter;
    int32_t yPixelsPerMeter;
    uint32_t coloursUsed;
    uint32_t coloursImportant;
    uint32_t colour0;
};
static_assert(sizeof(WindowBitmapInfo) == 44);

struct WindowObject {
    int32_t index;
    int32_t x, y;                    // outer rectangle's position, refreshed when a script asks
    int32_t gameWidth, gameHeight;   // frame size in game pixels
    int32_t opacity;                 // 0..256
    uint8_t shown;                   // window 0: shown by the first frame; extra windows: 1
    uint8_t classRegistered;
    std::atomic<uint8_t> closeMode;  // 0 report, 1 ask, 2 quit, 3 close this window only
    std::atomic<uint8_t> systemMaximize;  // 1: the system maximises; 0: only reported
    std::atomic<uint8_t> systemMinimize;
    char title[WINDOW_TITLE_SIZE];
    TreeNode* rootLayer;
    LayerObject* frameLayer;
    char menuBarPath[MENU_BAR_PATH_SIZE];
    std::atomic<int> hwnd;           // platform window id, 0 while there is no window
    std::atomic<uint8_t> active;     // written by the window procedure, read by the frame
    std::atomic<int32_t> mouseX, mouseY;  // game pixels
    std::atomic<uint8_t> mouseOutside;
    uint8_t reshowOnMove, reshowOnClick, reshowOnWheel;
    std::atomic<uint8_t> idleHideRunning;
    uint32_t idleStart;
    WindowBitmapInfo bitmapInfo;
    uint8_t presentPending;          // set by the compositor, cleared while the window is hidden
    // Engine-thread mode: the window thread asks for a repaint, the next frame makes it.
    std::atomic<uint8_t> repaintRequested;
};

extern WindowObject* g_windows[WINDOW_COUNT];
extern std::atomic<int32_t> g_windowState[WINDOW_COUNT];  // -1 not created or closed, 1 created

// Requests for scripts (window index + 1; the close request holds 1), cleared by scripts.
extern std::atomic<uint8_t> g_maximizeRequest;
extern std::atomic<uint8_t> g_minimizeRequest;
extern std::atomic<uint8_t> g_captionDoubleClickRequest;
extern std::atomic<uint8_t> g_closeRequest;
extern std::atomic<uint64_t> g_menuCommand;
extern std::atomic<int32_t> g_lastKeyDown;
extern std::atomic<int32_t> g_lastMouseButton;

// Window 0's sizing state. The window procedure (main thread) changes the sizes and the present
// buffer under g_windowSizeLock; whoever reads them on the frame thread takes it too, and never
// holds it across a call that waits for the main thread.
extern std::recursive_mutex g_windowSizeLock;
// Desktop width, height, bits per pixel, refresh (-1 below 60). The window procedure writes it when
// the main window moves to another monitor while the engine thread reads it: atomic.
extern std::atomic<int32_t> g_screenSize[4];
extern int32_t g_displayBits;  // the desktop's depth, which a full-screen display mode must have
extern int32_t g_clientSize[2];
extern int32_t g_displaySize[2];
extern uint8_t* g_presentBuffer;  // 4*w*(h+1)+4 bytes for the display size, or null
extern int32_t g_presentBufferWidth, g_presentBufferHeight;  // what the buffer was allocated for
extern std::atomic<uint8_t> g_maximized;
extern std::atomic<uint8_t> g_fullScreen;
extern int32_t g_savedClientSize[2];
extern int32_t g_savedDisplaySize[2];
extern uint8_t g_restorePending;
extern uint8_t g_frameChangePending;
extern int32_t g_oldFrameSize[2];
extern std::atomic<int32_t> g_currentMonitor;  // written by moves and the full-screen switch
// The height of the menu bar: the rows it takes above window 0's client area, and of the strip that
// shows it over the top rows in full screen.
constexpr int32_t MENU_BAR_HEIGHT = 20;
extern int32_t g_menuHeight;

// The settings the windows and the present read; the settings loader (shell/settings.h) fills them.
extern int32_t g_screenScaleMode;           // full-screen frame scaling
extern uint8_t g_changeDisplayMode;         // full screen picks a display mode of its own
extern uint8_t g_reportCaptionDoubleClick;
extern uint8_t g_engineThreadMode;          // frames run on a thread of their own
extern uint8_t g_resizableWindow;
extern uint8_t g_framedWindow;
extern char g_gameTitle[MAX_TITLE_LENGTH + 1];

// Set by the start-up for a screen-saver build (shell/appended_data.h): its framed window 0 is
// topmost, and its windows never refuse SC_SCREENSAVE; other builds refuse it while
// g_suppressScreenSaver (script/scheduler.h, command #76) is set.
extern uint8_t g_screenSaverMode;

// The frame loop's state that the window procedure changes or reads.
extern std::atomic<uint8_t> g_suspended;  // the application lost activation: frames pause
extern uint8_t g_menuStripShown;
// The popup the frame shows after presenting: 0 none, else the menu set (1 the script's popup, 2
// the tray's), at g_popupPos (the cursor's screen point minus the frame's offset, which the frame
// step adds back, so the popup opens at the cursor). The window procedure sets them for a tray
// click on the window thread; the frame takes them.
extern std::atomic<uint8_t> g_popupRequest;
extern std::atomic<int32_t> g_popupPos[2];
// The window manager put window 0 into its full screen (1) or took it out (2) by itself: the window
// procedure sets it on the window thread, the next frame follows it with the game's own switch
// (ServeWindowManagerFullScreen, desktop/window_commands.h).
extern std::atomic<uint8_t> g_windowManagerFullScreen;
// Filled by the movie player: whether a movie covers window 0 (it paints the window itself), and
// its repaint, which shows the movie's frame again over window 0's whole frame just presented.
extern bool (*g_movieCoversWindow)();
extern void (*g_movieRepaint)();
// Filled by the movie player: holds the playing movie (true) while a message box holds the frames,
// so its sound does not play on around its buffer, and lets it play on (false) when the box closes.
extern void (*g_movieHold)(bool held);
// Filled by the movie player: whether a movie plays through the stream player now, which keeps
// window 0 out of full screen (an open or ended movie of the simple player does not).
extern bool (*g_moviePlaysThroughStreamPlayer)();
// The movie player's completion messages to window 0: WM_MOVIE_EVENT from the stream player,
// WM_MOVIE_NOTIFY (wParam MOVIE_NOTIFY_SUCCESSFUL) from the simple one. The window procedure hands
// them to g_movieNotification, which the movie player fills.
constexpr uint32_t WM_MOVIE_NOTIFY = 0x04C8;
constexpr uint32_t WM_MOVIE_EVENT = 0x8001;
constexpr uint64_t MOVIE_NOTIFY_SUCCESSFUL = 1;
extern void (*g_movieNotification)(uint32_t message, uint64_t wParam);

// Drag by layer: on while a script has named a drag layer. The window procedure only records a
// left click; the hit test runs on the frame thread, where the layers live (DragLayerHit).
extern std::atomic<uint8_t> g_dragLayer;  // set by #88 on the frame thread
// Filled by the window commands: whether a point (game pixels) of window `index` lies on an
// opaque pixel of the drag layer. Null: no drag layer can be hit.
extern bool (*g_dragLayerHitTest)(int index, int x, int y);

int InitWindows();
void ShutdownWindows();

// Allocates the four records and sets every window state to -1; -1 when an allocation fails.
int CreateWindowObjects();
void InitWindowObject(WindowObject* object, int index);
int SetupWindowObject(WindowObject* object, const char* title);
// Creates the object's window, hidden. 1 on success, 0 on failure.
int CreateEngineWindow(WindowObject* object, const char* title);
int64_t EngineWindowProc(const WindowMessage& message);
// The window procedure's repaint (desktop/present.cpp): presents the window's whole frame again at
// once, or, in engine-thread mode, where the frame's layers, present rectangle and the compositing
// workers belong to the engine thread, asks the next frame to (ServeRepaintRequest).
void RepaintWindow(WindowObject* object);
// On the frame thread: makes the repaint the window thread asked for, if any.
void ServeRepaintRequest(WindowObject* object);
// On the frame thread: presents the window's whole frame (its root layer as last composed) and
// asks the next frame to compose.
void RepaintWindowNow(WindowObject* object);
// The object whose window this is, or null.
WindowObject* FindWindowObject(int hwnd);

// The sizing handlers, exposed for the commands and tests that drive them.
void OnSizing(uint32_t edge, PlatformRect* rect);
void OnGetMinMaxInfo(MinMaxInfo* info);
// Window 0's sizes for a windowed client area of width x height (below a menu bar's rows): the
// frame is shown at that size; the present buffer follows.
void UseWindowedArea(int width, int height);
// The size of the game's aspect ratio that a window 0 sized to width x height takes: the height
// kept when the area is wider than the ratio, else the width (the other rounded to the nearest).
FrameSize FitToAspect(const WindowObject* w, int width, int height);
// (Re)allocates g_presentBuffer for the display size; reports 100010 or 104030 with the end flag
// and leaves no buffer when it cannot. 0 or -1.
int AllocPresentBuffer(int width, int height);

// The names last dropped on a window (Shift-JIS). Scripts may set the visible count to any value
// up to the number of names held (a larger one is cut to it); a name is only read below it.
uint32_t GetDroppedFileCount();
void SetDroppedFileCount(uint32_t count);
// Name e of the list; false when e is not below the visible count and the real size.
bool GetDroppedFile(uint32_t e, std::string* name);
