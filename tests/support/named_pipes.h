// Files that are not regular files, for tests of the readers that must refuse them, and a guard
// that turns a call blocking for ever into a failed test.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

// Makes a named pipe at the path (its folder must exist); true when it was made.
inline bool MakeNamedPipe(const std::filesystem::path& path) { return mkfifo(path.c_str(), 0600) == 0; }

// While it lives, a scope that has not ended after `seconds` ends the test program (SIGALRM's
// default action), so an open that waits on a pipe fails its test instead of holding the run up.
// Not a measure of speed: the limit is far beyond any normal run of the scope.
class HangGuard {
public:
    explicit HangGuard(unsigned seconds = 120) { alarm(seconds); }
    ~HangGuard() { alarm(0); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
};
