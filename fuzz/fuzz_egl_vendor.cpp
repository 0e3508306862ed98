// EGL vendor descriptions (JSON): read any text of any length.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gpu/directx_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VendorLibraryPath(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
