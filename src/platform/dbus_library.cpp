/*
 * Defines the table g_dbus and its loader LoadDbus for libdbus-1.so.3.
 */
#include "platform/dbus_library.h"

#include "platform/loaded_library.h"

DbusLibrary g_dbus;

TAVREN_LIBRARY_LOADER(LoadDbus, "libdbus-1.so.3", g_dbus, TAVREN_DBUS_FUNCTIONS)
