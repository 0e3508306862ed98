// Writing a file whole (to a temporary file beside it, flushed, then renamed over the old one), and
// the other changes scripts make to files and folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace {

int WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// Writes a file whole through `write` (given the new file's descriptor, returning 0 or an errno)
// into a temporary file beside the native path, flushes it and renames it over the path.
template <class Write>
int ReplaceNativeFile(const std::string& path, Write&& write) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // A file its owner made read-only (or that this user may not write) is not replaced: the
    // rename would otherwise go round the protection.
    struct stat old{};
    const bool exists = stat(path.c_str(), &old) == 0;
    if (exists && ((old.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0)) return EACCES;
    std::string temporary = path + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int result = fchmod(fd, exists ? (old.st_mode & 07777) : 0644) == 0 ? 0 : errno;
    if (result == 0) result = write(fd);
    if (result == 0 && fsync(fd) != 0) result = errno;
    if (close(fd) != 0 && result == 0) result = errno;
    if (result == 0 && rename(temporary.c_str(), path.c_str()) != 0) result = errno;
    if (result != 0) {
        unlink(temporary.c_str());
        return result;
    }
    // Make the rename itself durable.
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return 0;
}

}  // namespace

int ReplaceEngineFile(std::string_view enginePath, const void* data, size_t size) {
    return ReplaceNativeFile(ResolveEnginePath(enginePath),
                             [&](int fd) { return WriteAll(fd, static_cast<const uint8_t*>(data), size); });
}

int CopyEngineFile(std::string_view from, std::string_view to) {
    FILE* in = OpenEngineFile(from);
    if (!in) return errno;
    int result = ReplaceNativeFile(ResolveEnginePath(to), [&](int fd) {
        uint8_t buffer[65536];
        for (;;) {
            ssize_t n = read(fileno(in), buffer, sizeof buffer);
            if (n == 0) return 0;
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (int failed = WriteAll(fd, buffer, static_cast<size_t>(n))) return failed;
        }
    });
    std::fclose(in);
    return result;
}

int DeleteEngineFile(std::string_view enginePath) {
    std::string path = ResolveEnginePath(enginePath);
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return unlink(path.c_str()) == 0 ? 0 : errno;
}

int RemoveEngineFolder(std::string_view enginePath) {
    std::string path = ResolveEnginePath(enginePath);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return rmdir(path.c_str()) == 0 ? 0 : errno;
}

int QueryEnginePath(std::string_view enginePath, EnginePathInfo* info) {
    std::string path = ResolveEnginePath(enginePath);
    struct stat st{};
    if (path.empty() || stat(path.c_str(), &st) != 0) return -1;
    info->isFolder = S_ISDIR(st.st_mode);
    info->size = info->isFolder ? 0 : static_cast<uint64_t>(st.st_size);
    return 0;
}

int MakeEngineFolder(std::string_view enginePath) {
    std::string path = ResolveEnginePath(enginePath);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return mkdir(path.c_str(), 0755) == 0 ? 0 : errno;
}
