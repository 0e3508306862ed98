// Image decoders: BMP (our own), PNG (libpng), JPEG (libjpeg), GIF (our own, images/gif.h) and
// PSD (recognised and refused). Each turns a file image in memory into a picture of the layer
// convention: 32-bit pixels with the bytes B, G, R, A, rows top-down, stride width × 4, in a buffer
// from g_allocPicture. The result goes into a DecodedImage, which the layer takes over only when
// the decode succeeded, so a corrupt file never leaves a half-changed layer.
//
// The decoders keep their reader state in module globals: one decode at a time, on the thread that
// runs script commands.
#pragma once

#include <cstddef>
#include <cstdint>

struct GifFrameTable;
struct LoadedFile;

constexpr int32_t MAX_IMAGE_SIDE = 8192;  // widths and heights above it are refused (100091)

// Where the decoders get their picture buffers: the engine's one pixel allocator, which reports
// its own failures and returns null then. The layer module, above this one, points it at
// AllocLayerPixels when it starts.
using PictureAllocator = uint8_t* (*)(uint8_t* oldBuffer, int64_t width, int64_t height, const char* fileName);
extern PictureAllocator g_allocPicture;

struct DecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t hasAlpha = 0;                // the pixels carry per-pixel alpha
    uint8_t* pixels = nullptr;           // from g_allocPicture; freed with std::free
    GifFrameTable* gifFrames = nullptr;  // every image of a GIF file, else null
};
// The size box "ＣＧサイズが大きすぎます。" with the size, and 100010 with the end flag: a picture
// wider than a layer may be, or an animation frame larger than MAX_IMAGE_SIDE.
void ReportPictureTooLarge(int64_t width, int64_t height);

// Frees the buffer and the frame table and empties the record.
void FreeDecodedImage(DecodedImage* image);

// The decoders proper, over a file image. fileName is the located name, quoted in reports.
// 0 success (a BMP of an unsupported depth included: its picture is all zero); -1 failure,
// reported by the decoder.
int DecodeBmp(const uint8_t* data, size_t size, const char* fileName, DecodedImage* out);
// 0 success; 1 failure (a libpng error reports 100200; a size over the limit 100091).
int DecodePng(const uint8_t* data, size_t size, const char* fileName, DecodedImage* out);
// As DecodePng, but a damaged or too large picture is only refused with 1, not reported.
int DecodePngQuietly(const uint8_t* data, size_t size, const char* fileName, DecodedImage* out);
// 0 success; -2 libjpeg refused the data; -3 size over the limit (reported, 100091) or no buffer.
// The caller reports 100210 for every failure.
int DecodeJpeg(const uint8_t* data, size_t size, const char* fileName, DecodedImage* out);
// A frame of an animation: the JPEG data is decoded straight into the picture's buffer when it has
// the image's size, else into a new buffer that replaces it (a failed allocation is reported by
// g_allocPicture without a file name). A frame is held to the image files' MAX_IMAGE_SIDE on both
// sides (the size box and 100010, as for a picture too wide for a layer). 0; -1 too large or no
// buffer (the picture unchanged); -2 libjpeg failed: not reported, and the rows decoded so far
// stay.
int DecodeJpegFrame(const uint8_t* data, size_t size, DecodedImage* picture);
// A greyscale JPEG as the alpha bytes of the picture (B, G and R stay), clipped to the part both
// share; any other JPEG is ignored. 0, or -2 when libjpeg failed (the rows written so far stay).
int DecodeJpegAlpha(const uint8_t* data, size_t size, DecodedImage* picture);
// Destroys the engine's JPEG decompressor, which every JPEG decode shares and which lives from
// the first decode on.
void ReleaseJpegDecoder();
// Always -1 after reporting 100220.
int DecodePsd(const uint8_t* data, size_t size, const char* fileName, DecodedImage* out);

// Frees the frame archive and the JPEG decompressor (the module's shutdown).
void ShutdownImages();

// Loads the located file (record from LocateMediaFile, fileName the located name) and decodes it
// by the record's type code, adding the reports the decoders leave to their caller (100210 for
// JPEG, 100215 for GIF). 0 success; -1 failure, reported; 1 the type has no decoder (not
// reported: the caller names its command in that report).
int DecodeImageFile(LoadedFile* record, const char* fileName, DecodedImage* out);
