/*
 * Defines the libdbus function table, its loader, and the lookup of the user's bus socket.
 */
#include "platform/tray/dbus_library.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/host/loaded_library.h"

DbusLibrary g_dbus;

TAVREN_LIBRARY_LOADER(LoadDbus, "libdbus-1.so.3", g_dbus, TAVREN_DBUS_FUNCTIONS)

std::string UserBusSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return "";
    const std::string path = std::string(runtime) + "/bus";
    struct stat info;
    // Only an existing socket counts.
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) ? path : "";
}
