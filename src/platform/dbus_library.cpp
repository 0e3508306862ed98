#include "platform/dbus_library.h"

#include "platform/loaded_library.h"

DbusLibrary g_dbus;

namespace {

// The library's run-time name, as the linker would record it.
constexpr const char* DBUS_LIBRARY_NAME[] = {"libdbus-1.so.3"};

}  // namespace

bool LoadDbus() {
    // Initialised once, by the first caller; others wait for it.
    static const bool loaded = LoadLibraryTable(DBUS_LIBRARY_NAME, g_dbus, [](void* const* libraries, DbusLibrary& functions) {
        bool complete = true;
#define TAVREN_DBUS_LOOKUP(name) complete &= BindFunction(libraries[0], DBUS_LIBRARY_NAME[0], #name, functions.name);
        TAVREN_DBUS_FUNCTIONS(TAVREN_DBUS_LOOKUP)
#undef TAVREN_DBUS_LOOKUP
        return complete;
    });
    return loaded;
}
