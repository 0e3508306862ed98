/*
 * Builds PNG, BMP and GIF test images byte by byte. WritePng drives libpng and collects its output
 * in a string. MakeBmp lays out a BMP's headers, palette and already packed rows, which
 * PackBmpRows produces from top-down pixel values. GifBuilder appends a GIF's header, extension
 * blocks and images in call order, with each image's indexes going through GifLzwEncode. Finish
 * adds the trailer.
 */
#include "support/image_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <unordered_map>

#include "support/binary_writer.h"

namespace {

// libpng's write callback. The io pointer set in WritePng is the output string, and every chunk is
// appended to it.
void AppendToString(png_structp png, png_bytep data, size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void FlushNothing(png_structp) {}

}  // namespace

std::string WritePng(const PngSpec& spec, const std::string& samples) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by a longjmp back to this point. The structures are then freed and an
    // empty string is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendToString, FlushNothing);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) {
        // Palette bytes are read three at a time as red, green and blue; a trailing partial triple
        // is ignored.
        std::vector<png_color> colours(spec.palette.size() / 3);
        for (size_t i = 0; i < colours.size(); ++i) {
            colours[i] = {static_cast<png_byte>(spec.palette[3 * i]), static_cast<png_byte>(spec.palette[3 * i + 1]),
                          static_cast<png_byte>(spec.palette[3 * i + 2])};
        }
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    }
    if (!spec.trns.empty()) {
        if (spec.colourType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, reinterpret_cast<png_const_bytep>(spec.trns.data()),
                         static_cast<int>(spec.trns.size()), nullptr);
        } else {
            // Grey: one 16-bit value; RGB: three.
            auto at = [&](size_t i) { return static_cast<png_uint_16>(uint8_t(spec.trns[i]) << 8 | uint8_t(spec.trns[i + 1])); };
            // Each value is two big-endian bytes of trns. Grey uses bytes 0 and 1, and RGB uses
            // bytes 0 to 5 for red, green and blue.
            png_color_16 colour{};
            if (spec.colourType == PNG_COLOR_TYPE_GRAY) {
                colour.gray = at(0);
            } else {
                colour.red = at(0);
                colour.green = at(2);
                colour.blue = at(4);
            }
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    // A gamma of 0 means no gAMA chunk is written.
    if (spec.gamma != 0) png_set_gAMA(png, info, spec.gamma);
    png_write_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    // For Adam7 this returns 7, and every pass is fed all rows, from which libpng picks that
    // pass's pixels; without interlacing it returns 1. samples must hold height rows of rowBytes
    // each.
    int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < spec.height; ++y) {
            png_write_row(png, reinterpret_cast<png_const_bytep>(samples.data() + y * rowBytes));
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string MakeBmp(const BmpSpec& spec) {
    // The layout uses an info header of at least 40 bytes, while the header's size field records
    // spec.infoSize as given. Bytes past the first 40 are zeros.
    uint32_t infoSize = spec.infoSize < 40 ? 40 : spec.infoSize;
    // Pixel data starts after the 14-byte file header, the info header and four bytes per palette
    // entry. A 40-byte info header and 2 colours give 62.
    uint32_t offset = 14 + infoSize + 4 * static_cast<uint32_t>(spec.palette.size());
    BinaryWriter w;
    w.Bytes("BM").U32(offset + static_cast<uint32_t>(spec.rows.size())).U32(0).U32(offset);
    w.U32(spec.infoSize).U32(static_cast<uint32_t>(spec.width)).U32(static_cast<uint32_t>(spec.height));
    w.U16(1).U16(spec.bits).U32(spec.compression).U32(static_cast<uint32_t>(spec.rows.size()));
    // Sets 2835 pixels per metre in each direction; the image size field above is the length of
    // the rows.
    w.U32(2835).U32(2835).U32(spec.coloursUsed).U32(0).Zeros(infoSize - 40);
    // Each colour takes four bytes, with the top byte cleared.
    for (uint32_t colour : spec.palette) w.U32(colour & 0xFFFFFF);
    w.Bytes(spec.rows);
    return w.Data();
}

std::string PackBmpRows(uint16_t bits, const std::vector<std::vector<uint32_t>>& topDownRows) {
    std::string out;
    // BMP rows run bottom-up, so the last row given is stored first.
    for (auto row = topDownRows.rbegin(); row != topDownRows.rend(); ++row) {
        std::string stored;
        if (bits < 8) {
            stored.assign((row->size() * bits + 7) / 8, '\0');
            for (size_t x = 0; x < row->size(); ++x) {
                size_t bit = x * bits;
                // Pixels under 8 bits are packed from the high bits of each byte. Example: with 4
                // bits and x = 1, the pixel starts at bit 4 and the shift is 8 − 4 − 4 = 0, giving
                // the low nibble of byte 0.
                stored[bit / 8] = static_cast<char>(stored[bit / 8] | (*row)[x] << (8 - bits - bit % 8));
            }
        } else {
            for (uint32_t v : *row) {
                // Pixels of 8 bits or more are written low byte first, bits / 8 bytes each.
                for (int k = 0; k < bits / 8; ++k) stored.push_back(static_cast<char>(v >> (8 * k)));
            }
        }
        // Each row is padded with zeros to a multiple of four bytes; three 4-bit pixels take 2
        // bytes and are stored as 4.
        stored.resize((stored.size() + 3) & ~size_t{3}, '\0');
        out += stored;
    }
    return out;
}

std::string GifLzwEncode(const std::vector<uint8_t>& indexes, int minCodeSize, bool clearWhenFull) {
    // The codes clear and clear + 1 are the clear and end codes; new table entries start at clear
    // + 2.
    const uint32_t clear = 1u << minCodeSize;
    std::string packed;
    uint32_t bitBuffer = 0;
    int bitCount = 0;
    int width = minCodeSize + 1;
    auto emit = [&](uint32_t code) {
        // Codes are packed least significant bit first, and each completed byte is moved out.
        bitBuffer |= code << bitCount;
        bitCount += width;
        while (bitCount >= 8) {
            packed.push_back(static_cast<char>(bitBuffer & 0xFF));
            bitBuffer >>= 8;
            bitCount -= 8;
        }
    };
    std::unordered_map<uint32_t, uint32_t> table;
    uint32_t nextEntry = clear + 2;
    uint32_t decoderCode = clear + 2;  // the decoder's running code, which sets the code width
    auto restart = [&] {
        table.clear();
        nextEntry = clear + 2;
        decoderCode = clear + 2;
        width = minCodeSize + 1;
    };
    // Emits a data code, adds the table entry for `key` and widens the codes as the decoder will.
    auto emitData = [&](uint32_t code, bool addEntry, uint32_t key) {
        emit(code);
        if (addEntry && nextEntry < 4096) table[key] = nextEntry++;
        // decoderCode rises by one per data code from clear + 2, and the width grows once it
        // passes 1 << width, up to 12 bits. Example: minCodeSize 2 starts with width 3 and
        // decoderCode 6. The third data code raises decoderCode to 9, which is more than 8, so the
        // width becomes 4.
        if (decoderCode < 4097 && ++decoderCode > (1u << width) && width < 12) ++width;
        // A full table of 4096 entries is followed by a clear code and a fresh table only when
        // clearWhenFull is set. Otherwise encoding continues with the table frozen.
        if (addEntry && nextEntry == 4096 && clearWhenFull) {
            emit(clear);
            restart();
        }
    };
    emit(clear);
    if (!indexes.empty()) {
        uint32_t current = indexes[0];
        for (size_t i = 1; i < indexes.size(); ++i) {
            // A key is the current code shifted left by eight plus the next index. Codes stay
            // under 4096, so the key fits in 32 bits.
            uint32_t key = current << 8 | indexes[i];
            auto found = table.find(key);
            if (found != table.end()) {
                current = found->second;
            } else {
                emitData(current, true, key);
                current = indexes[i];
            }
        }
        // The last pending string is emitted without adding a table entry.
        emitData(current, false, 0);
    }
    emit(clear + 1);
    // Leftover bits are flushed as a final byte padded with zeros.
    if (bitCount > 0) packed.push_back(static_cast<char>(bitBuffer & 0xFF));

    std::string out;
    // The packed data is cut into sub-blocks of at most 255 bytes, each led by its length, and a
    // zero byte ends them. For example, 300 bytes give blocks of 255 and 45, then 0.
    for (size_t at = 0; at < packed.size(); at += 255) {
        size_t n = std::min<size_t>(255, packed.size() - at);
        out.push_back(static_cast<char>(n));
        out.append(packed, at, n);
    }
    out.push_back('\0');
    return out;
}

namespace {

// The size bits of a colour table's packed field; tables are a power of two from 2 to 256 entries.
uint8_t TableSizeBits(const std::string& palette) {
    uint8_t bits = 0;
    while ((2u << bits) < palette.size() / 3) ++bits;
    return bits;
}

}  // namespace

GifBuilder::GifBuilder(uint16_t width, uint16_t height, const std::string& globalPalette) {
    BinaryWriter w;
    w.Bytes("GIF89a").U16(width).U16(height);
    // 0x80 marks a global colour table and 0x70 sets the colour resolution field to 7. Without a
    // table the packed field is 0.
    w.U8(globalPalette.empty() ? 0 : static_cast<uint8_t>(0x80 | 0x70 | TableSizeBits(globalPalette))).U8(0).U8(0);
    w.Bytes(globalPalette);
    m_bytes = w.Data();
}

GifBuilder& GifBuilder::GraphicControl(int disposal, bool transparent, uint16_t delay, uint8_t transparentIndex) {
    BinaryWriter w;
    // The packed byte holds the disposal method in bits 2 to 4 and the transparency flag in bit 0.
    w.U8(0x21).U8(0xF9).U8(4).U8(static_cast<uint8_t>(disposal << 2 | (transparent ? 1 : 0)));
    w.U16(delay).U8(transparentIndex).U8(0);
    m_bytes += w.Data();
    return *this;
}

GifBuilder& GifBuilder::Comment(const std::vector<std::string>& subBlocks) {
    m_bytes += "\x21\xFE";
    // Each sub-block is written with a one-byte length, and the zero byte after them ends the
    // extension.
    for (const std::string& block : subBlocks) m_bytes += static_cast<char>(block.size()) + block;
    m_bytes.push_back('\0');
    return *this;
}

GifBuilder& GifBuilder::Application(const std::string& identifier, const std::vector<std::string>& subBlocks) {
    // 0x0B is the length of the application block, which identifier is meant to fill.
    m_bytes += "\x21\xFF\x0B" + identifier;
    for (const std::string& block : subBlocks) m_bytes += static_cast<char>(block.size()) + block;
    m_bytes.push_back('\0');
    return *this;
}

GifBuilder& GifBuilder::AddImage(const Image& image) {
    BinaryWriter w;
    w.U8(0x2C).U16(image.left).U16(image.top).U16(image.width).U16(image.height);
    // 0x40 flags interlacing, and a local palette adds 0x80 and its size bits.
    uint8_t packed = image.interlaced ? 0x40 : 0;
    if (!image.localPalette.empty()) packed |= 0x80 | TableSizeBits(image.localPalette);
    w.U8(packed).Bytes(image.localPalette);
    std::vector<uint8_t> stored;
    if (image.interlaced) {
        // Rows are stored in GIF interlace order: every eighth row from 0, every eighth from 4,
        // every fourth from 2, then every second from 1. Five rows are stored as 0, 4, 2, 1, 3.
        static const int kStart[4] = {0, 4, 2, 1};
        static const int kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = kStart[pass]; y < image.height; y += kStep[pass]) {
                auto row = image.indexes.begin() + y * image.width;
                stored.insert(stored.end(), row, row + image.width);
            }
        }
    } else {
        stored = image.indexes;
    }
    w.U8(static_cast<uint8_t>(image.minCodeSize)).Bytes(GifLzwEncode(stored, image.minCodeSize, image.clearWhenFull));
    m_bytes += w.Data();
    return *this;
}

GifBuilder& GifBuilder::Raw(const std::string& bytes) {
    m_bytes += bytes;
    return *this;
}

// The ';' byte is the GIF trailer.
std::string GifBuilder::Finish() { return m_bytes + ";"; }
