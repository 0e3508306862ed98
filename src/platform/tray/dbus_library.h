// libdbus, loaded when the tray icon is first asked for (platform/tray.h). A game that shows no
// tray icon never maps it, nor libsystemd and the compression and crypto libraries it pulls in.
// Every libdbus function the engine calls is listed here and called through g_dbus.
#pragma once

#include <dbus/dbus.h>

#include <string>

#define TAVREN_DBUS_FUNCTIONS(X) \
    X(dbus_address_escape_value) \
    X(dbus_bus_set_unique_name) \
    X(dbus_connection_close) \
    X(dbus_connection_dispatch) \
    X(dbus_connection_get_is_connected) \
    X(dbus_connection_open_private) \
    X(dbus_connection_register_object_path) \
    X(dbus_connection_send) \
    X(dbus_connection_send_with_reply) \
    X(dbus_connection_set_exit_on_disconnect) \
    X(dbus_connection_set_timeout_functions) \
    X(dbus_connection_set_watch_functions) \
    X(dbus_connection_unref) \
    X(dbus_error_free) \
    X(dbus_error_init) \
    X(dbus_free) \
    X(dbus_message_append_args) \
    X(dbus_message_append_args_valist) \
    X(dbus_message_get_args) \
    X(dbus_message_get_no_reply) \
    X(dbus_message_get_type) \
    X(dbus_message_has_signature) \
    X(dbus_message_is_method_call) \
    X(dbus_message_iter_append_basic) \
    X(dbus_message_iter_append_fixed_array) \
    X(dbus_message_iter_close_container) \
    X(dbus_message_iter_get_arg_type) \
    X(dbus_message_iter_get_basic) \
    X(dbus_message_iter_get_fixed_array) \
    X(dbus_message_iter_init) \
    X(dbus_message_iter_init_append) \
    X(dbus_message_iter_next) \
    X(dbus_message_iter_open_container) \
    X(dbus_message_iter_recurse) \
    X(dbus_message_new_error) \
    X(dbus_message_new_method_call) \
    X(dbus_message_new_method_return) \
    X(dbus_message_new_signal) \
    X(dbus_message_set_no_reply) \
    X(dbus_message_unref) \
    X(dbus_pending_call_set_notify) \
    X(dbus_pending_call_steal_reply) \
    X(dbus_pending_call_unref) \
    X(dbus_timeout_get_enabled) \
    X(dbus_timeout_get_interval) \
    X(dbus_timeout_handle) \
    X(dbus_validate_utf8) \
    X(dbus_watch_get_enabled) \
    X(dbus_watch_get_flags) \
    X(dbus_watch_get_unix_fd) \
    X(dbus_watch_handle)

struct DbusLibrary {
#define TAVREN_DBUS_MEMBER(name) decltype(&::name) name = nullptr;
    TAVREN_DBUS_FUNCTIONS(TAVREN_DBUS_MEMBER)
#undef TAVREN_DBUS_MEMBER
};

// Filled by the first LoadDbus that succeeds; read only after a LoadDbus has returned true on the
// calling thread or on a thread that started it.
extern DbusLibrary g_dbus;

// Loads libdbus once (any thread). true when g_dbus is filled; false when it cannot be loaded or
// lacks a function, which is said once on standard error.
bool LoadDbus();

// The user's session bus socket in XDG_RUNTIME_DIR, where libdbus looks for the bus when
// DBUS_SESSION_BUS_ADDRESS is not set; "" when there is none. Needs no libdbus.
std::string UserBusSocketPath();
