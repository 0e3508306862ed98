// The value operators of command arguments: how a command combines an argument with the current
// value of what it changes, by the argument's operator byte (0 set, 1 add, 2 subtract,
// 3 multiply, 4 divide; any other code keeps the current value). Signed 64-bit arithmetic that
// wraps; a divisor of 0 keeps the current value.
#pragma once

#include <cstdint>

int64_t ApplyValueOperator(int op, int64_t current, int64_t argument);
// The same, then a subtract, multiply or divide (by a non-zero argument) result below `min`
// becomes `min`; a set and an add are not bounded.
int64_t ApplyValueOperatorMin(int op, int64_t current, int64_t argument, int64_t min);
// The same, then bounded as each operator needs: an add at most `max`, a subtract at least `min`,
// a multiply and a divide (by a non-zero argument) into min..max; a set is never bounded.
int64_t ApplyValueOperatorClamped(int op, int64_t current, int64_t argument, int64_t min, int64_t max);
