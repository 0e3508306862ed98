// Windows, the message queue, the keyboard state and presentation: the parts both backends share,
// and the headless backend's windows, which are records whose moves and sizes send their messages
// at once, as the system's own calls do.
#include <png.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <thread>
#include <type_traits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/platform.h"
#include "platform/window_internal.h"

int g_headlessWindowDrags = 0;
bool g_headlessCursorShown = true;

namespace {

// Headless desktop: one 1920 × 1080 screen with a task bar of 40 pixels at the bottom, and frames
// of 8 pixels at the sides and bottom and 31 at the top (caption included).
constexpr int HEADLESS_SCREEN_WIDTH = 1920;
constexpr int HEADLESS_SCREEN_HEIGHT = 1080;
constexpr int HEADLESS_TASKBAR = 40;
constexpr int HEADLESS_BORDER = 8;
constexpr int HEADLESS_CAPTION = 31;

std::map<int, PlatformWindow> s_windows;
int s_nextWindowId = 1;
int s_activeWindow = 0;

std::mutex s_queueMutex;
std::deque<WindowMessage> s_queue;

std::mutex s_inputMutex;
uint8_t s_keyState[256];
int s_cursorX = 0, s_cursorY = 0;
int s_injectedX = 0, s_injectedY = 0;  // client point of the last injected mouse move

std::mutex s_dropMutex;
std::map<uint64_t, std::vector<std::string>> s_drops;
std::map<int, std::vector<std::string>> s_collectingDrops;
uint64_t s_nextDrop = 1;

bool IsSdl() { return g_platformBackend == PlatformBackend::SDL; }

// Calls from other threads into the window side, run by the window thread when it next peeks.
struct MainThreadCall {
    std::function<void()> run;
    bool done = false;
};
std::thread::id s_windowThread;
std::mutex s_callMutex;
std::condition_variable s_callDone;
std::deque<MainThreadCall*> s_calls;
bool s_callsEnded = false;

void RunMainThreadCalls() {
    std::unique_lock<std::mutex> lock(s_callMutex);
    while (!s_calls.empty()) {
        MainThreadCall* call = s_calls.front();
        s_calls.pop_front();
        lock.unlock();
        call->run();
        lock.lock();
        call->done = true;
        s_callDone.notify_all();
    }
}

// Runs f on the window thread (SDL wants its windows and events on one thread) and returns its
// result; after EndMainThreadCalls a call from another thread does nothing and gives R{}.
template <class F>
auto OnWindowThread(F&& f) -> decltype(f()) {
    using R = decltype(f());
    if (std::this_thread::get_id() == s_windowThread) return f();
    if constexpr (std::is_void_v<R>) {
        RunOnMainThread(f);
    } else {
        R result{};
        RunOnMainThread([&] { result = f(); });
        return result;
    }
}

void HeadlessFrameSize(uint32_t style, int* width, int* height) {
    bool framed = (style & WINDOW_FRAMED) != 0;
    *width = framed ? 2 * HEADLESS_BORDER : 0;
    *height = framed ? HEADLESS_BORDER + HEADLESS_CAPTION : 0;
}

// Keeps the side-independent Shift, Ctrl and Alt bytes down while either side is.
void UpdateGenericModifiers() {
    static const uint8_t kSides[][3] = {
        {VK_SHIFT, VK_LSHIFT, VK_RSHIFT}, {VK_CONTROL, VK_LCONTROL, VK_RCONTROL}, {VK_MENU, VK_LMENU, VK_RMENU}};
    for (const auto& s : kSides) {
        if (s_keyState[s[1]] & 0x80 || s_keyState[s[2]] & 0x80) {
            s_keyState[s[0]] |= 0x80;
        } else if (s_keyState[s[1]] | s_keyState[s[2]]) {
            s_keyState[s[0]] &= 0x7F;  // a side key seen and both released
        }
    }
}

// Screen position of the window's client area.
void ClientOrigin(PlatformWindow& w, int* x, int* y) {
    if (w.sdl) {
        SDL_GetWindowPosition(w.sdl, x, y);
        return;
    }
    int fw = 0, fh = 0;
    HeadlessFrameSize(w.style, &fw, &fh);
    *x = w.outer.left + fw / 2;
    *y = w.outer.top + fh - fw / 2;
}

// The keyboard state follows the messages as they are taken, as the system's own state does.
void ApplyInputOfMessage(const WindowMessage& m) {
    std::lock_guard<std::mutex> lock(s_inputMutex);
    switch (m.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
            uint8_t vk = static_cast<uint8_t>(m.wParam);
            uint8_t side = static_cast<uint8_t>(m.lParam >> 16);  // the side-specific code
            for (uint8_t k : {vk, side}) {
                if (k == 0) continue;
                s_keyState[k] = down ? static_cast<uint8_t>(s_keyState[k] | 0x80) : static_cast<uint8_t>(s_keyState[k] & 0x7F);
            }
            if (side) UpdateGenericModifiers();
            break;
        }
        case WM_LBUTTONDOWN: s_keyState[VK_LBUTTON] |= 0x80; break;
        case WM_LBUTTONUP: s_keyState[VK_LBUTTON] &= 0x7F; break;
        case WM_RBUTTONDOWN: s_keyState[VK_RBUTTON] |= 0x80; break;
        case WM_RBUTTONUP: s_keyState[VK_RBUTTON] &= 0x7F; break;
        case WM_MBUTTONDOWN: s_keyState[VK_MBUTTON] |= 0x80; break;
        case WM_MBUTTONUP: s_keyState[VK_MBUTTON] &= 0x7F; break;
        default: break;
    }
    if (!IsSdl() && (m.message == WM_MOUSEMOVE || (m.message >= WM_LBUTTONDOWN && m.message <= WM_MBUTTONUP))) {
        auto it = s_windows.find(m.window);
        if (it != s_windows.end()) {
            ClientOrigin(it->second, &s_cursorX, &s_cursorY);
            s_cursorX += static_cast<int16_t>(LowWord(m.lParam));
            s_cursorY += static_cast<int16_t>(HighWord(m.lParam));
        }
    }
}

void WritePng(const char* path, const PresentedFrame& frame) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(frame.width);
    image.height = static_cast<png_uint_32>(frame.height);
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_write_to_file(&image, path, 0, frame.bgra.data(), frame.width * 4, nullptr)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, image.message);
    }
}

// Draws the source rectangle onto the destination of the kept client area, each destination
// pixel taking the source pixel its position maps to (nearest, from the rectangles' corners).
void KeepHeadlessFrame(PlatformWindow& w, const uint8_t* bgra, int width, const PlatformRect& source,
                       const PlatformRect& dest) {
    PresentedFrame& f = w.presented;
    if (f.width != w.clientWidth || f.height != w.clientHeight) {
        f.width = w.clientWidth;
        f.height = w.clientHeight;
        f.bgra.assign(static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * 4, 0);
    }
    int64_t sw = source.right - source.left, sh = source.bottom - source.top;
    int64_t dw = dest.right - dest.left, dh = dest.bottom - dest.top;
    for (int y = std::max(dest.top, 0); y < std::min(dest.bottom, f.height); ++y) {
        int64_t sy = source.top + (y - dest.top) * sh / dh;
        for (int x = std::max(dest.left, 0); x < std::min(dest.right, f.width); ++x) {
            int64_t sx = source.left + (x - dest.left) * sw / dw;
            std::memcpy(&f.bgra[4 * (static_cast<size_t>(y) * f.width + x)], bgra + 4 * (sy * width + sx), 4);
        }
    }
    f.dest = dest;
    ++f.count;
    const char* dir = std::getenv("TAVREN_FRAME_DIR");
    if (dir && *dir && f.width > 0 && f.height > 0) {
        std::string path = std::string(dir) + "/window" + std::to_string(w.id) + "-" + std::to_string(f.count) + ".png";
        WritePng(path.c_str(), f);
    }
}

}  // namespace

// ---- Internal ----

PlatformWindow* FindPlatformWindow(int window) {
    auto it = s_windows.find(window);
    return it == s_windows.end() ? nullptr : &it->second;
}

int FirstPlatformWindow() { return s_windows.empty() ? 0 : s_windows.begin()->first; }

int FindWindowBySdlId(uint32_t sdlId) {
    for (auto& [id, w] : s_windows) {
        if (w.sdl && SDL_GetWindowID(w.sdl) == sdlId) return id;
    }
    return 0;
}

void QueueWindowMessage(const WindowMessage& message) {
    std::lock_guard<std::mutex> lock(s_queueMutex);
    s_queue.push_back(message);
}

void SetActivePlatformWindow(int window) { s_activeWindow = window; }

void PostKeyMessage(int window, uint8_t vk, bool down) {
    uint8_t generic = vk;
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) generic = VK_SHIFT;
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) generic = VK_CONTROL;
    if (vk == VK_LMENU || vk == VK_RMENU) generic = VK_MENU;
    bool altHeld;
    {
        std::lock_guard<std::mutex> lock(s_inputMutex);
        altHeld = (s_keyState[VK_MENU] & 0x80) != 0;
    }
    bool sys = generic == VK_MENU || generic == VK_F10 || altHeld;
    uint32_t message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    int64_t side = generic != vk ? static_cast<int64_t>(vk) << 16 : 0;
    PostWindowMessage(window, message, generic, side);
}

void CollectDroppedFile(int window, const char* utf8Name) {
    std::lock_guard<std::mutex> lock(s_dropMutex);
    s_collectingDrops[window].push_back(Utf8ToCp932(utf8Name));
}

void PostCollectedDrop(int window) {
    uint64_t drop;
    {
        std::lock_guard<std::mutex> lock(s_dropMutex);
        auto it = s_collectingDrops.find(window);
        if (it == s_collectingDrops.end()) return;
        drop = s_nextDrop++;
        s_drops[drop] = std::move(it->second);
        s_collectingDrops.erase(it);
    }
    PostWindowMessage(window, WM_DROPFILES, drop, 0);
}

// ---- Windows ----

void RunOnMainThread(const std::function<void()>& run) {
    if (std::this_thread::get_id() == s_windowThread) {
        run();
        return;
    }
    MainThreadCall call{run};
    std::unique_lock<std::mutex> lock(s_callMutex);
    if (s_callsEnded) return;
    s_calls.push_back(&call);
    s_callDone.wait(lock, [&] { return call.done; });
}

bool IsWindowThread() { return std::this_thread::get_id() == s_windowThread; }

void EndMainThreadCalls() {
    std::lock_guard<std::mutex> lock(s_callMutex);
    s_callsEnded = true;
    for (MainThreadCall* call : s_calls) call->done = true;
    s_calls.clear();
    s_callDone.notify_all();
}

void InitPlatformWindows() {
    ShutdownPlatformWindows();
    s_windowThread = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> lock(s_callMutex);
        s_callsEnded = false;
    }
    if (IsSdl()) InitSdlVideo();
}

void ShutdownPlatformWindows() {
    while (!s_windows.empty()) {
        PlatformWindow& w = s_windows.begin()->second;
        if (w.sdl) DestroySdlWindow(w);
        s_windows.erase(s_windows.begin());
    }
    if (IsSdl()) ShutdownSdlVideo();
    s_nextWindowId = 1;
    s_activeWindow = 0;
    {
        std::lock_guard<std::mutex> lock(s_queueMutex);
        s_queue.clear();
    }
    {
        std::lock_guard<std::mutex> lock(s_inputMutex);
        std::memset(s_keyState, 0, sizeof s_keyState);
        s_cursorX = s_cursorY = 0;
        s_injectedX = s_injectedY = 0;
    }
    {
        std::lock_guard<std::mutex> lock(s_dropMutex);
        s_drops.clear();
        s_collectingDrops.clear();
        s_nextDrop = 1;
    }
    g_headlessWindowDrags = 0;
    g_headlessCursorShown = true;
}

int CreatePlatformWindow(const char* title, int x, int y, int width, int height, uint32_t style,
                         WindowProcedure procedure) {
    return OnWindowThread([&]() -> int {
        if (width <= 0 || height <= 0) return -1;
        PlatformWindow w;
        w.id = s_nextWindowId;
        w.procedure = procedure;
        w.style = style;
        w.clientWidth = width;
        w.clientHeight = height;
        int fw = 0, fh = 0;
        HeadlessFrameSize(style, &fw, &fh);
        w.outer = {x, y, x + width + fw, y + height + fh};
        if (IsSdl() && CreateSdlWindow(w, title ? title : "") != 0) return -1;
        ++s_nextWindowId;
        s_windows[w.id] = std::move(w);
        return s_windows.rbegin()->first;
    });
}

void DestroyPlatformWindow(int window) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return;
        SendWindowMessage(window, WM_DESTROY, 0, 0);
        w = FindPlatformWindow(window);  // the procedure may have changed the table
        if (!w) return;
        if (w->sdl) DestroySdlWindow(*w);
        s_windows.erase(window);
        if (s_activeWindow == window) s_activeWindow = 0;
    });
}

bool IsPlatformWindow(int window) {
    return OnWindowThread([&] { return FindPlatformWindow(window) != nullptr; });
}

void SetForegroundPlatformWindow(int window) {
    OnWindowThread([&] {
        if (window != 0 && !FindPlatformWindow(window)) return;
        if (IsSdl() && window != 0) {
            RaiseSdlWindow(*FindPlatformWindow(window));
            return;  // the focus events report the change
        }
        if (s_activeWindow == window) return;
        int previous = s_activeWindow;
        s_activeWindow = window;
        if (previous) SendWindowMessage(previous, WM_ACTIVATE, WA_INACTIVE, 0);
        if (window) SendWindowMessage(window, WM_ACTIVATE, WA_ACTIVE, 0);
    });
}

void ShowPlatformWindow(int window, ShowCommand command) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return;
        if (IsSdl()) {
            ShowSdlWindow(*w, command);
            return;
        }
        switch (command) {
            case ShowCommand::SHOW:
                w->visible = true;
                SetForegroundPlatformWindow(window);
                break;
            case ShowCommand::HIDE:
                w->visible = false;
                if (s_activeWindow == window) SetForegroundPlatformWindow(0);
                break;
            case ShowCommand::MINIMIZE:
                if (w->iconic) break;
                w->iconic = true;
                SendWindowMessage(window, WM_WINDOWPOSCHANGED, WINDOWPOS_SIZED, 0);
                if (s_activeWindow == window) SetForegroundPlatformWindow(0);
                break;
            case ShowCommand::MAXIMIZE: {
                w->visible = true;
                w->iconic = false;
                if (!w->maximized) w->restoreRect = w->outer;
                w->maximized = true;
                PlatformRect area{};
                GetWorkArea(&area);
                MovePlatformWindow(window, area.left, area.top, area.right - area.left, area.bottom - area.top);
                SetForegroundPlatformWindow(window);
                break;
            }
            case ShowCommand::RESTORE:
                if (w->iconic) {
                    w->iconic = false;
                    SendWindowMessage(window, WM_WINDOWPOSCHANGED, WINDOWPOS_SIZED, 0);
                } else if (w->maximized) {
                    w->maximized = false;
                    PlatformRect r = w->restoreRect;
                    MovePlatformWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top);
                }
                SetForegroundPlatformWindow(window);
                break;
        }
    });
}

void SetPlatformWindowTitle(int window, const char* title) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        if (w && w->sdl) SetSdlWindowTitle(*w, title ? title : "");
    });
}

void MovePlatformWindow(int window, int x, int y, int outerWidth, int outerHeight) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return;
        if (IsSdl()) {
            MoveSdlWindow(*w, x, y, outerWidth, outerHeight);
            return;
        }
        int fw = 0, fh = 0;
        HeadlessFrameSize(w->style, &fw, &fh);
        bool moved = x != w->outer.left || y != w->outer.top;
        int clientWidth = std::max(0, outerWidth - fw), clientHeight = std::max(0, outerHeight - fh);
        bool sized = clientWidth != w->clientWidth || clientHeight != w->clientHeight;
        w->outer = {x, y, x + outerWidth, y + outerHeight};
        w->clientWidth = clientWidth;
        w->clientHeight = clientHeight;
        uint64_t changes = (moved ? WINDOWPOS_MOVED : 0) | (sized ? WINDOWPOS_SIZED : 0);
        if (changes) SendWindowMessage(window, WM_WINDOWPOSCHANGED, changes, 0);
    });
}

int GetPlatformWindowRect(int window, PlatformRect* outer) {
    return OnWindowThread([&]() -> int {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return -1;
        if (w->sdl) RefreshSdlWindowRect(*w);
        *outer = w->outer;
        return 0;
    });
}

int GetPlatformClientSize(int window, int* width, int* height) {
    return OnWindowThread([&]() -> int {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return -1;
        if (w->sdl) RefreshSdlWindowRect(*w);
        *width = w->clientWidth;
        *height = w->clientHeight;
        return 0;
    });
}

void GetPlatformFrameSize(int window, int* width, int* height) {
    OnWindowThread([&] {
        *width = *height = 0;
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return;
        if (w->sdl) {
            GetSdlFrameSize(*w, width, height);
        } else {
            HeadlessFrameSize(w->style, width, height);
        }
    });
}

bool IsPlatformWindowIconic(int window) {
    return OnWindowThread([&]() -> bool {
        PlatformWindow* w = FindPlatformWindow(window);
        if (w && w->sdl) return (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MINIMIZED) != 0;
        return w && w->iconic;
    });
}

bool IsPlatformWindowMaximized(int window) {
    return OnWindowThread([&]() -> bool {
        PlatformWindow* w = FindPlatformWindow(window);
        if (w && w->sdl) return (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MAXIMIZED) != 0;
        return w && w->maximized;
    });
}

bool IsPlatformWindowVisible(int window) {
    return OnWindowThread([&]() -> bool {
        PlatformWindow* w = FindPlatformWindow(window);
        if (w && w->sdl) return (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_SHOWN) != 0;
        return w && w->visible;
    });
}

int GetWorkArea(PlatformRect* area) {
    return OnWindowThread([&]() -> int {
        if (IsSdl()) return GetSdlWorkArea(area);
        *area = {0, 0, HEADLESS_SCREEN_WIDTH, HEADLESS_SCREEN_HEIGHT - HEADLESS_TASKBAR};
        return 0;
    });
}

void GetScreenSize(int* width, int* height) {
    OnWindowThread([&] {
        if (IsSdl()) {
            GetSdlScreenSize(width, height);
            return;
        }
        *width = HEADLESS_SCREEN_WIDTH;
        *height = HEADLESS_SCREEN_HEIGHT;
    });
}

void ScreenToClient(int window, int* x, int* y) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return;
        int cx = 0, cy = 0;
        ClientOrigin(*w, &cx, &cy);
        *x -= cx;
        *y -= cy;
    });
}

int GetWindowMonitor(int window, int* index, PlatformRect* bounds) {
    return OnWindowThread([&]() -> int {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return -1;
        if (w->sdl) return GetSdlWindowMonitor(*w, index, bounds);
        *index = 0;
        *bounds = {0, 0, HEADLESS_SCREEN_WIDTH, HEADLESS_SCREEN_HEIGHT};
        return 0;
    });
}

// ---- Messages ----

void PostWindowMessage(int window, uint32_t message, uint64_t wParam, int64_t lParam) {
    QueueWindowMessage({window, message, wParam, lParam});
}

void PostQuitMessage(int exitCode) { PostWindowMessage(0, WM_QUIT, static_cast<uint64_t>(exitCode), 0); }

bool PeekWindowMessage(WindowMessage* message) {
    return OnWindowThread([&]() -> bool {
        RunMainThreadCalls();
        if (IsSdl()) PumpSdlEvents();
        {
            std::lock_guard<std::mutex> lock(s_queueMutex);
            if (s_queue.empty()) return false;
            *message = s_queue.front();
            s_queue.pop_front();
        }
        ApplyInputOfMessage(*message);
        return true;
    });
}

int64_t DispatchWindowMessage(const WindowMessage& message) {
    return OnWindowThread([&]() -> int64_t {
        PlatformWindow* w = FindPlatformWindow(message.window);
        if (!w) return 0;
        if (!w->procedure) return DefaultWindowProc(message);
        WindowProcedure procedure = w->procedure;
        return procedure(message);
    });
}

int64_t SendWindowMessage(int window, uint32_t message, uint64_t wParam, int64_t lParam) {
    return DispatchWindowMessage({window, message, wParam, lParam});
}

int64_t DefaultWindowProc(const WindowMessage& m) {
    switch (m.message) {
        case WM_CLOSE: DestroyPlatformWindow(m.window); return 0;
        case WM_SYSCOMMAND:
            switch (m.wParam & 0xFFF0u) {
                case SC_CLOSE: SendWindowMessage(m.window, WM_CLOSE, 0, 0); break;
                case SC_MINIMIZE: ShowPlatformWindow(m.window, ShowCommand::MINIMIZE); break;
                case SC_MAXIMIZE: ShowPlatformWindow(m.window, ShowCommand::MAXIMIZE); break;
                case SC_RESTORE: ShowPlatformWindow(m.window, ShowCommand::RESTORE); break;
                default: break;
            }
            return 0;
        case WM_NCLBUTTONDOWN:
            // SDL2 has no call that hands a drag to the window manager; headless counts it.
            if (m.wParam == HTCAPTION) ++g_headlessWindowDrags;
            return 0;
        case WM_WINDOWPOSCHANGED: {
            PlatformWindow* w = FindPlatformWindow(m.window);
            if (!w) return 0;
            if (w->sdl) RefreshSdlWindowRect(*w);
            if (m.wParam & WINDOWPOS_MOVED) {
                int x = 0, y = 0;
                ClientOrigin(*w, &x, &y);
                SendWindowMessage(m.window, WM_MOVE, 0, MakeLParam(x, y));
            }
            w = FindPlatformWindow(m.window);
            if (w && (m.wParam & WINDOWPOS_SIZED)) {
                bool iconic = IsPlatformWindowIconic(m.window);
                uint64_t type = iconic ? SIZE_MINIMIZED : IsPlatformWindowMaximized(m.window) ? SIZE_MAXIMIZED : SIZE_RESTORED;
                SendWindowMessage(m.window, WM_SIZE, type, iconic ? 0 : MakeLParam(w->clientWidth, w->clientHeight));
            }
            return 0;
        }
        case WM_DROPFILES: TakeDroppedFiles(m.wParam); return 0;
        default: return 0;
    }
}

std::vector<std::string> TakeDroppedFiles(uint64_t drop) {
    std::lock_guard<std::mutex> lock(s_dropMutex);
    auto it = s_drops.find(drop);
    if (it == s_drops.end()) return {};
    std::vector<std::string> names = std::move(it->second);
    s_drops.erase(it);
    return names;
}

// ---- Input ----

void GetKeyboardSnapshot(uint8_t state[256]) {
    std::lock_guard<std::mutex> lock(s_inputMutex);
    std::memcpy(state, s_keyState, 256);
}

void ClearKeyboardState() {
    std::lock_guard<std::mutex> lock(s_inputMutex);
    std::memset(s_keyState, 0, sizeof s_keyState);
}

void GetCursorScreenPos(int* x, int* y) {
    OnWindowThread([&] {
        if (IsSdl()) {
            GetSdlCursorScreenPos(x, y);
            return;
        }
        std::lock_guard<std::mutex> lock(s_inputMutex);
        *x = s_cursorX;
        *y = s_cursorY;
    });
}

void ShowPlatformCursor(bool show) {
    OnWindowThread([&] {
        if (IsSdl()) ShowSdlCursor(show);
        g_headlessCursorShown = show;
    });
}

// ---- Presentation ----

int PresentPixels(int window, const uint8_t* bgra, int width, int height, const PlatformRect& source,
                  const PlatformRect& dest) {
    // The source must lie inside the image and both rectangles hold at least one pixel; the
    // destination is clipped to the client area by the drawing itself.
    PlatformRect from{std::max(source.left, 0), std::max(source.top, 0), std::min(source.right, width),
                      std::min(source.bottom, height)};
    if (!bgra || width <= 0 || height <= 0 || from.left >= from.right || from.top >= from.bottom ||
        dest.left >= dest.right || dest.top >= dest.bottom || from.left != source.left || from.top != source.top ||
        from.right != source.right || from.bottom != source.bottom) {
        return -1;
    }
    return OnWindowThread([&]() -> int {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return -1;
        if (w->sdl) return PresentSdlPixels(*w, bgra, width, height, source, dest);
        KeepHeadlessFrame(*w, bgra, width, source, dest);
        return 0;
    });
}

// ---- Headless injection ----

const PresentedFrame* GetPresentedFrame(int window) {
    PlatformWindow* w = FindPlatformWindow(window);
    return w && w->presented.count ? &w->presented : nullptr;
}

void InjectKey(int window, uint8_t vk, bool down) { PostKeyMessage(window, vk, down); }

void InjectMouseMove(int window, int clientX, int clientY) {
    {
        std::lock_guard<std::mutex> lock(s_inputMutex);
        s_injectedX = clientX;
        s_injectedY = clientY;
    }
    PostWindowMessage(window, WM_MOUSEMOVE, 0, MakeLParam(clientX, clientY));
}

void InjectMouseButton(int window, uint8_t vk, bool down) {
    uint32_t message = vk == VK_RBUTTON ? WM_RBUTTONDOWN : vk == VK_MBUTTON ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
    int x, y;
    {
        std::lock_guard<std::mutex> lock(s_inputMutex);
        x = s_injectedX;
        y = s_injectedY;
    }
    PostWindowMessage(window, down ? message : message + 1, 0, MakeLParam(x, y));
}

void InjectMouseWheel(int window, int delta) {
    PostWindowMessage(window, WM_MOUSEWHEEL, (static_cast<uint64_t>(delta) & 0xFFFFu) << 16, 0);
}

void InjectDroppedFiles(int window, const std::vector<std::string>& names) {
    {
        std::lock_guard<std::mutex> lock(s_dropMutex);
        s_collectingDrops[window] = names;
    }
    PostCollectedDrop(window);
}

