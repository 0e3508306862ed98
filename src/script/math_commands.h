// Math commands: #46 mathematical functions and random integers into a variable, #47 a fixed
// formula over an integer array and a double array, #13 option flags, and #14, which only
// fetches its arguments.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t OPTION_FLAG_COUNT = 128;

// Option flags, all 1 at start-up; flag 1 makes a layer command on a missing leaf an error.
extern uint8_t g_optionFlags[OPTION_FLAG_COUNT];

void InitOptionFlags();

// The selector ids of #46 in their order of precedence: the first one present decides.
extern const uint8_t MATH_FUNCTION_IDS[18];
constexpr int MATH_RANDOM_ID = 20;
constexpr int MATH_CRC_ID = 21;

// The floating-point functions of #46 (every selector but 20 and 21) for operands x and y.
double MathFunctionValue(int id, double x, double y);

// The formula of #47. a[0..7] are elements 0-7 of the integer array, b[0..27] elements 0-27 of
// the double array (missing elements 0); out[0..3] receive the values of elements 31-34 of the
// double array.
void ComputeArrayFormula(const int64_t a[8], const double b[28], double out[4]);

int CmdMathFunction();
int CmdArrayCompute();
int CmdSetOptionFlags();
int CmdArgsOnly14();
