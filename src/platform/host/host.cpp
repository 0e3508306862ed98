// Host values: program path, user folders, processor count and system version; the backend adds
// the desktop mode and the joysticks.
#include <cpuid.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

// The build numbers of the original system's versions and their codes.
struct OsBuildCode {
    uint16_t build;
    uint8_t code;
};
constexpr OsBuildCode OS_BUILD_CODES[] = {
    {950, 1},   {1111, 2},  {1212, 3},  {1214, 4},  {1057, 12}, {1381, 13}, {1998, 20}, {2222, 21},
    {3000, 30}, {2195, 40}, {2211, 45}, {2223, 45}, {2239, 45}, {2247, 45}, {2250, 45}, {2257, 45},
    {2600, 50}, {3790, 60}, {5219, 65}, {5260, 65}, {5270, 65}, {5381, 65}, {5384, 65}, {5536, 65},
    {5568, 65}, {5600, 65}, {5743, 65}, {6000, 70}, {6001, 70}, {6002, 70}, {6801, 80}, {7000, 80},
    {7100, 80}, {7600, 80},
};
// A Linux host has no build number of the original system.
constexpr uint32_t NO_WINDOWS_BUILD = 0;

}  // namespace

int32_t GetOsVersionCode(uint32_t buildNumber) {
    for (const OsBuildCode& entry : OS_BUILD_CODES) {
        if (entry.build == (buildNumber & 0xFFFF)) return entry.code;
    }
    return 255;
}

std::string CpuBrandName() {
    // 0 also when the processor has no CPUID.
    if (__get_cpuid_max(0, nullptr) == 0 || __get_cpuid_max(0x80000000, nullptr) < 0x80000004) return {};
    char brand[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        unsigned registers[4];
        __cpuid(0x80000002 + leaf, registers[0], registers[1], registers[2], registers[3]);
        std::memcpy(brand + 16 * leaf, registers, 16);
    }
    return brand;
}

SystemProbes QuerySystemProbes() { return g_platformBackend->systemProbes(); }

HostInfo QueryHostInfo() { return g_platformBackend->hostInfo(); }

HostInfo RealHostInfo(const DesktopMode& desktop, uint32_t joystickCount) {
    // The program, its folders and the processors are the process's own: read on the first
    // call (the start-up asks several times), then kept. The backend's values are asked anew.
    static const HostInfo process = [] {
        long cpus = sysconf(_SC_NPROCESSORS_ONLN);
        return HostInfo{ExecutablePath(), AppDataDir(), DocumentsDir(), cpus > 0 ? static_cast<uint32_t>(cpus) : 1u,
                        static_cast<uint8_t>(GetOsVersionCode(NO_WINDOWS_BUILD)), {}, 0};
    }();
    HostInfo host = process;
    host.desktop = desktop;
    host.joystickCount = joystickCount;
    return host;
}
