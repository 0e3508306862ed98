// A program file with an appended block: the first 4 bytes are the offset the marker holds, the
// rest is the program file. The start-up's decisions read it, and the preview check reads the
// bytes as a preview BMP.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/pack.h"
#include "platform/platform.h"
#include "shell/appended_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/fuzz_appended_data." + std::to_string(getpid());
    uint32_t offset = 0;
    for (size_t i = 0; i < 4 && i < size; ++i) offset |= static_cast<uint32_t>(data[i]) << (8 * i);
    size_t head = size < 4 ? size : 4;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    if (size > head) std::fwrite(data + head, 1, size - head, file);
    std::fclose(file);
    InitAppendedData();
    g_singleFileMode = 0;
    ApplyAppendedData(path, offset);
    if (g_singleFileMode && g_programFileSize != size - head) __builtin_trap();
    ClearMessageBoxRecords();
    if (size > 0) IsUsablePreviewBitmap(std::string_view(reinterpret_cast<const char*>(data), size));
    std::remove(path.c_str());
    return 0;
}
