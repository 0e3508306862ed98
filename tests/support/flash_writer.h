// Test Flash files built from the format's header layout: signature, version, file length, then
// the body: a rectangle of bit fields, frame rate, frame count and what follows (a few tag bytes),
// compressed with zlib ('C') or raw LZMA ('Z', preceded by its length and properties).
#pragma once

#include <cstdint>
#include <string>

struct FlashFileFields {
    char compression = 'F';          // 'F' plain, 'C' zlib, 'Z' LZMA
    uint8_t version = 10;
    int fieldBits = 15;              // bits of each rectangle field (0..31)
    int32_t rect[4] = {0, 12800, 0, 9600};  // twips; each must fit in fieldBits
    uint16_t frameRate = 24 << 8;
    uint16_t frameCount = 1;
    std::string tags = std::string("\x40\x00\x00\x00", 4);  // a show-frame tag and the end tag
    uint32_t lzmaDictionary = 1 << 16;  // the dictionary size the LZMA properties declare
};

std::string MakeFlashFile(const FlashFileFields& fields);
