/*
 * Serializes save-file pieces through BinaryWriter: variable and element data, zlib-compressed
 * cached records, layer-picture blocks and whole files. MakeSaveFile puts each record's slot
 * number in front of the output of CachedSaveRecord and points that slot's table entry at it.
 */
#include "support/save_writer.h"

#include <zlib.h>

#include <cstring>

#include "support/binary_writer.h"

std::string RawVariable(uint32_t type, const std::vector<uint32_t>& dims, const std::string& data) {
    BinaryWriter w;
    w.U32(type).U32(static_cast<uint32_t>(dims.size()));
    for (uint32_t d : dims) w.U32(d);
    w.U32(static_cast<uint32_t>(data.size())).Bytes(data);
    return w.Data();
}

std::string Int64Data(std::initializer_list<int64_t> values) {
    BinaryWriter w;
    for (int64_t v : values) w.U64(static_cast<uint64_t>(v));
    return w.Data();
}

std::string DoubleData(std::initializer_list<double> values) {
    BinaryWriter w;
    for (double v : values) {
        uint64_t bits;
        // The double's bit pattern is stored as a u64, so it gets the same byte order as the
        // integers.
        std::memcpy(&bits, &v, 8);
        w.U64(bits);
    }
    return w.Data();
}

std::string StringData(const std::vector<std::string>& values) {
    BinaryWriter w;
    for (const std::string& v : values) w.U32(static_cast<uint32_t>(v.size())).Bytes(v);
    return w.Data();
}

std::string CachedSaveRecord(uint8_t kind, const std::string& raw) {
    // compressBound sizes a buffer big enough for any input; compress2 at level 1 lowers size to
    // the bytes it wrote, and the resize keeps only those.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string compressed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 1);
    compressed.resize(size);
    BinaryWriter w;
    w.U8(kind).U8(1).U8(0).U8(0).U32(static_cast<uint32_t>(size)).U32(static_cast<uint32_t>(raw.size()));
    return w.Data() + compressed;
}

std::string MakeSaveFile(const std::vector<SaveFixtureRecord>& records, uint32_t version) {
    uint32_t table[1024] = {};
    std::string body;
    for (const SaveFixtureRecord& r : records) {
        // Offsets are absolute. The 16 header bytes plus the 4096-byte table make 4112, where the
        // first record starts. Slot 1 uses entry 0, so slots run from 1 to 1024, and entries of
        // unused slots stay 0.
        table[r.slot - 1] = static_cast<uint32_t>(4112 + body.size());
        BinaryWriter w;
        w.U32(r.slot);
        body += w.Data() + CachedSaveRecord(r.kind, r.raw);
    }
    BinaryWriter w;
    w.Bytes("QZSD").U32(version).U32(static_cast<uint32_t>(records.size())).U32(1024);
    for (uint32_t offset : table) w.U32(offset);
    return w.Data() + body;
}

std::string RawLayerPicture(int32_t width, int32_t height, const std::string& picture) {
    BinaryWriter w;
    w.U32(1536).U32(static_cast<uint32_t>(picture.size()));
    // 112 zeros, width and height fill 120 bytes, and the zeros that follow complete the 1536-byte
    // block.
    w.Zeros(112).U32(static_cast<uint32_t>(width)).U32(static_cast<uint32_t>(height)).Zeros(1536 - 120);
    return w.Data() + picture;
}
