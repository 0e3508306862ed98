// The parts of the sdl backend that its files share, and that its tests reach.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/sdl/library.h"
#include "platform/window_internal.h"

struct BackendWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;  // the presented image, uploaded
    int textureWidth = 0, textureHeight = 0;
    SDL_Texture* canvas = nullptr;   // the client area, kept between presents
    int canvasWidth = 0, canvasHeight = 0;
    // What the window shows while its size changes, before the game has drawn a picture for the
    // new size (present.cpp). The X server keeps a window's old pixels until it is drawn, and the
    // game may be inside a long frame, so at each new size SDL reports (ShowAtNewSize, from the
    // event watch ShowAtEvent) the window draws its last picture again at once:
    // - during a drag of the frame, or any other resize, a picture that filled the client area is
    //   stretched over the new one;
    // - while it switches into full screen or out of it (`Switching()`: in the engine's or the
    //   window manager's full screen, or at its monitor's size), the picture is fitted to the new
    //   size (FittedForSwitch), once the window lies wholly on its monitor.
    // `canvasBehind`: the canvas does not hold what the window shows, which is the frame texture's
    // `behindFrom` drawn at `behindTo` for a client area of `behindWidth` x `behindHeight` (set by
    // such a redraw, or by a present of the whole client area, which skips the canvas); the next
    // present of a part first draws it into the canvas, if the size is still that one
    // (KeepCanvas).
    // `stretchedFrom`: the client size whose whole-area presents are stretched over the client
    // area since its size changed, until a present covers the new one; {0, 0}: none.
    // `fitsStretched`: since a switch, presents of the whole picture fitted to that size are fitted
    // to the new one (FittedForSwitch), until one is made for it.
    bool canvasBehind = false;
    SDL_Rect behindFrom{}, behindTo{};
    int behindWidth = 0, behindHeight = 0;
    SDL_Point stretchedFrom{};
    bool fitsStretched = false;
    PlatformRect windowedClient{};  // the client area's place and size before full screen
    PlatformRect restoreClient{};   // ... and as last seen neither maximised nor full screen
    PlatformRect sizedOuter{};      // the outer rectangle as last sized, to tell which edge a resize moved
    // The client-size limits SDL was given last. A new window has none: a minimum of 1 × 1 (SDL's
    // least) and a maximum of {0, 0}. A minimum of {0, 0} is one SDL must be given again.
    SDL_Point minimumSize{1, 1}, maximumSize{};
    SDL_Texture* menuBar = nullptr;  // the menu bar's picture, above the client area
    int menuBarWidth = 0, menuBarHeight = 0;
    // The window's place and size before a menu bar that its client area gave rows up to (w 0:
    // none), and the height the window was held at then: the bar's removal gives them back.
    SDL_Rect beforeBar{};
    int heightWithBar = 0;
    bool dialog = false;             // made a dialog of another window
    // The window manager's full-screen state as last seen: a change that the record does not
    // share is the window manager's own.
    bool wmFullScreen = false;
    bool mapped = false;  // shown at least once: the window manager has framed it
    // SDL holds the window full screen in a display mode of its own (the desktop's mode is the
    // window manager's full screen, asked for directly).
    bool sdlFullScreen = false;
};

// The depth a display mode of this pixel format counts as: the bytes each pixel takes, as the
// system reports a desktop depth (SDL's 24-bit RGB888 modes are 32-bit ones). The desktop's
// depth and its modes' depths are compared, so both are counted by this one rule.
inline int32_t SdlModeBits(uint32_t format) { return static_cast<int32_t>(SDL_BYTESPERPIXEL(format) * 8); }

// SDL_InitSubSystem, without a session bus started for SDL where there is none (backend.cpp).
int InitSdlSubSystem(uint32_t flags);

// window.cpp, input.cpp and present.cpp: windows, their events and input, and what they show.
// Waits for a window's place or size that ran out although the X server had the client area,
// unchanged, where the wait wanted it on its last two passes. Those passes took in SDL's events
// between them, and the size's event comes before the X server's answer, so SDL had the size:
// such a wait should have ended at once and held the game for nothing. Counted for the tests.
extern std::atomic<int> g_sdlPlacedWaitsRunOut;
int InitSdlVideo();
void ShutdownSdlVideo();
int CreateSdlWindow(PlatformWindow& window, const char* title);
void DestroySdlWindow(PlatformWindow& window);
void ShowSdlWindow(PlatformWindow& window, ShowCommand command);
void SetSdlWindowTitle(PlatformWindow& window, const char* title);
void ApplySdlTopmost(PlatformWindow& window);
std::vector<DesktopMode> GetSdlDisplayModes(int monitor);
int EnterSdlFullScreen(PlatformWindow& window, const DesktopMode* mode);
void LeaveSdlFullScreen(PlatformWindow& window);
void FlashSdlWindow(PlatformWindow& window);
// The window made a dialog of its owner: the window manager keeps it above the owner and treats
// it as the desktop's dialogs (ApplySdlDialogHints), and while any dialog exists a full-screen
// window is not minimised when the focus goes to it.
void ApplySdlOwner(PlatformWindow& window, PlatformWindow& owner);
// The sizing border (the maximise box has no SDL call and stays in the record only).
void ApplySdlStyle(PlatformWindow& window);
// x11.cpp: the record's shape given to the X11 window; -1 on another video driver.
int ApplySdlShape(PlatformWindow& window);
// Makes the window, not yet shown, a desktop dialog to the window manager: the dialog type and the
// modal state. Nothing on another video driver.
void ApplySdlDialogHints(PlatformWindow& window);
// Whether the window manager shows the window in its full screen now (_NET_WM_STATE holds
// _NET_WM_STATE_FULLSCREEN); -1 on another video driver.
int GetSdlWindowManagerFullScreen(PlatformWindow& window, bool* fullScreen);
// Whether an X event SDL hands on (SDL_SYSWMEVENT) says the window manager changed the window's
// state (_NET_WM_STATE). False on another video driver.
bool SdlEventChangesWindowState(PlatformWindow& window, const SDL_Event& event);
// Asks the window manager to show the mapped window in its full screen or not, as SDL asks it for
// its own full screen. Nothing on another video driver.
void AskSdlWindowManagerFullScreen(PlatformWindow& window, bool fullScreen);
// Whether a window manager runs on the window's screen (one has named itself on the root window):
// without one nobody answers the requests to it, and a window is placed and sized as asked.
bool SdlWindowManagerRuns(PlatformWindow& window);
// Puts the X window's client area at `r` on the screen and raises it, past SDL's record (which
// keeps a full-screen window's place and size to itself): how a window covers the screen where no
// window manager does it. Nothing on another video driver.
void PlaceSdlServerWindow(PlatformWindow& window, const PlatformRect& r);
// Takes the minimum and maximum size out of the X window's size hints, past SDL (whose own call
// then waits a tenth of a second for a size the window manager's full screen does not give).
// Nothing on another video driver.
void LiftSdlSizeHints(PlatformWindow& window);
// The window manager's full screen as the record has it again (RevertWindowManagerFullScreen).
void RevertSdlWindowManagerFullScreen(PlatformWindow& window);
// Asks the window manager for the frame it will give the window once it is mapped
// (_NET_REQUEST_FRAME_EXTENTS) and waits until it has announced it on the window. -1 on another
// video driver or where the window manager does not answer.
int AskSdlFrameExtents(PlatformWindow& window);
// Asks the window manager to keep the client area's aspect ratio (the record's, for the area below
// the menu bar's rows) while the user sizes the window, if the user may. Nothing on another video
// driver.
void ApplySdlAspect(PlatformWindow& window);
// The same for a ratio of width : height (none: 0) below `baseHeight` rows.
void SetSdlAspectHint(PlatformWindow& window, int width, int height, int baseHeight);
// The X server connection's file descriptor (for a wait on its events); -1 without a window or on
// another video driver.
int SdlConnectionFd();
// Sleeps on the window thread while taking the X server's events into SDL as they come.
void SleepSdlWindowThread(uint32_t ms);
// The client area's rectangle on the screen as the X server has it now (SDL's record follows it
// only as its events arrive); -1 on another video driver.
int GetSdlServerClientRect(PlatformWindow& window, PlatformRect* client);
// The X server's monitors (RandR's, which may split one output or span several); -1 where it names
// none or on another video driver.
int GetSdlServerMonitors(PlatformWindow& window, std::vector<PlatformRect>* monitors);
// The cursor's place on the screen and whether the left button is down, as the X server has them
// now (SDL's global mouse state is kept from its last events); -1 on another video driver.
int GetSdlServerPointer(PlatformWindow& window, int* x, int* y, bool* leftHeld);
// Whether one of the keys a message box reacts to is down on the X server now (SDL lets every held
// key go as a window loses the keyboard and then drops the key's real release); -1 for another key
// or on another video driver.
int GetSdlServerKeyDown(PlatformWindow& window, uint8_t vk, bool* down);
// The window follows the cursor from now until the left button is seen up (PumpSdlEvents moves it):
// SDL2 cannot hand a drag to the window manager.
void StartSdlDrag(PlatformWindow& window);
void SetSdlCursorScreenPos(int x, int y);
void MoveSdlWindow(PlatformWindow& window, int x, int y, int outerWidth, int outerHeight);
void RefreshSdlWindowRect(PlatformWindow& window);
void GetSdlFrameSize(PlatformWindow& window, int* width, int* height);
void GetSdlClientOrigin(PlatformWindow& window, int* x, int* y);
bool SdlWindowIconic(PlatformWindow& window);
bool SdlWindowMaximized(PlatformWindow& window);
bool SdlWindowVisible(PlatformWindow& window);
void ActivateSdlWindow(int window);
int GetSdlWorkArea(PlatformRect* area);
int GetSdlWorkAreaAt(int x, int y, PlatformRect* area);
void GetSdlScreenSize(int* width, int* height);
int GetSdlWindowMonitor(PlatformWindow& window, int* index, PlatformRect* bounds);
void GetSdlCursorScreenPos(int* x, int* y);
// GetPlatformKeyDown: the X server's keyboard, through the first window's connection.
int GetSdlKeyDown(uint8_t vk, bool* down);
void ShowSdlCursor(bool show);
void SetSdlSystemCursor(CursorShape shape);
int SetSdlColorCursor(const uint8_t* bgra, int width, int height, int hotX, int hotY);
// Draws the clipped source rectangle of an image onto the clipped destination of the client area.
int PresentSdlPixels(PlatformWindow& window, const uint8_t* bgra, int width, int height, const PlatformRect& source,
                     const PlatformRect& dest);
// The menu bar's rows above the client area (the backend's applyMenuBar); a picture shown in them.
void ApplySdlMenuBar(PlatformWindow& window, int change);
int PresentSdlMenuBar(PlatformWindow& window, const uint8_t* bgra, int width, int height);
// Draws a picture that `fill` writes into the frame texture onto the destination.
int PresentSdlFilled(PlatformWindow& window, int width, int height, const PlatformRect& dest, const PixelFill& fill);
// Lets go of SDL's OpenGL context where it is current on the calling thread (SDL's record then
// says none, so its renderer makes it current again when it next draws).
void ReleaseSdlGlContext();
// Takes SDL's OpenGL context back from the graphics-card device before SDL draws.
void TakeGlFromDevice();
// Draws the window's contents again (with `draw`, or as the canvas keeps them) and presents it.
void ShowSdlContents(PlatformWindow& window, const std::function<void()>& draw);
// SDL's event watch: a window sized, exposed or moved shows its contents again at once.
int ShowAtEvent(void*, SDL_Event* event);
// The id of the window an SDL window id belongs to, 0 when none.
int FindWindowBySdlId(uint32_t sdlId);
// Whether SDL's video has started (InitSdlVideo) and not ended.
bool SdlVideoReady();
// Posts the messages of an SDL window event (PumpSdlEvents).
void PostWindowEvent(const SDL_WindowEvent& event);
// Frees the cursors made and ends a drag, before SDL's video ends (input.cpp).
void ForgetSdlInput();
// Full screen: the engine's, or the window manager's own that the procedure has not followed yet
// (or will not follow). Its place and size are not the window's own.
bool FullScreenNow(const PlatformWindow& window);
// Translates every waiting SDL event into window messages on the queue.
void PumpSdlEvents();
void AllowSdlScreenSaver(bool allowed);
// The Windows virtual-key code of an SDL scancode, 0 when it has none.
uint8_t VirtualKeyOfScancode(int scancode);
// The SDL window of a platform window, null when it has none.
SDL_Window* SdlWindowOf(int window);

// backend.cpp: the input dialog as `zenity --entry` (found on PATH), as RunInputDialog
// describes it.
int RunZenityEntry(const InputDialogView& view, std::string* answer, std::string* failure);
