// Image encoders: a picture of the layer convention (B, G, R, A bytes, rows top-down, stride
// width × 4) written as a 24-bit BMP, an 8-bit RGBA PNG or a baseline JPEG.
//
// The file encoders take an engine path and write the whole file through ReplaceEngineFile: the
// file is encoded in memory, written to a temporary file beside the target and renamed over it,
// so a failed save never leaves a half-written image where a good one stood. The picture itself
// is never changed. The caller (the file command) completes the name and bounds the level or
// quality; the encoders take them as given.
#pragma once

#include <cstdint>
#include <vector>

struct PictureView {
    const uint8_t* pixels;  // null, or width × height pixels
    int32_t width;
    int32_t height;
    bool hasAlpha;          // the alpha bytes carry meaning; without it they are written as 255
};

// Results of the file encoders: 0 written; -1 the file could not be created or written (the box
// "File Create Error." has been shown, and any old file is intact); -2 the library failed, or the
// picture is empty (no pixels, or a side below 1), and nothing was written.
int EncodeBmpFile(const PictureView& picture, const char* fileName);
// As above; 1 when the file was written while the program is ending (g_quitRequested).
int EncodePngFile(const PictureView& picture, const char* fileName, int level);
int EncodeJpegFile(const PictureView& picture, const char* fileName, int quality);

// The encoders proper, into memory: 0 and the file's bytes in `out`, or -2 (nothing in `out`).
// level: zlib compression 0..9; quality: 1..100.
int EncodeBmp(const PictureView& picture, std::vector<uint8_t>* out);
int EncodePng(const PictureView& picture, int level, std::vector<uint8_t>* out);
int EncodeJpeg(const PictureView& picture, int quality, std::vector<uint8_t>* out);
