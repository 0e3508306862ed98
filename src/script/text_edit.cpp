/*
 * Implements the code page 932 text edits: counting and slicing characters, width and case
 * conversion, and reading a number out of a text. Every scan steps by SjisCharSize, so a
 * double-byte character is handled as one unit. The width and case maps look each double-byte code
 * up in a sorted pair table by binary search, and pass single bytes through a rule given per
 * operation.
 */
#include "script/text_edit.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "core/sjis.h"
#include "script/cp932_tables.h"

namespace {
// The counterpart of a double-byte character in a pair table, or -1.
int LookUpPair(const Cp932Pair* table, size_t count, uint16_t code) {
    const Cp932Pair* end = table + count;
    // lower_bound needs the table sorted by `from`; the entry found is used only when its key
    // equals the code exactly.
    const Cp932Pair* found = std::lower_bound(table, end, code, [](const Cp932Pair& p, uint16_t c) { return p.from < c; });
    return found != end && found->from == code ? found->to : -1;
}

void AppendCode(std::string* out, int code) {
    // A code above 0xFF is written as two bytes, high byte first; for example, 0x8260 gives 0x82
    // and then 0x60.
    if (code > 0xFF) out->push_back(static_cast<char>(code >> 8));
    out->push_back(static_cast<char>(code & 0xFF));
}

// Maps every double-byte character through the table and every single byte through `single`.
template <class SingleMap>
std::string MapDoubleBytes(std::string_view text, const Cp932Pair* table, size_t count, SingleMap single) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t size = SjisCharSize(text.data(), i, text.size());
        if (size == 2) {
            uint16_t code = static_cast<uint16_t>(static_cast<uint8_t>(text[i]) << 8 | static_cast<uint8_t>(text[i + 1]));
            int mapped = LookUpPair(table, count, code);
            // A code with no table entry is written back unchanged.
            AppendCode(&out, mapped >= 0 ? mapped : code);
        } else {
            out.push_back(single(text[i]));
        }
        i += size;
    }
    return out;
}
}  // namespace

size_t CountSjisChars(std::string_view text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); i += SjisCharSize(text.data(), i, text.size())) ++count;
    return count;
}

int FindSjisRange(std::string_view text, int64_t start, int64_t count, size_t* begin, size_t* end) {
    size_t i = 0;
    // Skips start - 1 characters, so a start of 1 or less skips none; start 3 on "abc" leaves i at
    // 2.
    for (int64_t skip = 1; skip < start; ++skip) {
        if (i >= text.size()) return -1;
        i += SjisCharSize(text.data(), i, text.size());
    }
    // A start past the first character must land inside the text. Start 1 on an empty text passes,
    // and gives an empty range for count 0 or -2 for count 1.
    if (start > 1 && i >= text.size()) return -1;
    *begin = i;
    for (int64_t taken = 0; taken < count; ++taken) {
        if (i >= text.size()) return -2;
        i += SjisCharSize(text.data(), i, text.size());
    }
    *end = i;
    return 0;
}

std::string ToFullWidth(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t size = SjisCharSize(text.data(), i, text.size());
        uint16_t full = size == 1 ? CP932_FULL_WIDTH[static_cast<uint8_t>(text[i])] : 0;
        size_t outSize = full ? 2 : size;
        // Stops before a character that would take the output past EDIT_TEXT_MAX, so the cut never
        // splits a double-byte character.
        if (out.size() + outSize > EDIT_TEXT_MAX) break;
        if (full) {
            AppendCode(&out, full);
        } else {
            out.append(text.substr(i, size));
        }
        i += size;
    }
    return out;
}

std::string ToHalfWidth(std::string_view text) {
    return MapDoubleBytes(text, CP932_HALF_WIDTH, CP932_HALF_WIDTH_COUNT, [](char c) { return c; });
}

std::string ToUpperCaseCp932(std::string_view text) {
    return MapDoubleBytes(text, CP932_UPPER_CASE, CP932_UPPER_CASE_COUNT,
                          [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
}

std::string ToLowerCaseCp932(std::string_view text) {
    return MapDoubleBytes(text, CP932_LOWER_CASE, CP932_LOWER_CASE_COUNT,
                          [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
}

int ParseNumberText(std::string_view text, bool* isFraction, int64_t* intValue, double* floatValue) {
    bool fraction = false;
    for (char c : text) {
        uint8_t byte = static_cast<uint8_t>(c);
        // One refused byte anywhere refuses the whole text, even when it comes after the digits.
        if (IsSjisLead(byte) || byte < 0x2E || byte >= 0x80) return -1;
        if (c == '.') fraction = true;
    }
    *isFraction = fraction;
    *intValue = 0;
    *floatValue = 0.0;
    if (fraction) {
        std::from_chars(text.data(), text.data() + text.size(), *floatValue);
        return 0;
    }
    uint64_t value = 0;
    for (char c : text) {
        // Stops at the first non-digit and keeps the digits before it: "12x" gives 12.
        if (c < '0' || c > '9') break;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // The bound is checked before multiplying, so the value saturates at INT64_MAX and never
        // overflows.
        value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    }
    *intValue = static_cast<int64_t>(value);
    return 0;
}
