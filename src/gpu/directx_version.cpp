#include "gpu/directx_version.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/loaded_library.h"
#include "platform/platform.h"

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

std::string VendorLibraryPath(std::string_view description) {
    const nlohmann::json vendor = nlohmann::json::parse(description, nullptr, false);
    if (!vendor.is_object()) return {};
    // Format 1.x, as the EGL library reads it: the major number, then a dot or the end.
    const auto format = vendor.find("file_format_version");
    if (format == vendor.end() || !format->is_string()) return {};
    const std::string& version = format->get_ref<const std::string&>();
    if (version.rfind("1", 0) != 0 || (version.size() > 1 && version[1] != '.')) return {};
    const auto icd = vendor.find("ICD");
    if (icd == vendor.end() || !icd->is_object()) return {};
    const auto library = icd->find("library_path");
    if (library == icd->end() || !library->is_string()) return {};
    const std::string& path = library->get_ref<const std::string&>();
    // A name with a NUL in it names no file.
    return path.find('\0') == std::string::npos ? path : std::string();
}

namespace {

// A vendor description is a few hundred bytes; anything past this is not one (the dispatch
// library reads a file of any size: the README names the difference).
constexpr size_t VENDOR_FILE_LIMIT = 64 * 1024;

// The library the vendor description at `path` names, found as the loader would find it; empty
// when the file cannot be read, is not a regular file, is too long, is not a description or its
// library is not there. The open does not wait (a pipe named *.json with no writer would hold it
// for good), and only a regular file is read (nor would a terminal's read return).
std::string VendorLibraryFile(const std::filesystem::path& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(OpenRegularFile(path), std::fclose);
    if (!file) return {};
    std::string text(VENDOR_FILE_LIMIT + 1, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file.get()));
    if (text.size() > VENDOR_FILE_LIMIT || std::ferror(file.get())) return {};
    const std::string library = VendorLibraryPath(text);
    return library.empty() ? library : FindLibraryFile(library.c_str());
}

// The vendor description files, where the EGL dispatch library looks: the files that
// __EGL_VENDOR_LIBRARY_FILENAMES lists, else the .json files of the folders of
// __EGL_VENDOR_LIBRARY_DIRS or of its default folders. As there, the variables count only in a
// process that runs with its own user's rights.
std::vector<std::filesystem::path> VendorFiles() {
    if (const char* files = secure_getenv("__EGL_VENDOR_LIBRARY_FILENAMES")) {
        std::vector<std::string> names = SplitFolderList(files);
        return {names.begin(), names.end()};
    }
    const char* folders = secure_getenv("__EGL_VENDOR_LIBRARY_DIRS");
    std::vector<std::filesystem::path> found;
    for (const std::string& folder : SplitFolderList(folders ? folders : "/etc/glvnd/egl_vendor.d:/usr/share/glvnd/egl_vendor.d")) {
        std::error_code error;
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
            if (entry->path().extension() == ".json") found.push_back(entry->path());
        }
    }
    return found;
}

}  // namespace

bool HostOffersGraphicsDevice() {
    if (FindLibraryFile("libEGL.so.1").empty()) return false;
    for (const std::filesystem::path& file : VendorFiles()) {
        if (!VendorLibraryFile(file).empty()) return true;
    }
    return false;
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
