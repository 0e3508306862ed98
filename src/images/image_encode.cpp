// The file encoders: each encodes the picture in memory and replaces the file whole.
#include "images/image_encode.h"

#include "core/engine.h"
#include "core/errors.h"
#include "platform/platform.h"

namespace {

// Writes an encoded file (or leaves nothing when encoding failed): the encoder's result, or -1
// after the box when the file could not be created or written.
int WriteEncodedFile(const char* fileName, int encoded, const std::vector<uint8_t>& bytes) {
    if (encoded != 0) return encoded;
    if (ReplaceEngineFile(fileName, bytes.data(), bytes.size()) != 0) {
        ErrorBox(nullptr, "File Create Error.");
        return -1;
    }
    return 0;
}

}  // namespace

int EncodeBmpFile(const PictureView& picture, const char* fileName) {
    std::vector<uint8_t> bytes;
    return WriteEncodedFile(fileName, EncodeBmp(picture, &bytes), bytes);
}

int EncodePngFile(const PictureView& picture, const char* fileName, int level) {
    std::vector<uint8_t> bytes;
    int result = WriteEncodedFile(fileName, EncodePng(picture, level, &bytes), bytes);
    return result == 0 && g_quitRequested.load() ? 1 : result;
}

int EncodeJpegFile(const PictureView& picture, const char* fileName, int quality) {
    std::vector<uint8_t> bytes;
    return WriteEncodedFile(fileName, EncodeJpeg(picture, quality, &bytes), bytes);
}
