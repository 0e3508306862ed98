// A session bus of a test's own: a private dbus-daemon named by DBUS_SESSION_BUS_ADDRESS while it
// runs (or a bus that never answers), a StatusNotifierWatcher the test plays itself, and calls
// from a connection of the test's. Every wait here is bounded and fails the test when its time
// runs out.
#pragma once

#include <dbus/dbus.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_limit.h"

class SessionBus {
public:
    ~SessionBus() { Stop(); }
    // Starts dbus-daemon and points DBUS_SESSION_BUS_ADDRESS at it; false when it cannot start.
    // With `maxMessageBytes`, the daemon carries no larger message: it drops the connection that
    // sends one.
    bool Start(size_t maxMessageBytes = 0);
    void Stop();
    // Stops the daemon's process where it stands (it answers nothing until resumed), and lets it
    // run on.
    void Pause();
    void Resume();

private:
    pid_t m_pid = -1;
    std::filesystem::path m_config;  // the daemon's configuration, when the test gave one
    std::string m_previous;
    bool m_hadPrevious = false;
};

// A session bus that takes connections and never answers: a socket that listens and is never
// read, named by DBUS_SESSION_BUS_ADDRESS while it lives.
class SilentBus {
public:
    ~SilentBus() { Stop(); }
    bool Start();
    void Stop();

private:
    int m_fd = -1;
    std::filesystem::path m_dir;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// How long a test waits for the bus or the tray thread before it fails.
constexpr std::chrono::seconds BUS_WAIT{STATE_WAIT_SECONDS};

// Calls `done` until it is true; false (and a failure naming `what`) when BUS_WAIT runs out first.
bool WaitUntil(const std::function<bool()>& done, const std::string& what);

// Owns the watcher's name on the session bus and records the items that register, on a thread of
// its own.
class TrayWatcher {
public:
    ~TrayWatcher() { Stop(); }
    bool Start();
    void Stop();
    // Waits until `count` items have registered and returns the service the last one gave; ""
    // and a failure when they have not within BUS_WAIT.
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
    // A method call without arguments or with int32 ones (the item's clicks); the reply, or null
    // after an error or BUS_WAIT without an answer.
    DBusMessage* Call(const std::string& service, const char* path, const char* interface, const char* method,
                      const std::vector<int32_t>& ints = {});
    // Sends the call (and takes it), waiting for its reply as Call does.
    DBusMessage* Call(DBusMessage* call);
    // Sends the call (and takes it) and waits up to `timeout` for what the callee answers: its
    // reply or its error. Null when no answer came (the bus's NoReply is none).
    DBusMessage* Answer(DBusMessage* call, std::chrono::milliseconds timeout);
    // Sends the call (and takes it) without asking for a reply.
    void Send(DBusMessage* call);
    // A property of the item's interface read with Properties.Get; null after an error.
    DBusMessage* GetProperty(const std::string& service, const char* path, const char* interface, const char* name);
    bool HasOwner(const std::string& name);
    // Asks the bus for the signals `rule` matches.
    void Listen(const std::string& rule);
    // The next signal `member` of `interface` that came (others are dropped), or null after
    // BUS_WAIT (a failure).
    DBusMessage* AwaitSignal(const char* interface, const char* member);

private:
    DBusConnection* m_bus = nullptr;
};

// A pixmap array a(iiay) (inside a variant) read into width, height and its bytes (the first one).
bool ReadPixmap(DBusMessageIter* variant, int* width, int* height, std::vector<uint8_t>* bytes);
