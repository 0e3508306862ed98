#include "shell/appended_data.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/data_keys.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/pack.h"
#include "platform/platform.h"

uint32_t g_appendedOffset;
uint32_t g_programFileSize;
uint32_t g_packBaseOffset;

namespace {

// The marker qzpack -e patches in the program file. Volatile, so every read sees the file's bytes
// rather than the value the compiler saw.
volatile AppendedDataMarker s_marker = {APPENDED_MARKER_TAG, APPENDED_OFFSET_UNPATCHED};

constexpr size_t BMP_HEADERS_SIZE = 54;  // file header and BITMAPINFOHEADER

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The bytes at `offset` of the program: false when they cannot all be read.
bool ReadProgramBytes(const std::string& programPath, uint32_t offset, uint8_t* out, size_t n) {
    FILE* file = std::fopen(programPath.c_str(), "rb");
    if (!file) return false;
    bool ok = fseeko(file, offset, SEEK_SET) == 0 && std::fread(out, 1, n, file) == n;
    std::fclose(file);
    return ok;
}

// A switch is "/" or "-" and at least one more character; its letter in lower case, else 0.
char SwitchLetter(const char* arg) {
    if ((arg[0] != '/' && arg[0] != '-') || arg[1] == '\0') return 0;
    char c = arg[1];
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

void ShowSaverInformation() {
    ErrorBox(Utf8ToCp932("情報").c_str(), Utf8ToCp932("スクリーンセーバー\n\nVersion 1.00"));
}

}  // namespace

void InitAppendedData() {
    g_appendedOffset = 0;
    g_programFileSize = 0;
    g_packBaseOffset = 0;
    g_screenSaverMode = 0;
}

uint32_t ReadAppendedDataOffset(const std::string& programPath) {
    uint32_t offset = s_marker.offset;
    if (offset != APPENDED_OFFSET_UNPATCHED) return offset;
    // A program whose size cannot be read keeps the unpatched value, at which no block is found.
    struct stat st{};
    return stat(programPath.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_size) : offset;
}

uint32_t ReadAppendedHeader(const std::string& programPath, uint32_t offset) {
    FILE* file = std::fopen(programPath.c_str(), "rb");
    if (!file) return 0;
    // A header cut short reads as zeros past its end.
    uint8_t header[12] = {};
    if (offset != 0 && fseeko(file, offset, SEEK_SET) == 0 && std::fread(header, 1, sizeof header, file) >= 4 &&
        std::memcmp(header, APPENDED_MAGIC, 4) == 0) {
        g_packBaseOffset = GetU32(header + 4);
        if (GetU32(header + 8) != 0) g_screenSaverMode = 1;
    }
    uint32_t size = 0;
    if (fseeko(file, 0, SEEK_END) == 0) {
        off_t end = ftello(file);
        size = end > 0 ? static_cast<uint32_t>(end) : 0;
    }
    std::fclose(file);
    return size;
}

bool HasAppendedData(const std::string& programPath, uint32_t offset) {
    uint8_t magic[4];
    return offset != 0 && ReadProgramBytes(programPath, offset, magic, sizeof magic) &&
           std::memcmp(magic, APPENDED_MAGIC, 4) == 0;
}

void ApplyAppendedData(const std::string& programPath, uint32_t offset) {
    g_appendedOffset = offset;
    g_programFileSize = ReadAppendedHeader(programPath, offset);
    if (offset == 0) ErrorBox(nullptr, "FS");
    if (offset != 0 && offset != 4 && g_programFileSize != 0 && g_programFileSize != offset &&
        HasAppendedData(programPath, offset)) {
        g_hasCompiledData = 1;
        g_singleFileMode = 1;
        SetAppendedPack(Utf8ToCp932(programPath), uint64_t{offset} + g_packBaseOffset);
    }
}

int HandleScreenSaverArgs(int argc, const char* const* argv) {
    int count = argc - 1;
    char letter = count >= 1 ? SwitchLetter(argv[1]) : 0;
    if (count == 2 && letter == 'p') {
        // The preview would draw into the window whose handle follows. No program here hands out a
        // window to draw into, so no preview window can be made, and the process ends.
        return -1;
    }
    if (count == 2 && letter == 'a') return -1;  // password change: nothing to do
    if (count == 0 || (count == 1 && letter == 'c')) {
        ShowSaverInformation();
        return -1;
    }
    return 0;
}

bool IsUsablePreviewBitmap(std::string_view bmp) {
    if (bmp.size() < BMP_HEADERS_SIZE) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(bmp.data());
    int32_t width = static_cast<int32_t>(GetU32(bytes + 18));
    int32_t height = static_cast<int32_t>(GetU32(bytes + 22));
    uint16_t bits = static_cast<uint16_t>(bytes[28] | bytes[29] << 8);
    if (bits != 24 || width <= 0 || height == 0) return false;
    uint64_t stride = (uint64_t{static_cast<uint32_t>(width)} * 3 + 3) & ~uint64_t{3};
    uint64_t rows = static_cast<uint64_t>(std::llabs(int64_t{height}));
    return BMP_HEADERS_SIZE + rows * stride <= bmp.size();
}
