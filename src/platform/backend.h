// The table of functions through which the platform's shared code reaches its backend. Each
// backend (headless/backend.cpp, sdl/backend.cpp) fills one table; InitPlatform chooses one and
// the shared code calls through g_platformBackend without asking which one runs. Not part of the
// platform's interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/window.h"

struct PlatformWindow;
struct SoundOutputBackend;

struct PlatformBackend {
    const char* name;  // the value of TAVREN_PLATFORM that chooses it
    // Start and end: the clock, the system's video and input. Init runs after the shared state
    // is reset (0, or -1 when the backend cannot start, said on standard error); shutdown after
    // every window is destroyed, also after a failed init.
    int (*init)();
    void (*shutdown)();

    // ---- Windows (called on the window thread, the record already in the table) ----
    // Makes the system's window for a new record (hidden); nonzero when it cannot.
    int (*createWindow)(PlatformWindow& window, const char* title);
    void (*destroyWindow)(PlatformWindow& window);
    void (*showWindow)(PlatformWindow& window, ShowCommand command);
    void (*setWindowTitle)(PlatformWindow& window, const char* title);
    // Tells the system whether the window stays above the others (the record's topmost).
    void (*applyTopmost)(PlatformWindow& window);
    void (*moveWindow)(PlatformWindow& window, int x, int y, int outerWidth, int outerHeight);
    // Brings the outer rectangle and client size of the record up to date.
    void (*refreshWindowRect)(PlatformWindow& window);
    void (*frameSize)(PlatformWindow& window, int* width, int* height);
    void (*clientOrigin)(PlatformWindow& window, int* x, int* y);
    bool (*isIconic)(PlatformWindow& window);
    bool (*isMaximized)(PlatformWindow& window);
    bool (*isVisible)(PlatformWindow& window);
    // Brings a window (0: none) to the front; the change of the active window is reported with
    // WM_ACTIVATE, at once (SwitchActiveWindow) or when the system's focus events come.
    void (*activateWindow)(int window);
    int (*workArea)(PlatformRect* area);
    int (*workAreaAt)(int x, int y, PlatformRect* area);
    void (*screenSize)(int* width, int* height);
    int (*windowMonitor)(PlatformWindow& window, int* index, PlatformRect* bounds);
    std::vector<DesktopMode> (*displayModes)(int monitor);
    // Full screen at `mode` (null: the desktop's mode), the record's fullScreen and rectangles
    // kept up to date; 0 or -1 as EnterPlatformFullScreen.
    int (*enterFullScreen)(PlatformWindow& window, const DesktopMode* mode);
    void (*leaveFullScreen)(PlatformWindow& window);
    // The window manager's full-screen state of the window made the record's again.
    void (*revertWindowManagerFullScreen)(PlatformWindow& window);
    void (*flashWindow)(PlatformWindow& window);
    // The record's owner has changed: the window is kept above it and tied to it as its dialog.
    void (*applyOwner)(PlatformWindow& window, PlatformWindow& owner);
    // The record's style or shape has changed: hand it to the system. The shape: 0 or -1.
    void (*applyStyle)(PlatformWindow& window);
    // The record's aspect ratio has changed: the window manager is asked to keep the ratio while
    // the user sizes the window (applyMenuBar keeps it for the area below a new bar).
    void (*applyAspect)(PlatformWindow& window);
    int (*applyShape)(PlatformWindow& window);
    // The record's menuBarHeight has changed by `change` rows: a window in its frame grows or
    // shrinks by them below its top-left corner, so its client area keeps its size; a maximised
    // one keeps its outer rectangle (the client area gives or takes the rows), and the size it is
    // restored to changes by them, as does the windowed size a full-screen window goes back to.
    void (*applyMenuBar)(PlatformWindow& window, int change);
    // Shows a picture of the bar's width and height in the menu bar's rows; 0 or -1.
    int (*presentMenuBar)(PlatformWindow& window, const uint8_t* bgra, int width, int height);
    // WM_NCLBUTTONDOWN on the caption: the window follows the cursor while the left button is down.
    void (*startDrag)(PlatformWindow& window);

    // ---- Messages and input ----
    // Turns the system's waiting events into messages on the queue.
    void (*pumpEvents)();
    // A sleep of the window thread on the real clock (the system's events may be taken meanwhile,
    // without their messages).
    void (*sleepOnWindowThread)(uint32_t ms);
    // Sees each message as it is taken from the queue.
    void (*messageTaken)(const WindowMessage& message);
    // PlatformUserPresent.
    bool (*userPresent)();
    // Lets the desktop's screen saver start (true) or keeps it off (false): the main window's
    // answer to SC_SCREENSAVE, told only when it changes.
    void (*allowScreenSaver)(bool allowed);
    // GetPlatformKeyDown.
    int (*keyDown)(uint8_t vk, bool* down);
    void (*cursorScreenPos)(int* x, int* y);
    void (*setCursorScreenPos)(int x, int y);
    void (*showCursor)(bool show);
    void (*setSystemCursor)(CursorShape shape);
    // A colour cursor of a checked picture (not empty, hotspot inside); 0 or -1.
    int (*setColorCursor)(const uint8_t* bgra, int width, int height, int hotX, int hotY);
    // Draws the checked source rectangle of an image onto the destination of the client area.
    int (*presentPixels)(PlatformWindow& window, const uint8_t* bgra, int width, int height,
                         const PlatformRect& source, const PlatformRect& dest);
    // Draws a picture that `fill` writes (of a checked, non-empty size) onto the destination.
    int (*presentFilled)(PlatformWindow& window, int width, int height, const PlatformRect& dest,
                         const PixelFill& fill);
    // Lets go of the windows' OpenGL context where it is current on the calling thread, so that
    // another context (the graphics-card device's) can be made current there; the windows' drawing
    // makes its own current again when it next draws.
    void (*releaseGlContext)();

    // ---- Dialogs and host ----
    int (*messageBox)(const char* caption, const char* text, uint32_t type);
    // PostMessageBox: shown at once, or queued for the window thread where boxes wait.
    void (*postMessageBox)(const char* caption, const char* text, uint32_t type);
    void (*errorDialog)(const ErrorDialogView& view, void (*onEdit)());
    HostInfo (*hostInfo)();
    // Clipboard text and the text-input dialog, in Shift-JIS as platform.h describes them.
    void (*setClipboardText)(std::string_view text);
    bool (*getClipboardText)(std::string* text);
    int (*inputDialog)(const InputDialogView& view, std::string* answer, std::string* failure);
    SystemProbes (*systemProbes)();

    // ---- Sound ----
    // The output the mixer feeds (platform/sound_internal.h).
    const SoundOutputBackend* soundOutput;
};

extern const PlatformBackend g_headlessBackend;
extern const PlatformBackend g_sdlBackend;
// The backend InitPlatform chose (headless before it runs).
extern const PlatformBackend* g_platformBackend;

// ---- Shared code the backends build on ----
// A message box or error dialog that is not shown: written as one line on standard error,
// recorded in g_recordedMessageBoxes and answered from the queued answers (see platform.h).
int AnswerUnshownMessageBox(const char* caption, const char* text, uint32_t type);
// Keeps a posted box for ShowPostedMessageBoxes.
void QueuePostedMessageBox(const char* caption, const char* text, uint32_t type);
void AnswerUnshownErrorDialog(const ErrorDialogView& view, void (*onEdit)());
// An input dialog that is not shown: recorded in g_recordedInputDialogs and answered from the
// queued answers, else with its initial text.
int AnswerUnshownInputDialog(const InputDialogView& view, std::string* answer, std::string* failure);
// The host's values with the desktop and joystick count the backend reports.
HostInfo RealHostInfo(const DesktopMode& desktop, uint32_t joystickCount);
