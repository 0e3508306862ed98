#include "support/session_bus.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/tray.h"

extern char** environ;

bool SessionBus::Start() {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"), const_cast<char*>("--nofork"),
                    const_cast<char*>("--print-address"), nullptr};
    const int rc = posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        m_pid = -1;
        close(pipeFds[0]);
        return false;
    }
    // The daemon prints its address once it listens.
    std::string address;
    char c = 0;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') address += c;
    close(pipeFds[0]);
    if (address.empty()) {
        Stop();
        return false;
    }
    const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    m_hadPrevious = previous != nullptr;
    m_previous = previous ? previous : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return true;
}

void SessionBus::Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    if (m_hadPrevious) {
        setenv("DBUS_SESSION_BUS_ADDRESS", m_previous.c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

bool TrayWatcher::Start() {
    m_bus = OpenSessionBus();
    if (!m_bus) return false;
    dbus_connection_add_filter(m_bus, Filter, this, nullptr);
    if (dbus_bus_request_name(m_bus, "org.kde.StatusNotifierWatcher", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        return false;
    }
    m_thread = std::thread([this] {
        while (!m_stop && dbus_connection_read_write_dispatch(m_bus, 20)) {
        }
    });
    return true;
}

void TrayWatcher::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_bus) {
        dbus_connection_close(m_bus);
        dbus_connection_unref(m_bus);
        m_bus = nullptr;
    }
}

DBusHandlerResult TrayWatcher::Filter(DBusConnection* bus, DBusMessage* message, void* data) {
    if (!dbus_message_is_method_call(message, "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem")) {
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    auto* self = static_cast<TrayWatcher*>(data);
    const char* service = nullptr;
    dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID);
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_services.push_back(service ? service : "");
    }
    self->m_changed.notify_all();
    DBusMessage* reply = dbus_message_new_method_return(message);
    dbus_connection_send(bus, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

std::string TrayWatcher::AwaitRegistrations(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_services.size() >= count; });
    return m_services.back();
}

size_t TrayWatcher::Registrations() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_services.size();
}

BusClient::BusClient() : m_bus(OpenSessionBus()) {}

BusClient::~BusClient() {
    if (!m_bus) return;
    dbus_connection_close(m_bus);
    dbus_connection_unref(m_bus);
}

DBusMessage* BusClient::Call(const std::string& service, const char* path, const char* interface, const char* method,
                             const std::vector<int32_t>& ints) {
    if (!m_bus) return nullptr;
    DBusMessage* call = dbus_message_new_method_call(service.c_str(), path, interface, method);
    for (int32_t value : ints) dbus_message_append_args(call, DBUS_TYPE_INT32, &value, DBUS_TYPE_INVALID);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(m_bus, call, 30000, nullptr);
    dbus_message_unref(call);
    return reply;
}

DBusMessage* BusClient::GetProperty(const std::string& service, const char* path, const char* interface,
                                    const char* name) {
    if (!m_bus) return nullptr;
    DBusMessage* call = dbus_message_new_method_call(service.c_str(), path, DBUS_INTERFACE_PROPERTIES, "Get");
    dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(m_bus, call, 30000, nullptr);
    dbus_message_unref(call);
    return reply;
}

bool BusClient::HasOwner(const std::string& name) {
    return m_bus && dbus_bus_name_has_owner(m_bus, name.c_str(), nullptr);
}

bool ReadPixmap(DBusMessageIter* variant, int* width, int* height, std::vector<uint8_t>* bytes) {
    DBusMessageIter array, entry, data;
    if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_ARRAY) return false;
    dbus_message_iter_recurse(variant, &array);
    if (dbus_message_iter_get_arg_type(&array) != DBUS_TYPE_STRUCT) return false;
    dbus_message_iter_recurse(&array, &entry);
    dbus_int32_t w = 0, h = 0;
    dbus_message_iter_get_basic(&entry, &w);
    dbus_message_iter_next(&entry);
    dbus_message_iter_get_basic(&entry, &h);
    dbus_message_iter_next(&entry);
    dbus_message_iter_recurse(&entry, &data);
    const uint8_t* pixels = nullptr;
    int count = 0;
    dbus_message_iter_get_fixed_array(&data, &pixels, &count);
    *width = w;
    *height = h;
    bytes->assign(pixels, pixels + count);
    return true;
}
