/*
 * Test helpers for child processes: wait under a WaitLimit for a process id written to a file,
 * check through /proc whether a process still runs, kill one and wait until it is reaped, and
 * raise a flag from a thread once the id file is complete. Polling sleeps one millisecond between
 * tries.
 */
#include "support/child_watch.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <string>

#include "support/wait_limit.h"

namespace {
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
}  // namespace

int AwaitPidFile(const std::filesystem::path& file) {
    WaitLimit limit("a process id in " + file.string());
    for (;;) {
        std::ifstream in(file);
        int pid = 0;
        // The file is complete once its line ends.
        std::string line;
        // A line counts only when getline stopped at its newline, not at end of file, so a
        // half-written id is retried; so is any id not above zero.
        if (std::getline(in, line) && !in.eof() && (pid = std::atoi(line.c_str())) > 0) return pid;
        Pause();
    }
}

bool ProcessRuns(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    // The state follows the command name in parentheses: Z marks an ended process not reaped yet.
    size_t close = text.rfind(')');
    // rfind takes the last ')' in case the name holds one: for "42 (a b) Z", text[close + 2] is
    // 'Z', so false.
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

void KillAndAwaitReaping(int pid) {
    kill(pid, SIGKILL);
    WaitLimit limit("the reaping of process " + std::to_string(pid));
    while (kill(pid, 0) == 0 || errno != ESRCH) Pause();
}

std::thread SetFlagOnceStarted(const std::filesystem::path& file, std::atomic<bool>* flag) {
    return std::thread([file, flag] {
        AwaitPidFile(file);
        flag->store(true);
    });
}
