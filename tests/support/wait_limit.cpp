/*
 * A watcher thread started in the constructor waits for the destructor's signal. If the limit
 * passes first, it prints what did not happen and aborts the whole program.
 */
#include "support/wait_limit.h"

#include <cstdio>
#include <cstdlib>

WaitLimit::WaitLimit(std::string what, std::chrono::seconds limit)
    : m_watch([this, what = std::move(what), limit] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (m_left.wait_for(lock, limit, [this] { return m_done; })) return;
          std::fprintf(stderr, "wait limit: %s did not happen within %lld s\n", what.c_str(),
                       static_cast<long long>(limit.count()));
          std::fflush(stderr);
          std::abort();
      }) {}

WaitLimit::~WaitLimit() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_left.notify_one();
    m_watch.join();
}
