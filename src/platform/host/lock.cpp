// Named locks as flock()ed lock files, and the raise request sent to a lock's holder.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace {

std::atomic<bool> s_raiseRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnRaiseSignal(int) { s_raiseRequested.store(true); }

// The folder a variable names for the lock files, or null.
const char* ConfiguredLockFolder() {
    for (const char* variable : {"TAVREN_LOCK_DIR", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return nullptr;
}

// The temporary folder is shared by every user: the lock files go into a subfolder of this user
// that nobody else can enter or replace. It is made when missing; an existing one must be a real
// folder (not a link), owned by this user, with no rights for anyone else.
bool MakePrivateFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info{};
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

// The lock file of a name: names are arbitrary bytes up to a full path long, so the file is
// named by a 64-bit FNV-1a hash of the name. "" when the private folder is not safe to use.
std::string LockFilePath(std::string_view name) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : name) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ull;
    }
    char file[40];
    std::snprintf(file, sizeof file, "/tavren-%016llx.lock", static_cast<unsigned long long>(hash));
    const std::string folder = NamedLockFolder();
    if (!ConfiguredLockFolder() && !MakePrivateFolder(folder)) return "";
    return folder + file;
}

}  // namespace

std::string NamedLockFolder() {
    if (const char* folder = ConfiguredLockFolder()) return folder;
    const char* temp = std::getenv("TMPDIR");
    return std::string(temp && *temp ? temp : "/tmp") + "/tavren-" + std::to_string(getuid());
}

int AcquireNamedLock(std::string_view name) {
    // A link planted under the lock file's name is refused, never followed into another file.
    int fd = open(LockFilePath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return LOCK_FAILED;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? LOCK_HELD : LOCK_FAILED;
    }
    char pid[24];
    int length = std::snprintf(pid, sizeof pid, "%ld\n", static_cast<long>(getpid()));
    // Written over the old text, then cut to its length: a file truncated to nothing and written
    // again is flushed to the disk when it is closed (ext4), which costs milliseconds every start.
    if (pwrite(fd, pid, static_cast<size_t>(length), 0) != length || ftruncate(fd, length) != 0) {
        close(fd);
        return LOCK_FAILED;
    }
    return fd;
}

void ReleaseNamedLock(int handle) {
    if (handle >= 0) close(handle);
}

int RaiseLockHolder(std::string_view name) {
    int fd = open(LockFilePath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    char text[24] = {};
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return -1;
    char* end = nullptr;
    long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 0) return -1;
    return kill(static_cast<pid_t>(pid), SIGUSR1) == 0 ? 0 : -1;
}

void InstallRaiseHandler() {
    struct sigaction action{};
    action.sa_handler = OnRaiseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
}

bool TakeRaiseRequest() { return s_raiseRequested.exchange(false); }
