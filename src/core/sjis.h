// Shift-JIS (code page 932) scanning. A lead byte and the byte after it form one character, and
// every scan of names, paths and texts steps over both, so a second byte is never taken for "/",
// "\", ".", ",", a quote or a space.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 for the lead bytes 0x81-0x9F and 0xE0-0xFC, 0 for every other byte.
extern const uint8_t g_sjisLeadBytes[256];

inline bool IsSjisLead(uint8_t c) { return g_sjisLeadBytes[c] != 0; }

// The size of the character at text[i] of a text of `length` bytes: 2 for a lead byte with a byte
// after it, else 1. A lead byte at the very end is a character of its own, so a scan that steps
// by this never passes the end (or the terminating NUL, when length is the text's strlen).
inline size_t SjisCharSize(const char* text, size_t i, size_t length) {
    return IsSjisLead(static_cast<uint8_t>(text[i])) && i + 1 < length ? 2 : 1;
}

// The longest prefix of text[0..length) that holds at most maxBytes bytes and ends on a character
// boundary.
size_t SjisClampLength(const char* text, size_t length, size_t maxBytes);

// Copies at most capacity - 1 bytes of `text` into `out` without splitting a character and
// terminates it (capacity > 0). Returns the number of bytes copied.
size_t SjisCopyBounded(char* out, size_t capacity, const char* text, size_t length);
