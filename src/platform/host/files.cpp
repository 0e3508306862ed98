/*
 * Opens engine files and lists engine folders once ResolveEnginePath has turned an engine path
 * into a native one. OpenRegularFile hands back a read stream only for a regular file and
 * otherwise leaves errno saying why. OpenEngineFile reports an unresolvable path as ENOENT.
 * ListEngineFolder fills the entries with CP932 names and a folder flag, sorted by name.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform.h"

FILE* OpenRegularFile(const std::string& path) {
    // Opened without blocking, so a named pipe or a device never holds the caller up; anything
    // but a regular file is closed again at once.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st{};
    // The errno of fstat when it fails; otherwise 0 for a regular file, EISDIR for a folder and
    // EINVAL for anything else.
    int error = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    // Blocking mode is restored before the stream is made, so later reads wait for data as an
    // ordinary open would.
    if (error == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) error = errno;
    FILE* file = error == 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        // fdopen itself failed; its errno is saved, because close could overwrite it.
        if (error == 0) error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

FILE* OpenEngineFile(std::string_view enginePath) {
    std::string path = ResolveEnginePath(enginePath);
    if (path.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return OpenRegularFile(path);
}

int ListEngineFolder(std::string_view enginePath, std::vector<FolderEntry>* entries) {
    entries->clear();
    std::string folder = ResolveEnginePath(enginePath);
    // An empty resolution lists the current folder.
    if (folder.empty()) folder.push_back('.');
    DIR* dir = opendir(folder.c_str());
    if (!dir) return -1;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder;
        path.push_back('/');
        path.append(name);
        struct stat st{};
        // stat follows links, so a link to a folder counts as a folder; entries that vanish or
        // cannot be examined, such as dangling links, are skipped.
        if (stat(path.c_str(), &st) != 0) continue;
        entries->push_back({Utf8ToCp932(name), S_ISDIR(st.st_mode)});
    }
    closedir(dir);
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return 0;
}
