/*
 * Opens and lists files named by engine paths, which are first resolved to host paths. A listing
 * gives CP932 names and a folder flag for each entry, sorted.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/platform.h"

FILE* OpenEngineFile(std::string_view enginePath, const char* mode) {
    std::string path = ResolveEnginePath(enginePath);
    // A path that does not resolve opens nothing and gives null.
    if (path.empty()) return nullptr;
    return std::fopen(path.c_str(), mode);
}

int ListEngineFolder(std::string_view enginePath, std::vector<FolderEntry>* entries) {
    entries->clear();
    std::string folder = ResolveEnginePath(enginePath);
    // An empty resolved path lists the current folder.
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
        // Entries that stat cannot read are skipped; stat follows links, so a link to a folder is
        // listed as a folder.
        if (stat(path.c_str(), &st) != 0) continue;
        entries->push_back({Utf8ToCp932(name), S_ISDIR(st.st_mode)});
    }
    closedir(dir);
    // Sorted by the converted CP932 bytes, not in readdir's order.
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return 0;
}
