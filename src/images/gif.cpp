#include "images/gif.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "images/image_decode.h"

namespace {

// Reader state of the current decode: every read past the end yields 0.
const uint8_t* g_gifData = nullptr;
size_t g_gifPos = 0;
size_t g_gifSize = 0;

uint8_t GifReadByte() { return g_gifPos < g_gifSize ? g_gifData[g_gifPos++] : 0; }

// Little-endian; when only one byte remains, that byte alone.
uint32_t GifReadU16() {
    uint32_t low = GifReadByte();
    return g_gifPos < g_gifSize ? low | uint32_t{GifReadByte()} << 8 : low;
}

// Copies what remains, at most n bytes, and zero-fills the rest of the n.
void GifReadBytes(uint8_t* destination, size_t n) {
    size_t have = std::min(n, g_gifSize - g_gifPos);
    if (have > 0) std::memcpy(destination, g_gifData + g_gifPos, have);
    std::memset(destination + have, 0, n - have);
    g_gifPos += have;
}

void GifSkipBytes(size_t n) { g_gifPos += std::min(n, g_gifSize - g_gifPos); }

// Skips a chain of sub-blocks up to and including its zero-length terminator.
void GifSkipChain() {
    for (uint8_t length = GifReadByte(); length != 0; length = GifReadByte()) GifSkipBytes(length);
}

constexpr uint32_t LZW_CODES = 4096;    // codes are at most 12 bits
constexpr uint32_t LZW_NO_CODE = 4098;  // an empty table entry; no previous code
constexpr uint32_t LZW_MAX_MIN_CODE_SIZE = 11;

// The decoder of one image's variable-length-code LZW data.
struct GifLzwState {
    uint32_t bitsPerPixel;
    uint32_t clearCode;
    uint32_t endCode;
    uint32_t runningCode;  // two above the next table slot to fill
    uint32_t runningBits;  // the current code width
    uint32_t limit;        // 1 << runningBits
    uint32_t lastCode;
    uint32_t stackCount;   // bytes waiting on the stack for the next row
    uint32_t bitCount;
    uint32_t bitBuffer;
    uint8_t endOfData;     // the zero-length sub-block was met
    uint32_t subPos;
    uint32_t subLength;
    uint8_t subBlock[256];
    uint8_t stack[LZW_CODES];
    uint8_t suffix[LZW_CODES];
    uint16_t prefix[LZW_CODES];
};

void GifLzwStart(GifLzwState* s, uint32_t bitsPerPixel) {
    s->bitsPerPixel = bitsPerPixel;
    s->clearCode = 1u << bitsPerPixel;
    s->endCode = s->clearCode + 1;
    s->runningCode = s->clearCode + 2;
    s->runningBits = bitsPerPixel + 1;
    s->limit = 1u << s->runningBits;
    s->lastCode = LZW_NO_CODE;
    s->stackCount = s->bitCount = s->bitBuffer = 0;
    s->endOfData = 0;
    s->subPos = s->subLength = 0;
    std::fill(s->prefix, s->prefix + LZW_CODES, LZW_NO_CODE);
}

uint8_t GifLzwNextByte(GifLzwState* s) {
    if (s->endOfData) return 0;
    if (s->subPos < s->subLength) return s->subBlock[s->subPos++];
    uint8_t length = GifReadByte();
    if (length == 0) {
        s->endOfData = 1;
        return 0;
    }
    GifReadBytes(s->subBlock, length);
    s->subLength = length;
    s->subPos = 1;
    return s->subBlock[0];
}

uint32_t GifLzwNextCode(GifLzwState* s) {
    while (s->bitCount < s->runningBits) {
        s->bitBuffer |= uint32_t{GifLzwNextByte(s)} << s->bitCount;
        s->bitCount += 8;
    }
    uint32_t code = s->bitBuffer & ((1u << s->runningBits) - 1);
    s->bitBuffer >>= s->runningBits;
    s->bitCount -= s->runningBits;
    if (s->runningCode < LZW_CODES + 1 && ++s->runningCode > s->limit && s->runningBits < 12) {
        s->limit <<= 1;
        ++s->runningBits;
    }
    return code;
}

// The first pixel of a code's string.
uint32_t GifLzwPrefixChar(const uint16_t* prefix, uint32_t code, uint32_t clearCode) {
    for (uint32_t steps = 0; code > clearCode && code < LZW_CODES && steps < LZW_CODES; ++steps) code = prefix[code];
    return code;
}

// Decodes count pixel indexes into output. A row that ends early (a bad code, the end code too
// soon) leaves its other pixels as they are and the saved stack and last code unchanged.
void GifLzwReadLine(GifLzwState* s, uint8_t* output, uint32_t count) {
    uint32_t i = 0;
    uint32_t stackCount = s->stackCount;
    uint32_t lastCode = s->lastCode;
    while (stackCount > 0 && i < count) output[i++] = s->stack[--stackCount];
    while (i < count) {
        uint32_t code = GifLzwNextCode(s);
        if (code == s->endCode) {
            if (i != count - 1) return;
            ++i;
            continue;
        }
        if (code == s->clearCode) {
            std::fill(s->prefix, s->prefix + LZW_CODES, LZW_NO_CODE);
            s->runningCode = s->endCode + 1;
            s->runningBits = s->bitsPerPixel + 1;
            s->limit = 1u << s->runningBits;
            lastCode = LZW_NO_CODE;
            continue;
        }
        uint32_t next = s->runningCode - 2;  // the slot this code fills
        if (code < s->clearCode) {
            output[i++] = static_cast<uint8_t>(code);
        } else {
            uint32_t trace = code;
            if (s->prefix[code] == LZW_NO_CODE) {
                // Only the string not yet in the table may be missing: last string + its first pixel.
                if (code != next || stackCount >= LZW_CODES) return;
                uint8_t first = static_cast<uint8_t>(GifLzwPrefixChar(s->prefix, lastCode, s->clearCode));
                s->stack[stackCount++] = first;
                s->suffix[next] = first;
                trace = lastCode;
            }
            uint32_t steps = 0;
            while (trace > s->clearCode && trace < LZW_CODES) {
                if (++steps >= LZW_CODES || stackCount >= LZW_CODES) return;
                s->stack[stackCount++] = s->suffix[trace];
                trace = s->prefix[trace];
            }
            if (trace >= LZW_CODES || stackCount >= LZW_CODES) return;
            s->stack[stackCount++] = static_cast<uint8_t>(trace);
            while (stackCount > 0 && i < count) output[i++] = s->stack[--stackCount];
        }
        if (lastCode != LZW_NO_CODE && next < LZW_CODES && s->prefix[next] == LZW_NO_CODE) {
            s->prefix[next] = static_cast<uint16_t>(lastCode);
            s->suffix[next] = static_cast<uint8_t>(
                GifLzwPrefixChar(s->prefix, code == next ? lastCode : code, s->clearCode));
        }
        lastCode = code;
    }
    s->lastCode = lastCode;
    s->stackCount = stackCount;
}

// Skips what is left of the image data when its terminator has not been read.
void GifSkipSubBlocks(GifLzwState* s) {
    if (!s->endOfData) GifSkipChain();
    s->endOfData = 1;
}

// Values of the parser that outlive one block.
struct GifParser {
    int32_t disposal = 0;
    int32_t transparent = 0;
    int32_t delay = 0;
    int32_t transparentIndex = 0;
    int32_t loopCount = 1;
    uint64_t storedPixels = 0;  // index bytes stored for the frames so far
    uint32_t allocatedRows = 0;  // rows allocated for the frame being read
    uint8_t palette[256][3] = {};  // entries no colour table wrote stay black
    GifLzwState lzw{};
};

// Row y of the frame's indexes, storing the rows down to it first (zeroed). Only the rows the data
// reaches are stored, counted against GIF_MAX_TOTAL_PIXELS and touched; the allocation ahead of
// them grows by doubling (within the frame's height and what the cap leaves) and stays untouched
// until the data gets there, and GifTrimFrame gives it back when the image ends, so memory follows
// the data rather than the height the descriptor declares. Null when the file's stored rows would
// pass the cap or memory runs out.
uint8_t* GifFrameRow(GifParser* p, GifFrame* frame, uint32_t y) {
    const auto width = static_cast<size_t>(frame->width);
    const auto stored = static_cast<uint32_t>(frame->storedRows);
    if (y < stored) return frame->indexes + y * width;
    p->storedPixels += uint64_t{y + 1 - stored} * width;
    if (p->storedPixels > GIF_MAX_TOTAL_PIXELS) return nullptr;
    if (y >= p->allocatedRows) {
        const uint64_t capRows = y + 1 + (GIF_MAX_TOTAL_PIXELS - p->storedPixels) / width;
        const uint64_t rows = std::max<uint64_t>(
            y + 1, std::min({uint64_t{2} * p->allocatedRows, static_cast<uint64_t>(frame->height), capRows}));
        auto* grown = static_cast<uint8_t*>(std::realloc(frame->indexes, rows * width));
        if (!grown) return nullptr;
        frame->indexes = grown;
        p->allocatedRows = static_cast<uint32_t>(rows);
    }
    std::memset(frame->indexes + stored * width, 0, (y + 1 - stored) * width);
    frame->storedRows = static_cast<int32_t>(y + 1);
    return frame->indexes + y * width;
}

// Gives back the allocated rows below the frame's stored ones.
void GifTrimFrame(GifParser* p, GifFrame* frame) {
    if (p->allocatedRows <= static_cast<uint32_t>(frame->storedRows) || frame->storedRows == 0) return;
    const size_t bytes = static_cast<size_t>(frame->storedRows) * static_cast<size_t>(frame->width);
    if (auto* trimmed = static_cast<uint8_t*>(std::realloc(frame->indexes, bytes))) frame->indexes = trimmed;
    p->allocatedRows = static_cast<uint32_t>(frame->storedRows);
}

// Reads one image (after its ",") into a new frame record. 0, or -1 for a malformed image or one
// over the limits.
int GifReadImage(GifParser* p, GifFrameTable* table) {
    uint32_t left = GifReadU16();
    uint32_t top = GifReadU16();
    uint32_t width = GifReadU16();
    uint32_t height = GifReadU16();
    uint8_t packed = GifReadByte();
    if (packed & 0x80) GifReadBytes(&p->palette[0][0], size_t{3} << ((packed & 7) + 1));
    if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE || table->count >= GIF_MAX_FRAMES) return -1;
    auto* frame = static_cast<GifFrame*>(std::calloc(1, sizeof(GifFrame)));
    if (!frame) return -1;
    table->frames[table->count++] = frame;
    frame->left = static_cast<int32_t>(left);
    frame->top = static_cast<int32_t>(top);
    frame->width = static_cast<int32_t>(width);
    frame->height = static_cast<int32_t>(height);
    frame->disposal = p->disposal;
    frame->transparent = p->transparent;
    frame->delay = p->delay;
    frame->transparentIndex = p->transparentIndex;
    frame->loopCount = p->loopCount;
    std::memcpy(frame->palette, p->palette, sizeof frame->palette);

    uint32_t minCodeSize = GifReadByte();
    if (minCodeSize > LZW_MAX_MIN_CODE_SIZE) return -1;
    GifLzwState* lzw = &p->lzw;
    GifLzwStart(lzw, minCodeSize);
    p->allocatedRows = 0;
    static const uint32_t kInterlaceStart[4] = {0, 4, 2, 1};
    static const uint32_t kInterlaceStep[4] = {8, 8, 4, 2};
    bool interlaced = packed & 0x40;
    // A frame without columns has no rows to store.
    for (int pass = 0; width > 0 && pass < (interlaced ? 4 : 1); ++pass) {
        uint32_t step = interlaced ? kInterlaceStep[pass] : 1;
        for (uint32_t y = interlaced ? kInterlaceStart[pass] : 0; y < height; y += step) {
            // Once the data is used up every further code is 0, which is what the rows not
            // stored hold.
            if (lzw->endOfData && lzw->bitBuffer == 0 && lzw->stackCount == 0) break;
            uint8_t* row = GifFrameRow(p, frame, y);
            if (!row) return -1;
            GifLzwReadLine(lzw, row, width);
        }
    }
    GifTrimFrame(p, frame);
    GifSkipSubBlocks(lzw);
    return 0;
}

// The extension after its "!". 0, or -1 for an unknown label.
int GifReadExtension(GifParser* p) {
    switch (GifReadByte()) {
        case 0xF9: {  // graphic control: stays in force for every later image
            GifReadByte();
            uint8_t packed = GifReadByte();
            p->disposal = (packed & 0x1C) >> 2;
            p->transparent = packed & 1;
            p->delay = static_cast<int32_t>(GifReadU16());
            p->transparentIndex = GifReadByte();
            break;
        }
        case 0xFE:  // comment
            break;
        case 0x01:  // plain text: its block size byte and 12 header bytes
            GifSkipBytes(13);
            break;
        case 0xFF: {  // application: the loop count sits in the first data sub-block
            GifSkipBytes(12);
            uint8_t length = GifReadByte();
            if (length == 0) return 0;
            if (length >= 3) {
                GifReadByte();
                p->loopCount = static_cast<int32_t>(GifReadU16());
                length -= 3;
            }
            GifSkipBytes(length);
            break;
        }
        default:
            return -1;
    }
    GifSkipChain();
    return 0;
}

// Frame 0 into the picture, clipped to it; the rest of the picture stays transparent black.
void GifDrawFrame(const GifFrame* frame, DecodedImage* out) {
    auto* pixels = reinterpret_cast<uint32_t*>(out->pixels);
    std::memset(pixels, 0, size_t{4} * static_cast<size_t>(out->width) * static_cast<size_t>(out->height));
    int32_t right = std::min(out->width, frame->left + frame->width);
    int32_t bottom = std::min(out->height, frame->top + frame->height);
    for (int32_t y = frame->top; y < bottom; ++y) {
        uint32_t* row = pixels + size_t(y) * out->width;
        for (int32_t x = frame->left; x < right; ++x) {
            uint8_t i = GifFrameIndex(frame, x - frame->left, y - frame->top);
            const uint8_t* rgb = frame->palette[i];
            uint32_t alpha = frame->transparent && i == frame->transparentIndex ? 0 : 0xFF000000u;
            row[x] = alpha | uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
        }
    }
}

}  // namespace

void FreeGifFrames(GifFrameTable* table) {
    if (!table) return;
    for (uint32_t i = 0; i < table->count; ++i) {
        std::free(table->frames[i]->indexes);
        std::free(table->frames[i]);
    }
    std::free(table);
}

int DecodeGif(const uint8_t* data, size_t size, const char* fileName, DecodedImage* out) {
    g_gifData = data;
    g_gifPos = 0;
    g_gifSize = size;
    GifSkipBytes(6);  // signature and version, not compared
    uint32_t width = GifReadU16();
    uint32_t height = GifReadU16();
    uint8_t packed = GifReadByte();
    GifSkipBytes(2);  // background colour and pixel aspect ratio
    GifParser parser;
    if (packed & 0x80) GifReadBytes(&parser.palette[0][0], size_t{3} << ((packed & 7) + 1));
    if (width == 0 || height == 0 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) {
        ReportErrorAtF(ERR_IMAGE_TOO_LARGE, 1, fileName);
        return -1;
    }
    auto* table = static_cast<GifFrameTable*>(std::calloc(1, sizeof(GifFrameTable)));
    if (!table) return -1;
    out->gifFrames = table;
    for (;;) {
        uint8_t block = GifReadByte();
        if (block == 0x2C) {
            if (GifReadImage(&parser, table) != 0) return -1;
        } else if (block == 0x21) {
            if (GifReadExtension(&parser) != 0) return -1;
        } else if (block == 0x3B && table->count > 0) {
            break;
        } else {
            return -1;  // a block byte without a meaning, or a trailer before any image
        }
    }
    uint8_t* pixels = g_allocPicture(nullptr, width, height, fileName);
    if (!pixels) return 1;
    out->width = static_cast<int32_t>(width);
    out->height = static_cast<int32_t>(height);
    out->pixels = pixels;
    // The flag of the last graphic control extension of the file, as the engine has always set it.
    out->hasAlpha = parser.transparent != 0;
    GifDrawFrame(table->frames[0], out);
    g_gifData = nullptr;
    return 0;
}
