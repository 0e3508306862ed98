// A bound on a wait in a test that the test cannot time itself: a loop that waits for another
// thread, a join, the engine's own main loop. When the scope is not left within the limit, far
// above the wait's normal length, the test program ends with a message saying what did not
// happen, instead of hanging until ctest's timeout (a thread that never ends cannot be joined, so
// the test cannot simply fail and go on).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// How long a test waits for a state that comes by itself (a window shown or sized, a key read, a
// program started or ended): a bound against a hang or a state that never comes only, many times
// what a sanitizer build needs on a machine loaded with twice its cores' work. Every such wait ends
// as soon as its state is there, so the figure costs nothing when all goes well.
constexpr int STATE_WAIT_SECONDS = 120;

class WaitLimit {
public:
    explicit WaitLimit(std::string what, std::chrono::seconds limit = std::chrono::seconds(60));
    ~WaitLimit();
    WaitLimit(const WaitLimit&) = delete;
    WaitLimit& operator=(const WaitLimit&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_left;
    bool m_done = false;
    std::thread m_watch;
};
