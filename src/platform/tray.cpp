// The StatusNotifierItem, served with libdbus (loaded when the icon is first shown) on a thread of
// its own. The engine's calls only store what the icon should be and wake the thread; the thread owns
// the bus connection, applies the latest request, answers the host's property reads and turns its
// clicks into window messages.
#include "platform/tray.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbus_library.h"
#include "platform/platform.h"
#include "platform/window.h"

// Note is its only caller here, so it hears one reason per tray lifetime until
// ShutdownPlatformTray clears s_noted.
std::atomic<void (*)(const char* reason)> g_trayUnavailableNote{nullptr};

namespace {

// What the engine asks the icon to be.
struct TrayRequest {
    // False asks the item to leave the tray; RemovePlatformTrayIcon posts a default request to get
    // this.
    bool shown = false;
    // The window, message and id that HandleItemMessage passes to PostWindowMessage with each
    // click.
    int window = 0;
    uint32_t message = 0;
    uint64_t id = 0;
    // Zero, with argb empty, when the view had no picture.
    int width = 0, height = 0;
    std::vector<uint8_t> argb;  // ARGB32 in network byte order, as the item's pixmaps carry it
    std::string tip;            // UTF-8
    // Post numbers each request one past the last one stored, and Serve compares it with the last
    // it applied, so of several quick posts only the latest is applied; the default 0 matches
    // Serve's starting value and means nothing to apply.
    uint64_t generation = 0;
};

// Shared by the engine's threads and the tray thread; where both mutexes are taken (Post,
// ShutdownPlatformTray), s_threadMutex comes first.
std::mutex s_mutex;  // s_request, s_stop, s_noted
TrayRequest s_request;
bool s_stop = false;
bool s_noted = false;
std::mutex s_threadMutex;  // starting and joining the thread
std::thread s_thread;
// An eventfd, made just before the thread starts and closed after it is joined; Serve polls it
// next to the bus socket.
int s_wakeFd = -1;

// Reports only the first reason until ShutdownPlatformTray clears s_noted; the callback runs after
// s_mutex is released.
void Note(const char* reason) {
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_noted) return;
        s_noted = true;
    }
    if (void (*note)(const char*) = g_trayUnavailableNote.load()) note(reason);
}

// Adding 1 to the eventfd counter makes it readable, which ends Serve's poll; the write's result
// is not checked.
void Wake() {
    const uint64_t one = 1;
    (void)!write(s_wakeFd, &one, sizeof one);
}

// The tip as the bus needs it: UTF-8, each byte that does not begin a well-formed character
// replaced by "?".
std::string BusText(std::string_view sjis) {
    // After converting from CP932, each position tries pieces of 1 to 4 bytes and keeps the
    // shortest that libdbus accepts as UTF-8 and holds no NUL (c_str would cut it short); a stray
    // continuation byte has no such piece, so it becomes "?" and the scan moves one byte on.
    const std::string text = Cp932ToUtf8(sjis);
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        for (size_t n = 1; n <= 4 && i + n <= text.size() && !length; ++n) {
            const std::string piece = text.substr(i, n);
            if (piece.find('\0') == std::string::npos && g_dbus.dbus_validate_utf8(piece.c_str(), nullptr)) length = n;
        }
        out += length ? text.substr(i, length) : "?";
        i += length ? length : 1;
    }
    return out;
}

// ---- The item on the tray thread ----

const char* const INTROSPECTION =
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
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "  <method name=\"Get\"><arg name=\"interface\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"name\" type=\"s\" direction=\"in\"/><arg name=\"value\" type=\"v\" direction=\"out\"/></method>\n"
    "  <method name=\"GetAll\"><arg name=\"interface\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"values\" type=\"a{sv}\" direction=\"out\"/></method>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\"><arg name=\"xml\" type=\"s\" direction=\"out\"/></method>\n"
    " </interface>\n"
    "</node>\n";

// The names GetAll reports, in this order; each must be one that AppendProperty knows, or GetAll
// would emit an entry with no value.
const char* const PROPERTIES[] = {"Category", "Id", "Title", "Status", "IconName", "IconPixmap", "ToolTip", "ItemIsMenu"};

// Lives on the tray thread's stack in Serve; its address is the object path's user data, so
// HandleItemMessage reads it only while Serve runs, and LeaveBus closes the connection before
// Serve returns.
struct Item {
    DBusConnection* bus = nullptr;
    // Empty while the item is off the tray; HandleItemMessage forwards clicks only while it is
    // set, and Apply uses it to choose between signalling and registering.
    std::string name;  // the bus name while the item is on the tray
    // Apply stores the request here before sending any signal, so property reads that follow a
    // signal already see the new values.
    TrayRequest shown;  // what the item's properties say
};

// libdbus takes the address of the char pointer; `text` must stay alive until the append returns.
void AppendString(DBusMessageIter* it, const std::string& text) {
    const char* value = text.c_str();
    g_dbus.dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &value);
}

// a(iiay): one pixmap, or none for an empty picture.
void AppendPixmaps(DBusMessageIter* it, const TrayRequest& r, bool withPicture) {
    // The pixels go as one fixed byte array of width x height x 4 bytes, e.g. 1024 bytes for a 16
    // x 16 icon; the ToolTip passes false, so its array is always empty.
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

// The property's value as a variant; false for a name the item does not have.
bool AppendProperty(DBusMessageIter* it, const std::string& name, const TrayRequest& r) {
    // Every branch opens a variant with the property's own signature and closes it again; an
    // unknown name appends nothing and returns false, so GetProperty can drop its reply.
    DBusMessageIter v, s;
    auto text = [&](const std::string& value) {
        g_dbus.dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "s", &v);
        AppendString(&v, value);
        g_dbus.dbus_message_iter_close_container(it, &v);
    };
    if (name == "Category") {
        text("ApplicationStatus");
    } else if (name == "Id") {
        text("tavren");
    } else if (name == "Title") {
        text(r.tip);
    } else if (name == "Status") {
        text("Active");
    } else if (name == "IconName") {
        // Empty, so the picture is given only by IconPixmap.
        text("");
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
        const dbus_bool_t no = FALSE;
        g_dbus.dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "b", &v);
        g_dbus.dbus_message_iter_append_basic(&v, DBUS_TYPE_BOOLEAN, &no);
        g_dbus.dbus_message_iter_close_container(it, &v);
    } else {
        return false;
    }
    return true;
}

// Argument types that do not match give InvalidArgs; another interface or an unknown name gives
// UnknownProperty with the name as its text. The reply is built first and dropped when the check
// fails.
DBusMessage* GetProperty(DBusMessage* call, const TrayRequest& r) {
    const char* interface = nullptr;
    const char* name = nullptr;
    if (!g_dbus.dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
        return g_dbus.dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "Get takes an interface and a name");
    }
    DBusMessage* reply = g_dbus.dbus_message_new_method_return(call);
    DBusMessageIter it;
    g_dbus.dbus_message_iter_init_append(reply, &it);
    if (std::strcmp(interface, TRAY_ITEM_INTERFACE) != 0 || !AppendProperty(&it, name, r)) {
        g_dbus.dbus_message_unref(reply);
        return g_dbus.dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_PROPERTY, name);
    }
    return reply;
}

// For an interface other than the item's, the answer is an empty dictionary, not an error.
DBusMessage* GetAllProperties(DBusMessage* call, const TrayRequest& r) {
    const char* interface = nullptr;
    if (!g_dbus.dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID)) {
        return g_dbus.dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "GetAll takes an interface");
    }
    DBusMessage* reply = g_dbus.dbus_message_new_method_return(call);
    DBusMessageIter it, dict, entry;
    g_dbus.dbus_message_iter_init_append(reply, &it);
    g_dbus.dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    if (std::strcmp(interface, TRAY_ITEM_INTERFACE) == 0) {
        for (const char* name : PROPERTIES) {
            g_dbus.dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            AppendString(&entry, name);
            AppendProperty(&entry, name, r);
            g_dbus.dbus_message_iter_close_container(&dict, &entry);
        }
    }
    g_dbus.dbus_message_iter_close_container(&it, &dict);
    return reply;
}

// The click table maps Activate to a left press, SecondaryActivate to a left double click,
// ContextMenu to a right press, and Scroll to nothing; each gets an empty reply, and clicks
// arriving while the item holds no bus name are answered but not posted. Messages no branch
// matches return NOT_YET_HANDLED, leaving libdbus to answer them.
DBusHandlerResult HandleItemMessage(DBusConnection* bus, DBusMessage* call, void* data) {
    const Item& item = *static_cast<const Item*>(data);
    const TrayRequest& r = item.shown;
    DBusMessage* reply = nullptr;
    struct Click {
        const char* method;
        uint32_t mouseMessage;
    };
    for (const Click& click : {Click{"Activate", WM_LBUTTONDOWN}, Click{"SecondaryActivate", WM_LBUTTONDBLCLK},
                               Click{"ContextMenu", WM_RBUTTONDOWN}, Click{"Scroll", 0}}) {
        if (!g_dbus.dbus_message_is_method_call(call, TRAY_ITEM_INTERFACE, click.method)) continue;
        if (click.mouseMessage && !item.name.empty()) {
            PostWindowMessage(r.window, r.message, r.id, click.mouseMessage);
        }
        reply = g_dbus.dbus_message_new_method_return(call);
    }
    // The click loop and this chain test different interfaces, so at most one of them sets
    // `reply`.
    if (g_dbus.dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "Get")) {
        reply = GetProperty(call, r);
    } else if (g_dbus.dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "GetAll")) {
        reply = GetAllProperties(call, r);
    } else if (g_dbus.dbus_message_is_method_call(call, DBUS_INTERFACE_INTROSPECTABLE, "Introspect")) {
        reply = g_dbus.dbus_message_new_method_return(call);
        if (reply) g_dbus.dbus_message_append_args(reply, DBUS_TYPE_STRING, &INTROSPECTION, DBUS_TYPE_INVALID);
    }
    if (!reply) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    // Each reply is sent and our reference dropped here, so the builders above return owned
    // messages.
    g_dbus.dbus_connection_send(bus, reply, nullptr);
    g_dbus.dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

// No arguments; when the message cannot be made, the signal is dropped.
void Signal(DBusConnection* bus, const char* name) {
    DBusMessage* signal = g_dbus.dbus_message_new_signal(TRAY_ITEM_PATH, TRAY_ITEM_INTERFACE, name);
    if (!signal) return;
    g_dbus.dbus_connection_send(bus, signal, nullptr);
    g_dbus.dbus_message_unref(signal);
}

// Runs on the tray thread during dispatch; an error reply, as libdbus gives for a refusal or a
// timeout, is reported through Note, and a normal answer needs nothing more.
void RegistrationAnswered(DBusPendingCall* pending, void*) {
    DBusMessage* reply = g_dbus.dbus_pending_call_steal_reply(pending);
    if (!reply) return;
    if (g_dbus.dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) Note("the StatusNotifierWatcher refused the icon");
    g_dbus.dbus_message_unref(reply);
}

// Closing the private connection ends its bus name and object registration with it; the cleared
// name marks the item off the tray, so the next shown request registers again over a new
// connection.
void LeaveBus(Item& item) {
    if (!item.bus) return;
    g_dbus.dbus_connection_close(item.bus);
    g_dbus.dbus_connection_unref(item.bus);
    item.bus = nullptr;
    item.name.clear();
}

// The vtable's message function gets &item as its data; when registering the path fails, the
// connection is closed and `bus` is null again.
bool Connect(Item& item) {
    item.bus = OpenSessionBus();
    if (!item.bus) return false;
    static const DBusObjectPathVTable VTABLE = {nullptr, HandleItemMessage, nullptr, nullptr, nullptr, nullptr};
    if (!g_dbus.dbus_connection_register_object_path(item.bus, TRAY_ITEM_PATH, &VTABLE, &item)) {
        LeaveBus(item);
        return false;
    }
    return true;
}

// Puts the item on the tray: its own bus name, registered with the watcher. The watcher's answer
// comes later (RegistrationAnswered), so a slow desktop never holds the thread.
void Register(Item& item) {
    // After each failure the reason goes to Note and the name stays empty; an open connection is
    // kept, so a later shown request tries again over it.
    if (!item.bus && !Connect(item)) {
        Note("there is no session bus");
        return;
    }
    DBusError error;
    g_dbus.dbus_error_init(&error);
    // The watcher is checked first; without it no host would learn of the item.
    const bool watcher = g_dbus.dbus_bus_name_has_owner(item.bus, TRAY_WATCHER_NAME, &error);
    g_dbus.dbus_error_free(&error);
    if (!watcher) {
        Note("no StatusNotifierWatcher is on the session bus");
        return;
    }
    // The name carries the process id, e.g. org.kde.StatusNotifierItem-4242-1 for pid 4242.
    // DO_NOT_QUEUE fails at once when another connection owns it; ALREADY_OWNER is accepted
    // because it means this connection holds it already.
    const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    const int owner = g_dbus.dbus_bus_request_name(item.bus, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    g_dbus.dbus_error_free(&error);
    if (owner != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER && owner != DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER) {
        Note("the icon's bus name is taken");
        return;
    }
    // Set before the watcher answers, so clicks are forwarded from here on even if
    // RegistrationAnswered later reports a refusal.
    item.name = name;
    DBusMessage* call =
        g_dbus.dbus_message_new_method_call(TRAY_WATCHER_NAME, TRAY_WATCHER_PATH, TRAY_WATCHER_NAME, "RegisterStatusNotifierItem");
    if (!call) return;
    const char* service = item.name.c_str();
    DBusPendingCall* pending = nullptr;
    if (g_dbus.dbus_message_append_args(call, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID) &&
        g_dbus.dbus_connection_send_with_reply(item.bus, call, &pending, DBUS_TIMEOUT_USE_DEFAULT) && pending) {
        // Only our reference is dropped; the answer reaches RegistrationAnswered during a later
        // dispatch in Serve.
        g_dbus.dbus_pending_call_set_notify(pending, RegistrationAnswered, nullptr, nullptr);
        g_dbus.dbus_pending_call_unref(pending);
    }
    g_dbus.dbus_message_unref(call);
}

// Three cases: a hidden request releases the bus name but keeps the connection; a shown request
// while on the tray only signals, since `shown` already holds the new values; a shown request off
// the tray registers.
void Apply(Item& item, const TrayRequest& want) {
    const bool onTray = !item.name.empty();
    item.shown = want;
    if (!want.shown) {
        if (onTray) {
            DBusError error;
            g_dbus.dbus_error_init(&error);
            g_dbus.dbus_bus_release_name(item.bus, item.name.c_str(), &error);
            g_dbus.dbus_error_free(&error);
            item.name.clear();
        }
    } else if (onTray) {
        for (const char* signal : {"NewIcon", "NewToolTip", "NewTitle"}) Signal(item.bus, signal);
    } else {
        Register(item);
    }
}

// Each pass copies the latest request under s_mutex and applies it after the lock is released,
// since bus calls can block; the stop flag is read with the request but acted on after applying,
// so a removal posted just before shutdown still takes the item off the tray. Then queued messages
// are dispatched, output flushed, and the thread sleeps in poll on the wake fd and, while
// connected, the bus socket.
void Serve() {
    Item item;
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
        int busFd = -1;
        if (item.bus) {
            // Runs the handlers (HandleItemMessage, RegistrationAnswered) until nothing queued is
            // left.
            while (g_dbus.dbus_connection_dispatch(item.bus) == DBUS_DISPATCH_DATA_REMAINS) {
            }
            g_dbus.dbus_connection_flush(item.bus);
            g_dbus.dbus_connection_get_unix_fd(item.bus, &busFd);
        }
        pollfd fds[2] = {{s_wakeFd, POLLIN, 0}, {busFd, POLLIN, 0}};
        // A poll failure other than an interrupted call ends the thread, and LeaveBus below still
        // closes the connection.
        if (poll(fds, busFd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            // Reading resets the eventfd counter to 0, so several Wakes before one pass count as
            // one.
            uint64_t count = 0;
            (void)!read(s_wakeFd, &count, sizeof count);
        }
        // Any event on the socket, hang-up and error included, gets a read and write with a zero
        // timeout; false means the connection is gone, and a later shown request connects afresh.
        if (busFd >= 0 && fds[1].revents && !g_dbus.dbus_connection_read_write(item.bus, 0)) LeaveBus(item);
    }
    LeaveBus(item);
}

// The thread starts on the first shown request; a removal while no thread runs is dropped. The
// eventfd exists before the thread, so Serve's first poll has it. The new request replaces any not
// yet applied, and Wake runs after s_mutex is released.
void Post(TrayRequest request) {
    std::lock_guard<std::mutex> threadLock(s_threadMutex);
    if (!s_thread.joinable()) {
        if (!request.shown) return;
        s_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (s_wakeFd < 0) {
            Note("the tray thread cannot be woken");
            return;
        }
        s_thread = std::thread(Serve);
    }
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        request.generation = s_request.generation + 1;
        s_request = std::move(request);
    }
    Wake();
}

}  // namespace

// The connection is private, so closing it in LeaveBus touches no shared one. With the address
// variable set, it connects there and sends the bus Hello itself through dbus_bus_register,
// closing the connection when that fails; unset or empty, libdbus finds the session bus itself.
// Null when libdbus does not load.
DBusConnection* OpenSessionBus() {
    if (!LoadDbus()) return nullptr;
    DBusError error;
    g_dbus.dbus_error_init(&error);
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    DBusConnection* bus = nullptr;
    if (!address || !*address) {
        bus = g_dbus.dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    } else if ((bus = g_dbus.dbus_connection_open_private(address, &error)) && !g_dbus.dbus_bus_register(bus, &error)) {
        g_dbus.dbus_connection_close(bus);
        g_dbus.dbus_connection_unref(bus);
        bus = nullptr;
    }
    g_dbus.dbus_error_free(&error);
    // A lost bus ends the icon, not the program.
    if (bus) g_dbus.dbus_connection_set_exit_on_disconnect(bus, FALSE);
    return bus;
}

// libdbus is loaded here so a failure is reported at once, before any thread starts. Each pixel's
// four bytes are reversed from BGRA to ARGB, e.g. B,G,R,A = 10,20,30,255 becomes 255,30,20,10; a
// null picture or a size of 0 or below leaves argb empty, and IconPixmap then sends an empty
// array.
void ShowPlatformTrayIcon(const TrayIconView& view) {
    if (!LoadDbus()) {
        Note("libdbus cannot be loaded");
        return;
    }
    TrayRequest r;
    r.shown = true;
    r.window = view.window;
    r.message = view.message;
    r.id = view.id;
    if (view.bgra && view.width > 0 && view.height > 0) {
        r.width = view.width;
        r.height = view.height;
        const size_t pixels = static_cast<size_t>(view.width) * static_cast<size_t>(view.height);
        r.argb.resize(pixels * 4);
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* p = view.bgra + 4 * i;
            r.argb[4 * i] = p[3];
            r.argb[4 * i + 1] = p[2];
            r.argb[4 * i + 2] = p[1];
            r.argb[4 * i + 3] = p[0];
        }
    }
    r.tip = BusText(view.tip);
    Post(std::move(r));
}

// A default request has `shown` false.
void RemovePlatformTrayIcon() { Post(TrayRequest{}); }

// Holding s_threadMutex keeps Post from starting a thread during the join. The wake lets Serve
// apply any pending request, leave the bus and return; after that the request, stop and noted
// flags are reset, so a later shown request starts a new thread counting from generation 1 and
// Note can report again.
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
