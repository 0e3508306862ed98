#include "platform/dbus_library.h"

#include "platform/loaded_library.h"

DbusLibrary g_dbus;

namespace {

// The library's run-time name, as the linker would record it.
constexpr const char* DBUS_LIBRARY_NAME = "libdbus-1.so.3";

bool Load() {
    void* library = OpenLibrary(DBUS_LIBRARY_NAME);
    if (!library) return false;
    DbusLibrary functions;
    bool complete = true;
#define TAVREN_DBUS_LOOKUP(name) complete &= BindFunction(library, DBUS_LIBRARY_NAME, #name, functions.name);
    TAVREN_DBUS_FUNCTIONS(TAVREN_DBUS_LOOKUP)
#undef TAVREN_DBUS_LOOKUP
    if (complete) g_dbus = functions;
    return complete;
}

}  // namespace

bool LoadDbus() {
    // Initialised once, by the first caller; others wait for it.
    static const bool loaded = Load();
    return loaded;
}
