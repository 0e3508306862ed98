// Our own GIF decoder (GIF87a and GIF89a): every image of the file is kept as a frame record, and
// frame 0 is drawn into the picture.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecodedImage;

constexpr uint32_t GIF_MAX_FRAMES = 8192;
// The index bytes stored for all frames of one file together; a file that needs more is refused.
constexpr uint64_t GIF_MAX_TOTAL_PIXELS = uint64_t{1} << 30;

// One image of a GIF file, with the graphic-control values in force when it was read.
struct GifFrame {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    int32_t disposal;          // disposal method 0..7
    int32_t transparent;       // 1: transparentIndex marks transparent pixels
    int32_t delay;             // hundredths of a second
    int32_t transparentIndex;
    int32_t loopCount;         // from the last application extension, 1 without one
    uint8_t palette[256][3];   // R, G, B: the decoder's whole working palette at the time
    // The palette indexes of the top storedRows rows, row by row (width bytes each; std::free).
    // Rows are stored as the image's data reaches them, so a frame whose data ends early holds
    // only what the data gave; every pixel of a row below storedRows has index 0.
    uint8_t* indexes;
    int32_t storedRows;
};

// The palette index of pixel (x, y) of the frame's rectangle.
inline uint8_t GifFrameIndex(const GifFrame* frame, int32_t x, int32_t y) {
    return y < frame->storedRows ? frame->indexes[static_cast<size_t>(y) * static_cast<size_t>(frame->width) + x] : 0;
}

struct GifFrameTable {
    uint32_t count;
    GifFrame* frames[GIF_MAX_FRAMES];
};

void FreeGifFrames(GifFrameTable* table);

// 0 success; 1 the picture allocator failed (reported); -1 a malformed file, a size over the limits
// (a logical screen of 0 or above 8192 is reported as 100091) or no memory for a frame. The
// caller reports 100215 for every failure.
int DecodeGif(const uint8_t* data, size_t size, const char* fileName, DecodedImage* out);
