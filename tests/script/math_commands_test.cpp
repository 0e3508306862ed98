// Math commands #46 and #47 and option flags #13, run as compiled scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "script/math_commands.h"
#include "script/random.h"
#include "script_game.h"

namespace {
// The script ends here, waiting a frame and jumping back to itself, so the thread stays parked at
// a known place instead of running past the last line after the commands under test.
const std::string HALT = "*halt\n    wait 1\n    jump \"halt\"\n";

using MathCommandsTest = ScriptGameTest;

// Each case starts a fresh engine, runs one math command into the float global, takes one pass and
// expects no report and a value within 1e-12. In the case with both pow and sin set, the result is
// sin of x = 2, so y = 10 and pow are ignored.
TEST_F(MathCommandsTest, FunctionsBySelector) {
    struct Case {
        const char* args;
        double expected;
    };
    const double pi = 3.141592653589793;
    const Case cases[] = {
        {"x=1, sin=1", std::sin(1.0)},
        {"x=7/2, sin=1", std::sin(3.5)},  // sine and cosine evaluate in floating point
        {"x=0, cos=1", 1.0},
        {"x=1.0, tan=1", std::tan(1.0)},
        {"x=1, asin=1", pi / 2},
        {"x=1, acos=1", 0.0},
        {"x=1, sinh=1", std::sinh(1.0)},
        {"x=1, cosh=1", std::cosh(1.0)},
        {"x=1, tanh=1", std::tanh(1.0)},
        {"x=1, atan=1", pi / 4},
        {"x=1, y=-1, atan2=1", 3 * pi / 4},
        {"x=2.25, sqrt=1", 1.5},
        {"x=-2.5, abs=1", 2.5},
        {"x=-3, abs=1", 3.0},
        {"x=1, exp=1", std::exp(1.0)},
        {"x=1, log=1", 0.0},
        {"x=1000, log10=1", 3.0},
        {"x=2, y=10, pow=1", 1024.0},
        {"x=2, y=10, pow=1, sin=1", std::sin(2.0)},  // the first selector in precedence decides
        {"x=2, y=0.5, pow=1", std::sqrt(2.0)},
    };
    for (const Case& c : cases) {
        Restart();
        // f starts at -1 and no case expects -1, so a selector that wrote nothing would fail the
        // check.
        ASSERT_TRUE(Load("global float f = -1\n*SYSTEM_START\n    math f, " + std::string(c.args) + "\n" + HALT));
        Pass();
        EXPECT_EQ(TakeReport(), 0) << c.args;
        // Float(1000) reads f, the first global declared in the script.
        EXPECT_NEAR(Float(1000), c.expected, 1e-12) << c.args;
    }
}

// v[0] gets sin(1), about 0.84, truncated to 0. v[2] gets 7.9, truncated to 7. v[3] keeps the 9 it
// was declared with, because a math command with no selector leaves its target alone.
TEST_F(MathCommandsTest, IntegerTargetsTruncate) {
    ASSERT_TRUE(Load("global int v[4] = 9\n"
                     "*SYSTEM_START\n"
                     "    math v[0], x=1, sin=1\n"
                     "    math v[1], x=-1, y=0.5, pow=1\n"  // not a number: the one truncation of every NaN
                     "    math v[2], x=-7.9, abs=1\n"
                     "    math v[3], x=1\n" +  // no selector: nothing
                     HALT));
    Pass();
    EXPECT_EQ(Int(1000, 0), 0);
    EXPECT_EQ(Int(1000, 1), INT64_MIN);
    EXPECT_EQ(Int(1000, 2), 7);
    EXPECT_EQ(Int(1000, 3), 9);
}

// Ten passes of the loop fill four blocks of r: bounds 1 and 6, the same bounds swapped, equal
// bounds, and the whole int64 range. The swapped bounds give the same formula as the unswapped
// ones.
TEST_F(MathCommandsTest, RandomIntegersAndCrc) {
    ASSERT_TRUE(Load("global int r[40]\n"
                     "global int i\n"
                     "global int crc\n"
                     "*SYSTEM_START\n"
                     "    loop 10\n"
                     "        math r[i], x=1, y=6, random=1\n"
                     "        math r[i + 10], x=6, y=1, random=1\n"
                     "        math r[i + 20], x=3, y=3, random=1\n"
                     "        math r[i + 30], x=-9223372036854775807 - 1, y=9223372036854775807, random=1\n"
                     "        i += 1\n"
                     "    endloop\n"
                     "    math crc, text=\"The quick brown fox jumps over the lazy dog\", crc=1\n" +
                     HALT));
    // The engine's generator and a local mt19937 get the same seed, so the draws the script makes
    // can be replayed in the same order here.
    SeedRandom(20240601);
    std::mt19937 reference(20240601);
    Pass();
    EXPECT_EQ(TakeReport(), 0);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Int(1000, i), 1 + static_cast<int64_t>(reference() % 6)) << i;
        EXPECT_EQ(Int(1000, i + 10), 1 + static_cast<int64_t>(reference() % 6)) << i;
        EXPECT_EQ(Int(1000, i + 20), 3);
        // Equal bounds still use up one draw, so the reference discards one to stay in step.
        reference();
        // The whole-range case adds one 32-bit draw to INT64_MIN. Its results therefore all lie in
        // the lowest 2^32 values.
        EXPECT_EQ(Int(1000, i + 30), INT64_MIN + static_cast<int64_t>(reference())) << i;
    }
    // Variable 1002 is crc, the third global after r and i.
    EXPECT_EQ(Int(1002), 0x414FA339);
}

// The globals are numbered in order of declaration: a is 1000, b 1001, c 1002 and short 1003. The
// results land in elements 31 and up of the second array. For b: 50 - 10 * 20 / 100 = 48.
TEST_F(MathCommandsTest, ArrayFormula) {
    ASSERT_TRUE(Load("global int a[8]\n"
                     "global float b[35]\n"
                     "global int c[35]\n"
                     "global float short[32] = 5\n"
                     "global str s[35]\n"
                     "*SYSTEM_START\n"
                     "    a[7] = 1\n"
                     "    b[13] = 50\n"
                     "    b[18] = 10\n"
                     "    b[16] = 20\n"
                     "    arraycompute a, b\n"
                     "    c[13] = 50\n"
                     "    c[18] = 10\n"
                     "    c[16] = 25\n"
                     "    arraycompute a, c\n"  // an integer array read and written as numbers
                     "    arraycompute a, short\n"  // only the elements it has are written
                     "    arraycompute a\n" +  // without both arrays nothing happens
                     HALT));
    Pass();
    EXPECT_EQ(TakeReport(), 0);
    EXPECT_EQ(Float(1001, 31), 48.0);
    EXPECT_EQ(Float(1001, 33), 20.0);
    EXPECT_EQ(Int(1002, 31), 47);  // 50 - 10 * 25 / 100 = 47.5, truncated
    // short has every element set to 5, so element 31 is 5 - 5 * 5 / 100 = 4.75.
    EXPECT_EQ(Float(1003, 31), 5 - 5 * 5 / 100.0);

    Restart();
    // A string array as the second operand raises a report instead of being written.
    ASSERT_TRUE(Load("global int a[8]\nglobal str s[35]\n*SYSTEM_START\n    a[7] = 1\n    arraycompute a, s\n" + HALT));
    Pass();
    EXPECT_EQ(TakeReport(), 101140);
}

// flag1=0 clears flag 1, while flags 0 and 2, which are not named, still read 1. flag94=0x305
// leaves 5 in flag 94 and 1 in flag 95.
TEST_F(MathCommandsTest, OptionFlags) {
    ASSERT_TRUE(Load("*SYSTEM_START\n    optionflags flag1=0, flag94=0x305\n    argsonly14\n" + HALT));
    Pass();
    EXPECT_EQ(TakeReport(), 0);
    EXPECT_EQ(g_optionFlags[0], 1);
    EXPECT_EQ(g_optionFlags[1], 0);
    EXPECT_EQ(g_optionFlags[2], 1);
    EXPECT_EQ(g_optionFlags[94], 5);
    EXPECT_EQ(g_optionFlags[95], 1);
}
}  // namespace
