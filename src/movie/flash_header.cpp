#include "movie/flash_header.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "movie/lzma_library.h"

namespace {

constexpr size_t SIGNATURE_SIZE = 8;  // "?WS", version, file length
// An LZMA body is preceded by its compressed length and the five bytes of its properties.
constexpr size_t LZMA_PROPERTIES_SIZE = 5;  // lc/lp/pb and the dictionary size
constexpr size_t LZMA_PREFIX_SIZE = 4 + LZMA_PROPERTIES_SIZE;
// The largest body header: a rectangle of 5 + 4 × 31 bits (17 bytes), frame rate, frame count.
constexpr size_t MAX_BODY_HEADER = 17 + 4;
// The decoder's window: the header lies in the first bytes of the body, so a reference further
// back than this is damage anyway, and a file's own (up to 4 GiB) dictionary is never allocated.
constexpr uint32_t LZMA_WINDOW = LZMA_DICT_SIZE_MIN;

uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Inflates the start of a zlib stream into out (up to `want` bytes): the bytes produced, or -1
// when the stream is damaged.
long InflateStart(const uint8_t* in, size_t inSize, uint8_t* out, size_t want) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return -1;
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = static_cast<uInt>(std::min<size_t>(inSize, UINT_MAX));
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(want);
    int result = Z_OK;
    while (result == Z_OK && stream.avail_out > 0 && stream.avail_in > 0) result = inflate(&stream, Z_NO_FLUSH);
    inflateEnd(&stream);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return -1;
    return static_cast<long>(want - stream.avail_out);
}

// Decodes the start of a raw LZMA stream with the given properties into out (up to `want`
// bytes): the bytes produced, or -1 when the properties or the data are damaged or liblzma cannot
// be loaded.
long DecodeLzmaStart(const uint8_t* properties, const uint8_t* in, size_t inSize, uint8_t* out, size_t want) {
    if (!LoadLzma()) return -1;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (g_lzma.lzma_properties_decode(&filters[0], nullptr, properties, LZMA_PROPERTIES_SIZE) != LZMA_OK) return -1;
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    options->dict_size = LZMA_WINDOW;
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret result = g_lzma.lzma_raw_decoder(&stream, filters);
    long produced = -1;
    if (result == LZMA_OK) {
        stream.next_in = in;
        stream.avail_in = inSize;
        stream.next_out = out;
        stream.avail_out = want;
        while (result == LZMA_OK && stream.avail_out > 0 && stream.avail_in > 0) result = g_lzma.lzma_code(&stream, LZMA_RUN);
        if (result == LZMA_OK || result == LZMA_STREAM_END || result == LZMA_BUF_ERROR) {
            produced = static_cast<long>(want - stream.avail_out);
        }
    }
    g_lzma.lzma_end(&stream);
    std::free(options);
    return produced;
}

// Reads `count` bits, most significant first, from bit position *bit of p.
uint32_t ReadBits(const uint8_t* p, size_t* bit, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++*bit) value = value << 1 | ((p[*bit / 8] >> (7 - *bit % 8)) & 1u);
    return value;
}

// The rectangle, frame rate and frame count from the body's first `size` bytes.
FlashHeaderResult ReadBodyHeader(const uint8_t* body, size_t size, FlashHeader* header) {
    if (size < 1) return FLASH_HEADER_SHORT;
    size_t bit = 0;
    const int fieldBits = static_cast<int>(ReadBits(body, &bit, 5));
    const size_t rectBytes = (5 + 4 * static_cast<size_t>(fieldBits) + 7) / 8;
    if (size < rectBytes + 4) return FLASH_HEADER_SHORT;
    for (int32_t& field : header->frameRect) {
        const uint32_t raw = ReadBits(body, &bit, fieldBits);
        const bool negative = fieldBits > 0 && (raw >> (fieldBits - 1)) & 1u;
        field = static_cast<int32_t>(negative ? int64_t{raw} - (int64_t{1} << fieldBits) : int64_t{raw});
    }
    header->frameRate = ReadLe16(body + rectBytes);
    header->frameCount = ReadLe16(body + rectBytes + 2);
    return FLASH_HEADER_OK;
}

}  // namespace

FlashHeaderResult ReadFlashHeader(const uint8_t* data, size_t size, FlashHeader* header) {
    *header = {};
    if (size < 3) return FLASH_HEADER_SHORT;
    const char kind = static_cast<char>(data[0]);
    if ((kind != 'F' && kind != 'C' && kind != 'Z') || data[1] != 'W' || data[2] != 'S') return FLASH_HEADER_SIGNATURE;
    if (size < SIGNATURE_SIZE) return FLASH_HEADER_SHORT;
    header->compression = kind;
    header->version = data[3];
    header->fileLength = ReadLe32(data + 4);
    const uint8_t* rest = data + SIGNATURE_SIZE;
    const size_t restSize = size - SIGNATURE_SIZE;
    if (kind == 'F') return ReadBodyHeader(rest, restSize, header);
    uint8_t body[MAX_BODY_HEADER];
    long produced;
    if (kind == 'C') {
        produced = InflateStart(rest, restSize, body, sizeof body);
    } else {
        if (restSize < LZMA_PREFIX_SIZE) return FLASH_HEADER_SHORT;
        produced = DecodeLzmaStart(rest + 4, rest + LZMA_PREFIX_SIZE, restSize - LZMA_PREFIX_SIZE, body, sizeof body);
    }
    if (produced < 0) return FLASH_HEADER_DAMAGED;
    return ReadBodyHeader(body, static_cast<size_t>(produced), header);
}

const char* FlashHeaderResultText(FlashHeaderResult result) {
    switch (result) {
        case FLASH_HEADER_OK: return "header read";
        case FLASH_HEADER_SHORT: return "the file ends inside its header";
        case FLASH_HEADER_SIGNATURE: return "not a Flash file (no FWS, CWS or ZWS signature)";
        case FLASH_HEADER_DAMAGED: return "the compressed header cannot be decoded";
    }
    return "unknown result";
}
