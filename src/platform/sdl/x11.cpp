// The sdl backend's direct calls on its X11 windows: shapes, a dialog's hints to the window
// manager, the window manager's full-screen state, the window's place and the cursor as the server
// has them, and the server's monitors. SDL2 shapes only windows it made as shaped ones
// (borderless, placed off the screen until their first shape), so the shape of an ordinary window
// is given to its X11 window through the shape extension; SDL2 has no call for a dialog's window
// type or modal state either. libX11, libXext and libXrandr are loaded through the library loader
// at the first of these calls on an X11 window. Kept apart from the other sdl files because the
// X11 headers' names (Window, Display, None) would clash with the engine's.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
// X.h names an event mask CursorShape; the engine names its cursor shapes so.
#undef CursorShape

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/host/loaded_library.h"
#include "platform/sdl/backend.h"

namespace {

// SDL's call that names a window's X11 display and window (its header pulls in Xlib's, so SDL2's
// own table does not list it).
#define TAVREN_SDL_SYSWM_FUNCTIONS(X) \
    X(SDL_GetWindowWMInfo)

// The Xlib functions called here, by library, loaded at the first call on an X11 window (SDL's own
// X11 driver has the libraries mapped already); the calls run on SDL's thread, the window thread.
#define TAVREN_X11_FUNCTIONS(X) \
    X(XAllocSizeHints) \
    X(XChangeProperty) \
    X(XFlush) \
    X(XFree) \
    X(XGetGeometry) \
    X(XGetWMNormalHints) \
    X(XGetWindowProperty) \
    X(XInternAtom) \
    X(XKeysymToKeycode) \
    X(XMoveResizeWindow) \
    X(XQueryKeymap) \
    X(XQueryPointer) \
    X(XRaiseWindow) \
    X(XSendEvent) \
    X(XSetErrorHandler) \
    X(XSetWMNormalHints) \
    X(XSync) \
    X(XTranslateCoordinates)

#define TAVREN_XEXT_FUNCTIONS(X) \
    X(XShapeCombineRectangles)

#define TAVREN_XRANDR_FUNCTIONS(X) \
    X(XRRFreeMonitors) \
    X(XRRGetMonitors)

#define TAVREN_X11_MEMBER(name) decltype(&::name) name = nullptr;
#define TAVREN_X11_TABLE(TABLE, LIST) \
    struct TABLE {                   \
        LIST(TAVREN_X11_MEMBER)      \
    };
TAVREN_X11_TABLE(SdlSysWmLibrary, TAVREN_SDL_SYSWM_FUNCTIONS)
TAVREN_X11_TABLE(X11Library, TAVREN_X11_FUNCTIONS)
TAVREN_X11_TABLE(XextLibrary, TAVREN_XEXT_FUNCTIONS)
TAVREN_X11_TABLE(XrandrLibrary, TAVREN_XRANDR_FUNCTIONS)
#undef TAVREN_X11_TABLE
#undef TAVREN_X11_MEMBER

SdlSysWmLibrary g_sdlSysWm;
X11Library g_x11;
XextLibrary g_xext;
XrandrLibrary g_xrandr;  // monitors; without libXrandr the server names none
TAVREN_LIBRARY_LOADER(LoadSdlSysWm, SDL_LIBRARY_NAME, g_sdlSysWm, TAVREN_SDL_SYSWM_FUNCTIONS)
TAVREN_LIBRARY_LOADER(LoadX11, "libX11.so.6", g_x11, TAVREN_X11_FUNCTIONS)
TAVREN_LIBRARY_LOADER(LoadXext, "libXext.so.6", g_xext, TAVREN_XEXT_FUNCTIONS)
TAVREN_LIBRARY_LOADER(LoadXrandr, "libXrandr.so.2", g_xrandr, TAVREN_XRANDR_FUNCTIONS)

short Coordinate(int32_t value) { return static_cast<short>(std::clamp<int32_t>(value, -32768, 32767)); }
unsigned short Extent(int32_t value) { return static_cast<unsigned short>(std::clamp<int32_t>(value, 0, 65535)); }

// The X11 display and window of an SDL window, with libX11 loaded; false on another video driver
// (or without libX11).
bool X11WindowOf(const PlatformWindow& w, SDL_SysWMinfo* info) {
    SDL_VERSION(&info->version);
    return LoadSdlSysWm() && g_sdlSysWm.SDL_GetWindowWMInfo(w.backend->window, info) == SDL_TRUE &&
           info->subsystem == SDL_SYSWM_X11 && LoadX11();
}

// A property of format 32 (an array of long) of one type, none when the window has no such
// property. -1 when the server refused the request.
int ReadLongs(::Display* display, ::Window window, const char* property, Atom wanted, std::vector<long>* values) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    values->clear();
    if (g_x11.XGetWindowProperty(display, window, g_x11.XInternAtom(display, property, False), 0, 1024, False, wanted, &type,
                            &format, &count, &after, &data) != Success) {
        return -1;
    }
    if (data && type == wanted && format == 32) values->assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
    if (data) g_x11.XFree(data);
    return 0;
}

}  // namespace

int ApplySdlShape(PlatformWindow& w) {
    SDL_SysWMinfo info;
    if (!w.shape || !X11WindowOf(w, &info) || !LoadXext()) return -1;
    std::vector<XRectangle> rectangles;
    for (const PlatformRect& r : *w.shape) {
        rectangles.push_back({Coordinate(r.left), Coordinate(r.top), Extent(r.right - r.left), Extent(r.bottom - r.top)});
    }
    g_xext.XShapeCombineRectangles(info.info.x11.display, info.info.x11.window, ShapeBounding, 0, 0, rectangles.data(),
                        static_cast<int>(rectangles.size()), ShapeSet, Unsorted);
    g_x11.XFlush(info.info.x11.display);
    return 0;
}

void ApplySdlDialogHints(PlatformWindow& w) {
    SDL_SysWMinfo info;
    if (!X11WindowOf(w, &info)) return;
    ::Display* display = info.info.x11.display;
    const ::Window window = info.info.x11.window;
    auto atom = [&](const char* name) { return g_x11.XInternAtom(display, name, False); };
    // One atom written to an atom-list property (format 32 data is an array of long).
    auto set = [&](const char* property, const char* value, int mode) {
        const long data = static_cast<long>(atom(value));
        g_x11.XChangeProperty(display, window, atom(property), XA_ATOM, 32, mode, reinterpret_cast<const unsigned char*>(&data), 1);
    };
    // The window manager reads these when it takes the window on (at its first map); SDL wrote the
    // normal type, and the states of its flags (skip the task bar), when it made the window. With
    // the fixed size SDL gives a window that is not resizable (minimum = maximum), this is what a
    // desktop's message box is: openbox and xfwm4 then offer no maximising or sizing, xfwm4 no
    // minimising either (openbox offers it for every dialog, and hides the owner with it).
    set("_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG", PropModeReplace);
    set("_NET_WM_STATE", "_NET_WM_STATE_MODAL", PropModeAppend);
    g_x11.XFlush(display);
}

int GetSdlServerClientRect(PlatformWindow& w, PlatformRect* client) {
    SDL_SysWMinfo info;
    if (!X11WindowOf(w, &info)) return -1;
    ::Window root = 0, child = 0;
    int x = 0, y = 0, screenX = 0, screenY = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!g_x11.XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &width, &height, &border, &depth) ||
        !g_x11.XTranslateCoordinates(info.info.x11.display, info.info.x11.window, root, 0, 0, &screenX, &screenY, &child)) {
        return -1;
    }
    *client = {screenX, screenY, screenX + static_cast<int>(width), screenY + static_cast<int>(height)};
    return 0;
}

int GetSdlServerMonitors(PlatformWindow& w, std::vector<PlatformRect>* monitors) {
    SDL_SysWMinfo info;
    if (!X11WindowOf(w, &info) || !LoadXrandr()) return -1;
    ::Display* display = info.info.x11.display;
    int count = 0;
    XRRMonitorInfo* list = g_xrandr.XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    if (!list) return -1;
    monitors->clear();
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = list[i];
        if (m.width > 0 && m.height > 0) monitors->push_back({m.x, m.y, m.x + m.width, m.y + m.height});
    }
    g_xrandr.XRRFreeMonitors(list);
    return monitors->empty() ? -1 : 0;
}

int GetSdlServerPointer(PlatformWindow& w, int* x, int* y, bool* leftHeld) {
    SDL_SysWMinfo info;
    if (!X11WindowOf(w, &info)) return -1;
    ::Window root = 0, child = 0;
    int windowX = 0, windowY = 0;
    unsigned mask = 0;
    if (!g_x11.XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, x, y, &windowX, &windowY, &mask)) return -1;
    *leftHeld = (mask & Button1Mask) != 0;
    return 0;
}

int GetSdlServerKeyDown(PlatformWindow& w, uint8_t vk, bool* down) {
    // The keysyms of the key, as the backend's scancodes give the key's messages: Enter is the
    // main and the keypad's.
    KeySym keysyms[2] = {NoSymbol, NoSymbol};
    if (vk >= 'A' && vk <= 'Z') keysyms[0] = XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') keysyms[0] = XK_0 + (vk - '0');
    switch (vk) {
        case VK_RETURN: keysyms[0] = XK_Return, keysyms[1] = XK_KP_Enter; break;
        case VK_SPACE: keysyms[0] = XK_space; break;
        case VK_ESCAPE: keysyms[0] = XK_Escape; break;
        case VK_TAB: keysyms[0] = XK_Tab; break;
        case VK_LEFT: keysyms[0] = XK_Left; break;
        case VK_UP: keysyms[0] = XK_Up; break;
        case VK_RIGHT: keysyms[0] = XK_Right; break;
        case VK_DOWN: keysyms[0] = XK_Down; break;
        case VK_PRIOR: keysyms[0] = XK_Page_Up; break;
        case VK_NEXT: keysyms[0] = XK_Page_Down; break;
        default: break;
    }
    SDL_SysWMinfo info;
    if (keysyms[0] == NoSymbol || !X11WindowOf(w, &info)) return -1;
    char keys[32] = {};
    g_x11.XQueryKeymap(info.info.x11.display, keys);
    bool mapped = false;
    *down = false;
    for (KeySym keysym : keysyms) {
        const KeyCode code = keysym == NoSymbol ? 0 : g_x11.XKeysymToKeycode(info.info.x11.display, keysym);
        if (!code) continue;
        mapped = true;
        *down = *down || (keys[code / 8] & (1 << (code % 8))) != 0;
    }
    return mapped ? 0 : -1;
}

int GetSdlWindowManagerFullScreen(PlatformWindow& w, bool* fullScreen) {
    SDL_SysWMinfo info;
    if (!X11WindowOf(w, &info)) return -1;
    ::Display* display = info.info.x11.display;
    const long wanted = static_cast<long>(g_x11.XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    std::vector<long> atoms;
    if (ReadLongs(display, info.info.x11.window, "_NET_WM_STATE", XA_ATOM, &atoms) != 0) return -1;
    *fullScreen = std::find(atoms.begin(), atoms.end(), wanted) != atoms.end();
    return 0;
}

bool SdlEventChangesWindowState(PlatformWindow& w, const SDL_Event& e) {
    if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    SDL_SysWMinfo info;
    if (x.type != PropertyNotify || !X11WindowOf(w, &info) || x.xproperty.window != info.info.x11.window) {
        return false;
    }
    return x.xproperty.atom == g_x11.XInternAtom(info.info.x11.display, "_NET_WM_STATE", False);
}

void AskSdlWindowManagerFullScreen(PlatformWindow& w, bool fullScreen) {
    SDL_SysWMinfo info;
    if (!X11WindowOf(w, &info)) return;
    ::Display* display = info.info.x11.display;
    // A mapped window's state is changed by asking the window manager through the root window.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = info.info.x11.window;
    e.xclient.message_type = g_x11.XInternAtom(display, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = fullScreen ? 1 : 0;  // _NET_WM_STATE_ADD or _NET_WM_STATE_REMOVE
    e.xclient.data.l[1] = static_cast<long>(g_x11.XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    e.xclient.data.l[3] = 1;  // asked by an application
    g_x11.XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    g_x11.XFlush(display);
}

int AskSdlFrameExtents(PlatformWindow& w) {
    SDL_SysWMinfo info;
    if (!X11WindowOf(w, &info)) return -1;
    ::Display* display = info.info.x11.display;
    const ::Window root = DefaultRootWindow(display);
    // Only a running window manager that says it answers the request is asked (none would leave
    // us waiting): one that has gone leaves its list on the root window.
    if (!SdlWindowManagerRuns(w)) return -1;
    std::vector<long> supported;
    const long request = static_cast<long>(g_x11.XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False));
    if (ReadLongs(display, root, "_NET_SUPPORTED", XA_ATOM, &supported) != 0 ||
        std::find(supported.begin(), supported.end(), request) == supported.end()) {
        return -1;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = info.info.x11.window;
    e.xclient.message_type = static_cast<Atom>(request);
    e.xclient.format = 32;
    g_x11.XSendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    g_x11.XFlush(display);
    // The window manager answers by setting _NET_FRAME_EXTENTS (left, right, top, bottom) on the
    // window; each read is a round trip to the server.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    std::vector<long> extents;
    while (ReadLongs(display, info.info.x11.window, "_NET_FRAME_EXTENTS", XA_CARDINAL, &extents) != 0 || extents.size() < 4) {
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

// Only a window the user may size: one of a fixed size keeps the engine's own sizes, which the
// window manager's rounding of the ratio would change.
void ApplySdlAspect(PlatformWindow& w) {
    const bool sizable = (w.style & WINDOW_RESIZABLE) != 0;
    SetSdlAspectHint(w, sizable ? w.aspectWidth : 0, sizable ? w.aspectHeight : 0, w.menuBarHeight);
}

void SetSdlAspectHint(PlatformWindow& w, int width, int height, int baseHeight) {
    SDL_SysWMinfo info;
    if (!X11WindowOf(w, &info)) return;
    ::Display* display = info.info.x11.display;
    XSizeHints* hints = g_x11.XAllocSizeHints();
    if (!hints) return;
    long given = 0;
    // SDL keeps its own hints (position, minimum and maximum size) in the same property: they stay.
    if (!g_x11.XGetWMNormalHints(display, info.info.x11.window, hints, &given)) hints->flags = 0;
    if (width > 0 && height > 0) {
        hints->flags |= PAspect | PBaseSize;
        hints->min_aspect.x = hints->max_aspect.x = width;
        hints->min_aspect.y = hints->max_aspect.y = height;
        // The ratio holds for the area below the menu bar's rows.
        hints->base_width = 0;
        hints->base_height = baseHeight;
    } else {
        hints->flags &= ~(PAspect | PBaseSize);
    }
    g_x11.XSetWMNormalHints(display, info.info.x11.window, hints);
    g_x11.XFree(hints);
    g_x11.XFlush(display);
}

int SdlConnectionFd() {
    const int window = FirstPlatformWindow();
    PlatformWindow* w = FindPlatformWindow(window);
    SDL_SysWMinfo info;
    if (!w || !w->backend || !X11WindowOf(*w, &info)) return -1;
    return ConnectionNumber(info.info.x11.display);
}

namespace {

// Set by TrapXErrors's handler when the server refused a request while it was installed.
bool s_xErrorTrapped;
int NoteXError(::Display*, XErrorEvent*) {
    s_xErrorTrapped = true;
    return 0;
}

// The one window named by a property of type WINDOW on `window`; 0 when it has none.
::Window ReadWindowProperty(::Display* display, ::Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window named = 0;
    if (g_x11.XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_WINDOW && format == 32 && count == 1) {
        named = static_cast<::Window>(*reinterpret_cast<const long*>(data));
    }
    if (data) g_x11.XFree(data);
    return named;
}

}  // namespace

bool SdlWindowManagerRuns(PlatformWindow& w) {
    SDL_SysWMinfo info;
    if (!X11WindowOf(w, &info)) {
        return false;
    }
    ::Display* display = info.info.x11.display;
    // A window manager names its check window on the root window, and the check window names
    // itself, while it runs. One that crashed or was killed leaves the root's property behind,
    // naming a window that has gone (or, its number given again, another program's window): the
    // check window's own property is read under a trapped X error, as a request naming a window
    // that has gone would otherwise end in SDL's error handler. The handler is the process's: the
    // window thread is the one that talks to the server.
    const Atom check = g_x11.XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const ::Window named = ReadWindowProperty(display, DefaultRootWindow(display), check);
    if (!named) return false;
    g_x11.XSync(display, False);
    s_xErrorTrapped = false;
    const auto previous = g_x11.XSetErrorHandler(NoteXError);
    const ::Window self = ReadWindowProperty(display, named, check);
    g_x11.XSync(display, False);
    g_x11.XSetErrorHandler(previous);
    return !s_xErrorTrapped && self == named;
}

void PlaceSdlServerWindow(PlatformWindow& w, const PlatformRect& r) {
    SDL_SysWMinfo info;
    if (!X11WindowOf(w, &info)) return;
    g_x11.XMoveResizeWindow(info.info.x11.display, info.info.x11.window, r.left, r.top, Extent(r.right - r.left),
                       Extent(r.bottom - r.top));
    g_x11.XRaiseWindow(info.info.x11.display, info.info.x11.window);
    g_x11.XFlush(info.info.x11.display);
}

void LiftSdlSizeHints(PlatformWindow& w) {
    SDL_SysWMinfo info;
    if (!X11WindowOf(w, &info)) return;
    XSizeHints* hints = g_x11.XAllocSizeHints();
    if (!hints) return;
    long supplied = 0;
    if (g_x11.XGetWMNormalHints(info.info.x11.display, info.info.x11.window, hints, &supplied)) {
        hints->flags &= ~(PMinSize | PMaxSize);
        g_x11.XSetWMNormalHints(info.info.x11.display, info.info.x11.window, hints);
        g_x11.XFlush(info.info.x11.display);
    }
    g_x11.XFree(hints);
}
