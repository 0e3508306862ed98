// The tray icon's menu, served as a dbusmenu object at TRAY_MENU_PATH: the entries numbered
// depth-first, their layout and properties read by the desktop's panel, each call bounded in its
// work and its reply, and a click on an entry posted to the window as WM_COMMAND.
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tray/item.h"
#include "platform/window.h"

namespace tray {
namespace {

// A menu entry's label as dbusmenu writes it: "_" marks the access key where the engine's text
// has "&", "&&" is a plain "&" and a plain "_" is doubled. Done on the UTF-8 text, where no byte
// of a Japanese character can be taken for either mark.
std::string MenuLabel(std::string_view sjis) {
    const std::string text = BusText(sjis);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += "__";
        } else if (text[i] != '&') {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '&') {
            out += '&';
            ++i;
        } else {
            out += '_';
        }
    }
    return out;
}

const char* const MENU_INTROSPECTION =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"com.canonical.dbusmenu\">\n"
    "  <property name=\"Version\" type=\"u\" access=\"read\"/>\n"
    "  <property name=\"TextDirection\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconThemePath\" type=\"as\" access=\"read\"/>\n"
    "  <method name=\"GetLayout\"><arg name=\"parentId\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"recursionDepth\" type=\"i\" direction=\"in\"/><arg name=\"propertyNames\" type=\"as\" direction=\"in\"/>"
    "<arg name=\"revision\" type=\"u\" direction=\"out\"/><arg name=\"layout\" type=\"(ia{sv}av)\" direction=\"out\"/></method>\n"
    "  <method name=\"GetGroupProperties\"><arg name=\"ids\" type=\"ai\" direction=\"in\"/>"
    "<arg name=\"propertyNames\" type=\"as\" direction=\"in\"/><arg name=\"properties\" type=\"a(ia{sv})\" direction=\"out\"/></method>\n"
    "  <method name=\"GetProperty\"><arg name=\"id\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"name\" type=\"s\" direction=\"in\"/><arg name=\"value\" type=\"v\" direction=\"out\"/></method>\n"
    "  <method name=\"Event\"><arg name=\"id\" type=\"i\" direction=\"in\"/><arg name=\"eventId\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"data\" type=\"v\" direction=\"in\"/><arg name=\"timestamp\" type=\"u\" direction=\"in\"/></method>\n"
    "  <method name=\"AboutToShow\"><arg name=\"id\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"needUpdate\" type=\"b\" direction=\"out\"/></method>\n"
    "  <signal name=\"ItemsPropertiesUpdated\"><arg name=\"updatedProps\" type=\"a(ia{sv})\"/>"
    "<arg name=\"removedProps\" type=\"a(ias)\"/></signal>\n"
    "  <signal name=\"LayoutUpdated\"><arg name=\"revision\" type=\"u\"/><arg name=\"parent\" type=\"i\"/></signal>\n"
    "  <signal name=\"ItemActivationRequested\"><arg name=\"id\" type=\"i\"/><arg name=\"timestamp\" type=\"u\"/></signal>\n"
    " </interface>\n";

const char* const MENU_PROPERTIES[] = {"Version", "TextDirection", "Status", "IconThemePath"};
constexpr dbus_uint32_t MENU_VERSION = 2;

// Bounds on one menu call, so that every call is answered at once with a reply the bus carries
// (it refuses a message over 128 MiB, or an array over 64 MiB, by dropping the connection that
// sent it). A panel asks for a few property names and the ids of one menu's entries; a caller
// that asks for more, or for a reply larger than MAX_REPLY_BYTES, gets an error.
constexpr size_t MAX_ASKED = 65536;           // ids, or property names, in one call
constexpr size_t MAX_REPLY_BYTES = 8u << 20;  // the entries of one reply, counted as ENTRY_BYTES
// An entry's bytes in a reply beyond its label's text, counted generously: its containers, its
// id and its other properties with their names.
constexpr size_t ENTRY_BYTES = 320;
// A message nests at most 64 containers deep and each level of a layout takes three (the
// entry, its list of children and the variant that holds a child), so some 20 levels fit: a
// layout holds at most this many levels below the entry asked for. The deepest entries sent
// still say they have a submenu, whose layout the panel asks for when it opens it.
constexpr int MAX_LAYOUT_LEVELS = 16;

// The menu object's own property as a variant; false for a name it does not have.
bool AppendMenuProperty(DBusMessageIter* it, const std::string& name, const Item&) {
    if (name == "Version") {
        AppendVariant(it, DBUS_TYPE_UINT32, "u", MENU_VERSION);
    } else if (name == "TextDirection") {
        AppendTextVariant(it, "ltr");
    } else if (name == "Status") {
        AppendTextVariant(it, "normal");
    } else if (name == "IconThemePath") {
        DBusMessageIter v, paths;
        g_dbus.dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "as", &v);
        g_dbus.dbus_message_iter_open_container(&v, DBUS_TYPE_ARRAY, "s", &paths);
        g_dbus.dbus_message_iter_close_container(&v, &paths);
        g_dbus.dbus_message_iter_close_container(it, &v);
    } else {
        return false;
    }
    return true;
}

const PropertySet MENU_PROPERTY_SET = {TRAY_MENU_INTERFACE, MENU_PROPERTIES, std::size(MENU_PROPERTIES), AppendMenuProperty};

// Numbers the entries of `items` depth-first below the node `parent`.
void AddMenuNodes(std::vector<MenuNode>& nodes, size_t parent, const Menu& items) {
    for (const TrayMenuItem& entry : items) {
        const size_t id = nodes.size();
        nodes[parent].children.push_back(static_cast<dbus_int32_t>(id));
        nodes.push_back({&entry, entry.separator ? "" : MenuLabel(entry.text), {}});
        if (entry.submenu) AddMenuNodes(nodes, id, entry.items);
    }
}

const MenuNode* FindMenuNode(const Item& item, dbus_int32_t id) {
    return id >= 0 && static_cast<size_t>(id) < item.menu.size() ? &item.menu[static_cast<size_t>(id)] : nullptr;
}

// Calls `use(name, append)` for each property of the entry whose value is not the default (only
// those are sent, as dbusmenu asks); `append(it)` appends the value as a variant.
template <typename Use>
void ForEachMenuItemProperty(const MenuNode& node, Use use) {
    const TrayMenuItem* e = node.item;
    auto text = [&](const char* name, std::string value) {
        use(name, [&](DBusMessageIter* it) { AppendTextVariant(it, value); });
    };
    if (!e || e->submenu) text("children-display", "submenu");
    if (!e) return;
    if (e->separator) {
        text("type", "separator");
        return;
    }
    text("label", node.label);
    if (!e->enabled) use("enabled", [](DBusMessageIter* it) { AppendVariant(it, DBUS_TYPE_BOOLEAN, "b", dbus_bool_t{FALSE}); });
    if (e->checked) {
        text("toggle-type", "checkmark");
        use("toggle-state", [](DBusMessageIter* it) { AppendVariant(it, DBUS_TYPE_INT32, "i", dbus_int32_t{1}); });
    }
}

// The properties an entry can have; a set of them is a mask of their bits (1 << index).
const char* const MENU_ITEM_PROPERTIES[] = {"children-display", "type", "label", "enabled", "toggle-type", "toggle-state"};
using PropertySetMask = uint32_t;
constexpr PropertySetMask EVERY_PROPERTY = (1u << std::size(MENU_ITEM_PROPERTIES)) - 1;

PropertySetMask PropertyBit(const char* name) {
    for (size_t i = 0; i < std::size(MENU_ITEM_PROPERTIES); ++i) {
        if (std::strcmp(name, MENU_ITEM_PROPERTIES[i]) == 0) return 1u << i;
    }
    return 0;
}

// An entry's properties as a{sv}: those in `asked`.
void AppendMenuItemProperties(DBusMessageIter* it, const MenuNode& node, PropertySetMask asked) {
    DBusMessageIter dict, entry;
    g_dbus.dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    ForEachMenuItemProperty(node, [&](const char* name, auto append) {
        if (!(asked & PropertyBit(name))) return;
        g_dbus.dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        AppendString(&entry, name);
        append(&entry);
        g_dbus.dbus_message_iter_close_container(&dict, &entry);
    });
    g_dbus.dbus_message_iter_close_container(it, &dict);
}

// An entry's bytes in a reply, counted generously.
size_t EntryBytes(const MenuNode& node) { return ENTRY_BYTES + node.label.size(); }

// The bytes of the layout AppendMenuLayout sends, counted as far as `limit` (then more than it).
size_t LayoutBytes(const Item& item, dbus_int32_t id, int depth, size_t limit) {
    const MenuNode& node = item.menu[static_cast<size_t>(id)];
    size_t bytes = EntryBytes(node);
    if (depth == 0) return bytes;
    for (dbus_int32_t childId : node.children) {
        if (bytes > limit) break;
        bytes += LayoutBytes(item, childId, depth - 1, limit - bytes);
    }
    return bytes;
}

// (ia{sv}av): the node, its properties and its children down to `depth` levels (at least 0).
void AppendMenuLayout(DBusMessageIter* it, const Item& item, dbus_int32_t id, int depth, PropertySetMask asked) {
    const MenuNode& node = item.menu[static_cast<size_t>(id)];
    DBusMessageIter layout, children, child;
    g_dbus.dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &layout);
    g_dbus.dbus_message_iter_append_basic(&layout, DBUS_TYPE_INT32, &id);
    AppendMenuItemProperties(&layout, node, asked);
    g_dbus.dbus_message_iter_open_container(&layout, DBUS_TYPE_ARRAY, "v", &children);
    if (depth > 0) {
        for (dbus_int32_t childId : node.children) {
            g_dbus.dbus_message_iter_open_container(&children, DBUS_TYPE_VARIANT, "(ia{sv}av)", &child);
            AppendMenuLayout(&child, item, childId, depth - 1, asked);
            g_dbus.dbus_message_iter_close_container(&children, &child);
        }
    }
    g_dbus.dbus_message_iter_close_container(&layout, &children);
    g_dbus.dbus_message_iter_close_container(it, &layout);
}

// The property names of the array argument "as" at `it` as a set: every property for none,
// names the entries do not have left out. False past MAX_ASKED names.
bool ReadPropertyNames(DBusMessageIter* it, PropertySetMask* asked) {
    DBusMessageIter array;
    g_dbus.dbus_message_iter_recurse(it, &array);
    *asked = 0;
    size_t count = 0;
    for (; g_dbus.dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING; g_dbus.dbus_message_iter_next(&array)) {
        if (++count > MAX_ASKED) return false;
        const char* name = nullptr;
        g_dbus.dbus_message_iter_get_basic(&array, &name);
        *asked |= PropertyBit(name);
    }
    if (count == 0) *asked = EVERY_PROPERTY;
    return true;
}

DBusMessage* NoSuchEntry(DBusMessage* call, dbus_int32_t id) {
    const std::string text = "the menu has no entry " + std::to_string(id);
    return g_dbus.dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, text.c_str());
}

DBusMessage* TooMuchAsked(DBusMessage* call) {
    static const std::string text = "a call asks for at most " + std::to_string(MAX_ASKED) +
                                    " ids or property names and a reply of at most " +
                                    std::to_string(MAX_REPLY_BYTES >> 20) + " MiB";
    return g_dbus.dbus_message_new_error(call, DBUS_ERROR_LIMITS_EXCEEDED, text.c_str());
}

DBusMessage* GetLayout(DBusMessage* call, const Item& item) {
    DBusMessageIter args;
    dbus_int32_t parent = 0, depth = 0;
    if (!g_dbus.dbus_message_has_signature(call, "iias") || !g_dbus.dbus_message_iter_init(call, &args)) {
        return g_dbus.dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "GetLayout takes (iias)");
    }
    g_dbus.dbus_message_iter_get_basic(&args, &parent);
    g_dbus.dbus_message_iter_next(&args);
    g_dbus.dbus_message_iter_get_basic(&args, &depth);
    g_dbus.dbus_message_iter_next(&args);
    PropertySetMask asked = 0;
    if (!ReadPropertyNames(&args, &asked)) return TooMuchAsked(call);
    if (!FindMenuNode(item, parent)) return NoSuchEntry(call, parent);
    // -1 asks for every level.
    const int levels = depth < 0 || depth > MAX_LAYOUT_LEVELS ? MAX_LAYOUT_LEVELS : depth;
    if (LayoutBytes(item, parent, levels, MAX_REPLY_BYTES) > MAX_REPLY_BYTES) return TooMuchAsked(call);
    DBusMessage* reply = g_dbus.dbus_message_new_method_return(call);
    if (!reply) return nullptr;
    DBusMessageIter it;
    g_dbus.dbus_message_iter_init_append(reply, &it);
    const dbus_uint32_t revision = item.shown.menuRevision;
    g_dbus.dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &revision);
    AppendMenuLayout(&it, item, parent, levels, asked);
    return reply;
}

DBusMessage* GetGroupProperties(DBusMessage* call, const Item& item) {
    DBusMessageIter args, array;
    if (!g_dbus.dbus_message_has_signature(call, "aias") || !g_dbus.dbus_message_iter_init(call, &args)) {
        return g_dbus.dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "GetGroupProperties takes (aias)");
    }
    const dbus_int32_t* asked = nullptr;
    int count = 0;
    g_dbus.dbus_message_iter_recurse(&args, &array);
    g_dbus.dbus_message_iter_get_fixed_array(&array, &asked, &count);
    g_dbus.dbus_message_iter_next(&args);
    PropertySetMask names = 0;
    if (static_cast<size_t>(count) > MAX_ASKED || !ReadPropertyNames(&args, &names)) return TooMuchAsked(call);
    // The entries asked for, each once in the order first asked for (ids of an older layout are
    // left out); no ids: every entry.
    std::vector<dbus_int32_t> ids;
    std::vector<bool> taken(item.menu.size());
    size_t bytes = 0;
    for (int i = 0; i < (count ? count : static_cast<int>(item.menu.size()) - 1); ++i) {
        const dbus_int32_t id = count ? asked[i] : i + 1;
        const MenuNode* node = FindMenuNode(item, id);
        if (!node || taken[static_cast<size_t>(id)]) continue;
        taken[static_cast<size_t>(id)] = true;
        ids.push_back(id);
        bytes += EntryBytes(*node);
        if (bytes > MAX_REPLY_BYTES) return TooMuchAsked(call);
    }
    DBusMessage* reply = g_dbus.dbus_message_new_method_return(call);
    if (!reply) return nullptr;
    DBusMessageIter it, list, entry;
    g_dbus.dbus_message_iter_init_append(reply, &it);
    g_dbus.dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(ia{sv})", &list);
    for (dbus_int32_t id : ids) {
        g_dbus.dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &entry);
        g_dbus.dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &id);
        AppendMenuItemProperties(&entry, item.menu[static_cast<size_t>(id)], names);
        g_dbus.dbus_message_iter_close_container(&list, &entry);
    }
    g_dbus.dbus_message_iter_close_container(&it, &list);
    return reply;
}

// GetProperty (i id, s name) -> v: one property of one entry, an error for one at its default.
DBusMessage* GetMenuItemProperty(DBusMessage* call, const Item& item) {
    dbus_int32_t id = 0;
    const char* name = nullptr;
    if (!g_dbus.dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &id, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
        return g_dbus.dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "GetProperty takes (is)");
    }
    const MenuNode* node = FindMenuNode(item, id);
    if (!node) return NoSuchEntry(call, id);
    DBusMessage* reply = g_dbus.dbus_message_new_method_return(call);
    if (!reply) return nullptr;
    DBusMessageIter it;
    g_dbus.dbus_message_iter_init_append(reply, &it);
    bool found = false;
    ForEachMenuItemProperty(*node, [&](const char* property, auto append) {
        if (found || std::strcmp(property, name) != 0) return;
        append(&it);
        found = true;
    });
    if (found) return reply;
    g_dbus.dbus_message_unref(reply);
    return g_dbus.dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, name);
}

// Event (i id, s eventId, v data, u timestamp): a click on an entry that can be chosen posts its
// command to the window, as a choice in the engine's own popup does.
DBusMessage* MenuEvent(DBusMessage* call, const Item& item) {
    DBusMessageIter args;
    dbus_int32_t id = 0;
    const char* event = nullptr;
    if (!g_dbus.dbus_message_has_signature(call, "isvu") || !g_dbus.dbus_message_iter_init(call, &args)) {
        return g_dbus.dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "Event takes (isvu)");
    }
    g_dbus.dbus_message_iter_get_basic(&args, &id);
    g_dbus.dbus_message_iter_next(&args);
    g_dbus.dbus_message_iter_get_basic(&args, &event);
    const MenuNode* node = FindMenuNode(item, id);
    if (!node) return NoSuchEntry(call, id);
    const TrayMenuItem* e = node->item;
    if (std::strcmp(event, "clicked") == 0 && item.phase == Phase::OnTray && e && !e->separator && e->enabled &&
        !e->submenu) {
        PostWindowMessageOnce(item.shown.window, WM_COMMAND, e->command, 0);
    }
    return g_dbus.dbus_message_new_method_return(call);
}

// The answer to a call to the menu object (a reply or an error); null for a call it does not
// answer.
DBusMessage* AnswerMenuCall(DBusMessage* call, const Item& item) {
    DBusMessage* reply = nullptr;
    if (g_dbus.dbus_message_is_method_call(call, TRAY_MENU_INTERFACE, "GetLayout")) {
        reply = GetLayout(call, item);
    } else if (g_dbus.dbus_message_is_method_call(call, TRAY_MENU_INTERFACE, "GetGroupProperties")) {
        reply = GetGroupProperties(call, item);
    } else if (g_dbus.dbus_message_is_method_call(call, TRAY_MENU_INTERFACE, "GetProperty")) {
        reply = GetMenuItemProperty(call, item);
    } else if (g_dbus.dbus_message_is_method_call(call, TRAY_MENU_INTERFACE, "Event")) {
        reply = MenuEvent(call, item);
    } else if (g_dbus.dbus_message_is_method_call(call, TRAY_MENU_INTERFACE, "AboutToShow")) {
        // The layout served is always the latest: nothing to update before showing.
        dbus_int32_t id = 0;
        if (!g_dbus.dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &id, DBUS_TYPE_INVALID)) {
            reply = g_dbus.dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "AboutToShow takes (i)");
        } else if (!FindMenuNode(item, id)) {
            reply = NoSuchEntry(call, id);
        } else if ((reply = g_dbus.dbus_message_new_method_return(call))) {
            const dbus_bool_t no = FALSE;
            g_dbus.dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &no, DBUS_TYPE_INVALID);
        }
    } else {
        reply = AnswerStandardCall(call, MENU_PROPERTY_SET, MENU_INTROSPECTION, item);
    }
    return reply;
}

}  // namespace

DBusHandlerResult HandleMenuMessage(DBusConnection* bus, DBusMessage* call, void* data) {
    DBusMessage* reply = AnswerMenuCall(call, *static_cast<const Item*>(data));
    return reply ? SendReply(bus, call, reply) : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void NumberMenu(Item& item) {
    item.menu.assign(1, MenuNode{});
    AddMenuNodes(item.menu, 0, *item.shown.menu);
}

}  // namespace tray

DBusMessage* AnswerTrayMenuCall(const std::vector<TrayMenuItem>& menu, DBusMessage* call) {
    tray::Item item;
    item.shown.menu = std::make_shared<const tray::Menu>(menu);
    tray::NumberMenu(item);
    return tray::AnswerMenuCall(call, item);
}
