/*
 * Checks ApplyValueOperator against ApplyValueOperatorMin with a minimum of 1, by operator code: 0
 * assigns, 1 adds, 2 subtracts, 3 multiplies, 4 divides truncating toward zero, and any other code
 * keeps the value. Only subtract, multiply and divide results are raised to the minimum. A zero
 * divisor keeps the value, and overflow wraps, so INT64_MAX + 1 becomes INT64_MIN.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "script/value_operators.h"

TEST(ValueOperators, CombineByOperatorCode) {
    struct Case {
        int op;
        int64_t current, argument, plain, atLeastOne;
    };
    const Case cases[] = {
        {0, 10, -4, -4, -4},
        {1, 10, 5, 15, 15},
        {1, 10, -20, -10, -10},  // an add is not bounded
        {2, 10, 3, 7, 7},
        {2, 3, 10, -7, 1},
        {3, 4, 5, 20, 20},
        {3, 4, -5, -20, 1},
        {4, 17, 5, 3, 3},
        {4, -17, 5, -3, 1},
        {4, 17, 0, 17, 17},
        {4, 0, 0, 0, 0},         // a divisor of 0 keeps the value, unbounded
        {9, 42, 7, 42, 42},
        {1, INT64_MAX, 1, INT64_MIN, INT64_MIN},
        {2, INT64_MIN, 1, INT64_MAX, INT64_MAX},
        {3, INT64_MAX, 2, -2, 1},
        {4, INT64_MIN, -1, INT64_MIN, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApplyValueOperator(c.op, c.current, c.argument), c.plain) << c.op << " " << c.current << " " << c.argument;
        EXPECT_EQ(ApplyValueOperatorMin(c.op, c.current, c.argument, 1), c.atLeastOne) << c.op << " " << c.current;
    }
}
