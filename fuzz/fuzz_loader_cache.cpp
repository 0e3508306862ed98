// The dynamic loader's cache (ld.so.cache): read any bytes, asked for a name of its strings and
// for one it lacks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/host/loader_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view cache(reinterpret_cast<const char*>(data), size);
    CachedLibraryPath(cache, "libEGL_mesa.so.0");
    CachedLibraryPath(cache, "");
    return 0;
}
