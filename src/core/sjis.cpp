/*
 * Builds the lead-byte table at compile time from the two Shift-JIS lead ranges and cuts texts
 * only on character boundaries. SjisClampLength walks characters from the start, counting two
 * bytes for each lead byte. SjisCopyBounded uses it to copy a text and terminate it.
 */
#include "core/sjis.h"

#include <cstring>

namespace {
constexpr bool IsLead(int c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

const uint8_t g_sjisLeadBytes[256] = {
#define R16(b) IsLead(b), IsLead(b + 1), IsLead(b + 2), IsLead(b + 3), IsLead(b + 4), IsLead(b + 5), \
               IsLead(b + 6), IsLead(b + 7), IsLead(b + 8), IsLead(b + 9), IsLead(b + 10),          \
               IsLead(b + 11), IsLead(b + 12), IsLead(b + 13), IsLead(b + 14), IsLead(b + 15)
    R16(0x00), R16(0x10), R16(0x20), R16(0x30), R16(0x40), R16(0x50), R16(0x60), R16(0x70),
    R16(0x80), R16(0x90), R16(0xA0), R16(0xB0), R16(0xC0), R16(0xD0), R16(0xE0), R16(0xF0),
#undef R16
};

size_t SjisClampLength(const char* text, size_t length, size_t maxBytes) {
    if (length <= maxBytes) return length;
    size_t i = 0;
    while (i < maxBytes) {
        size_t step = IsSjisLead(static_cast<uint8_t>(text[i])) ? 2 : 1;
        // A two-byte character that would cross maxBytes is dropped whole. For example, with "ab"
        // followed by a lead byte and maxBytes 3, the scan stops at i = 2, because 2 + 2 > 3.
        if (i + step > maxBytes) break;
        i += step;
    }
    return i;
}

size_t SjisCopyBounded(char* out, size_t capacity, const char* text, size_t length) {
    size_t n = SjisClampLength(text, length, capacity - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
    return n;
}
