// The StatusNotifierItem, served with its dbusmenu (dbusmenu.cpp) through libdbus (loaded when
// the icon is first shown) on a thread of its own. The engine's calls only store what the icon
// should be and wake the thread; the thread owns the bus connection, applies the latest request,
// answers the host's property reads and turns its clicks into window messages.
//
// The thread never blocks on the bus: the connection's sockets and timers are polled together
// with the thread's wake-up, and every call the item makes (Hello, the name, the watcher) is sent
// with its answer handled when it comes, and every call it answers is bounded in its work and in
// the reply it makes. Stopping the thread therefore takes no longer than one turn of its loop, or
// the one call it is answering, whatever the bus or its callers do.
#include "platform/tray.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/tray/dbus_library.h"
#include "platform/tray/item.h"
#include "platform/window.h"

std::atomic<void (*)(const char* reason)> g_trayUnavailableNote{nullptr};

using namespace tray;

namespace {

std::mutex s_mutex;  // s_request, s_noted
TrayRequest s_request;
// Asks the thread to stop: set under s_mutex, so the thread sees it with the last request, and
// read alone between the calls it answers.
std::atomic<bool> s_stop{false};
bool s_noted = false;
std::mutex s_threadMutex;  // starting and joining the thread
std::thread s_thread;
int s_wakeFd = -1;

void Note(const char* reason) {
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_noted) return;
        s_noted = true;
    }
    if (void (*note)(const char*) = g_trayUnavailableNote.load()) note(reason);
}

void Wake() {
    const uint64_t one = 1;
    (void)!write(s_wakeFd, &one, sizeof one);
}

// The bus address: DBUS_SESSION_BUS_ADDRESS, read at each call (libdbus's own lookup keeps the
// first it found for the life of the process), else the user's bus socket in XDG_RUNTIME_DIR;
// empty when there is neither. No bus is started for the icon (a fresh bus has no tray anyway).
std::string SessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return address;
    const std::string path = UserBusSocketPath();
    if (path.empty()) return "";
    char* escaped = g_dbus.dbus_address_escape_value(path.c_str());
    if (!escaped) return "";
    const std::string result = std::string("unix:path=") + escaped;
    g_dbus.dbus_free(escaped);
    return result;
}

// ---- The item on the tray thread ----

const char* const ITEM_INTROSPECTION =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.kde.StatusNotifierItem\">\n"
    "  <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>\n"
    "  <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"Menu\" type=\"o\" access=\"read\"/>\n"
    "  <method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>\n"
    "  <signal name=\"NewTitle\"/>\n"
    "  <signal name=\"NewIcon\"/>\n"
    "  <signal name=\"NewToolTip\"/>\n"
    "  <signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>\n"
    " </interface>\n";

const char* const ITEM_PROPERTIES[] = {"Category", "Id",      "Title",      "Status", "IconName",
                                       "IconPixmap", "ToolTip", "ItemIsMenu", "Menu"};

// The first wait before an item that the bus dropped connects again, and the longest: each drop
// within the longest wait of the last connection doubles it, so that a bus that drops the item
// each time it comes is not asked again at once, over and over.
constexpr auto FIRST_RETRY = std::chrono::milliseconds(250);
constexpr auto LONGEST_RETRY = std::chrono::seconds(16);

// ---- Properties ----

// a(iiay): one pixmap, or none for an empty picture.
void AppendPixmaps(DBusMessageIter* it, const TrayRequest& r, bool withPicture) {
    DBusMessageIter array, entry, bytes;
    g_dbus.dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(iiay)", &array);
    if (withPicture && !r.argb.empty()) {
        g_dbus.dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &entry);
        const dbus_int32_t width = r.width, height = r.height;
        g_dbus.dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &width);
        g_dbus.dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &height);
        g_dbus.dbus_message_iter_open_container(&entry, DBUS_TYPE_ARRAY, "y", &bytes);
        const uint8_t* data = r.argb.data();
        g_dbus.dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data, static_cast<int>(r.argb.size()));
        g_dbus.dbus_message_iter_close_container(&entry, &bytes);
        g_dbus.dbus_message_iter_close_container(&array, &entry);
    }
    g_dbus.dbus_message_iter_close_container(it, &array);
}

// The item's property as a variant; false for a name the item does not have.
bool AppendItemProperty(DBusMessageIter* it, const std::string& name, const Item& item) {
    const TrayRequest& r = item.shown;
    DBusMessageIter v, s;
    if (name == "Category") {
        AppendTextVariant(it, "ApplicationStatus");
    } else if (name == "Id") {
        AppendTextVariant(it, "tavren");
    } else if (name == "Title") {
        AppendTextVariant(it, r.tip);
    } else if (name == "Status") {
        AppendTextVariant(it, "Active");
    } else if (name == "IconName") {
        AppendTextVariant(it, "");
    } else if (name == "IconPixmap") {
        g_dbus.dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "a(iiay)", &v);
        AppendPixmaps(&v, r, true);
        g_dbus.dbus_message_iter_close_container(it, &v);
    } else if (name == "ToolTip") {
        // Icon name, icon, title, description: the tip is the title.
        g_dbus.dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "(sa(iiay)ss)", &v);
        g_dbus.dbus_message_iter_open_container(&v, DBUS_TYPE_STRUCT, nullptr, &s);
        AppendString(&s, "");
        AppendPixmaps(&s, r, false);
        AppendString(&s, r.tip);
        AppendString(&s, "");
        g_dbus.dbus_message_iter_close_container(&v, &s);
        g_dbus.dbus_message_iter_close_container(it, &v);
    } else if (name == "ItemIsMenu") {
        // A left click activates the window; the menu is for the right click.
        AppendVariant(it, DBUS_TYPE_BOOLEAN, "b", dbus_bool_t{FALSE});
    } else if (name == "Menu") {
        AppendVariant(it, DBUS_TYPE_OBJECT_PATH, "o", TRAY_MENU_PATH);
    } else {
        return false;
    }
    return true;
}

const PropertySet ITEM_PROPERTY_SET = {TRAY_ITEM_INTERFACE, ITEM_PROPERTIES, std::size(ITEM_PROPERTIES), AppendItemProperty};

DBusHandlerResult HandleItemMessage(DBusConnection* bus, DBusMessage* call, void* data) {
    const Item& item = *static_cast<const Item*>(data);
    const TrayRequest& r = item.shown;
    struct Click {
        const char* method;
        uint32_t mouseMessage;
    };
    for (const Click& click : {Click{"Activate", WM_LBUTTONDOWN}, Click{"SecondaryActivate", WM_LBUTTONDBLCLK},
                               Click{"ContextMenu", WM_RBUTTONDOWN}, Click{"Scroll", 0}}) {
        if (!g_dbus.dbus_message_is_method_call(call, TRAY_ITEM_INTERFACE, click.method)) continue;
        if (click.mouseMessage && item.phase == Phase::OnTray) {
            PostWindowMessageOnce(r.window, r.message, r.id, click.mouseMessage);
        }
        return SendReply(bus, call, g_dbus.dbus_message_new_method_return(call));
    }
    DBusMessage* reply = AnswerStandardCall(call, ITEM_PROPERTY_SET, ITEM_INTROSPECTION, item);
    return reply ? SendReply(bus, call, reply) : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// ---- The connection's sockets and timers, polled by the thread ----

dbus_bool_t AddWatch(DBusWatch* watch, void* data) {
    static_cast<Item*>(data)->watches.push_back(watch);
    return TRUE;
}

void RemoveWatch(DBusWatch* watch, void* data) {
    auto& watches = static_cast<Item*>(data)->watches;
    watches.erase(std::remove(watches.begin(), watches.end(), watch), watches.end());
}

void ToggleWatch(DBusWatch*, void*) {}  // read from dbus_watch_get_enabled at each poll

Clock::time_point DueAfter(DBusTimeout* timeout) {
    return Clock::now() + std::chrono::milliseconds(g_dbus.dbus_timeout_get_interval(timeout));
}

dbus_bool_t AddTimeout(DBusTimeout* timeout, void* data) {
    static_cast<Item*>(data)->timers.push_back({timeout, DueAfter(timeout)});
    return TRUE;
}

void RemoveTimeout(DBusTimeout* timeout, void* data) {
    auto& timers = static_cast<Item*>(data)->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.timeout == timeout; }),
                 timers.end());
}

void ToggleTimeout(DBusTimeout* timeout, void* data) {
    for (Timer& t : static_cast<Item*>(data)->timers) {
        if (t.timeout == timeout) t.due = DueAfter(timeout);
    }
}

// Milliseconds until the next enabled timer is due; -1 for none.
int NextTimerWait(const Item& item) {
    int wait = -1;
    const Clock::time_point now = Clock::now();
    for (const Timer& t : item.timers) {
        if (!g_dbus.dbus_timeout_get_enabled(t.timeout)) continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(t.due - now).count();
        const int ms = static_cast<int>(std::clamp<decltype(left)>(left, 0, 60000));
        if (wait < 0 || ms < wait) wait = ms;
    }
    return wait;
}

// Milliseconds until the next timer is due or a dropped item connects again; -1 for neither.
int NextWait(const Item& item) {
    int wait = NextTimerWait(item);
    if (item.phase == Phase::Off && item.retryAt.time_since_epoch().count() > 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(item.retryAt - Clock::now()).count();
        const int ms = static_cast<int>(std::clamp<decltype(left)>(left, 0, 60000));
        if (wait < 0 || ms < wait) wait = ms;
    }
    return wait;
}

// Handles the timers that are due (each may be removed by the handling of another).
void RunDueTimers(Item& item) {
    std::vector<DBusTimeout*> due;
    const Clock::time_point now = Clock::now();
    for (const Timer& t : item.timers) {
        if (g_dbus.dbus_timeout_get_enabled(t.timeout) && t.due <= now) due.push_back(t.timeout);
    }
    for (DBusTimeout* timeout : due) {
        auto it = std::find_if(item.timers.begin(), item.timers.end(), [&](const Timer& t) { return t.timeout == timeout; });
        if (it == item.timers.end()) continue;
        it->due = DueAfter(timeout);
        g_dbus.dbus_timeout_handle(timeout);
    }
}

// ---- On the bus and on the tray ----

void LeaveBus(Item& item) {
    if (!item.bus) return;
    DBusConnection* bus = item.bus;
    item.bus = nullptr;
    item.name.clear();
    item.phase = Phase::Off;
    // Unsent messages and unanswered calls go with the connection, without waiting for the bus,
    // which drops the item's name. An answer to a former connection is ignored.
    ++item.connection;
    g_dbus.dbus_connection_close(bus);
    g_dbus.dbus_connection_unref(bus);
    item.watches.clear();
    item.timers.clear();
}

void Signal(Item& item, const char* path, const char* interface, const char* name, int firstType = DBUS_TYPE_INVALID, ...) {
    DBusMessage* signal = g_dbus.dbus_message_new_signal(path, interface, name);
    if (!signal) return;
    va_list args;
    va_start(args, firstType);
    const bool filled = firstType == DBUS_TYPE_INVALID || g_dbus.dbus_message_append_args_valist(signal, firstType, args);
    va_end(args);
    if (filled) g_dbus.dbus_connection_send(item.bus, signal, nullptr);
    g_dbus.dbus_message_unref(signal);
}

// A call's answer (a reply or an error, also when it timed out), given the item.
using Answer = void (*)(Item& item, DBusMessage* reply);

struct Question {
    Item* item;
    uint64_t connection;
    Answer answer;
};

void Answered(DBusPendingCall* pending, void* data) {
    const Question& q = *static_cast<Question*>(data);
    DBusMessage* reply = g_dbus.dbus_pending_call_steal_reply(pending);
    if (!reply) return;
    if (q.item->bus && q.item->connection == q.connection) q.answer(*q.item, reply);
    g_dbus.dbus_message_unref(reply);
}

// Sends the call (and takes it); `answer` runs on the thread when its answer comes. False when it
// could not be sent.
bool Ask(Item& item, DBusMessage* call, Answer answer) {
    if (!call) return false;
    DBusPendingCall* pending = nullptr;
    bool sent = g_dbus.dbus_connection_send_with_reply(item.bus, call, &pending, DBUS_TIMEOUT_USE_DEFAULT) && pending;
    if (sent) {
        sent = g_dbus.dbus_pending_call_set_notify(pending, Answered, new Question{&item, item.connection, answer},
                                                   [](void* q) { delete static_cast<Question*>(q); });
        g_dbus.dbus_pending_call_unref(pending);
    }
    g_dbus.dbus_message_unref(call);
    return sent;
}

// A call to the bus itself with the given arguments.
DBusMessage* BusCall(const char* method, int firstType, ...) {
    DBusMessage* call = g_dbus.dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, method);
    if (!call) return nullptr;
    va_list args;
    va_start(args, firstType);
    const bool filled = firstType == DBUS_TYPE_INVALID || g_dbus.dbus_message_append_args_valist(call, firstType, args);
    va_end(args);
    if (filled) return call;
    g_dbus.dbus_message_unref(call);
    return nullptr;
}

bool IsError(DBusMessage* reply) { return g_dbus.dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR; }

void Advance(Item& item);

void OnRegistered(Item&, DBusMessage* reply) {
    if (IsError(reply)) Note("the StatusNotifierWatcher refused the icon");
}

void OnNamed(Item& item, DBusMessage* reply) {
    dbus_uint32_t result = 0;
    item.phase = Phase::Connected;
    if (IsError(reply) || !g_dbus.dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &result, DBUS_TYPE_INVALID) ||
        (result != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER && result != DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER)) {
        Note("the icon's bus name is taken");
        return;
    }
    item.phase = Phase::OnTray;
    item.name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    if (!item.shown.shown) {
        Advance(item);  // removed meanwhile
        return;
    }
    const char* service = item.name.c_str();
    DBusMessage* call =
        g_dbus.dbus_message_new_method_call(TRAY_WATCHER_NAME, TRAY_WATCHER_PATH, TRAY_WATCHER_NAME, "RegisterStatusNotifierItem");
    if (call && !g_dbus.dbus_message_append_args(call, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID)) {
        g_dbus.dbus_message_unref(call);
        call = nullptr;
    }
    Ask(item, call, OnRegistered);
}

void OnWatcherLookedUp(Item& item, DBusMessage* reply) {
    dbus_bool_t watcher = FALSE;
    item.phase = Phase::Connected;
    if (IsError(reply) || !g_dbus.dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &watcher, DBUS_TYPE_INVALID) ||
        !watcher) {
        Note("no StatusNotifierWatcher is on the session bus");
        return;
    }
    if (!item.shown.shown) return;
    const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    const char* text = name.c_str();
    const dbus_uint32_t flags = DBUS_NAME_FLAG_DO_NOT_QUEUE;
    item.phase = Phase::Naming;
    if (!Ask(item, BusCall("RequestName", DBUS_TYPE_STRING, &text, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID), OnNamed)) {
        item.phase = Phase::Connected;
    }
}

void OnHello(Item& item, DBusMessage* reply) {
    const char* unique = nullptr;
    if (IsError(reply) || !g_dbus.dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &unique, DBUS_TYPE_INVALID)) {
        Note("there is no session bus");
        LeaveBus(item);
        return;
    }
    g_dbus.dbus_bus_set_unique_name(item.bus, unique);
    item.phase = Phase::Connected;
    Advance(item);
}

// Starts opening the connection (the opener thread's part); false when there is no address or
// no thread. Once open, TakeOpenedBus says Hello.
bool Connect(Item& item) {
    if (item.opening) return true;
    const std::string address = SessionBusAddress();
    if (address.empty()) return false;
    auto opening = std::make_shared<Opening>();
    if (opening->readyFd < 0) return false;
    try {
        std::thread([opening, address] {
            DBusError error;
            g_dbus.dbus_error_init(&error);
            DBusConnection* bus = g_dbus.dbus_connection_open_private(address.c_str(), &error);
            g_dbus.dbus_error_free(&error);
            std::lock_guard<std::mutex> lock(opening->mutex);
            opening->done = true;
            if (opening->abandoned && bus) {
                g_dbus.dbus_connection_close(bus);
                g_dbus.dbus_connection_unref(bus);
            } else {
                opening->bus = bus;
            }
            const uint64_t one = 1;
            (void)!write(opening->readyFd, &one, sizeof one);
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    item.opening = std::move(opening);
    return true;
}

// Takes the connection the opener has opened, if it is done, and says Hello on it; the answer
// comes later (OnHello).
void TakeOpenedBus(Item& item) {
    DBusConnection* bus = nullptr;
    {
        std::lock_guard<std::mutex> lock(item.opening->mutex);
        if (!item.opening->done) return;
        bus = item.opening->bus;
    }
    item.opening.reset();
    if (!bus) {
        Note("there is no session bus");
        return;
    }
    item.bus = bus;
    ++item.connection;
    item.phase = Phase::Hello;
    item.connectedAt = Clock::now();
    // A lost bus ends the icon, not the program.
    g_dbus.dbus_connection_set_exit_on_disconnect(item.bus, FALSE);
    static const DBusObjectPathVTable ITEM_VTABLE = {nullptr, HandleItemMessage, nullptr, nullptr, nullptr, nullptr};
    static const DBusObjectPathVTable MENU_VTABLE = {nullptr, HandleMenuMessage, nullptr, nullptr, nullptr, nullptr};
    if (!g_dbus.dbus_connection_set_watch_functions(item.bus, AddWatch, RemoveWatch, ToggleWatch, &item, nullptr) ||
        !g_dbus.dbus_connection_set_timeout_functions(item.bus, AddTimeout, RemoveTimeout, ToggleTimeout, &item, nullptr) ||
        !g_dbus.dbus_connection_register_object_path(item.bus, TRAY_ITEM_PATH, &ITEM_VTABLE, &item) ||
        !g_dbus.dbus_connection_register_object_path(item.bus, TRAY_MENU_PATH, &MENU_VTABLE, &item) ||
        !Ask(item, BusCall("Hello", DBUS_TYPE_INVALID), OnHello)) {
        Note("there is no session bus");
        LeaveBus(item);
    }
}

// The opener is left to finish alone: what it opens, it closes.
void AbandonOpening(Item& item) {
    if (!item.opening) return;
    std::lock_guard<std::mutex> lock(item.opening->mutex);
    item.opening->abandoned = true;
    if (item.opening->bus) {
        g_dbus.dbus_connection_close(item.opening->bus);
        g_dbus.dbus_connection_unref(item.opening->bus);
        item.opening->bus = nullptr;
    }
}

// Moves the item toward the request shown: onto the tray (a watcher on the bus, the item's name,
// the registration), or off it (the name released, which is how a watcher learns it).
void Advance(Item& item) {
    if (item.shown.shown && item.tried != item.shown.generation) {
        if (item.phase == Phase::Off) {
            if (Clock::now() >= item.retryAt && !Connect(item)) Note("there is no session bus");
        } else if (item.phase == Phase::Connected) {
            item.tried = item.shown.generation;
            const char* watcher = TRAY_WATCHER_NAME;
            item.phase = Phase::Checking;
            if (!Ask(item, BusCall("NameHasOwner", DBUS_TYPE_STRING, &watcher, DBUS_TYPE_INVALID), OnWatcherLookedUp)) {
                item.phase = Phase::Connected;
            }
        }
    } else if (!item.shown.shown && item.phase == Phase::OnTray) {
        const char* name = item.name.c_str();
        if (DBusMessage* call = BusCall("ReleaseName", DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
            g_dbus.dbus_message_set_no_reply(call, TRUE);
            g_dbus.dbus_connection_send(item.bus, call, nullptr);
            g_dbus.dbus_message_unref(call);
        }
        item.name.clear();
        item.phase = Phase::Connected;
    }
}

void Apply(Item& item, const TrayRequest& want) {
    const bool newMenu = want.menuRevision != item.shown.menuRevision;
    const bool newIcon = want.iconRevision != item.shown.iconRevision;
    item.shown = want;
    if (newMenu) NumberMenu(item);
    if (item.phase == Phase::OnTray && want.shown) {
        if (newIcon) {
            for (const char* signal : {"NewIcon", "NewToolTip", "NewTitle"}) Signal(item, TRAY_ITEM_PATH, TRAY_ITEM_INTERFACE, signal);
        }
        if (newMenu) {
            const dbus_uint32_t revision = item.shown.menuRevision;
            const dbus_int32_t parent = 0;  // the whole layout
            Signal(item, TRAY_MENU_PATH, TRAY_MENU_INTERFACE, "LayoutUpdated", DBUS_TYPE_UINT32, &revision, DBUS_TYPE_INT32,
                   &parent, DBUS_TYPE_INVALID);
        }
    }
    Advance(item);
}

void Serve() {
    Item item;
    NumberMenu(item);
    uint64_t applied = 0;
    for (;;) {
        TrayRequest want;
        bool changed = false, stop = false;
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            stop = s_stop;
            if (s_request.generation != applied) {
                want = s_request;
                changed = true;
            }
        }
        // The last request is applied before the thread stops, so the item leaves the bus.
        if (changed) {
            applied = want.generation;
            Apply(item, want);
        }
        if (stop) break;
        if (item.bus) {
            // Each call is answered at once (the menu's calls are bounded); a stop waits for no
            // more than the one being answered.
            while (!s_stop && g_dbus.dbus_connection_dispatch(item.bus) == DBUS_DISPATCH_DATA_REMAINS) {
            }
            if (!g_dbus.dbus_connection_get_is_connected(item.bus)) {
                // The bus dropped the connection, as it does one that sent a message it would not
                // carry: an item that was on the tray comes back on a new one.
                // It connects again after a wait, longer after each drop that soon follows one.
                const bool wasOnTray = item.phase == Phase::OnTray;
                const Clock::time_point now = Clock::now();
                item.retryWait = now - item.connectedAt < LONGEST_RETRY && item.retryWait.count() > 0
                                     ? std::min<Clock::duration>(2 * item.retryWait, LONGEST_RETRY)
                                     : Clock::duration(FIRST_RETRY);
                item.retryAt = now + item.retryWait;
                LeaveBus(item);
                if (wasOnTray) item.tried = 0;
            }
        }
        if (item.phase == Phase::Off && item.retryAt.time_since_epoch().count() > 0 && Clock::now() >= item.retryAt) {
            item.retryAt = {};
            Advance(item);
        }
        std::vector<pollfd> fds{{s_wakeFd, POLLIN, 0}};
        if (item.opening) fds.push_back({item.opening->readyFd, POLLIN, 0});
        const size_t firstWatch = fds.size();
        std::vector<DBusWatch*> polled;
        for (DBusWatch* watch : item.watches) {
            if (!g_dbus.dbus_watch_get_enabled(watch)) continue;
            const unsigned flags = g_dbus.dbus_watch_get_flags(watch);
            const short events = static_cast<short>(((flags & DBUS_WATCH_READABLE) ? POLLIN : 0) |
                                                    ((flags & DBUS_WATCH_WRITABLE) ? POLLOUT : 0));
            fds.push_back({g_dbus.dbus_watch_get_unix_fd(watch), events, 0});
            polled.push_back(watch);
        }
        if (poll(fds.data(), fds.size(), NextWait(item)) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            (void)!read(s_wakeFd, &count, sizeof count);
        }
        if (item.opening) TakeOpenedBus(item);
        for (size_t i = 0; i < polled.size(); ++i) {
            const short revents = fds[i + firstWatch].revents;
            if (!revents || std::find(item.watches.begin(), item.watches.end(), polled[i]) == item.watches.end()) continue;
            unsigned flags = 0;
            if (revents & POLLIN) flags |= DBUS_WATCH_READABLE;
            if (revents & POLLOUT) flags |= DBUS_WATCH_WRITABLE;
            if (revents & POLLERR) flags |= DBUS_WATCH_ERROR;
            if (revents & POLLHUP) flags |= DBUS_WATCH_HANGUP;
            g_dbus.dbus_watch_handle(polled[i], flags);
        }
        RunDueTimers(item);
    }
    AbandonOpening(item);
    LeaveBus(item);
}

// Changes the request with `change` and wakes the thread, starting it for an icon to show.
template <typename Change>
void Post(Change change) {
    std::lock_guard<std::mutex> threadLock(s_threadMutex);
    bool shown = false;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        change(s_request);
        ++s_request.generation;
        shown = s_request.shown;
    }
    if (!s_thread.joinable()) {
        if (!shown) return;
        s_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (s_wakeFd < 0) {
            Note("the tray thread cannot be woken");
            return;
        }
        s_thread = std::thread(Serve);
    }
    Wake();
}

}  // namespace

void ShowPlatformTrayIcon(const TrayIconView& view) {
    if (!LoadDbus()) {
        Note("libdbus cannot be loaded");
        return;
    }
    std::vector<uint8_t> argb;
    if (view.bgra && view.width > 0 && view.height > 0) {
        const size_t pixels = static_cast<size_t>(view.width) * static_cast<size_t>(view.height);
        argb.resize(pixels * 4);
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* p = view.bgra + 4 * i;
            argb[4 * i] = p[3];
            argb[4 * i + 1] = p[2];
            argb[4 * i + 2] = p[1];
            argb[4 * i + 3] = p[0];
        }
    }
    std::string tip = BusText(view.tip);
    Post([&](TrayRequest& r) {
        r.shown = true;
        r.window = view.window;
        r.message = view.message;
        r.id = view.id;
        r.width = argb.empty() ? 0 : view.width;
        r.height = argb.empty() ? 0 : view.height;
        r.argb = std::move(argb);
        r.tip = std::move(tip);
        ++r.iconRevision;
    });
}

void RemovePlatformTrayIcon() {
    Post([](TrayRequest& r) { r.shown = false; });
}

void SetPlatformTrayMenu(std::vector<TrayMenuItem> items) {
    auto menu = std::make_shared<const Menu>(std::move(items));
    Post([&](TrayRequest& r) {
        r.menu = std::move(menu);
        ++r.menuRevision;
    });
}

void ShutdownPlatformTray() {
    std::lock_guard<std::mutex> threadLock(s_threadMutex);
    if (s_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_stop = true;
        }
        Wake();
        s_thread.join();
        close(s_wakeFd);
        s_wakeFd = -1;
    }
    std::lock_guard<std::mutex> lock(s_mutex);
    s_request = TrayRequest{};
    s_stop = false;
    s_noted = false;
}
