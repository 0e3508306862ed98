// The header of a Shockwave Flash file: its signature ("FWS" plain, "CWS" zlib, "ZWS" LZMA),
// version and declared length, then in the (possibly compressed) body the frame rectangle, the
// frame rate and the frame count. The engine reads it for the frame count, as no player exists
// to ask.
#pragma once

#include <cstddef>
#include <cstdint>

struct FlashHeader {
    char compression;     // 'F' plain, 'C' zlib, 'Z' LZMA
    uint8_t version;
    uint32_t fileLength;  // as declared: the whole file without compression
    int32_t frameRect[4]; // x min, x max, y min, y max in twips
    uint16_t frameRate;   // frames a second in 8.8 fixed point
    uint16_t frameCount;
};

enum FlashHeaderResult : int {
    FLASH_HEADER_OK = 0,
    FLASH_HEADER_SHORT = -1,      // the file ends before the header does
    FLASH_HEADER_SIGNATURE = -2,  // not "FWS", "CWS" or "ZWS"
    FLASH_HEADER_DAMAGED = -3,    // the compressed body cannot be decoded
};

// Reads the header from a file image. Never reads outside [data, data + size); decompresses
// only as much of the body as the header needs.
FlashHeaderResult ReadFlashHeader(const uint8_t* data, size_t size, FlashHeader* header);
// A short English description of a result, for the log.
const char* FlashHeaderResultText(FlashHeaderResult result);
