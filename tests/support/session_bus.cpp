/*
 * Provides D-Bus fixtures for tests. SessionBus spawns a private dbus-daemon, and SilentBus opens
 * a bare listening socket that never answers; while running, each points DBUS_SESSION_BUS_ADDRESS
 * at itself. TrayWatcher claims the StatusNotifierWatcher name on that bus and records
 * registrations from a dispatch thread. BusClient keeps its own connection for calls, signals and
 * properties. Both open their connection from the variable, so a bus must be started before
 * either.
 */
#include "support/session_bus.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/tray.h"

extern char** environ;

namespace {

// A connection of the test's own to the bus DBUS_SESSION_BUS_ADDRESS names, registered on it.
DBusConnection* OpenTestBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) return nullptr;
    // The connection is private, so it has to be closed before its last unref, as done below on
    // failure. Exit-on-disconnect is turned off so that a killed bus does not end the test
    // program.
    DBusConnection* bus = dbus_connection_open_private(address, nullptr);
    if (!bus) return nullptr;
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    // Registering sends Hello and waits for the unique name that the bus requires before any other
    // call.
    if (!dbus_bus_register(bus, nullptr)) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        return nullptr;
    }
    return bus;
}

// Points DBUS_SESSION_BUS_ADDRESS at `address`, keeping what it was.
void SetAddress(const std::string& address, std::string* previous, bool* hadPrevious) {
    // hadPrevious tells an unset variable apart from an empty one, so RestoreAddress can unset it
    // again.
    const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    *hadPrevious = value != nullptr;
    *previous = value ? value : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

void RestoreAddress(const std::string& previous, bool hadPrevious) {
    if (hadPrevious) {
        setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

constexpr int CALL_TIMEOUT_MS = static_cast<int>(std::chrono::milliseconds(BUS_WAIT).count());

}  // namespace

// Polls every 2 ms. After BUS_WAIT it records a non-fatal failure naming what it waited for, and
// returns false.
bool WaitUntil(const std::function<bool()>& done, const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + BUS_WAIT;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "gave up after " << BUS_WAIT.count() << " s waiting for " << what;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool SessionBus::Start(size_t maxMessageBytes) {
    std::string config = "--session";
    if (maxMessageBytes) {
        // The session bus's own configuration with a limit of the test's.
        std::string pattern = (std::filesystem::temp_directory_path() / "tavren-bus-config-XXXXXX").string();
        // mkstemp only reserves a unique name; the ofstream below rewrites the file, and Stop
        // removes it.
        const int fd = mkstemp(pattern.data());
        if (fd < 0) return false;
        close(fd);
        m_config = pattern;
        std::ofstream(m_config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                   "<busconfig>\n  <include>/usr/share/dbus-1/session.conf</include>\n"
                                   "  <limit name=\"max_message_size\">"
                                << maxMessageBytes << "</limit>\n</busconfig>\n";
        config = "--config-file=" + m_config.string();
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, and both original ends are
    // closed in the child.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    char* argv[] = {const_cast<char*>("dbus-daemon"), config.data(), const_cast<char*>("--nofork"),
                    const_cast<char*>("--print-address"), nullptr};
    const int rc = posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end at once, so read sees end of file if the daemon exits
    // without printing.
    close(pipeFds[1]);
    if (rc != 0) {
        m_pid = -1;
        close(pipeFds[0]);
        return false;
    }
    // The daemon prints its address once it listens (a daemon that does not within BUS_WAIT fails
    // the start).
    std::string address;
    char c = 0;
    pollfd ready{pipeFds[0], POLLIN, 0};
    const int waitMs = static_cast<int>(std::chrono::milliseconds(BUS_WAIT).count());
    int polled = 0;
    while ((polled = poll(&ready, 1, waitMs)) == 1 && read(pipeFds[0], &c, 1) == 1 && c != '\n') address += c;
    close(pipeFds[0]);
    if (polled == 0) ADD_FAILURE() << "dbus-daemon gave no address within " << BUS_WAIT.count() << " s";
    // Without a whole address line, the daemon is killed and reaped through Stop.
    if (address.empty() || c != '\n') {
        Stop();
        return false;
    }
    SetAddress(address, &m_previous, &m_hadPrevious);
    return true;
}

void SessionBus::Stop() {
    if (!m_config.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_config, ec);
        m_config.clear();
    }
    if (m_pid <= 0) return;
    // waitpid reaps the killed daemon so that no zombie is left.
    kill(m_pid, SIGKILL);  // also when paused
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    RestoreAddress(m_previous, m_hadPrevious);
}

void SessionBus::Pause() {
    // SIGSTOP freezes the daemon, so it answers no messages until Resume sends SIGCONT.
    if (m_pid > 0) kill(m_pid, SIGSTOP);
}

void SessionBus::Resume() {
    if (m_pid > 0) kill(m_pid, SIGCONT);
}

bool SilentBus::Start() {
    // The socket lives in a private folder, which Stop deletes with everything in it.
    std::string pattern = (std::filesystem::temp_directory_path() / "tavren-bus-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return false;
    m_dir = pattern;
    const std::string path = (m_dir / "bus").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating zero, so a path as long as the field is
    // refused.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Nothing ever accepts on this socket. A client's connect lands in the backlog of 16 and then
    // waits for an answer that never comes.
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_fd, 16) != 0) {
        Stop();
        return false;
    }
    SetAddress("unix:path=" + path, &m_previous, &m_hadPrevious);
    return true;
}

void SilentBus::Stop() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
        RestoreAddress(m_previous, m_hadPrevious);
    }
    std::error_code ec;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    m_dir.clear();
}

bool TrayWatcher::Start() {
    m_stop = false;
    m_bus = OpenTestBus();
    if (!m_bus) return false;
    dbus_connection_add_filter(m_bus, Filter, this, nullptr);
    // With DO_NOT_QUEUE the request fails at once if another connection owns the name, instead of
    // waiting in line. After a failed start, Stop still closes the connection.
    if (dbus_bus_request_name(m_bus, "org.kde.StatusNotifierWatcher", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        return false;
    }
    m_thread = std::thread([this] {
        // Dispatches in 20 ms slices, so m_stop is seen within one slice; the loop also ends if
        // the connection is lost.
        while (!m_stop && dbus_connection_read_write_dispatch(m_bus, 20)) {
        }
    });
    return true;
}

void TrayWatcher::Stop() {
    // The thread is joined before the connection is closed, so the filter never runs on a closed
    // connection.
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
    // A call without a string argument leaves service null and is recorded as an empty name, so it
    // still counts.
    dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID);
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_services.push_back(service ? service : "");
    }
    self->m_changed.notify_all();
    // Every registration gets an empty method return, so the caller's blocking call completes.
    DBusMessage* reply = dbus_message_new_method_return(message);
    dbus_connection_send(bus, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

std::string TrayWatcher::AwaitRegistrations(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Waits until the total since the start reaches count (it does not count only new
    // registrations), and returns the latest service.
    if (!m_changed.wait_for(lock, BUS_WAIT, [&] { return m_services.size() >= count; })) {
        ADD_FAILURE() << "gave up after " << BUS_WAIT.count() << " s waiting for " << count << " registrations; "
                      << m_services.size() << " came";
        return "";
    }
    return m_services.back();
}

size_t TrayWatcher::Registrations() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_services.size();
}

BusClient::BusClient() : m_bus(OpenTestBus()) {}

BusClient::~BusClient() {
    if (!m_bus) return;
    dbus_connection_close(m_bus);
    dbus_connection_unref(m_bus);
}

DBusMessage* BusClient::Call(const std::string& service, const char* path, const char* interface, const char* method,
                             const std::vector<int32_t>& ints) {
    DBusMessage* call = dbus_message_new_method_call(service.c_str(), path, interface, method);
    for (int32_t value : ints) dbus_message_append_args(call, DBUS_TYPE_INT32, &value, DBUS_TYPE_INVALID);
    return Call(call);
}

DBusMessage* BusClient::Call(DBusMessage* call) {
    // With no connection the message is only released and null returned. The caller owns any
    // reply.
    DBusMessage* reply = m_bus ? dbus_connection_send_with_reply_and_block(m_bus, call, CALL_TIMEOUT_MS, nullptr) : nullptr;
    dbus_message_unref(call);
    return reply;
}

DBusMessage* BusClient::Answer(DBusMessage* call, std::chrono::milliseconds timeout) {
    DBusPendingCall* pending = nullptr;
    DBusMessage* answer = nullptr;
    // Unlike Call, this waits through a pending call with the caller's timeout. A NoReply error
    // becomes null, so a timeout and a failed send look the same.
    if (m_bus && dbus_connection_send_with_reply(m_bus, call, &pending, static_cast<int>(timeout.count())) && pending) {
        dbus_pending_call_block(pending);
        answer = dbus_pending_call_steal_reply(pending);
        dbus_pending_call_unref(pending);
    }
    dbus_message_unref(call);
    if (answer && dbus_message_is_error(answer, DBUS_ERROR_NO_REPLY)) {
        dbus_message_unref(answer);
        answer = nullptr;
    }
    return answer;
}

void BusClient::Send(DBusMessage* call) {
    // The message asks for no reply and nothing waits for one; it is released either way.
    dbus_message_set_no_reply(call, TRUE);
    if (m_bus) dbus_connection_send(m_bus, call, nullptr);
    dbus_message_unref(call);
}

DBusMessage* BusClient::GetProperty(const std::string& service, const char* path, const char* interface,
                                    const char* name) {
    // Properties.Get takes the interface and property name as two strings; the value comes back in
    // a variant.
    DBusMessage* call = dbus_message_new_method_call(service.c_str(), path, DBUS_INTERFACE_PROPERTIES, "Get");
    dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    return Call(call);
}

bool BusClient::HasOwner(const std::string& name) {
    return m_bus && dbus_bus_name_has_owner(m_bus, name.c_str(), nullptr);
}

void BusClient::Listen(const std::string& rule) {
    if (!m_bus) return;
    // With an error to fill, the call waits until the bus has the rule.
    DBusError error;
    dbus_error_init(&error);
    dbus_bus_add_match(m_bus, rule.c_str(), &error);
    if (dbus_error_is_set(&error)) ADD_FAILURE() << "the bus refused the match rule: " << error.message;
    dbus_error_free(&error);
}

DBusMessage* BusClient::AwaitSignal(const char* interface, const char* member) {
    const auto end = std::chrono::steady_clock::now() + BUS_WAIT;
    while (m_bus && std::chrono::steady_clock::now() < end) {
        // Queued messages are checked before each read of up to 20 ms, until BUS_WAIT passes or
        // the connection drops. Other messages are discarded, and the caller owns the signal
        // returned.
        while (DBusMessage* message = dbus_connection_pop_message(m_bus)) {
            if (dbus_message_is_signal(message, interface, member)) return message;
            dbus_message_unref(message);
        }
        if (!dbus_connection_read_write(m_bus, 20)) break;
    }
    ADD_FAILURE() << "gave up waiting for the signal " << interface << "." << member;
    return nullptr;
}

// Given an iterator at the pixmap array, reads the width, height and bytes of its first struct;
// later pixmaps are not read. Returns false only when the value is not an array of structs.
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
    // The fixed array points into the message, so its bytes are copied out before the message can
    // be released.
    dbus_message_iter_get_fixed_array(&data, &pixels, &count);
    *width = w;
    *height = h;
    bytes->assign(pixels, pixels + count);
    return true;
}
