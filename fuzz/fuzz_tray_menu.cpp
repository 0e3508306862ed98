// The tray icon's menu answering a call from the bus: a menu shaped by the first bytes, then a
// D-Bus message as a caller on the bus would send it (its marshalled bytes). Every answer must be
// a message the bus carries: it is marshalled and read back as the bus would read it.
#include <dbus/dbus.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/tray/dbus_library.h"
#include "platform/tray.h"

namespace {

// Byte 0 is the count of entries (up to 63); each entry's byte then says what it is: bit 0 a
// separator, bit 1 greyed, bit 2 checked, bit 3 a submenu that holds the entries after it, bit 4
// the end of the submenu it is in, bits 5 to 7 its label's length in eights.
std::vector<TrayMenuItem> MenuFrom(const uint8_t* data, size_t count) {
    std::vector<TrayMenuItem> root;
    std::vector<std::vector<TrayMenuItem>*> open{&root};
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = data[i];
        TrayMenuItem entry;
        // Access keys, plain and doubled marks, and "表" in Shift-JIS, cut anywhere.
        static const std::string pattern = "a&_\x95\x5c&&";
        for (size_t k = 0; k < static_cast<size_t>(b >> 5) * 8; ++k) entry.text += pattern[k % pattern.size()];
        entry.command = static_cast<uint32_t>(i);
        entry.separator = b & 1;
        entry.enabled = !(b & 2);
        entry.checked = b & 4;
        entry.submenu = b & 8;
        open.back()->push_back(entry);
        if (entry.submenu) open.push_back(&open.back()->back().items);
        if ((b & 16) && open.size() > 1) open.pop_back();
    }
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool loaded = LoadDbus();
    if (!loaded || size < 1) return 0;
    const size_t count = data[0] % 64;
    if (size < 1 + count) return 0;
    const std::vector<TrayMenuItem> menu = MenuFrom(data + 1, count);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* call = dbus_message_demarshal(reinterpret_cast<const char*>(data + 1 + count),
                                               static_cast<int>(size - 1 - count), &error);
    dbus_error_free(&error);
    if (!call) return 0;
    if (DBusMessage* answer = AnswerTrayMenuCall(menu, call)) {
        dbus_message_set_serial(answer, 1);
        char* bytes = nullptr;
        int length = 0;
        if (!dbus_message_marshal(answer, &bytes, &length)) abort();
        DBusMessage* read = dbus_message_demarshal(bytes, length, nullptr);
        if (!read) abort();  // a reply the bus would refuse
        dbus_message_unref(read);
        dbus_free(bytes);
        dbus_message_unref(answer);
    }
    dbus_message_unref(call);
    return 0;
}
