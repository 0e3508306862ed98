#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "platform/platform.h"

namespace {

bool IsSjisLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool PathExists(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The entry of `folder` whose name equals `name` without regard to ASCII case; when several do,
// the first in byte order, so the choice does not depend on the directory's order.
std::string FindEntryIgnoringCase(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::string best;
    while (dirent* entry = readdir(dir)) {
        std::string_view candidate(entry->d_name);
        if (EqualsIgnoringAsciiCase(candidate, name) && (best.empty() || candidate < best)) {
            best.assign(candidate);
        }
    }
    closedir(dir);
    return best;
}

std::string JoinPath(const std::string& folder, std::string_view name) {
    return folder.empty() || folder.back() == '/' ? folder + std::string(name) : folder + "/" + std::string(name);
}

// The working folder as SetWorkingFolder was given it, made absolute: the game's folder. An engine
// path names it in lower case (the program folder). Its components are taken from here, before a
// folder of the exact name: on Linux "CaseGame" and a "casegame" beside it are two folders, and
// the game is the one it was started in. That also spares a scan of each parent folder, which
// costs a millisecond for a folder of a few thousand entries (a game unpacked in /tmp).
std::mutex s_workingFolderMutex;
std::string s_workingFolder;

// The component of the working folder that lies in `folder` (a resolved native path) and
// matches `name` without regard to ASCII case; empty when there is none.
std::string WorkingFolderComponent(const std::string& folder, std::string_view name) {
    if (folder.empty()) return {};
    std::string prefix = JoinPath(folder, "");
    std::lock_guard<std::mutex> lock(s_workingFolderMutex);
    if (s_workingFolder.compare(0, prefix.size(), prefix) != 0) return {};
    size_t end = s_workingFolder.find('/', prefix.size());
    std::string_view component = std::string_view(s_workingFolder).substr(prefix.size(), end - prefix.size());
    return EqualsIgnoringAsciiCase(component, name) ? std::string(component) : std::string();
}

}  // namespace

int SetWorkingFolder(const std::string& path) {
    if (chdir(path.c_str()) != 0) return -1;
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char here[4096];
        absolute = getcwd(here, sizeof here) ? here : "";
    }
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    std::lock_guard<std::mutex> lock(s_workingFolderMutex);
    s_workingFolder = absolute;
    return 0;
}

std::string ResolveEnginePath(std::string_view enginePath) {
    std::string_view rest = enginePath;
    // A drive prefix ("c:") has no meaning here.
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z'))) {
        rest.remove_prefix(2);
    }
    // An absolute path starts at "/"; made as a count of one character rather than assigned a
    // literal, whose inlined replace GCC 12 at -O3 takes for an overlapping copy.
    const bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    std::string resolved(absolute ? 1 : 0, '/');

    // Split into components on "\" and "/", never inside a double-byte character.
    std::vector<std::string_view> components;
    size_t start = 0;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && IsSjisLeadByte(static_cast<unsigned char>(rest[i]))) {
            ++i;
            continue;
        }
        if (i == rest.size() || rest[i] == '\\' || rest[i] == '/') {
            if (i > start) components.push_back(rest.substr(start, i - start));
            start = i + 1;
        }
    }
    bool trailingSeparator = !rest.empty() && components.size() > 0 &&
                             (rest.back() == '\\' || rest.back() == '/');

    bool missing = false;  // once a component is missing, the rest cannot exist either
    for (size_t k = 0; k < components.size(); ++k) {
        std::string name = Cp932ToUtf8(components[k]);
        std::string folder = resolved;
        std::string candidate = JoinPath(folder, name);
        if (!missing && name != "." && name != "..") {
            std::string match = WorkingFolderComponent(folder, name);
            if (!match.empty() && PathExists(JoinPath(folder, match))) {
                candidate = JoinPath(folder, match);
            } else if (!PathExists(candidate)) {
                match = FindEntryIgnoringCase(folder, name);
                if (!match.empty()) {
                    candidate = JoinPath(folder, match);
                } else {
                    missing = true;
                }
            }
        }
        resolved = candidate;
    }
    if (trailingSeparator) resolved += "/";
    return resolved;
}
