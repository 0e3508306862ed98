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
