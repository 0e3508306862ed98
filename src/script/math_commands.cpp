#include "script/math_commands.h"

#include <cmath>
#include <cstring>

#include "core/pack.h"
#include "script/args.h"
#include "script/evaluator.h"
#include "script/random.h"
#include "script/variables.h"

uint8_t g_optionFlags[OPTION_FLAG_COUNT];

const uint8_t MATH_FUNCTION_IDS[18] = {4, 7, 10, 5, 8, 6, 9, 13, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21};

void InitOptionFlags() { std::memset(g_optionFlags, 1, sizeof g_optionFlags); }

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
    if (a[7] != 0) {
        out[0] = b[13] - b[18] * b[16] / 100;
        out[1] = b[14] - b[19] * b[17] / 100;
        out[2] = b[16];
        out[3] = b[17];
        return;
    }
    const double f = b[20] / 100;
    const double g = b[21] / 100;
    const double p1 = 100 * std::pow(2.0, (b[5] - b[8] + b[27]) / 100);
    const double p2 = 100 * std::pow(2.0, (b[5] - b[15] + b[27]) / 100);
    double m = p2;
    double x = halfWidth + b[11] * f + (b[6] - b[9] - b[3] * f) * p1 / 100;
    double y = halfHeight + b[12] * g + (b[7] - b[10] - b[4] * g) * p1 / 100;
    if (a[1] != a[2]) {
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
    out[0] = x + b[18] * (100 - b[16]) * m / 10000;
    out[1] = y + b[19] * (100 - b[17]) * m / 10000;
    out[2] = b[16] * m / 100;
    out[3] = b[17] * m / 100;
}

namespace {
constexpr int CMD_MATH_FUNCTION = 46;
constexpr int CMD_ARRAY_COMPUTE = 47;
constexpr int CMD_SET_OPTION_FLAGS = 13;
constexpr int CMD_ARGS_ONLY_14 = 14;

// A raw operand evaluated by its own kind (0 when absent).
double FloatOperand(int id) {
    int p = ArgPosition(id);
    return p ? FloatEvaluators[g_argKind[p]](g_argExpr[p], g_argLen[p]) : 0.0;
}
int64_t IntOperand(int id) {
    int p = ArgPosition(id);
    return p ? NumericEvaluators[g_argKind[p]](g_argExpr[p], g_argLen[p]) : 0;
}
}  // namespace

int CmdMathFunction() {
    if (FetchCommandArgs(CMD_MATH_FUNCTION) != 0) return -1;
    int target = ArgPosition(0);
    int selector = 0;
    for (uint8_t id : MATH_FUNCTION_IDS) {
        if (ArgPosition(id)) {
            selector = id;
            break;
        }
    }
    if (!target || !selector) return 0;
    const uint32_t var = static_cast<uint32_t>(g_argVar[target]);
    const int64_t elem = g_argElem[target];
    if (selector == MATH_RANDOM_ID) {
        int64_t x = IntOperand(1);
        StoreVarInt(var, elem, RandomBetween(x, IntOperand(2)));
    } else if (selector == MATH_CRC_ID) {
        int p = ArgPosition(3);
        const char* text = p ? g_argStr[p] : "";
        StoreVarInt(var, elem, Crc32(text, std::strlen(text)));
    } else {
        // Sine and cosine take their operand in floating point whatever its kind.
        int p = ArgPosition(1);
        double x = (selector == 4 || selector == 7) && p ? EvalFloatExpr(g_argExpr[p], g_argLen[p]) : FloatOperand(1);
        StoreVarFloat(var, elem, MathFunctionValue(selector, x, FloatOperand(2)));
    }
    return 0;
}

int CmdArrayCompute() {
    if (FetchCommandArgs(CMD_ARRAY_COMPUTE) != 0) return -1;
    int pa = ArgPosition(0);
    int pb = ArgPosition(1);
    if (!pa || !pb) return 0;
    // Read by each variable's own type, converted: an element the array lacks reads as 0.
    const uint32_t a = static_cast<uint32_t>(g_argVar[pa]);
    const uint32_t b = static_cast<uint32_t>(g_argVar[pb]);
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
    if (FetchCommandArgs(CMD_SET_OPTION_FLAGS) != 0) return -1;
    // Ids run to 102, but no instruction can give an id beyond the argument arrays.
    for (int id = 2; id <= 102; ++id) {
        if (int p = ArgPosition(id)) g_optionFlags[id - 1] = static_cast<uint8_t>(g_argInt[p]);
    }
    return 0;
}

int CmdArgsOnly14() { return FetchCommandArgs(CMD_ARGS_ONLY_14) != 0 ? -1 : 0; }
