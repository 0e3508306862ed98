// Value rules every script command shares: wrapping 64-bit integer arithmetic without undefined
// behaviour, the one double-to-integer truncation, and the cap on the length of a string value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/sjis.h"

// A string value holds at most 4095 bytes and its NUL.
constexpr size_t STRING_VALUE_SIZE = 4096;
constexpr size_t MAX_STRING_VALUE = STRING_VALUE_SIZE - 1;

// The length of text[0..length) cut to a string value, never splitting a Shift-JIS character.
inline size_t CapStringValue(const char* text, size_t length) {
    return SjisClampLength(text, length, MAX_STRING_VALUE);
}

// Truncation toward zero. NaN, the infinities and values outside the int64 range give INT64_MIN,
// the value the processor's own conversion gives for them.
inline int64_t TruncToInt64(double x) {
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(x);
}

// Two's-complement arithmetic that wraps.
inline int64_t WrapAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t WrapSub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t WrapMul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t WrapNeg(int64_t a) { return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); }
// Quotient truncated toward zero; INT64_MIN / -1 wraps to INT64_MIN. The divisor must not be 0.
inline int64_t WrapDiv(int64_t a, int64_t b) { return b == -1 ? WrapNeg(a) : a / b; }
// Remainder with the sign of the dividend; anything % -1 is 0. The divisor must not be 0.
inline int64_t WrapRem(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }
