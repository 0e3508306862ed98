// Writing a file whole: to a temporary file beside it, flushed, then renamed over the old one.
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

}  // namespace

int ReplaceEngineFile(std::string_view enginePath, const void* data, size_t size) {
    std::string path = ResolveEnginePath(enginePath);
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
    if (result == 0) result = WriteAll(fd, static_cast<const uint8_t*>(data), size);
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

int MakeEngineFolder(std::string_view enginePath) {
    std::string path = ResolveEnginePath(enginePath);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return mkdir(path.c_str(), 0755) == 0 ? 0 : errno;
}
