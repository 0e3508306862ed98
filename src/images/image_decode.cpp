// The decoder dispatch by file type, and the PSD decoder, which only refuses.
#include "images/image_decode.h"

#include <cstdlib>

#include "core/errors.h"
#include "core/files.h"
#include "images/frame_archive.h"
#include "images/gif.h"
#include "platform/platform.h"

PictureAllocator g_allocPicture = nullptr;

void ReportPictureTooLarge(int64_t width, int64_t height) {
    ErrorBox("", Utf8ToCp932("ＣＧサイズが大きすぎます。X=%d, Y=%d"), width, height);
    ReportError(ERR_OUT_OF_MEMORY, 1);
}

void FreeDecodedImage(DecodedImage* image) {
    std::free(image->pixels);
    FreeGifFrames(image->gifFrames);
    *image = DecodedImage{};
}

void ShutdownImages() {
    FreeFrameArchive();
    ReleaseJpegDecoder();
}

int DecodePsd(const uint8_t*, size_t, const char* fileName, DecodedImage*) {
    ReportErrorAtF(ERR_PSD_UNSUPPORTED, 1, fileName);
    return -1;
}

int DecodeImageFile(LoadedFile* record, const char* fileName, DecodedImage* out) {
    using Decoder = int (*)(const uint8_t*, size_t, const char*, DecodedImage*);
    Decoder decode = nullptr;
    int failureReport = 0;  // what the decoder leaves to its caller to report
    switch (record->fileType) {
        case FILE_TYPE_BMP: decode = DecodeBmp; break;
        case FILE_TYPE_PNG: decode = DecodePng; break;
        case FILE_TYPE_JPEG: decode = DecodeJpeg; failureReport = ERR_JPEG_DECODE; break;
        case FILE_TYPE_GIF: decode = DecodeGif; failureReport = ERR_GIF_DECODE; break;
        case FILE_TYPE_PSD: decode = DecodePsd; break;
        default: return 1;
    }
    // A file that cannot be loaded has been reported by the file layer.
    int result = OpenDataFile(record, fileName, 1, 0) == 0 ? decode(record->data, record->size, fileName, out) : -1;
    if (result != 0 && failureReport != 0) ReportError(failureReport, 1);
    std::free(record->data);
    record->data = nullptr;
    if (result == 0) return 0;
    FreeDecodedImage(out);
    return -1;
}
