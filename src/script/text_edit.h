// Shift-JIS text operations of the variable edit and information commands. Characters are
// counted in code page 932: a lead byte and the byte after it are one character, and a lead byte
// at the end of a text is a character of its own, so no scan steps past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t EDIT_TEXT_MAX = 4095;  // width conversions give at most this many bytes

size_t CountSjisChars(std::string_view text);

// Finds the characters [start, start + count) of text, start counted from 1 (1 or less is the
// first character) and a count of 0 or less giving an empty range. Sets the byte range
// [*begin, *end). Returns 0, -1 when the start lies at or past the end of the text, -2 when the
// text ends before `count` characters are taken.
int FindSjisRange(std::string_view text, int64_t start, int64_t count, size_t* begin, size_t* end);

// Every single-byte character that has a full-width form becomes it; the result is cut at
// EDIT_TEXT_MAX bytes on a character boundary.
std::string ToFullWidth(std::string_view text);
// Every double-byte character that has a single-byte form becomes it.
std::string ToHalfWidth(std::string_view text);
// Letters to upper or lower case, the double-byte letters of code page 932 included.
std::string ToUpperCaseCp932(std::string_view text);
std::string ToLowerCaseCp932(std::string_view text);

// Reads a text as a plain unsigned decimal number for a conversion into a number variable. The
// scan refuses (-1) a lead byte and every byte below 0x2E or above 0x7F (controls, the space,
// "!" to "-" and so the minus sign); a "." makes the text fractional. Otherwise returns 0 with
// *isFraction set and the value in *intValue (leading digits, saturating) or *floatValue.
int ParseNumberText(std::string_view text, bool* isFraction, int64_t* intValue, double* floatValue);
