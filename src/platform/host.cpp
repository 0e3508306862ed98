// Host values: program path, user folders, processor count and system version; the backend adds
// the desktop mode and the joysticks.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/backend.h"
#include "platform/platform.h"

namespace {

std::string HomeDir() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

std::string ExecutablePath() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string AppDataDir() {
    const char* data = std::getenv("XDG_DATA_HOME");
    return data && *data == '/' ? data : HomeDir() + "/.local/share";
}

// The documents folder as the user's XDG user-dirs file names it ("$HOME/..." or an absolute
// path), else ~/Documents.
std::string DocumentsDir() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string file = (config && *config == '/' ? std::string(config) : HomeDir() + "/.config") + "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.compare(0, 5, "$HOME") == 0) return HomeDir() + value.substr(5);
        if (!value.empty() && value[0] == '/') return value;
    }
    return HomeDir() + "/Documents";
}

}  // namespace

HostInfo QueryHostInfo() { return g_platformBackend->hostInfo(); }

HostInfo RealHostInfo(const DesktopMode& desktop, uint32_t joystickCount) {
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    return {ExecutablePath(), AppDataDir(), DocumentsDir(), cpus > 0 ? static_cast<uint32_t>(cpus) : 1u,
            255, desktop, joystickCount};
}
