// Host values: program path, user folders, processor count, system version and desktop mode.
#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace {

std::optional<HostInfo> s_fakeHost;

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

DesktopMode QueryDesktopMode() {
    DesktopMode mode{1920, 1080, 32, 60};
    SDL_DisplayMode sdl{};
    if (g_platformBackend == PlatformBackend::SDL && SDL_WasInit(SDL_INIT_VIDEO) &&
        SDL_GetDesktopDisplayMode(0, &sdl) == 0) {
        mode = {sdl.w, sdl.h, static_cast<int32_t>(SDL_BYTESPERPIXEL(sdl.format) * 8), sdl.refresh_rate};
    }
    return mode;
}

uint32_t JoystickCount() {
    if (g_platformBackend != PlatformBackend::SDL || !SDL_WasInit(SDL_INIT_JOYSTICK)) return 0;
    int count = SDL_NumJoysticks();
    return count > 0 ? static_cast<uint32_t>(count) : 0u;
}

}  // namespace

HostInfo QueryHostInfo() {
    if (g_platformBackend == PlatformBackend::HEADLESS && s_fakeHost) return *s_fakeHost;
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    return {ExecutablePath(), AppDataDir(), DocumentsDir(), cpus > 0 ? static_cast<uint32_t>(cpus) : 1u,
            255, QueryDesktopMode(), JoystickCount()};
}

void SetFakeHostInfo(const HostInfo* info) {
    if (info) {
        s_fakeHost = *info;
    } else {
        s_fakeHost.reset();
    }
}
