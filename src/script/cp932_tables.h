// Code-page-932 conversion tables, generated from Unicode by tools/cp932_tables/generate.py.
#pragma once

#include <cstddef>
#include <cstdint>

struct Cp932Pair {
    uint16_t from;  // a double-byte character, lead byte in the high byte
    uint16_t to;    // its counterpart: a double-byte character, or a single byte below 0x100
};

// The full-width double-byte form of each single byte, 0 where there is none.
extern const uint16_t CP932_FULL_WIDTH[256];
// Each sorted by `from`.
extern const Cp932Pair CP932_HALF_WIDTH[];
extern const size_t CP932_HALF_WIDTH_COUNT;
extern const Cp932Pair CP932_UPPER_CASE[];
extern const size_t CP932_UPPER_CASE_COUNT;
extern const Cp932Pair CP932_LOWER_CASE[];
extern const size_t CP932_LOWER_CASE_COUNT;
