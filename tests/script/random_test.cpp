/*
 * Checks that the script random generator reproduces std::mt19937 draw for draw. Each test seeds
 * it, through SeedRandom or InitRandom, and then compares NextRandomU32 or RandomBetween against a
 * reference engine given the same seed. RandomBetween is expected to use one 32-bit draw per call,
 * reduced modulo the inclusive span and added to the smaller bound.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "script/random.h"

// std::mt19937 is an independent implementation of the reference generator.
TEST(Random, SequenceIsThatOfTheReferenceGenerator) {
    // The seeds include 0 and the all-ones 32-bit value, the two ends of the seed range.
    for (uint32_t seed : {0u, 1u, 5489u, 123456789u, 0xFFFFFFFFu}) {
        SeedRandom(seed);
        std::mt19937 reference(seed);
        for (int k = 0; k < 2000; ++k) ASSERT_EQ(NextRandomU32(), reference()) << "seed " << seed << " draw " << k;
    }
}

TEST(Random, UnseededGeneratorUsesTheReferenceDefaultSeed) {
    InitRandom();
    EXPECT_EQ(NextRandomU32(), 3499211612u);
    EXPECT_EQ(NextRandomU32(), 581869302u);
}

TEST(Random, SameSeedGivesSameSequence) {
    SeedRandom(77);
    uint32_t first[5];
    for (auto& v : first) v = NextRandomU32();
    SeedRandom(77);
    for (uint32_t v : first) EXPECT_EQ(NextRandomU32(), v);
}

TEST(Random, BetweenCoversItsRangeInEitherOrder) {
    SeedRandom(42);
    std::mt19937 reference(42);
    bool seen[7] = {};
    for (int k = 0; k < 600; ++k) {
        // On even k the bounds come as (6, 1) and on odd k as (1, 6); both give 1 + draw % 6. For
        // example, a draw of 13 gives 2.
        int64_t a = RandomBetween(k % 2 ? 1 : 6, k % 2 ? 6 : 1);
        ASSERT_EQ(a, int64_t{1} + static_cast<int64_t>(reference() % 6));
        seen[a] = true;
    }
    for (int v = 1; v <= 6; ++v) EXPECT_TRUE(seen[v]) << v;
    for (int k = 0; k < 20; ++k) EXPECT_EQ(RandomBetween(3, 3), 3);
}

TEST(Random, BetweenHandlesTheWholeInt64Range) {
    struct Case {
        int64_t a, b;
    };
    const Case cases[] = {{INT64_MIN, INT64_MAX}, {INT64_MAX, INT64_MIN}, {INT64_MIN, 0}, {-1, INT64_MAX},
                          {INT64_MAX - 1, INT64_MAX}, {INT64_MIN, INT64_MIN}};
    for (const Case& c : cases) {
        SeedRandom(9);
        std::mt19937 reference(9);
        int64_t lo = c.a < c.b ? c.a : c.b;
        int64_t hi = c.a < c.b ? c.b : c.a;
        // The span is computed in unsigned arithmetic, so INT64_MIN..INT64_MAX gives 2^64, which
        // wraps to 0, and the draw is then used unreduced. {INT64_MAX - 1, INT64_MAX} gives a span
        // of 2, and {INT64_MIN, INT64_MIN} gives a span of 1, so that case always yields
        // INT64_MIN.
        uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1u;
        for (int k = 0; k < 50; ++k) {
            uint64_t r = reference();
            int64_t expected = static_cast<int64_t>(static_cast<uint64_t>(lo) + (span ? r % span : r));
            int64_t got = RandomBetween(c.a, c.b);
            ASSERT_EQ(got, expected);
            ASSERT_GE(got, lo);
            ASSERT_LE(got, hi);
        }
    }
}
