// The sdl backend's direct calls on its X11 windows: shapes, a dialog's hints to the window
// manager, the window manager's full-screen state, and the window's place and the cursor as the
// server has them, and the server's monitors. SDL2 shapes only windows
// it made as shaped ones (borderless, placed off the screen until their first shape), so the shape
// of an ordinary window is given to its X11 window through the shape extension; SDL2 has no call
// for a dialog's window type or modal state either. libXext, libX11 and libXrandr are opened at the
// first of these calls; SDL's own X11 driver has them mapped already, and the calls run on its thread, the
// window thread. Kept apart from the other sdl files because the X11 headers' names (Window, Display,
// None) would clash with the engine's.
#include <dlfcn.h>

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

#include "platform/sdl/backend.h"

namespace {

struct X11Functions {
    decltype(&::SDL_GetWindowWMInfo) getWmInfo = nullptr;
    decltype(&::XShapeCombineRectangles) combineRectangles = nullptr;
    decltype(&::XFlush) flush = nullptr;
    decltype(&::XGetGeometry) getGeometry = nullptr;
    decltype(&::XTranslateCoordinates) translateCoordinates = nullptr;
    decltype(&::XQueryPointer) queryPointer = nullptr;
    decltype(&::XQueryKeymap) queryKeymap = nullptr;
    decltype(&::XKeysymToKeycode) keysymToKeycode = nullptr;
    decltype(&::XInternAtom) internAtom = nullptr;
    decltype(&::XChangeProperty) changeProperty = nullptr;
    decltype(&::XGetWindowProperty) getWindowProperty = nullptr;
    decltype(&::XFree) free = nullptr;
    decltype(&::XSendEvent) sendEvent = nullptr;
    decltype(&::XMoveResizeWindow) moveResizeWindow = nullptr;
    decltype(&::XRaiseWindow) raiseWindow = nullptr;
    decltype(&::XAllocSizeHints) allocSizeHints = nullptr;
    decltype(&::XGetWMNormalHints) getNormalHints = nullptr;
    decltype(&::XSetWMNormalHints) setNormalHints = nullptr;
    decltype(&::XSync) sync = nullptr;
    decltype(&::XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&::XRRGetMonitors) getMonitors = nullptr;  // null without libXrandr
    decltype(&::XRRFreeMonitors) freeMonitors = nullptr;
};

// The functions, or null members when a library lacks them.
const X11Functions& Functions() {
    static const X11Functions functions = [] {
        X11Functions f;
        void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        void* xext = dlopen("libXext.so.6", RTLD_LAZY | RTLD_LOCAL);
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (!sdl || !xext || !x11) return f;
        f.getWmInfo = reinterpret_cast<decltype(f.getWmInfo)>(dlsym(sdl, "SDL_GetWindowWMInfo"));
        f.combineRectangles = reinterpret_cast<decltype(f.combineRectangles)>(dlsym(xext, "XShapeCombineRectangles"));
        f.flush = reinterpret_cast<decltype(f.flush)>(dlsym(x11, "XFlush"));
        f.getGeometry = reinterpret_cast<decltype(f.getGeometry)>(dlsym(x11, "XGetGeometry"));
        f.translateCoordinates = reinterpret_cast<decltype(f.translateCoordinates)>(dlsym(x11, "XTranslateCoordinates"));
        f.queryPointer = reinterpret_cast<decltype(f.queryPointer)>(dlsym(x11, "XQueryPointer"));
        f.queryKeymap = reinterpret_cast<decltype(f.queryKeymap)>(dlsym(x11, "XQueryKeymap"));
        f.keysymToKeycode = reinterpret_cast<decltype(f.keysymToKeycode)>(dlsym(x11, "XKeysymToKeycode"));
        f.internAtom = reinterpret_cast<decltype(f.internAtom)>(dlsym(x11, "XInternAtom"));
        f.changeProperty = reinterpret_cast<decltype(f.changeProperty)>(dlsym(x11, "XChangeProperty"));
        f.getWindowProperty = reinterpret_cast<decltype(f.getWindowProperty)>(dlsym(x11, "XGetWindowProperty"));
        f.free = reinterpret_cast<decltype(f.free)>(dlsym(x11, "XFree"));
        f.sendEvent = reinterpret_cast<decltype(f.sendEvent)>(dlsym(x11, "XSendEvent"));
        f.moveResizeWindow = reinterpret_cast<decltype(f.moveResizeWindow)>(dlsym(x11, "XMoveResizeWindow"));
        f.raiseWindow = reinterpret_cast<decltype(f.raiseWindow)>(dlsym(x11, "XRaiseWindow"));
        f.allocSizeHints = reinterpret_cast<decltype(f.allocSizeHints)>(dlsym(x11, "XAllocSizeHints"));
        f.getNormalHints = reinterpret_cast<decltype(f.getNormalHints)>(dlsym(x11, "XGetWMNormalHints"));
        f.setNormalHints = reinterpret_cast<decltype(f.setNormalHints)>(dlsym(x11, "XSetWMNormalHints"));
        f.sync = reinterpret_cast<decltype(f.sync)>(dlsym(x11, "XSync"));
        f.setErrorHandler = reinterpret_cast<decltype(f.setErrorHandler)>(dlsym(x11, "XSetErrorHandler"));
        if (void* xrandr = dlopen("libXrandr.so.2", RTLD_LAZY | RTLD_LOCAL)) {
            f.getMonitors = reinterpret_cast<decltype(f.getMonitors)>(dlsym(xrandr, "XRRGetMonitors"));
            f.freeMonitors = reinterpret_cast<decltype(f.freeMonitors)>(dlsym(xrandr, "XRRFreeMonitors"));
        }
        return f;
    }();
    return functions;
}

short Coordinate(int32_t value) { return static_cast<short>(std::clamp<int32_t>(value, -32768, 32767)); }
unsigned short Extent(int32_t value) { return static_cast<unsigned short>(std::clamp<int32_t>(value, 0, 65535)); }

// The X11 display and window of an SDL window; false on another video driver.
bool X11WindowOf(const PlatformWindow& w, SDL_SysWMinfo* info) {
    const X11Functions& f = Functions();
    SDL_VERSION(&info->version);
    return f.getWmInfo && f.getWmInfo(w.backend->window, info) == SDL_TRUE && info->subsystem == SDL_SYSWM_X11;
}

// A property of format 32 (an array of long) of one type, none when the window has no such
// property. -1 when the server refused the request.
int ReadLongs(::Display* display, ::Window window, const char* property, Atom wanted, std::vector<long>* values) {
    const X11Functions& f = Functions();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    values->clear();
    if (f.getWindowProperty(display, window, f.internAtom(display, property, False), 0, 1024, False, wanted, &type,
                            &format, &count, &after, &data) != Success) {
        return -1;
    }
    if (data && type == wanted && format == 32) values->assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
    if (data) f.free(data);
    return 0;
}

}  // namespace

int ApplySdlShape(PlatformWindow& w) {
    const X11Functions& f = Functions();
    SDL_SysWMinfo info;
    if (!w.shape || !f.combineRectangles || !f.flush || !X11WindowOf(w, &info)) return -1;
    std::vector<XRectangle> rectangles;
    for (const PlatformRect& r : *w.shape) {
        rectangles.push_back({Coordinate(r.left), Coordinate(r.top), Extent(r.right - r.left), Extent(r.bottom - r.top)});
    }
    f.combineRectangles(info.info.x11.display, info.info.x11.window, ShapeBounding, 0, 0, rectangles.data(),
                        static_cast<int>(rectangles.size()), ShapeSet, Unsorted);
    f.flush(info.info.x11.display);
    return 0;
}

void ApplySdlDialogHints(PlatformWindow& w) {
    const X11Functions& f = Functions();
    SDL_SysWMinfo info;
    if (!f.internAtom || !f.changeProperty || !f.flush || !X11WindowOf(w, &info)) return;
    ::Display* display = info.info.x11.display;
    const ::Window window = info.info.x11.window;
    auto atom = [&](const char* name) { return f.internAtom(display, name, False); };
    // One atom written to an atom-list property (format 32 data is an array of long).
    auto set = [&](const char* property, const char* value, int mode) {
        const long data = static_cast<long>(atom(value));
        f.changeProperty(display, window, atom(property), XA_ATOM, 32, mode, reinterpret_cast<const unsigned char*>(&data), 1);
    };
    // The window manager reads these when it takes the window on (at its first map); SDL wrote the
    // normal type, and the states of its flags (skip the task bar), when it made the window. With
    // the fixed size SDL gives a window that is not resizable (minimum = maximum), this is what a
    // desktop's message box is: openbox and xfwm4 then offer no maximising or sizing, xfwm4 no
    // minimising either (openbox offers it for every dialog, and hides the owner with it).
    set("_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG", PropModeReplace);
    set("_NET_WM_STATE", "_NET_WM_STATE_MODAL", PropModeAppend);
    f.flush(display);
}

int GetSdlServerClientRect(PlatformWindow& w, PlatformRect* client) {
    const X11Functions& f = Functions();
    SDL_SysWMinfo info;
    if (!f.getGeometry || !f.translateCoordinates || !X11WindowOf(w, &info)) return -1;
    ::Window root = 0, child = 0;
    int x = 0, y = 0, screenX = 0, screenY = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!f.getGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &width, &height, &border, &depth) ||
        !f.translateCoordinates(info.info.x11.display, info.info.x11.window, root, 0, 0, &screenX, &screenY, &child)) {
        return -1;
    }
    *client = {screenX, screenY, screenX + static_cast<int>(width), screenY + static_cast<int>(height)};
    return 0;
}

int GetSdlServerMonitors(PlatformWindow& w, std::vector<PlatformRect>* monitors) {
    const X11Functions& f = Functions();
    SDL_SysWMinfo info;
    if (!f.getMonitors || !f.freeMonitors || !X11WindowOf(w, &info)) return -1;
    ::Display* display = info.info.x11.display;
    int count = 0;
    XRRMonitorInfo* list = f.getMonitors(display, DefaultRootWindow(display), True, &count);
    if (!list) return -1;
    monitors->clear();
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = list[i];
        if (m.width > 0 && m.height > 0) monitors->push_back({m.x, m.y, m.x + m.width, m.y + m.height});
    }
    f.freeMonitors(list);
    return monitors->empty() ? -1 : 0;
}

int GetSdlServerPointer(PlatformWindow& w, int* x, int* y, bool* leftHeld) {
    const X11Functions& f = Functions();
    SDL_SysWMinfo info;
    if (!f.queryPointer || !X11WindowOf(w, &info)) return -1;
    ::Window root = 0, child = 0;
    int windowX = 0, windowY = 0;
    unsigned mask = 0;
    if (!f.queryPointer(info.info.x11.display, info.info.x11.window, &root, &child, x, y, &windowX, &windowY, &mask)) return -1;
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
    const X11Functions& f = Functions();
    SDL_SysWMinfo info;
    if (keysyms[0] == NoSymbol || !f.queryKeymap || !f.keysymToKeycode || !X11WindowOf(w, &info)) return -1;
    char keys[32] = {};
    f.queryKeymap(info.info.x11.display, keys);
    bool mapped = false;
    *down = false;
    for (KeySym keysym : keysyms) {
        const KeyCode code = keysym == NoSymbol ? 0 : f.keysymToKeycode(info.info.x11.display, keysym);
        if (!code) continue;
        mapped = true;
        *down = *down || (keys[code / 8] & (1 << (code % 8))) != 0;
    }
    return mapped ? 0 : -1;
}

int GetSdlWindowManagerFullScreen(PlatformWindow& w, bool* fullScreen) {
    const X11Functions& f = Functions();
    SDL_SysWMinfo info;
    if (!f.internAtom || !f.getWindowProperty || !f.free || !X11WindowOf(w, &info)) return -1;
    ::Display* display = info.info.x11.display;
    const long wanted = static_cast<long>(f.internAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    std::vector<long> atoms;
    if (ReadLongs(display, info.info.x11.window, "_NET_WM_STATE", XA_ATOM, &atoms) != 0) return -1;
    *fullScreen = std::find(atoms.begin(), atoms.end(), wanted) != atoms.end();
    return 0;
}

bool SdlEventChangesWindowState(PlatformWindow& w, const SDL_Event& e) {
    if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    const X11Functions& f = Functions();
    SDL_SysWMinfo info;
    if (x.type != PropertyNotify || !f.internAtom || !X11WindowOf(w, &info) || x.xproperty.window != info.info.x11.window) {
        return false;
    }
    return x.xproperty.atom == f.internAtom(info.info.x11.display, "_NET_WM_STATE", False);
}

void AskSdlWindowManagerFullScreen(PlatformWindow& w, bool fullScreen) {
    const X11Functions& f = Functions();
    SDL_SysWMinfo info;
    if (!f.internAtom || !f.sendEvent || !f.flush || !X11WindowOf(w, &info)) return;
    ::Display* display = info.info.x11.display;
    // A mapped window's state is changed by asking the window manager through the root window.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = info.info.x11.window;
    e.xclient.message_type = f.internAtom(display, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = fullScreen ? 1 : 0;  // _NET_WM_STATE_ADD or _NET_WM_STATE_REMOVE
    e.xclient.data.l[1] = static_cast<long>(f.internAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    e.xclient.data.l[3] = 1;  // asked by an application
    f.sendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    f.flush(display);
}

int AskSdlFrameExtents(PlatformWindow& w) {
    const X11Functions& f = Functions();
    SDL_SysWMinfo info;
    if (!f.internAtom || !f.getWindowProperty || !f.free || !f.sendEvent || !f.flush || !X11WindowOf(w, &info)) return -1;
    ::Display* display = info.info.x11.display;
    const ::Window root = DefaultRootWindow(display);
    // Only a running window manager that says it answers the request is asked (none would leave
    // us waiting): one that has gone leaves its list on the root window.
    if (!SdlWindowManagerRuns(w)) return -1;
    std::vector<long> supported;
    const long request = static_cast<long>(f.internAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False));
    if (ReadLongs(display, root, "_NET_SUPPORTED", XA_ATOM, &supported) != 0 ||
        std::find(supported.begin(), supported.end(), request) == supported.end()) {
        return -1;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = info.info.x11.window;
    e.xclient.message_type = static_cast<Atom>(request);
    e.xclient.format = 32;
    f.sendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    f.flush(display);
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
    const X11Functions& f = Functions();
    SDL_SysWMinfo info;
    if (!f.allocSizeHints || !f.getNormalHints || !f.setNormalHints || !f.free || !f.flush || !X11WindowOf(w, &info)) return;
    ::Display* display = info.info.x11.display;
    XSizeHints* hints = f.allocSizeHints();
    if (!hints) return;
    long given = 0;
    // SDL keeps its own hints (position, minimum and maximum size) in the same property: they stay.
    if (!f.getNormalHints(display, info.info.x11.window, hints, &given)) hints->flags = 0;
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
    f.setNormalHints(display, info.info.x11.window, hints);
    f.free(hints);
    f.flush(display);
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
    const X11Functions& f = Functions();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window named = 0;
    if (f.getWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_WINDOW && format == 32 && count == 1) {
        named = static_cast<::Window>(*reinterpret_cast<const long*>(data));
    }
    if (data) f.free(data);
    return named;
}

}  // namespace

bool SdlWindowManagerRuns(PlatformWindow& w) {
    const X11Functions& f = Functions();
    SDL_SysWMinfo info;
    if (!f.internAtom || !f.getWindowProperty || !f.free || !f.sync || !f.setErrorHandler || !X11WindowOf(w, &info)) {
        return false;
    }
    ::Display* display = info.info.x11.display;
    // A window manager names its check window on the root window, and the check window names
    // itself, while it runs. One that crashed or was killed leaves the root's property behind,
    // naming a window that has gone (or, its number given again, another program's window): the
    // check window's own property is read under a trapped X error, as a request naming a window
    // that has gone would otherwise end in SDL's error handler. The handler is the process's: the
    // window thread is the one that talks to the server.
    const Atom check = f.internAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const ::Window named = ReadWindowProperty(display, DefaultRootWindow(display), check);
    if (!named) return false;
    f.sync(display, False);
    s_xErrorTrapped = false;
    const auto previous = f.setErrorHandler(NoteXError);
    const ::Window self = ReadWindowProperty(display, named, check);
    f.sync(display, False);
    f.setErrorHandler(previous);
    return !s_xErrorTrapped && self == named;
}

void PlaceSdlServerWindow(PlatformWindow& w, const PlatformRect& r) {
    const X11Functions& f = Functions();
    SDL_SysWMinfo info;
    if (!f.moveResizeWindow || !f.raiseWindow || !f.flush || !X11WindowOf(w, &info)) return;
    f.moveResizeWindow(info.info.x11.display, info.info.x11.window, r.left, r.top, Extent(r.right - r.left),
                       Extent(r.bottom - r.top));
    f.raiseWindow(info.info.x11.display, info.info.x11.window);
    f.flush(info.info.x11.display);
}

void LiftSdlSizeHints(PlatformWindow& w) {
    const X11Functions& f = Functions();
    SDL_SysWMinfo info;
    if (!f.allocSizeHints || !f.getNormalHints || !f.setNormalHints || !f.free || !f.flush || !X11WindowOf(w, &info)) return;
    XSizeHints* hints = f.allocSizeHints();
    if (!hints) return;
    long supplied = 0;
    if (f.getNormalHints(info.info.x11.display, info.info.x11.window, hints, &supplied)) {
        hints->flags &= ~(PMinSize | PMaxSize);
        f.setNormalHints(info.info.x11.display, info.info.x11.window, hints);
        f.flush(info.info.x11.display);
    }
    f.free(hints);
}
