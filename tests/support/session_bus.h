// A session bus of a test's own: a private dbus-daemon named by DBUS_SESSION_BUS_ADDRESS while it
// runs, a StatusNotifierWatcher the test plays itself, and blocking calls from a connection of the
// test's.
#pragma once

#include <dbus/dbus.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SessionBus {
public:
    ~SessionBus() { Stop(); }
    // Starts dbus-daemon and points DBUS_SESSION_BUS_ADDRESS at it; false when it cannot start.
    bool Start();
    void Stop();

private:
    pid_t m_pid = -1;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// Owns the watcher's name on the session bus and records the items that register, on a thread of
// its own.
class TrayWatcher {
public:
    ~TrayWatcher() { Stop(); }
    bool Start();
    void Stop();
    // Waits until `count` items have registered (a test that waits for ever ends by its guard) and
    // returns the service the last one gave.
    std::string AwaitRegistrations(size_t count);
    size_t Registrations();

private:
    static DBusHandlerResult Filter(DBusConnection* bus, DBusMessage* message, void* data);
    DBusConnection* m_bus = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_services;
};

// A connection of the test's own for blocking calls.
class BusClient {
public:
    BusClient();
    ~BusClient();
    // A method call without arguments or with two int32 ones (the item's clicks); the reply, or
    // null after an error.
    DBusMessage* Call(const std::string& service, const char* path, const char* interface, const char* method,
                      const std::vector<int32_t>& ints = {});
    // A property of the item's interface read with Properties.Get; null after an error.
    DBusMessage* GetProperty(const std::string& service, const char* path, const char* interface, const char* name);
    bool HasOwner(const std::string& name);

private:
    DBusConnection* m_bus = nullptr;
};

// A pixmap array a(iiay) (inside a variant) read into width, height and its bytes (the first one).
bool ReadPixmap(DBusMessageIter* variant, int* width, int* height, std::vector<uint8_t>* bytes);
