/*
 * Builds Flash files in memory. BitWriter packs the header rectangle's bit fields, and
 * BinaryWriter lays out the fixed header and the body. The body is then left plain, deflated with
 * zlib or encoded as raw LZMA, according to the compression letter.
 */
#include "support/flash_writer.h"

#include <lzma.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include "support/binary_writer.h"

namespace {

class BitWriter {
public:
    // Writes the lowest `count` bits of value, most significant first, starting a new zero byte
    // every eight bits. Example: Put(5, 3) on an empty writer gives the bits 101, which is the
    // byte 0xA0.
    void Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (m_bit % 8 == 0) m_bytes.push_back('\0');
            if ((value >> i) & 1u) m_bytes.back() = static_cast<char>(m_bytes.back() | (0x80 >> (m_bit % 8)));
            ++m_bit;
        }
    }
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    size_t m_bit = 0;
};

std::string Deflate(const std::string& body) {
    // compressBound gives room for the worst case, and the buffer is then cut to the length
    // compress2 reports. Level 9 is zlib's highest.
    uLongf size = compressBound(body.size());
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(body.data()), body.size(), 9) != Z_OK) {
        throw std::runtime_error("compress2 failed");
    }
    out.resize(size);
    return out;
}

// The compressed length, the five property bytes (declaring `dictionary`) and the raw LZMA data.
std::string LzmaWithPrefix(const std::string& body, uint32_t dictionary) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    // Encoding uses the smallest dictionary, and only the properties written below declare
    // `dictionary`, so a test can declare a size other than the one actually used.
    options.dict_size = LZMA_DICT_SIZE_MIN;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_encoder failed");
    // The output has room for the body plus 1024 bytes. If that is not enough, lzma_code does not
    // reach LZMA_STREAM_END and the function throws.
    std::string data(body.size() + 1024, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(body.data());
    stream.avail_in = body.size();
    stream.next_out = reinterpret_cast<uint8_t*>(data.data());
    stream.avail_out = data.size();
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    data.resize(data.size() - stream.avail_out);
    lzma_end(&stream);
    if (result != LZMA_STREAM_END) throw std::runtime_error("lzma_code failed");
    options.dict_size = dictionary;
    uint8_t properties[5];
    if (lzma_properties_encode(&filters[0], properties) != LZMA_OK) throw std::runtime_error("lzma_properties_encode failed");
    BinaryWriter prefix;
    prefix.U32(static_cast<uint32_t>(data.size())).Bytes(std::string(reinterpret_cast<char*>(properties), 5));
    return prefix.Data() + data;
}

}  // namespace

std::string MakeFlashFile(const FlashFileFields& fields) {
    BitWriter rect;
    rect.Put(static_cast<uint32_t>(fields.fieldBits), 5);
    // Each side is masked to fieldBits bits, so a negative side becomes its two's complement in
    // that width. With the default 15 bits, 5 + 4 × 15 = 65 bits fill nine bytes.
    for (int32_t side : fields.rect) rect.Put(static_cast<uint32_t>(side) & ((uint64_t{1} << fields.fieldBits) - 1), fields.fieldBits);
    BinaryWriter body;
    body.Bytes(rect.Bytes()).U16(fields.frameRate).U16(fields.frameCount).Bytes(fields.tags);
    BinaryWriter file;
    // The length field counts the 8-byte header plus the uncompressed body, whichever compression
    // follows.
    file.U8(static_cast<uint8_t>(fields.compression)).Bytes("WS").U8(fields.version).U32(static_cast<uint32_t>(8 + body.Size()));
    if (fields.compression == 'C') return file.Data() + Deflate(body.Data());
    if (fields.compression == 'Z') return file.Data() + LzmaWithPrefix(body.Data(), fields.lzmaDictionary);
    return file.Data() + body.Data();
}
