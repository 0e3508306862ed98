// Windows, the message queue, the keyboard state and presentation: the parts both backends share.
// What differs between them goes through the backend's table.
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

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/window_internal.h"

// Counters set back to 0 by ShutdownPlatformWindows; nothing here raises them.
int g_headlessWindowDrags = 0;
int g_headlessCursorReads = 0;

namespace {

// Windows by id. The map is ordered, so its first entry is the lowest live id. A pointer from
// FindPlatformWindow stays valid until that entry is erased, because map nodes do not move.
std::map<int, PlatformWindow> s_windows;
std::vector<int> s_stacking;  // window ids from the front to the back
// Ids start at 1 so that 0 can mean "no window". They are not reused until ShutdownPlatformWindows
// resets the counter.
int s_nextWindowId = 1;
// 0 means that no window is active.
int s_activeWindow = 0;

std::mutex s_queueMutex;
// Messages posted from any thread under s_queueMutex. PeekWindowMessage takes them from the front.
std::deque<WindowMessage> s_queue;

std::mutex s_inputMutex;
// One byte per virtual key. Only bit 0x80 ("down") is set or cleared here; the other bits are kept
// as they are.
uint8_t s_keyState[256];
int s_injectedX = 0, s_injectedY = 0;  // client point of the last injected mouse move

std::mutex s_dropMutex;
// Finished drops, keyed by the handle that travels as WM_DROPFILES's wParam. TakeDroppedFiles
// removes each one.
std::map<uint64_t, std::vector<std::string>> s_drops;
// Names gathered for a window until PostCollectedDrop turns them into one drop.
std::map<int, std::vector<std::string>> s_collectingDrops;
uint64_t s_nextDrop = 1;

// Calls from other threads into the window side, run by the window thread when it next peeks.
struct MainThreadCall {
    // The caller keeps this struct on its own stack and waits until done is true. done is written
    // under s_callMutex only.
    std::function<void()> run;
    bool done = false;
};
// Set by InitPlatformWindows. Before that it is a default id that matches no running thread.
std::thread::id s_windowThread;
std::mutex s_callMutex;
std::condition_variable s_callDone;
std::deque<MainThreadCall*> s_calls;
// Set by EndMainThreadCalls. While true, calls from other threads are dropped instead of queued.
bool s_callsEnded = false;

// The main window's answer to SC_SCREENSAVE, asked on the window thread only.
constexpr uint32_t SCREEN_SAVER_ASK_MS = 1000;
int s_screenSaverAsked = 0;         // the window last asked, 0 before the first
uint32_t s_screenSaverAskedAt = 0;  // NowMs then
int s_screenSaverAnswer = -1;       // what the backend was told: -1 nothing yet, 0 off, 1 allowed
bool s_screenSaverDefault = false;  // DefaultWindowProc's SC_SCREENSAVE case ran

// Empties the queue of calls from other threads. The lock is released while each call runs, so the
// call can take the lock itself and other threads can keep queueing. Every waiter shares one
// condition variable, so all are woken and each checks its own done flag.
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
// result; after EndMainThreadCalls a call from another thread does nothing and gives R{} or the
// one value given (a call that answers 0 for success gives -1).
template <class F, class... NotRun>
auto OnWindowThread(F&& f, NotRun... notRun) -> decltype(f()) {
    using R = decltype(f());
    // On the window thread f runs directly; queueing it would leave the thread waiting on itself.
    if (std::this_thread::get_id() == s_windowThread) return f();
    if constexpr (std::is_void_v<R>) {
        RunOnMainThread(f);
    } else {
        // The result starts as the given value, so a call dropped after EndMainThreadCalls returns
        // it. CreatePlatformWindow, for example, passes -1 and so returns -1 rather than 0.
        R result{notRun...};
        RunOnMainThread([&] { result = f(); });
        return result;
    }
}

// Asks the main window whether the screen saver may start, as the system does before it starts
// one: a new main window at once, the same one once a second. The default procedure's case marks
// the message as passed on (allowed); a procedure that handles it refuses.
void AskScreenSaver() {
    // The lowest live id is the one asked.
    int window = FirstPlatformWindow();
    uint32_t now = NowMs();
    // The unsigned subtraction stays correct when NowMs wraps. Example: asked at 500 and now 1200
    // gives 700, which is under 1000, so there is no new ask.
    if (window == 0 || (window == s_screenSaverAsked && now - s_screenSaverAskedAt < SCREEN_SAVER_ASK_MS)) return;
    s_screenSaverAsked = window;
    s_screenSaverAskedAt = now;
    // Cleared before sending, so only this message's default case can set it.
    s_screenSaverDefault = false;
    SendWindowMessage(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    int answer = s_screenSaverDefault ? 1 : 0;
    // The backend is told only when the answer changes.
    if (answer == s_screenSaverAnswer) return;
    s_screenSaverAnswer = answer;
    g_platformBackend->allowScreenSaver(answer == 1);
}

// Keeps the side-independent Shift, Ctrl and Alt bytes down while either side is.
void UpdateGenericModifiers() {
    // Each row holds the generic key, then its left and right keys.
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
            // Bits 16 to 23 of lParam hold the side code that PostKeyMessage puts there. Example:
            // Left Shift arrives as wParam VK_SHIFT and lParam VK_LSHIFT << 16.
            uint8_t side = static_cast<uint8_t>(m.lParam >> 16);  // the side-specific code
            // Both the generic byte and the side byte follow the message. A zero code means no
            // side code was sent.
            for (uint8_t k : {vk, side}) {
                if (k == 0) continue;
                s_keyState[k] = down ? static_cast<uint8_t>(s_keyState[k] | 0x80) : static_cast<uint8_t>(s_keyState[k] & 0x7F);
            }
            // Recomputes the generic bytes. Releasing Left Shift while Right Shift is still down
            // then leaves VK_SHIFT down.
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
}

// Puts a window (not in the list) into the stacking order at `at`, moved into its band: the
// topmost windows lie in front of all others.
void PlaceInStacking(int window, bool topmost, std::vector<int>::iterator at) {
    if (PlatformWindow* w = FindPlatformWindow(window)) w->topmost = topmost;
    // The first window that is not topmost (or has no entry) marks the border between the two
    // bands.
    const auto firstNormal = std::find_if(s_stacking.begin(), s_stacking.end(), [](int id) {
        const PlatformWindow* w = FindPlatformWindow(id);
        return !w || !w->topmost;
    });
    // A topmost window cannot land behind that border, and a normal window cannot land in front of
    // it. Example: with [T1, N1, N2], inserting a normal window at begin moves it to index 1,
    // giving [T1, X, N1, N2].
    if (topmost ? at > firstNormal : at < firstNormal) at = firstNormal;
    s_stacking.insert(at, window);
}

}  // namespace

// ---- Internal ----

PlatformWindow* FindPlatformWindow(int window) {
    auto it = s_windows.find(window);
    return it == s_windows.end() ? nullptr : &it->second;
}

// Returns 0 when there are no windows. Otherwise it returns the lowest id, which is the oldest
// window still alive.
int FirstPlatformWindow() { return s_windows.empty() ? 0 : s_windows.begin()->first; }

// Returns the index of the rectangle nearest to the point, or -1 for an empty list. A later
// rectangle wins only if strictly nearer, so ties go to the first. right and bottom are exclusive,
// which is why 1 is taken off them.
int NearestRect(const std::vector<PlatformRect>& rects, int x, int y) {
    int nearest = -1;
    int64_t best = 0;
    for (size_t i = 0; i < rects.size(); ++i) {
        const PlatformRect& r = rects[i];
        // The distance outside the rectangle on each axis (0 inside it).
        const int64_t dx = std::max({int64_t{r.left} - x, int64_t{x} - (r.right - 1), int64_t{0}});
        const int64_t dy = std::max({int64_t{r.top} - y, int64_t{y} - (r.bottom - 1), int64_t{0}});
        // Squared distance in 64 bits, so large coordinates cannot overflow. Example: rectangle
        // {0,0,10,10} and point (13,4) give dx = 13-9 = 4 and dy = 0, so the distance is 16.
        const int64_t distance = dx * dx + dy * dy;
        if (nearest < 0 || distance < best) {
            nearest = static_cast<int>(i);
            best = distance;
        }
    }
    return nearest;
}

void QueueWindowMessage(const WindowMessage& message) {
    std::lock_guard<std::mutex> lock(s_queueMutex);
    s_queue.push_back(message);
}

// Only records the id; unlike SwitchActiveWindow it sends no WM_ACTIVATE.
void SetActivePlatformWindow(int window) { s_activeWindow = window; }

int ActivePlatformWindow() { return s_activeWindow; }

// Sends nothing if the window is already active. The id is stored before the messages go out, so
// both procedures see the new active window. The old window hears WA_INACTIVE before the new one
// hears WA_ACTIVE.
void SwitchActiveWindow(int window) {
    if (s_activeWindow == window) return;
    int previous = s_activeWindow;
    s_activeWindow = window;
    if (previous) SendWindowMessage(previous, WM_ACTIVATE, WA_INACTIVE, 0);
    if (window) SendWindowMessage(window, WM_ACTIVATE, WA_ACTIVE, 0);
}

void PostKeyMessage(int window, uint8_t vk, bool down, int64_t flags) {
    uint8_t generic = vk;
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) generic = VK_SHIFT;
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) generic = VK_CONTROL;
    if (vk == VK_LMENU || vk == VK_RMENU) generic = VK_MENU;
    bool altHeld;
    {
        std::lock_guard<std::mutex> lock(s_inputMutex);
        // The Alt state comes from messages already taken, not from messages still in the queue.
        altHeld = (s_keyState[VK_MENU] & 0x80) != 0;
    }
    // Alt, F10 or any key pressed while Alt is held goes out as a system key message. Example:
    // Right Ctrl down with Alt held gives WM_SYSKEYDOWN, wParam VK_CONTROL and lParam (VK_RCONTROL
    // << 16) | flags.
    bool sys = generic == VK_MENU || generic == VK_F10 || altHeld;
    uint32_t message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    int64_t side = generic != vk ? static_cast<int64_t>(vk) << 16 : 0;
    PostWindowMessage(window, message, generic, side | flags);
}

void PostMouseMessage(int window, uint32_t message, int clientX, int clientY) {
    // A negative y may fall on menu bar rows drawn above the client area.
    if (clientY < 0) {
        // Above the client area: the menu bar's rows, when the window has them.
        int screenX = 0, screenY = 0;
        // The window table and the backend are touched only on the window thread.
        const bool onBar = OnWindowThread([&] {
            PlatformWindow* w = FindPlatformWindow(window);
            // A point above the bar's rows, or a window without a bar, falls through to an
            // ordinary client message with the negative y.
            if (!w || clientY < -MenuBarRows(*w)) return false;
            g_platformBackend->clientOrigin(*w, &screenX, &screenY);
            return true;
        });
        if (onBar) {
            uint32_t nonClient = 0;
            switch (message) {
                case WM_MOUSEMOVE: nonClient = WM_NCMOUSEMOVE; break;
                case WM_LBUTTONDOWN: nonClient = WM_NCLBUTTONDOWN; break;
                case WM_LBUTTONUP: nonClient = WM_NCLBUTTONUP; break;
                case WM_RBUTTONDOWN: nonClient = WM_NCRBUTTONDOWN; break;
                case WM_RBUTTONUP: nonClient = WM_NCRBUTTONUP; break;
                default: return;  // the bar has no use for the middle button
            }
            // Non-client mouse messages carry screen coordinates. Example: a client origin of
            // (100,50) and a point of (10,-5) give (110,45).
            PostWindowMessage(window, nonClient, HTMENU, MakeLParam(screenX + clientX, screenY + clientY));
            return;
        }
    }
    PostWindowMessage(window, message, 0, MakeLParam(clientX, clientY));
}

void CollectDroppedFile(int window, const char* utf8Name) {
    std::lock_guard<std::mutex> lock(s_dropMutex);
    // Names are converted to CP932 as they arrive and are held until PostCollectedDrop.
    s_collectingDrops[window].push_back(Utf8ToCp932(utf8Name));
}

// Moves the window's names under a new handle and posts that handle. A window with nothing
// collected posts nothing. The message is posted after the drop lock is released.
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
    // On the window thread the call runs directly.
    if (std::this_thread::get_id() == s_windowThread) {
        run();
        return;
    }
    // The call lives on this stack. Waiting until done keeps it alive for as long as the queue
    // holds its pointer.
    MainThreadCall call{run};
    std::unique_lock<std::mutex> lock(s_callMutex);
    // After EndMainThreadCalls this returns without running the call.
    if (s_callsEnded) return;
    s_calls.push_back(&call);
    // The wait releases the lock. RunMainThreadCalls or EndMainThreadCalls wakes it.
    s_callDone.wait(lock, [&] { return call.done; });
}

bool IsWindowThread() { return std::this_thread::get_id() == s_windowThread; }

// Marks every queued call done without running it, so each waiter returns. Later calls from other
// threads return at once.
void EndMainThreadCalls() {
    std::lock_guard<std::mutex> lock(s_callMutex);
    s_callsEnded = true;
    for (MainThreadCall* call : s_calls) call->done = true;
    s_calls.clear();
    s_callDone.notify_all();
}

// Must run on the thread that will own the windows before any other call here. It reopens calls
// after an earlier EndMainThreadCalls.
void InitPlatformWindows() {
    s_windowThread = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> lock(s_callMutex);
        s_callsEnded = false;
    }
}

// Destroys every window through the backend without sending WM_DESTROY, then resets all shared
// state, so the next window gets id 1 again.
void ShutdownPlatformWindows() {
    while (!s_windows.empty()) {
        // The backend sees the entry before it is erased.
        g_platformBackend->destroyWindow(s_windows.begin()->second);
        s_windows.erase(s_windows.begin());
    }
    s_stacking.clear();
    s_nextWindowId = 1;
    s_activeWindow = 0;
    s_screenSaverAsked = 0;
    s_screenSaverAskedAt = 0;
    s_screenSaverAnswer = -1;
    {
        std::lock_guard<std::mutex> lock(s_queueMutex);
        s_queue.clear();
    }
    {
        std::lock_guard<std::mutex> lock(s_inputMutex);
        std::memset(s_keyState, 0, sizeof s_keyState);
        s_injectedX = s_injectedY = 0;
    }
    {
        std::lock_guard<std::mutex> lock(s_dropMutex);
        s_drops.clear();
        s_collectingDrops.clear();
        s_nextDrop = 1;
    }
    g_headlessWindowDrags = 0;
    g_headlessCursorReads = 0;
}

int CreatePlatformWindow(const char* title, int x, int y, int width, int height, uint32_t style,
                         WindowProcedure procedure) {
    return OnWindowThread([&]() -> int {
        // A size of zero or less fails before the backend is asked.
        if (width <= 0 || height <= 0) return -1;
        PlatformWindow w;
        // The id is used here, but the counter moves on only after the backend succeeds, so a
        // failed creation uses up no id.
        w.id = s_nextWindowId;
        w.procedure = procedure;
        w.style = style;
        w.clientWidth = width;
        w.clientHeight = height;
        w.outer = {x, y, x + width, y + height};  // the backend adds its frame
        w.title = title ? title : "";
        if (g_platformBackend->createWindow(w, w.title.c_str()) != 0) return -1;
        const int id = s_nextWindowId++;
        s_windows[id] = std::move(w);
        // A new window goes to the front of its band.
        PlaceInStacking(id, (style & WINDOW_TOPMOST) != 0, s_stacking.begin());
        return id;
    }, -1);
}

void DestroyPlatformWindow(int window) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return;
        // WM_DESTROY is sent while the entry still exists.
        SendWindowMessage(window, WM_DESTROY, 0, 0);
        w = FindPlatformWindow(window);  // the procedure may have changed the table
        if (!w) return;
        g_platformBackend->destroyWindow(*w);
        s_windows.erase(window);
        std::erase(s_stacking, window);
        if (s_activeWindow == window) s_activeWindow = 0;
    });
}

bool IsPlatformWindow(int window) {
    return OnWindowThread([&] { return FindPlatformWindow(window) != nullptr; });
}

// 0 is passed on to the backend; any other id must name a live window.
void SetForegroundPlatformWindow(int window) {
    OnWindowThread([&] {
        if (window != 0 && !FindPlatformWindow(window)) return;
        g_platformBackend->activateWindow(window);
    });
}

void ShowPlatformWindow(int window, ShowCommand command) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        if (w) g_platformBackend->showWindow(*w, command);
    });
}

void SetPlatformWindowTitle(int window, const char* title) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return;
        // The stored title is updated before the backend is handed its c_str.
        w->title = title ? title : "";
        g_platformBackend->setWindowTitle(*w, w->title.c_str());
    });
}

std::vector<DesktopMode> GetDisplayModes(int monitor) {
    return OnWindowThread([&] { return g_platformBackend->displayModes(monitor); });
}

int EnterPlatformFullScreen(int window, const DesktopMode* mode) {
    return OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return -1;
        // A window already in full screen leaves it first, so the backend always enters from the
        // windowed state.
        if (w->fullScreen) LeavePlatformFullScreen(window);
        return g_platformBackend->enterFullScreen(*w, mode);
    }, -1);
}

void LeavePlatformFullScreen(int window) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        if (w && w->fullScreen) g_platformBackend->leaveFullScreen(*w);
    });
}

void RevertWindowManagerFullScreen(int window) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        if (w) g_platformBackend->revertWindowManagerFullScreen(*w);
    });
}

bool IsPlatformWindowFullScreen(int window) {
    return OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        return w && w->fullScreen;
    });
}

void SetPlatformMenuBar(int window, int height) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        // Negative heights become 0. An unchanged height does nothing.
        const int rows = std::max(height, 0);
        if (!w || w->menuBarHeight == rows) return;
        // These width and height are the client size before the change; they shadow the parameter.
        const int width = w->clientWidth, height = w->clientHeight;
        const PlatformRect outer = w->outer;
        const int change = rows - w->menuBarHeight;
        w->menuBarHeight = rows;
        // The menu bar image presented earlier is dropped, because it no longer fits the new
        // height.
        w->menuBar = PresentedFrame{};
        g_platformBackend->applyMenuBar(*w, change);
        // WM_WINDOWPOSCHANGED is sent only if the backend changed the client size or the outer
        // height. Example: going from 0 to 20 rows with the client size kept makes the outer
        // height differ, so the message is sent.
        if (w->clientWidth != width || w->clientHeight != height || w->outer.bottom - w->outer.top != outer.bottom - outer.top) {
            SendWindowMessage(window, WM_WINDOWPOSCHANGED, WINDOWPOS_SIZED, 0);
        }
    });
}

int GetPlatformMenuBarHeight(int window) {
    return OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        return w ? MenuBarRows(*w) : 0;
    });
}

int PresentPlatformMenuBar(int window, const uint8_t* bgra, int width, int height) {
    // Bad arguments fail before the thread switch.
    if (!bgra || width <= 0 || height <= 0) return -1;
    return OnWindowThread([&]() -> int {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w || MenuBarRows(*w) <= 0) return -1;
        return g_platformBackend->presentMenuBar(*w, bgra, width, height);
    }, -1);
}

void FlashPlatformWindow(int window) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        if (w) g_platformBackend->flashWindow(*w);
    });
}

void SetPlatformWindowStyle(int window, uint32_t style) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return;
        // Only the resizable and maximize-box bits change. Example: an old style of WINDOW_TOPMOST
        // | WINDOW_RESIZABLE with a new style of 0 keeps WINDOW_TOPMOST and clears
        // WINDOW_RESIZABLE.
        constexpr uint32_t CHANGEABLE = WINDOW_RESIZABLE | WINDOW_MAXIMIZE_BOX;
        w->style = (w->style & ~CHANGEABLE) | (style & CHANGEABLE);
        g_platformBackend->applyStyle(*w);
        SendWindowMessage(window, WM_WINDOWPOSCHANGED, WINDOWPOS_SIZED, 0);
    });
}

void SetPlatformWindowAspect(int window, int width, int height) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        // The comparison uses the raw values, but negative values are stored as 0.
        if (!w || (w->aspectWidth == width && w->aspectHeight == height)) return;
        w->aspectWidth = std::max(width, 0);
        w->aspectHeight = std::max(height, 0);
        g_platformBackend->applyAspect(*w);
    });
}

uint32_t GetPlatformWindowStyle(int window) {
    return OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        return w ? w->style : 0u;
    }, 0u);
}

int SetPlatformWindowShape(int window, const std::vector<PlatformRect>& rectangles) {
    return OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return -1;
        // The old shape is kept aside and put back if the backend refuses the new one, so the
        // stored shape matches what the backend applied.
        std::optional<std::vector<PlatformRect>> previous = std::move(w->shape);
        w->shape = rectangles;
        if (g_platformBackend->applyShape(*w) == 0) return 0;
        w->shape = std::move(previous);
        return -1;
    }, -1);
}

std::optional<std::vector<PlatformRect>> GetPlatformWindowShape(int window) {
    return OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        return w ? w->shape : std::nullopt;
    });
}

std::string GetPlatformWindowTitle(int window) {
    return OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        return w ? w->title : std::string();
    });
}

void SetPlatformWindowOrder(int window, WindowOrder order, int other) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        PlatformWindow* o = FindPlatformWindow(other);
        // BEHIND needs a different, live window to go behind.
        if (!w || (order == WindowOrder::BEHIND && (!o || o == w))) return;
        const bool wasTopmost = w->topmost;
        if (order == WindowOrder::NOT_TOPMOST && !wasTopmost) return;  // already one of the others
        // The window is taken out, then put back by PlaceInStacking, which keeps the bands apart.
        std::erase(s_stacking, window);
        switch (order) {
        case WindowOrder::TOPMOST: PlaceInStacking(window, true, s_stacking.begin()); break;
        case WindowOrder::NOT_TOPMOST: PlaceInStacking(window, false, s_stacking.begin()); break;
        case WindowOrder::TOP: PlaceInStacking(window, wasTopmost, s_stacking.begin()); break;
        case WindowOrder::BOTTOM: PlaceInStacking(window, false, s_stacking.end()); break;
        case WindowOrder::BEHIND:
            // Stays topmost only if both windows are topmost. The band rule can still move it:
            // with [T1, N1], N2 behind T1 lands at index 1, giving [T1, N2, N1].
            PlaceInStacking(window, wasTopmost && o->topmost, std::find(s_stacking.begin(), s_stacking.end(), other) + 1);
            break;
        }
        // The backend hears only about a change of the topmost flag.
        if (w->topmost != wasTopmost) g_platformBackend->applyTopmost(*w);
    });
}

void SetPlatformWindowOwner(int window, int owner) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        PlatformWindow* o = FindPlatformWindow(owner);
        if (w && o && w != o) g_platformBackend->applyOwner(*w, *o);
    });
}

std::vector<int> PlatformWindowStacking() {
    // A copy of the ids, front to back.
    return OnWindowThread([] { return s_stacking; });
}

bool IsPlatformWindowTopmost(int window) {
    return OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        return w && w->topmost;
    });
}

void MovePlatformWindow(int window, int x, int y, int outerWidth, int outerHeight) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        if (w) g_platformBackend->moveWindow(*w, x, y, outerWidth, outerHeight);
    });
}

int GetPlatformWindowRect(int window, PlatformRect* outer) {
    return OnWindowThread([&]() -> int {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return -1;
        // Refreshed first, so the returned rectangle is what the backend has now.
        g_platformBackend->refreshWindowRect(*w);
        *outer = w->outer;
        return 0;
    }, -1);
}

int GetPlatformClientSize(int window, int* width, int* height) {
    return OnWindowThread([&]() -> int {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return -1;
        g_platformBackend->refreshWindowRect(*w);
        *width = w->clientWidth;
        *height = w->clientHeight;
        return 0;
    }, -1);
}

void GetPlatformFrameSize(int window, int* width, int* height) {
    OnWindowThread([&] {
        *width = *height = 0;
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return;
        g_platformBackend->frameSize(*w, width, height);
    });
}

bool IsPlatformWindowIconic(int window) {
    return OnWindowThread([&]() -> bool {
        PlatformWindow* w = FindPlatformWindow(window);
        return w && g_platformBackend->isIconic(*w);
    });
}

bool IsPlatformWindowMaximized(int window) {
    return OnWindowThread([&]() -> bool {
        PlatformWindow* w = FindPlatformWindow(window);
        return w && g_platformBackend->isMaximized(*w);
    });
}

bool IsPlatformWindowVisible(int window) {
    return OnWindowThread([&]() -> bool {
        PlatformWindow* w = FindPlatformWindow(window);
        return w && g_platformBackend->isVisible(*w);
    });
}

int GetWorkArea(PlatformRect* area) {
    return OnWindowThread([&]() -> int {
        return g_platformBackend->workArea(area);
    }, -1);
}

int GetWorkAreaAt(int x, int y, PlatformRect* area) {
    return OnWindowThread([&]() -> int { return g_platformBackend->workAreaAt(x, y, area); }, -1);
}

void GetScreenSize(int* width, int* height) {
    OnWindowThread([&] { g_platformBackend->screenSize(width, height); });
}

void ScreenToClient(int window, int* x, int* y) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        // For an unknown window the point is left as it was.
        if (!w) return;
        int cx = 0, cy = 0;
        g_platformBackend->clientOrigin(*w, &cx, &cy);
        *x -= cx;
        *y -= cy;
    });
}

int GetWindowMonitor(int window, int* index, PlatformRect* bounds) {
    return OnWindowThread([&]() -> int {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return -1;
        return g_platformBackend->windowMonitor(*w, index, bounds);
    }, -1);
}

// ---- Messages ----

void PostWindowMessage(int window, uint32_t message, uint64_t wParam, int64_t lParam) {
    QueueWindowMessage({window, message, wParam, lParam});
}

// Skips the post when an identical message is already waiting. The check scans the whole queue
// under its lock.
void PostWindowMessageOnce(int window, uint32_t message, uint64_t wParam, int64_t lParam) {
    std::lock_guard<std::mutex> lock(s_queueMutex);
    for (const WindowMessage& m : s_queue) {
        if (m.window == window && m.message == message && m.wParam == wParam && m.lParam == lParam) return;
    }
    s_queue.push_back({window, message, wParam, lParam});
}

// Goes to window 0, with the exit code in wParam.
void PostQuitMessage(int exitCode) { PostWindowMessage(0, WM_QUIT, static_cast<uint64_t>(exitCode), 0); }

bool PlatformUserPresent() { return g_platformBackend->userPresent(); }

bool PeekWindowMessage(WindowMessage* message) {
    return OnWindowThread([&]() -> bool {
        // The order matters. Queued cross-thread calls run first, the backend's events are pumped
        // (which may queue messages), the screen saver is asked, and only then is one message
        // taken. Returns false when the queue is empty.
        RunMainThreadCalls();
        g_platformBackend->pumpEvents();
        AskScreenSaver();
        {
            std::lock_guard<std::mutex> lock(s_queueMutex);
            if (s_queue.empty()) return false;
            *message = s_queue.front();
            s_queue.pop_front();
        }
        // The key state changes when a message is taken, not when it is posted.
        ApplyInputOfMessage(*message);
        g_platformBackend->messageTaken(*message);
        return true;
    });
}

int64_t DispatchWindowMessage(const WindowMessage& message) {
    return OnWindowThread([&]() -> int64_t {
        // A message for an unknown window returns 0. A window without a procedure gets the default
        // one.
        PlatformWindow* w = FindPlatformWindow(message.window);
        if (!w) return 0;
        if (!w->procedure) return DefaultWindowProc(message);
        // The procedure is read into a local before the call, so the call does not depend on the
        // table entry afterwards.
        WindowProcedure procedure = w->procedure;
        return procedure(message);
    });
}

// Runs the procedure at once, bypassing the queue, so the key state is not updated.
int64_t SendWindowMessage(int window, uint32_t message, uint64_t wParam, int64_t lParam) {
    return DispatchWindowMessage({window, message, wParam, lParam});
}

int64_t DefaultWindowProc(const WindowMessage& m) {
    switch (m.message) {
        case WM_CLOSE: DestroyPlatformWindow(m.window); return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are masked off before the command is matched.
            switch (m.wParam & 0xFFF0u) {
                case SC_CLOSE: SendWindowMessage(m.window, WM_CLOSE, 0, 0); break;
                case SC_MINIMIZE: ShowPlatformWindow(m.window, ShowCommand::MINIMIZE); break;
                case SC_MAXIMIZE: ShowPlatformWindow(m.window, ShowCommand::MAXIMIZE); break;
                case SC_RESTORE: ShowPlatformWindow(m.window, ShowCommand::RESTORE); break;
                // Tells AskScreenSaver that the message reached the default case.
                case SC_SCREENSAVE: s_screenSaverDefault = true; break;
                default: break;
            }
            return 0;
        case WM_NCLBUTTONDOWN:
            // Only a press on the caption starts a drag.
            if (m.wParam == HTCAPTION) {
                if (PlatformWindow* w = FindPlatformWindow(m.window)) g_platformBackend->startDrag(*w);
            }
            return 0;
        case WM_WINDOWPOSCHANGED: {
            PlatformWindow* w = FindPlatformWindow(m.window);
            if (!w) return 0;
            // The stored rectangles are refreshed before WM_MOVE and WM_SIZE report them.
            g_platformBackend->refreshWindowRect(*w);
            if (m.wParam & WINDOWPOS_MOVED) {
                int x = 0, y = 0;
                g_platformBackend->clientOrigin(*w, &x, &y);
                SendWindowMessage(m.window, WM_MOVE, 0, MakeLParam(x, y));
            }
            // Looked up again, because the WM_MOVE procedure may have destroyed the window.
            w = FindPlatformWindow(m.window);
            if (w && (m.wParam & WINDOWPOS_SIZED)) {
                bool iconic = IsPlatformWindowIconic(m.window);
                uint64_t type = iconic ? SIZE_MINIMIZED : IsPlatformWindowMaximized(m.window) ? SIZE_MAXIMIZED : SIZE_RESTORED;
                // A minimized window reports SIZE_MINIMIZED with an lParam of 0.
                SendWindowMessage(m.window, WM_SIZE, type, iconic ? 0 : MakeLParam(w->clientWidth, w->clientHeight));
            }
            return 0;
        }
        // Releases a drop that the window's own procedure did not take.
        case WM_DROPFILES: TakeDroppedFiles(m.wParam); return 0;
        case WM_WINDOW_MANAGER_FULLSCREEN: RevertWindowManagerFullScreen(m.window); return 0;
        default: return 0;
    }
}

// Each handle gives its names once; a second take, or an unknown handle, gives an empty list.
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

// Asks the backend for the live key state, unlike GetKeyboardSnapshot, which copies the state
// built from taken messages.
int GetPlatformKeyDown(uint8_t vk, bool* down) {
    return OnWindowThread([&] { return g_platformBackend->keyDown(vk, down); });
}

void GetCursorScreenPos(int* x, int* y) {
    OnWindowThread([&] { g_platformBackend->cursorScreenPos(x, y); });
}

void SetCursorScreenPos(int x, int y) {
    OnWindowThread([&] { g_platformBackend->setCursorScreenPos(x, y); });
}

void ShowPlatformCursor(bool show) {
    OnWindowThread([&] { g_platformBackend->showCursor(show); });
}

void SetPlatformSystemCursor(CursorShape shape) {
    OnWindowThread([&] { g_platformBackend->setSystemCursor(shape); });
}

int SetPlatformColorCursor(const uint8_t* bgra, int width, int height, int hotX, int hotY) {
    // The hot spot must lie inside the image: with a width of 32, hotX runs from 0 to 31.
    if (!bgra || width <= 0 || height <= 0 || hotX < 0 || hotY < 0 || hotX >= width || hotY >= height) return -1;
    int result = -1;
    OnWindowThread([&] { result = g_platformBackend->setColorCursor(bgra, width, height, hotX, hotY); });
    return result;
}

void WarpPlatformCursor(int window, int clientX, int clientY) {
    OnWindowThread([&] {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return;
        int x = 0, y = 0;
        g_platformBackend->clientOrigin(*w, &x, &y);
        // The client point becomes a screen point through the window's client origin.
        g_platformBackend->setCursorScreenPos(x + clientX, y + clientY);
    });
}

// ---- Presentation ----

int PresentPixels(int window, const uint8_t* bgra, int width, int height, const PlatformRect& source,
                  const PlatformRect& dest) {
    // The source must lie inside the image and both rectangles hold at least one pixel; the
    // destination is clipped to the client area by the drawing itself.
    PlatformRect from{std::max(source.left, 0), std::max(source.top, 0), std::min(source.right, width),
                      std::min(source.bottom, height)};
    // The source is rejected if clipping changed it. Example: with a width of 100, a source right
    // of 120 clips to 100, which differs, so the call returns -1.
    if (!bgra || width <= 0 || height <= 0 || from.left >= from.right || from.top >= from.bottom ||
        dest.left >= dest.right || dest.top >= dest.bottom || from.left != source.left || from.top != source.top ||
        from.right != source.right || from.bottom != source.bottom) {
        return -1;
    }
    return OnWindowThread([&]() -> int {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return -1;
        return g_platformBackend->presentPixels(*w, bgra, width, height, source, dest);
    }, -1);
}

int PresentFilled(int window, int width, int height, const PlatformRect& dest, const PixelFill& fill) {
    // Validated before the thread switch. The fill itself is passed on unchecked.
    if (width <= 0 || height <= 0 || dest.left >= dest.right || dest.top >= dest.bottom) return -1;
    return OnWindowThread([&]() -> int {
        PlatformWindow* w = FindPlatformWindow(window);
        if (!w) return -1;
        return g_platformBackend->presentFilled(*w, width, height, dest, fill);
    }, -1);
}

void (*g_releaseDeviceGlContext)();

void ReleaseWindowGlContext() { g_platformBackend->releaseGlContext(); }

// ---- Headless injection ----

const PresentedFrame* GetPresentedFrame(int window) {
    // Returns null for an unknown window or one with no frame presented yet (count 0). Runs on the
    // calling thread.
    PlatformWindow* w = FindPlatformWindow(window);
    return w && w->presented.count ? &w->presented : nullptr;
}

// The flags are left to PostKeyMessage's declared default.
void InjectKey(int window, uint8_t vk, bool down) { PostKeyMessage(window, vk, down); }

const PresentedFrame* GetPresentedMenuBar(int window) {
    PlatformWindow* w = FindPlatformWindow(window);
    return w && w->menuBar.count ? &w->menuBar : nullptr;
}

void InjectMouseMove(int window, int clientX, int clientY) {
    {
        std::lock_guard<std::mutex> lock(s_inputMutex);
        // Remembered so that later injected button presses land on the same point.
        s_injectedX = clientX;
        s_injectedY = clientY;
    }
    PostMouseMessage(window, WM_MOUSEMOVE, clientX, clientY);
}

void InjectMouseButton(int window, uint8_t vk, bool down) {
    // A vk other than the right or middle button means the left button. The up message is taken as
    // the down message plus 1.
    uint32_t message = vk == VK_RBUTTON ? WM_RBUTTONDOWN : vk == VK_MBUTTON ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
    int x, y;
    {
        std::lock_guard<std::mutex> lock(s_inputMutex);
        x = s_injectedX;
        y = s_injectedY;
    }
    PostMouseMessage(window, down ? message : message + 1, x, y);
}

void InjectMouseWheel(int window, int delta) {
    // The delta's low 16 bits go to the high word of wParam. Example: -120 becomes 0xFF88, shifted
    // left by 16.
    PostWindowMessage(window, WM_MOUSEWHEEL, (static_cast<uint64_t>(delta) & 0xFFFFu) << 16, 0);
}

void InjectDroppedFiles(int window, const std::vector<std::string>& names) {
    {
        std::lock_guard<std::mutex> lock(s_dropMutex);
        // Replaces any names already being collected for the window, then posts them as one drop.
        s_collectingDrops[window] = names;
    }
    PostCollectedDrop(window);
}

