// The engine's random numbers: a Mersenne Twister (MT19937) with the reference implementation's
// seeding and generator step, so a given seed always gives the published sequence.
#pragma once

#include <cstdint>

constexpr uint32_t RANDOM_STATE_WORDS = 624;

// Forgets the state: the generator is not seeded until SeedRandom (the start-up sequence seeds it
// with the millisecond clock). An unseeded generator seeds itself with 5489 on first use, as the
// reference implementation does.
void InitRandom();

void SeedRandom(uint32_t seed);
uint32_t NextRandomU32();

// A random integer between a and b inclusive, in either order. The span is computed in unsigned
// 64-bit arithmetic, so every pair of int64 values works, the whole int64 range included.
int64_t RandomBetween(int64_t a, int64_t b);
