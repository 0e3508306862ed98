/*
 * Calls the math helpers directly, without a script. MathFunctionValue is checked per argument id
 * against known values within 1e-12, and two inputs must come back as NaN. ComputeArrayFormula is
 * checked on hand-built integer and float arrays, and the comments in each case trace how its four
 * outputs arise.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "script/math_commands.h"

TEST(MathFunctions, ValuesByArgumentId) {
    struct Case {
        int id;
        double x, y, expected;
    };
    const double pi = 3.141592653589793;
    const Case cases[] = {
        {4, 1.0, 0, 0.8414709848078965},  {7, 0.0, 0, 1.0},       {10, pi / 4, 0, 1.0},
        {5, 1.0, 0, pi / 2},              {8, 1.0, 0, 0.0},       {6, 1.0, 0, 1.1752011936438014},
        {9, 0.0, 0, 1.0},                 {13, 1.0, 0, 0.7615941559557649},
        {11, 1.0, 0, pi / 4},             {12, 1.0, -1.0, 3 * pi / 4},  {12, -1.0, -1.0, -3 * pi / 4},
        {14, 2.25, 0, 1.5},               {15, -2.5, 0, 2.5},     {15, 3.0, 0, 3.0},
        {16, 1.0, 0, 2.718281828459045},  {17, std::exp(2.0), 0, 2.0}, {18, 1000.0, 0, 3.0},
        {19, 2.0, 10.0, 1024.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(MathFunctionValue(c.id, c.x, c.y), c.expected, 1e-12) << "id " << c.id;
    // An x of -1 for id 14 and an x of 2 for id 5 give NaN, with no clamping and no error value.
    EXPECT_TRUE(std::isnan(MathFunctionValue(14, -1.0, 0)));
    EXPECT_TRUE(std::isnan(MathFunctionValue(5, 2.0, 0)));
}

// out receives the four values written to elements 31 to 34, as the failure message numbers them.
TEST(MathFunctions, ArrayFormula) {
    struct Case {
        int64_t a[8];
        double b[28];
        double expected[4];
    };
    Case withFlag{};
    withFlag.a[7] = 1;
    withFlag.b[13] = 50;
    withFlag.b[18] = 10;
    withFlag.b[16] = 20;
    withFlag.b[14] = 7;
    withFlag.b[17] = 30;
    withFlag.b[19] = 5;
    withFlag.expected[0] = 48;        // 50 - 10 * 20 / 100
    withFlag.expected[1] = 5.5;       // 7 - 5 * 30 / 100
    withFlag.expected[2] = 20;
    withFlag.expected[3] = 30;

    // With only a[5] and a[6] set, the first two outputs are half of 5 and of -5 with the fraction
    // dropped toward zero. The zoomed case agrees, where a[5] = 100 starts X at 50.
    Case halves{};
    halves.a[5] = 5;
    halves.a[6] = -5;
    halves.expected[0] = 2;
    halves.expected[1] = -2;

    // A[1] != A[2] and A[4] = 0, with a zoom of one step: P1 = P2 = M = 200.
    Case zoomed{};
    zoomed.a[1] = 1;
    zoomed.a[5] = 100;
    zoomed.a[6] = 50;
    zoomed.b[5] = 100;
    zoomed.b[20] = 100;  // f = 1
    zoomed.b[21] = 100;  // g = 1
    zoomed.b[6] = 10;
    zoomed.b[9] = 4;
    zoomed.b[13] = 3;
    zoomed.b[16] = 50;
    zoomed.b[18] = 2;
    // X = 50 + (10 - 4) * 2 = 62; += 4 * 2 -> 70; += (3 - 2) * 2 -> 72; B31 = 72 + 2 * 50 * 200 / 10000 = 74
    zoomed.expected[0] = 74;
    zoomed.expected[1] = 25;  // Y = 25, B19 = 0
    zoomed.expected[2] = 100; // 50 * 200 / 100
    zoomed.expected[3] = 0;

    // A[4] != 0 takes P3 from B[24]: B5 - B24 = -100 gives P3 = 50.
    Case third = zoomed;
    third.a[4] = 1;
    third.b[5] = 0;  // P1 = P2 = 100
    third.b[24] = 100;
    third.b[22] = 1;
    third.b[25] = 2;
    // X = 50 + 6 + 4 = 60; += ((3 + 1) - 2 - 2) * 50 / 100 = 0 -> 60; B31 = 60 + 2 * 50 * 50 / 10000 = 60.5
    third.expected[0] = 60.5;
    third.expected[1] = 25;
    third.expected[2] = 25;
    third.expected[3] = 0;

    for (const Case* c : {&withFlag, &halves, &zoomed, &third}) {
        double out[4];
        // EXPECT_DOUBLE_EQ allows only rounding-level differences, so the traced fractions such as
        // 60.5 must come out as written.
        ComputeArrayFormula(c->a, c->b, out);
        for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(out[k], c->expected[k]) << "element " << 31 + k;
    }
}
