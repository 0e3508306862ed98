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
