// What the tray's two bus objects share on the tray thread: the request the engine makes, the
// item's state with the bus, and the helpers that write values and answer the standard
// interfaces. The StatusNotifierItem is in status_notifier_item.cpp, its dbusmenu in dbusmenu.cpp,
// the shared helpers in bus_objects.cpp. Not part of the platform's interface.
#pragma once

#include <dbus/dbus.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tray.h"
#include "platform/tray/dbus_library.h"

namespace tray {

using Clock = std::chrono::steady_clock;
using Menu = std::vector<TrayMenuItem>;

// What the engine asks the icon to be.
struct TrayRequest {
    bool shown = false;
    int window = 0;
    uint32_t message = 0;
    uint64_t id = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> argb;  // ARGB32 in network byte order, as the item's pixmaps carry it
    std::string tip;            // UTF-8
    std::shared_ptr<const Menu> menu = std::make_shared<const Menu>();
    uint64_t iconRevision = 0;  // counts the icons shown
    uint32_t menuRevision = 0;  // counts the menus given
    uint64_t generation = 0;    // counts the requests
};

// Where the item stands with the bus. Each step's call is answered later; the answer moves the
// item on, as far as the request then shown asks.
enum class Phase {
    Off,        // no connection
    Hello,      // connected, the bus's Hello unanswered
    Connected,  // on the bus, not on the tray
    Checking,   // asked whether a watcher is on the bus
    Naming,     // asked for the item's name
    OnTray,     // owns its name and registered with the watcher
};

// One entry of the menu as served: its id is its index (0 the root, the entries numbered
// depth-first from 1), valid until the menu changes.
struct MenuNode {
    const TrayMenuItem* item = nullptr;  // null for the root
    std::string label;                   // the entry's label as dbusmenu writes it
    std::vector<dbus_int32_t> children;
};

struct Timer {
    DBusTimeout* timeout;
    Clock::time_point due;
};

// A connection opened on a thread of its own: libdbus's open blocks until its socket connects,
// which an address naming a host that does not answer holds for minutes. The tray thread polls
// `readyFd` with its other descriptors and takes the connection once it is open; a tray thread
// that stops first leaves the opener behind, which then closes what it opened. Shared by the two
// threads, so that either may be the last to let go of it.
struct Opening {
    std::mutex mutex;  // bus, done, abandoned
    DBusConnection* bus = nullptr;
    bool done = false, abandoned = false;
    int readyFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // counts up once the open is done
    ~Opening() {
        if (readyFd >= 0) close(readyFd);
    }
};

struct Item {
    DBusConnection* bus = nullptr;
    std::shared_ptr<Opening> opening;  // a connection being opened
    uint64_t connection = 0;  // counts connections, so an answer to a closed one is ignored
    Phase phase = Phase::Off;
    Clock::time_point connectedAt{};   // when the bus last connected
    Clock::duration retryWait{};       // the wait before the next connection after a drop
    Clock::time_point retryAt{};       // a dropped item connects again from then (none: epoch)
    uint64_t tried = 0;  // the request for which a watcher was last looked for
    std::string name;    // the bus name while the item owns it
    TrayRequest shown;   // what the item's properties say
    std::vector<MenuNode> menu;
    std::vector<DBusWatch*> watches;
    std::vector<Timer> timers;
};

// A variant holding one basic value of `type` (signature `signature`).
template <typename T>
void AppendVariant(DBusMessageIter* it, int type, const char* signature, T value) {
    DBusMessageIter v;
    g_dbus.dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, signature, &v);
    g_dbus.dbus_message_iter_append_basic(&v, type, &value);
    g_dbus.dbus_message_iter_close_container(it, &v);
}

// How an object's properties are read with org.freedesktop.DBus.Properties.
struct PropertySet {
    const char* interface;
    const char* const* names;
    size_t count;
    bool (*append)(DBusMessageIter* it, const std::string& name, const Item& item);
};

// Text as the bus needs it: UTF-8, each byte that does not begin a well-formed character
// replaced by "?".
std::string BusText(std::string_view sjis);

void AppendString(DBusMessageIter* it, const std::string& text);
void AppendTextVariant(DBusMessageIter* it, const std::string& text);

// Answers the standard interfaces of an object; null when the call is none of them.
DBusMessage* AnswerStandardCall(DBusMessage* call, const PropertySet& set, const char* introspection, const Item& item);

// Sends the reply to `call`, unless its caller asked for none.
DBusHandlerResult SendReply(DBusConnection* bus, DBusMessage* call, DBusMessage* reply);

// Numbers the entries of the menu shown.
void NumberMenu(Item& item);

// The menu object's handler, registered at TRAY_MENU_PATH with the item as its data.
DBusHandlerResult HandleMenuMessage(DBusConnection* bus, DBusMessage* call, void* data);

}  // namespace tray
