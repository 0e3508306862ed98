// The Flash header reader over arbitrary file contents: plain, zlib and LZMA bodies.
#include <cstddef>
#include <cstdint>

#include "movie/flash_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FlashHeader header;
    ReadFlashHeader(data, size, &header);
    return 0;
}
