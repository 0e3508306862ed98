/*
 * A 624-word state and an index into it, shared by every function below. An index above 624 means
 * unseeded, 624 means seeded but not yet generated, and below 624 it is the next word to temper.
 * NextRandomU32 regenerates the block when the index runs out.
 */
#include "script/random.h"

namespace {
constexpr uint32_t UPPER_MASK = 0x80000000u;
constexpr uint32_t LOWER_MASK = 0x7FFFFFFFu;
constexpr uint32_t MATRIX_A = 0x9908B0DFu;
constexpr uint32_t SHIFT_M = 397;

uint32_t g_randomState[RANDOM_STATE_WORDS];
uint32_t g_randomIndex = RANDOM_STATE_WORDS + 1;

void RegenerateRandomState() {
    for (uint32_t k = 0; k < RANDOM_STATE_WORDS; ++k) {
        uint32_t y = (g_randomState[k] & UPPER_MASK) | (g_randomState[(k + 1) % RANDOM_STATE_WORDS] & LOWER_MASK);
        g_randomState[k] = g_randomState[(k + SHIFT_M) % RANDOM_STATE_WORDS] ^ (y >> 1) ^ ((y & 1u) ? MATRIX_A : 0u);
    }
    g_randomIndex = 0;
}
}  // namespace

void InitRandom() { g_randomIndex = RANDOM_STATE_WORDS + 1; }

void SeedRandom(uint32_t seed) {
    g_randomState[0] = seed;
    for (uint32_t i = 1; i < RANDOM_STATE_WORDS; ++i) {
        uint32_t previous = g_randomState[i - 1];
        g_randomState[i] = 1812433253u * (previous ^ (previous >> 30)) + i;
    }
    g_randomIndex = RANDOM_STATE_WORDS;
}

uint32_t NextRandomU32() {
    if (g_randomIndex >= RANDOM_STATE_WORDS) {
        if (g_randomIndex > RANDOM_STATE_WORDS) SeedRandom(5489u);
        RegenerateRandomState();
    }
    uint32_t y = g_randomState[g_randomIndex++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

int64_t RandomBetween(int64_t a, int64_t b) {
    int64_t lo = a < b ? a : b;
    int64_t hi = a < b ? b : a;
    uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1u;
    uint64_t r = NextRandomU32();
    // span wraps to 0 only for the full int64 range, and there the draw is used as is; otherwise
    // a=3, b=1 gives lo=1, span 3, offset r%3.
    uint64_t offset = span == 0 ? r : r % span;
    return static_cast<int64_t>(static_cast<uint64_t>(lo) + offset);
}
