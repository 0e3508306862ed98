#include "gpu/directx_version.h"

#include <epoxy/egl.h>

#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/loaded_library.h"

int32_t g_directXVersion = -1;

namespace {

struct VersionRule {
    const char* library;
    uint64_t threshold;    // for any first part; with firstPartFive: for a first part of 4
    uint64_t firstPartFive;  // 0: one threshold; else the threshold for a first part of 5, and
                             // the rule holds for no other first part
    int major;
};

constexpr VersionRule RULES[] = {
    {"ddraw.dll", MakeVersion64(4, 2, 0, 95), 0, 1},
    {"ddraw.dll", MakeVersion64(4, 3, 0, 1096), 0, 2},
    {"ddraw.dll", MakeVersion64(4, 4, 0, 68), 0, 3},
    {"d3drg8x.dll", MakeVersion64(4, 4, 0, 70), 0, 3},
    {"ddraw.dll", MakeVersion64(4, 5, 0, 155), 0, 5},
    {"ddraw.dll", MakeVersion64(4, 6, 0, 318), 0, 6},
    {"ddraw.dll", MakeVersion64(4, 6, 0, 436), 0, 6},
    {"dplayx.dll", MakeVersion64(4, 6, 3, 518), 0, 6},
    {"ddraw.dll", MakeVersion64(4, 7, 0, 700), 0, 7},
    {"dinput.dll", MakeVersion64(4, 7, 0, 716), 0, 7},
    {"ddraw.dll", MakeVersion64(4, 8, 0, 400), MakeVersion64(5, 1, 2258, 400), 8},
    {"d3d8.dll", MakeVersion64(4, 8, 1, 881), MakeVersion64(5, 1, 2600, 881), 8},
    {"mpg2splt.ax", MakeVersion64(6, 3, 1, 885), 0, 8},
    {"dpnet.dll", MakeVersion64(4, 9, 0, 134), MakeVersion64(5, 2, 3677, 134), 8},
};

}  // namespace

int CompareVersion64(uint64_t x, uint64_t y) { return x > y ? 1 : x < y ? -1 : 0; }

int GetDirectXVersion(const FileVersionProvider& provider) {
    uint64_t version = 0;
    if (provider("d3d9.dll", &version)) return 9;
    int result = 0;
    for (const VersionRule& rule : RULES) {
        if (!provider(rule.library, &version)) continue;
        uint64_t threshold = rule.threshold;
        if (rule.firstPartFive) {
            const uint64_t firstPart = version >> 48;
            if (firstPart != 4 && firstPart != 5) continue;
            if (firstPart == 5) threshold = rule.firstPartFive;
        }
        if (CompareVersion64(version, threshold) >= 0) result = rule.major;
    }
    return result;
}

bool HostOffersGraphicsDevice() {
    constexpr const char* EGL_LIBRARY = "libEGL.so.1";
    void* egl = OpenLibrary(EGL_LIBRARY);
    if (!egl) return false;
    using QueryString = const char* (*)(EGLDisplay, EGLint);
    const auto query = reinterpret_cast<QueryString>(LibraryFunction(egl, EGL_LIBRARY, "eglQueryString"));
    // The client extensions: those of the EGL library and of every vendor it found.
    const char* extensions = query ? query(EGL_NO_DISPLAY, EGL_EXTENSIONS) : nullptr;
    if (!extensions) return false;
    std::set<std::string> names;
    std::istringstream words{std::string(extensions)};
    for (std::string name; words >> name;) names.insert(name);
    // The displays the device opens: surfaceless, else the first EGL device.
    return names.count("EGL_MESA_platform_surfaceless") ||
           (names.count("EGL_EXT_device_enumeration") && names.count("EGL_EXT_platform_device"));
}

int HostDirectXVersion() {
    const bool offered = HostOffersGraphicsDevice();
    return GetDirectXVersion([offered](const char* library, uint64_t* version) {
        if (!offered || std::string_view(library) != "d3d9.dll") return false;
        *version = MakeVersion64(1, 0, 0, 0);
        return true;
    });
}

int32_t DirectXVersion() {
    static std::mutex asking;
    std::lock_guard<std::mutex> lock(asking);
    if (g_directXVersion < 0) g_directXVersion = HostDirectXVersion();
    return g_directXVersion;
}
