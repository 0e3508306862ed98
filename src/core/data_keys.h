// Constants that the engine shares with the tools that make game data (the pack writer and the
// script assembler): the twelve exchanged pairs of the pack-name length table and the text whose
// CRC-32 is the script-section key. Changing either makes every existing pack or script unreadable.
#pragma once

#include <cstdint>

// Entry pairs exchanged in the identity permutation of the pack-name length table. Disjoint, so
// the permutation is its own inverse.
constexpr uint8_t NAME_LENGTH_PAIRS[12][2] = {
    {3, 200},  {17, 141}, {29, 250},  {42, 97},   {55, 180},  {64, 111},
    {78, 222}, {86, 131}, {99, 245}, {120, 163}, {150, 207}, {190, 236},
};

// Six characters whose CRC-32, most significant byte first, is the script-section key.
constexpr char SCRIPT_KEY_TEXT[] = "Qz4Tvr";
constexpr uint32_t SCRIPT_KEY_TEXT_LENGTH = 6;

// The single-file game: a build tool appends a block, and the pack after it, to the program, and
// patches the offset of the block into the marker variable that the program carries. The marker
// is found by its tag, which must occur exactly once in the program file; the offset follows the
// tag directly. A program without a block carries APPENDED_OFFSET_UNPATCHED, which reads as the
// program's own size.
struct AppendedDataMarker {
    char tag[16];
    uint32_t offset;
};
constexpr uint32_t APPENDED_OFFSET_UNPATCHED = 0xFFFFFFFFu;
// A macro, not a constant: the debugging information would hold a constant's bytes and so a
// second copy of the tag.
#define APPENDED_MARKER_TAG "tavren:appended"
// The block (integers little-endian): "QZER", u32 pack base (from the block's start), u32
// preview size (non-zero: a screen-saver build), 4 unread bytes, then the preview BMP file.
constexpr char APPENDED_MAGIC[4] = {'Q', 'Z', 'E', 'R'};
constexpr uint32_t APPENDED_HEADER_SIZE = 16;
