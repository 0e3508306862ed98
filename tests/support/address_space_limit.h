// Little memory for the length of a scope: the process may map at most `extraBytes` more address
// space than it has mapped now (RLIMIT_AS), so an allocation beyond that fails (null from malloc,
// std::bad_alloc from new) instead of succeeding on a large machine. It bounds the peak of what a
// call maps, whether the memory is ever touched or not.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(size_t extraBytes) {
        getrlimit(RLIMIT_AS, &m_saved);
        size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;  // the size of the address space, in pages
        rlimit small = m_saved;
        small.rlim_cur = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + extraBytes;
        if (m_saved.rlim_max == RLIM_INFINITY || small.rlim_cur < m_saved.rlim_max) setrlimit(RLIMIT_AS, &small);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_saved); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    rlimit m_saved{};
};
