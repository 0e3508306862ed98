// The frame archive: the file image and its tables, checked against the file size once at load;
// each frame is unscrambled into a scratch copy and decoded by the engine's JPEG decoder.
#include "images/frame_archive.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/error_codes.h"
#include "core/errors.h"
#include "core/files.h"
#include "images/image_decode.h"

namespace {

struct FrameArchive {
    uint8_t* data;  // the whole file image (std::free), null without an archive
    size_t size;
    uint32_t count;
    uint32_t alphaFlag;
    uint32_t values[3];
};
FrameArchive g_archive;
// The unscrambled copy of the part being decoded. Parts of two entries may share bytes, so the
// file image itself stays as stored.
std::vector<uint8_t> g_archivePart;

uint32_t U32At(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Table `table` (0 offsets, 1 colour sizes, 2 alpha sizes) at entry i.
uint32_t TableValue(uint32_t table, uint32_t i) {
    return U32At(g_archive.data + FRAME_ARCHIVE_HEADER_SIZE + 4 * (uint64_t{table} * g_archive.count + i));
}

// The part's bytes unscrambled into g_archivePart; false when there is no memory for them.
bool UnscramblePart(uint64_t offset, uint32_t size) {
    try {
        g_archivePart.assign(g_archive.data + offset, g_archive.data + offset + size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ScrambleArchivePart(g_archivePart.data(), size);
    return true;
}

}  // namespace

void ScrambleArchivePart(uint8_t* bytes, size_t size) {
    for (size_t k = 0; k < size; ++k) bytes[k] ^= static_cast<uint8_t>((k & 15) + FRAME_ARCHIVE_SCRAMBLE_BASE);
}

void FreeFrameArchive() {
    std::free(g_archive.data);
    g_archive = {};
    std::vector<uint8_t>().swap(g_archivePart);
}

int LoadFrameArchive(const char* fileName) {
    FreeFrameArchive();
    LoadedFile file{};
    bool loaded = OpenDataFile(&file, fileName, 0, 1) == 0;
    // The header and the three tables must lie inside the file; the entries are checked when shown.
    uint64_t count = loaded && file.size >= FRAME_ARCHIVE_HEADER_SIZE ? U32At(file.data + 8) : 0;
    if (!loaded || file.size < FRAME_ARCHIVE_HEADER_SIZE || FRAME_ARCHIVE_HEADER_SIZE + 12 * count > file.size) {
        std::free(file.data);
        ReportErrorAtF(ERR_FILE_READ, 1, fileName);
        return -1;
    }
    g_archive.data = file.data;
    g_archive.size = file.size;
    g_archive.count = static_cast<uint32_t>(count);
    g_archive.alphaFlag = U32At(file.data + 12);
    for (int k = 0; k < 3; ++k) g_archive.values[k] = U32At(file.data + 16 + 4 * k);
    return 0;
}

uint32_t FrameArchiveValue(int which) {
    if (which == 1) return g_archive.count;
    return which >= 2 && which <= 4 ? g_archive.values[which - 2] : 0;
}

int DecodeArchiveFrame(int64_t frame, DecodedImage* picture) {
    if (!g_archive.data || g_archive.count == 0) return -1;
    const auto i = static_cast<uint32_t>(std::clamp<int64_t>(frame, 0, g_archive.count - 1));
    const uint64_t offset = TableValue(0, i);
    const uint32_t colourSize = TableValue(1, i);
    const uint32_t alphaSize = TableValue(2, i);
    if (offset + colourSize + alphaSize > g_archive.size) return -1;
    picture->hasAlpha = g_archive.alphaFlag == 1;
    if (UnscramblePart(offset, colourSize)) DecodeJpegFrame(g_archivePart.data(), colourSize, picture);
    if (g_archive.alphaFlag != 0 && UnscramblePart(offset + colourSize, alphaSize)) {
        DecodeJpegAlpha(g_archivePart.data(), alphaSize, picture);
    }
    return 0;
}
