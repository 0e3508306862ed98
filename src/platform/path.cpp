/*
 * Turns an engine path (backslash or slash separated, with an optional drive letter) into a host
 * path. Each component goes through Cp932ToUtf8 and is looked up in the folder built so far. When
 * the exact name is absent, a directory entry equal to it in ASCII case is used instead. After one
 * component cannot be found, the rest are appended unchanged. A trailing separator is kept.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/platform.h"

namespace {

// A Shift-JIS trail byte can equal '\\' (0x5C), so the byte after a lead byte must never be read
// as a separator.
bool IsSjisLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool PathExists(const std::string& path) {
    struct stat st{};
    // lstat counts a dangling symlink as present, so no case-insensitive search replaces it.
    return lstat(path.c_str(), &st) == 0;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // Only ASCII letters are folded; bytes of 0x80 and above must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The entry of `folder` whose name equals `name` without regard to ASCII case; when several do,
// the first in byte order, so the choice does not depend on the directory's order.
std::string FindEntryIgnoringCase(const std::string& folder, const std::string& name) {
    // An empty folder means a relative path's first component, which is searched in the current
    // directory.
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

}  // namespace

std::string ResolveEnginePath(std::string_view enginePath) {
    std::string_view rest = enginePath;
    // A drive prefix ("c:") has no meaning here.
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z'))) {
        rest.remove_prefix(2);
    }
    std::string resolved;
    bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    if (absolute) resolved = "/";

    // Split into components on "\" and "/", never inside a double-byte character.
    std::vector<std::string_view> components;
    size_t start = 0;
    // Running to i == size flushes the last component without a separator after it.
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && IsSjisLeadByte(static_cast<unsigned char>(rest[i]))) {
            ++i;
            continue;
        }
        if (i == rest.size() || rest[i] == '\\' || rest[i] == '/') {
            // Empty components from doubled or leading separators are dropped: "a\\\\b" gives "a"
            // and "b".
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
        std::string candidate = resolved.empty() || resolved.back() == '/' ? resolved + name
                                                                           : resolved + "/" + name;
        // "." and ".." are passed through without a directory scan.
        if (!missing && name != "." && name != ".." && !PathExists(candidate)) {
            std::string match = FindEntryIgnoringCase(folder, name);
            if (!match.empty()) {
                candidate = folder.empty() || folder.back() == '/' ? folder + match : folder + "/" + match;
            } else {
                missing = true;
            }
        }
        resolved = candidate;
    }
    if (trailingSeparator) resolved += "/";
    return resolved;
}
