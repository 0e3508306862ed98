// Save files (".sd") as the format's tables lay them out, for tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The raw data of a variable record: type, dimension count, dimensions, data size and data.
std::string RawVariable(uint32_t type, const std::vector<uint32_t>& dims, const std::string& data);
// Element data: 8 bytes per int64 or double; a u32 length and the bytes per string.
std::string Int64Data(std::initializer_list<int64_t> values);
std::string DoubleData(std::initializer_list<double> values);
std::string StringData(const std::vector<std::string>& values);

struct SaveFixtureRecord {
    uint32_t slot;
    uint8_t kind;     // 0 variable, 1 layer picture
    std::string raw;  // compressed with zlib at level 1 into the record
};
// The record without its slot number: kind, 1, 0, 0, compressed size, raw size, compressed data.
std::string CachedSaveRecord(uint8_t kind, const std::string& raw);
// A whole file: magic, version, record count, 1024, the table, then the records in the given
// order.
std::string MakeSaveFile(const std::vector<SaveFixtureRecord>& records, uint32_t version = 192);
// The raw data of a layer-picture record: u32 1536, u32 picture byte count, the 1536-byte block
// with the width at byte 112 and the height at byte 116 (zeros elsewhere), then the picture.
std::string RawLayerPicture(int32_t width, int32_t height, const std::string& picture);
