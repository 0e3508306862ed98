// Helpers for tests that read packs: entries in one line and loads that return the bytes.
#pragma once

#include <cstdint>
#include <string>

#include "qzpack/pack_writer.h"

inline PackInput MakePackInput(std::string name, std::string data, bool compress = false, bool recovery = false,
                               uint8_t fileType = 0) {
    PackInput input;
    input.name = std::move(name);
    input.data = std::move(data);
    input.compress = compress;
    input.recovery = recovery;
    input.fileType = fileType;
    return input;
}

// Bytes that do not repeat in short runs, so compression and repair see realistic data.
std::string PatternBytes(size_t size, uint32_t seed = 1);

// OpenDataFile with resolve 1 and reports on; returns its result and the bytes loaded.
int LoadDataFile(const char* name, std::string* bytes, int reportErrors = 1);
