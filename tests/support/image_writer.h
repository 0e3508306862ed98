// Test images: PNG and JPEG files written through libpng and libjpeg, BMP and GIF files built byte
// by byte (the GIF image data through a plain LZW encoder of our own).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qzframes/frame_writer.h"  // WriteJpeg, shared with the frame archive writer

struct PngSpec {
    uint32_t width = 1;
    uint32_t height = 1;
    int colourType = 6;      // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    double gamma = 0;        // written as a gAMA chunk when not 0
    std::string palette;     // R, G, B triples (colour type 3)
    std::string trns;        // the tRNS chunk's bytes, when not empty
};
// `samples`: rows top-down, packed as in the file (big-endian 16-bit samples).
std::string WritePng(const PngSpec& spec, const std::string& samples);

struct BmpSpec {
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    uint32_t infoSize = 40;           // a larger header is padded with zeros
    std::vector<uint32_t> palette;    // 0x00RRGGBB entries, stored B, G, R, 0
    std::string rows;                 // stored rows exactly as in the file (bottom row first)
};
// The file header's pixel-data offset points right behind the colour table.
std::string MakeBmp(const BmpSpec& spec);
// Packs rows given top-down (palette indexes for 1, 4 and 8 bits; 0xAARRGGBB for 24 and 32) into
// the stored, padded, bottom-up form.
std::string PackBmpRows(uint16_t bits, const std::vector<std::vector<uint32_t>>& topDownRows);

// The LZW image data of a GIF image, sub-blocks and terminator included. Without clearWhenFull the
// encoder keeps sending 12-bit codes from the full table instead of a clear code.
std::string GifLzwEncode(const std::vector<uint8_t>& indexes, int minCodeSize, bool clearWhenFull = true);

class GifBuilder {
public:
    // Header, logical screen and the global colour table (R, G, B triples; a power of two from 2
    // to 256 entries, or empty for none).
    GifBuilder(uint16_t width, uint16_t height, const std::string& globalPalette);
    GifBuilder& GraphicControl(int disposal, bool transparent, uint16_t delay, uint8_t transparentIndex);
    GifBuilder& Comment(const std::vector<std::string>& subBlocks);
    // Application extension: the 11-byte identifier, then the data sub-blocks.
    GifBuilder& Application(const std::string& identifier, const std::vector<std::string>& subBlocks);
    struct Image {
        uint16_t left = 0;
        uint16_t top = 0;
        uint16_t width = 0;
        uint16_t height = 0;
        std::vector<uint8_t> indexes;   // row-major, top row first
        bool interlaced = false;        // the rows are stored in interlace order
        std::string localPalette;
        int minCodeSize = 8;
        bool clearWhenFull = true;
    };
    GifBuilder& AddImage(const Image& image);
    GifBuilder& Raw(const std::string& bytes);
    std::string Finish();  // appends the trailer

private:
    std::string m_bytes;
};

