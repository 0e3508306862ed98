// What both bus objects of the tray (the StatusNotifierItem and its dbusmenu) share: the text the
// bus carries, the values they write, and the standard interfaces they answer
// (org.freedesktop.DBus.Properties, org.freedesktop.DBus.Introspectable).
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/tray/item.h"

namespace tray {

// Converts to UTF-8, then walks it taking at each position the shortest run of 1 to 4 bytes that
// libdbus accepts as UTF-8 and that holds no NUL; a byte that starts no such run becomes "?" and
// the walk moves on by one. Every string it returns can be sent as a bus string: a stray 0x80 byte
// turns into "?", while "A" is kept as it is.
std::string BusText(std::string_view sjis) {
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

// A bus string is appended through the address of its char pointer. The text should be valid UTF-8
// without NUL, as BusText makes it.
void AppendString(DBusMessageIter* it, const std::string& text) {
    const char* value = text.c_str();
    g_dbus.dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &value);
}

void AppendTextVariant(DBusMessageIter* it, const std::string& text) {
    AppendVariant(it, DBUS_TYPE_STRING, "s", text.c_str());
}

namespace {

// Both objects also answer these.
const char* const STANDARD_INTROSPECTION =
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

// Answers Properties.Get (s interface, s name). Bad arguments give InvalidArgs, and a reply that
// cannot be allocated gives null. An interface other than the set's, or a name the set's append
// refuses, gives UnknownProperty, and the reply already begun is dropped.
DBusMessage* GetProperty(DBusMessage* call, const PropertySet& set, const Item& item) {
    const char* interface = nullptr;
    const char* name = nullptr;
    if (!g_dbus.dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
        return g_dbus.dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "Get takes an interface and a name");
    }
    DBusMessage* reply = g_dbus.dbus_message_new_method_return(call);
    if (!reply) return nullptr;
    DBusMessageIter it;
    g_dbus.dbus_message_iter_init_append(reply, &it);
    if (std::strcmp(interface, set.interface) != 0 || !set.append(&it, name, item)) {
        g_dbus.dbus_message_unref(reply);
        return g_dbus.dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_PROPERTY, name);
    }
    return reply;
}

// Answers Properties.GetAll. An interface other than the set's gets an empty a{sv} rather than an
// error; otherwise every name of the set is written in the set's order.
DBusMessage* GetAllProperties(DBusMessage* call, const PropertySet& set, const Item& item) {
    const char* interface = nullptr;
    if (!g_dbus.dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID)) {
        return g_dbus.dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "GetAll takes an interface");
    }
    DBusMessage* reply = g_dbus.dbus_message_new_method_return(call);
    if (!reply) return nullptr;
    DBusMessageIter it, dict, entry;
    g_dbus.dbus_message_iter_init_append(reply, &it);
    g_dbus.dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    if (std::strcmp(interface, set.interface) == 0) {
        for (size_t i = 0; i < set.count; ++i) {
            g_dbus.dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            AppendString(&entry, set.names[i]);
            set.append(&entry, set.names[i], item);
            g_dbus.dbus_message_iter_close_container(&dict, &entry);
        }
    }
    g_dbus.dbus_message_iter_close_container(&it, &dict);
    return reply;
}

}  // namespace

// Tries Get, GetAll and Introspect in turn. It returns null for any other call, which the caller
// treats as not handled, and also when the reply cannot be allocated.
DBusMessage* AnswerStandardCall(DBusMessage* call, const PropertySet& set, const char* introspection, const Item& item) {
    if (g_dbus.dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "Get")) return GetProperty(call, set, item);
    if (g_dbus.dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "GetAll")) {
        return GetAllProperties(call, set, item);
    }
    if (!g_dbus.dbus_message_is_method_call(call, DBUS_INTERFACE_INTROSPECTABLE, "Introspect")) return nullptr;
    DBusMessage* reply = g_dbus.dbus_message_new_method_return(call);
    // STANDARD_INTROSPECTION closes the <node> element, so `introspection` must open it and leave
    // it open.
    const std::string xml = std::string(introspection) + STANDARD_INTROSPECTION;
    const char* text = xml.c_str();
    if (reply) g_dbus.dbus_message_append_args(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    return reply;
}

// A null reply (no memory) asks libdbus to dispatch the call again later. Otherwise the reply is
// sent only when the caller wants one, and it is freed in both cases.
DBusHandlerResult SendReply(DBusConnection* bus, DBusMessage* call, DBusMessage* reply) {
    if (!reply) return DBUS_HANDLER_RESULT_NEED_MEMORY;
    if (!g_dbus.dbus_message_get_no_reply(call)) g_dbus.dbus_connection_send(bus, reply, nullptr);
    g_dbus.dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

}  // namespace tray
