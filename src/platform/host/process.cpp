// Starting programs, probing folders, and the signals that end the program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/platform.h"

// Passed to the spawns so that children inherit this process's current environment.
extern char** environ;

namespace {
// Lock-free atomics: the only things the handler touches, so it is async-signal-safe.
std::atomic<std::atomic<bool>*> s_endSignalQuit{nullptr};
// Set by any end signal, even before a quit flag has been installed.
std::atomic<bool> s_endSignalReceived{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::atomic<bool>*>::is_always_lock_free);

void OnEndSignal(int) {
    s_endSignalReceived.store(true);
    if (std::atomic<bool>* quit = s_endSignalQuit.load()) quit->store(true);
}
}  // namespace

void InstallEndSignalHandlers(std::atomic<bool>* quit) {
    // The flag is published before the handlers are installed, so a signal that arrives at once
    // already finds it.
    s_endSignalQuit.store(quit);
    struct sigaction action{};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // SA_RESTART resumes interrupted system calls instead of letting them fail with EINTR.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool EndSignalReceived() { return s_endSignalReceived.load(); }

int StartWatchedProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                        WatchedProgram* out) {
    *out = {};
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    int result = 0;
    // The child changes folder; this process keeps its own working folder.
    if (!cwd.empty()) result = posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    // posix_spawn takes program as a path and does not search PATH.
    if (result == 0) result = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) return -1;
    out->pid = pid;
    return 0;
}

bool WaitForProgramEnd(WatchedProgram* program, uint32_t ms) {
    if (program->pid <= 0) return true;
    int status = 0;
    // Without a limit, waitpid blocks. With a limit, it polls once per roughly 1 ms sleep; for
    // example, ms = 3 polls four times (waited 0 to 3) before returning false.
    for (uint32_t waited = 0;; ++waited) {
        pid_t got = waitpid(program->pid, &status, ms == NO_TIME_LIMIT ? 0 : WNOHANG);
        // Any waitpid error other than EINTR, such as a child already reaped, counts as ended, so
        // callers never wait forever.
        if (got == program->pid || (got < 0 && errno != EINTR)) {
            program->pid = -1;
            return true;
        }
        if (ms != NO_TIME_LIMIT) {
            if (waited >= ms) return false;
            timespec slice{0, 1000000L};
            nanosleep(&slice, nullptr);
        }
    }
}

bool AwaitProgramEnd(WatchedProgram* program, const std::atomic<bool>& stop) {
    // Polls in WAIT_SLICE_MS slices. On stop, the child is handed to a reaper thread and false is
    // returned.
    while (!WaitForProgramEnd(program, WAIT_SLICE_MS)) {
        if (stop.load()) {
            ReleaseWatchedProgram(program);
            return false;
        }
    }
    return true;
}

void ReleaseWatchedProgram(WatchedProgram* program) {
    if (program->pid <= 0) return;
    // Reap the child when it ends, so no finished program is left behind.
    std::thread([pid = program->pid] {
        WatchedProgram child{pid};
        WaitForProgramEnd(&child, NO_TIME_LIMIT);
    }).detach();
    program->pid = -1;
}

int SpawnProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
    WatchedProgram child;
    if (StartWatchedProgram(program, args, cwd, &child) != 0) return -1;
    ReleaseWatchedProgram(&child);
    return 0;
}

int RunProgramForOutput(const std::vector<std::string>& argv, std::string* output, const std::atomic<bool>* stop) {
    output->clear();
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return PROGRAM_NOT_STARTED;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // Standard error goes to /dev/null, so only standard output is captured.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0], so argv must hold at least the program name.
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end so that read sees end of file once the child
    // closes its output.
    close(pipeFds[1]);
    bool abandoned = false;
    if (spawned == 0) {
        char buffer[512];
        pollfd readable{pipeFds[0], POLLIN, 0};
        for (;;) {
            // The output is awaited in slices, so that the program can be let go when asked.
            if (stop && stop->load()) {
                abandoned = true;
                break;
            }
            int ready = poll(&readable, 1, static_cast<int>(WAIT_SLICE_MS));
            // A timeout or an interrupted poll loops back to recheck the stop flag.
            if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
            // A poll failure yields -1 and ends reading, just as a read error does.
            ssize_t n = ready > 0 ? read(pipeFds[0], buffer, sizeof buffer) : -1;
            if (n > 0) {
                output->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
    }
    close(pipeFds[0]);
    if (spawned != 0) {
        // posix_spawnp returns its error number instead of setting errno.
        errno = spawned;
        return PROGRAM_NOT_STARTED;
    }
    if (abandoned) {
        // Output read so far stays in output; the child is reaped in the background.
        WatchedProgram child{pid};
        ReleaseWatchedProgram(&child);
        return PROGRAM_ABANDONED;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}


int ProbeCreateFile(std::string_view enginePath) {
    std::string path = ResolveEnginePath(enginePath);
    // O_EXCL makes sure an existing file is never opened or truncated.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        // Someone's file of that name: probe with a unique name beside it and leave theirs alone.
        path += ".XXXXXX";
        fd = mkostemp(path.data(), O_CLOEXEC);
    }
    if (fd < 0) return -1;
    close(fd);
    // Only creation is being tested, so the probe file is removed again.
    unlink(path.c_str());
    return 0;
}
