/*
 * Script commands that compute values into script variables and set the option flags.
 * CmdMathFunction takes the first selector in MATH_FUNCTION_IDS whose argument is present. It
 * stores a random integer, a CRC or a MathFunctionValue result in the element that argument 0
 * names. CmdArrayCompute feeds two arrays' elements through ComputeArrayFormula and stores its
 * four results back. Each command returns -1 only when fetching its arguments fails, and 0
 * otherwise.
 */
#include "script/math_commands.h"

#include <cmath>
#include <cstring>

#include "core/pack.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/evaluator.h"
#include "script/random.h"
#include "script/variables.h"

// Indexed by argument id minus 1, so CmdSetOptionFlags only ever touches indices 1 to 101.
uint8_t g_optionFlags[OPTION_FLAG_COUNT];

// Each id from 4 to 21 appears once; sine, cosine and tangent lead, so they win when several
// selectors are given.
const uint8_t MATH_FUNCTION_IDS[18] = {4, 7, 10, 5, 8, 6, 9, 13, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21};

void InitOptionFlags() { std::memset(g_optionFlags, 1, sizeof g_optionFlags); }

// Only ids 12 and 19 use y, as atan2(x, y) and pow(x, y); 20, 21 and unknown ids give 0.0.
double MathFunctionValue(int id, double x, double y) {
    switch (id) {
    case 4: return std::sin(x);
    case 5: return std::asin(x);
    case 6: return std::sinh(x);
    case 7: return std::cos(x);
    case 8: return std::acos(x);
    case 9: return std::cosh(x);
    case 10: return std::tan(x);
    case 11: return std::atan(x);
    case 12: return std::atan2(x, y);
    case 13: return std::tanh(x);
    case 14: return std::sqrt(x);
    case 15: return std::fabs(x);
    case 16: return std::exp(x);
    case 17: return std::log(x);
    case 18: return std::log10(x);
    case 19: return std::pow(x, y);
    default: return 0.0;
    }
}

void ComputeArrayFormula(const int64_t a[8], const double b[28], double out[4]) {
    // Integer halves truncate toward zero before they join the double arithmetic.
    const double halfWidth = static_cast<double>(a[5] / 2);
    const double halfHeight = static_cast<double>(a[6] / 2);
    // A nonzero a[7] skips all scaling: b[13]=100, b[18]=50, b[16]=200 give out[0] = 100 -
    // 50*200/100 = 0.
    if (a[7] != 0) {
        out[0] = b[13] - b[18] * b[16] / 100;
        out[1] = b[14] - b[19] * b[17] / 100;
        out[2] = b[16];
        out[3] = b[17];
        return;
    }
    const double f = b[20] / 100;
    const double g = b[21] / 100;
    // Each 100 of exponent doubles the factor: an exponent of 0 gives 100, 100 gives 200, -100
    // gives 50.
    const double p1 = 100 * std::pow(2.0, (b[5] - b[8] + b[27]) / 100);
    const double p2 = 100 * std::pow(2.0, (b[5] - b[15] + b[27]) / 100);
    // m scales the final offsets and sizes: p2 by default, p3 when a[1] differs from a[2] and a[4]
    // is nonzero.
    double m = p2;
    double x = halfWidth + b[11] * f + (b[6] - b[9] - b[3] * f) * p1 / 100;
    double y = halfHeight + b[12] * g + (b[7] - b[10] - b[4] * g) * p1 / 100;
    if (a[1] != a[2]) {
        // Adding b[9]*p1/100 cancels the -b[9] term, so on this path x no longer depends on b[9].
        x += b[9] * p1 / 100;
        y += b[10] * p1 / 100;
        if (a[4] == 0) {
            x += (b[13] * f - b[18]) * p2 / 100;
            y += (b[14] * g - b[19]) * p2 / 100;
        } else {
            const double p3 = 100 * std::pow(2.0, (b[5] - b[24] + b[27]) / 100);
            x += ((b[13] + b[22]) * f - b[18] - b[25]) * p3 / 100;
            y += ((b[14] + b[23]) * g - b[19] - b[26]) * p3 / 100;
            m = p3;
        }
    }
    // With b[16]=100 and m=100, out[0] is x unchanged and out[2] is 100.
    out[0] = x + b[18] * (100 - b[16]) * m / 10000;
    out[1] = y + b[19] * (100 - b[17]) * m / 10000;
    out[2] = b[16] * m / 100;
    out[3] = b[17] * m / 100;
}

namespace {

}  // namespace

int CmdMathFunction() {
    if (FetchCommandArgs(CMD_MATH_FUNCTION) != 0) return -1;
    ArgVarRef target = VarRefArg(0);
    int selector = 0;
    for (uint8_t id : MATH_FUNCTION_IDS) {
        if (HasArg(id)) {
            selector = id;
            break;
        }
    }
    if (!target.present || !selector) return 0;
    const uint32_t var = static_cast<uint32_t>(target.variable);
    const int64_t elem = target.element;
    // Argument 1 is read in its own statement so that it is read before argument 2, since the
    // order of call arguments is unspecified.
    if (selector == MATH_RANDOM_ID) {
        int64_t x = RawArgAsNumber(1);
        StoreVarInt(var, elem, RandomBetween(x, RawArgAsNumber(2)));
    } else if (selector == MATH_CRC_ID) {
        // The CRC covers the string's bytes up to its terminator, not including it.
        const char* text = StringArg(3);
        StoreVarInt(var, elem, Crc32(text, std::strlen(text)));
    } else {
        // Sine and cosine take their operand in floating point whatever its kind.
        double x = selector == 4 || selector == 7 ? FloatArg(1) : RawArgAsFloat(1);
        StoreVarFloat(var, elem, MathFunctionValue(selector, x, RawArgAsFloat(2)));
    }
    return 0;
}

// The second variable is both input (elements 0-27) and output (31-34); elements 28-30 are not
// touched.
int CmdArrayCompute() {
    if (FetchCommandArgs(CMD_ARRAY_COMPUTE) != 0) return -1;
    ArgVarRef ints0 = VarRefArg(0);
    ArgVarRef floats0 = VarRefArg(1);
    if (!ints0.present || !floats0.present) return 0;
    // Read by each variable's own type, converted: an element the array lacks reads as 0.
    const uint32_t a = static_cast<uint32_t>(ints0.variable);
    const uint32_t b = static_cast<uint32_t>(floats0.variable);
    int64_t ints[8];
    double floats[28];
    for (int k = 0; k < 8; ++k) ints[k] = FetchVarInt(a, k);
    for (int k = 0; k < 28; ++k) floats[k] = FetchVarFloat(b, k);
    double out[4];
    ComputeArrayFormula(ints, floats, out);
    for (int k = 0; k < 4; ++k) StoreVarFloat(b, 31 + k, out[k]);
    return 0;
}

int CmdSetOptionFlags() {
    if (FetchCommandArgs(CMD_OPTION_FLAGS) != 0) return -1;
    // Ids run to 102, but no instruction can give an id beyond the argument arrays.
    for (int id = 2; id <= 102; ++id) {
        // Argument id n sets flag n-1 and keeps the value's low 8 bits: 257 stores 1.
        if (HasArg(id)) g_optionFlags[id - 1] = static_cast<uint8_t>(NumberArg(id));
    }
    return 0;
}

int CmdArgsOnly14() { return FetchCommandArgs(CMD_ARGS_ONLY_14) != 0 ? -1 : 0; }
