/*
 * The bounded variants first run ApplyValueOperator and only then compare with their bounds, so a
 * result wraps before it is bounded. The casts to uint64_t let add, subtract and multiply wrap
 * without undefined behaviour.
 */
#include "script/value_operators.h"

namespace {
int64_t Wrap(uint64_t value) { return static_cast<int64_t>(value); }
}  // namespace

int64_t ApplyValueOperator(int op, int64_t current, int64_t argument) {
    const uint64_t a = static_cast<uint64_t>(current);
    const uint64_t b = static_cast<uint64_t>(argument);
    switch (op) {
    case 0: return argument;
    case 1: return Wrap(a + b);
    case 2: return Wrap(a - b);
    case 3: return Wrap(a * b);
    case 4:
        if (argument == 0) return current;
        // A divisor of -1 negates in unsigned arithmetic because INT64_MIN / -1 overflows; that
        // case gives INT64_MIN again. Other quotients truncate toward zero, e.g. -7 / 2 gives -3.
        return argument == -1 ? Wrap(0 - a) : current / argument;
    default: return current;
    }
}

int64_t ApplyValueOperatorMin(int op, int64_t current, int64_t argument, int64_t min) {
    int64_t result = ApplyValueOperator(op, current, argument);
    bool bounded = op == 2 || op == 3 || (op == 4 && argument != 0);
    return bounded && result < min ? min : result;
}

int64_t ApplyValueOperatorClamped(int op, int64_t current, int64_t argument, int64_t min, int64_t max) {
    int64_t result = ApplyValueOperator(op, current, argument);
    switch (op) {
    case 1: return result > max ? max : result;
    case 2: return result < min ? min : result;
    case 3: return result < min ? min : result > max ? max : result;
    case 4:
        if (argument == 0) return current;
        return result < min ? min : result > max ? max : result;
    default: return result;
    }
}
