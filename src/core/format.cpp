/*
 * Implements FormatArgs, which walks the format once. It copies literal runs with double-byte
 * pairs kept whole. For each conversion it parses flags, width, precision and ignored size
 * prefixes, then renders the next FormatArg by its own kind. Numbers go through snprintf with a
 * spec rebuilt from the parsed pieces only, and text through AppendText's own padding. All output
 * passes through an Output that truncates silently and sets full, which ends the walk; the final
 * length is then trimmed to whole characters and NUL-terminated.
 */
#include "core/format.h"

#include <cstdio>
#include <cstring>

#include "core/sjis.h"

namespace {

// This bound also sizes AppendNumber's buffer: a 512-wide field with 512 digits of precision still
// fits in MAX_FIELD * 2 + 64 bytes.
constexpr int MAX_FIELD = 512;  // widths and precisions above this are clamped

// capacity excludes the NUL, so out[length] is always writable for the final terminator. Once full
// is set, every later Append is dropped.
struct Output {
    char* out;
    size_t capacity;  // room for text, the NUL excluded
    size_t length = 0;
    bool full = false;

    void Append(const char* text, size_t n) {
        if (full) return;
        size_t room = capacity - length;
        // Writes the part that fits. For example, with capacity 10 and length 8, appending 5 bytes
        // copies 2 and sets full. A double-byte character cut here is dropped by FormatArgs' final
        // trim.
        if (n > room) {
            n = room;
            full = true;
        }
        std::memcpy(out + length, text, n);
        length += n;
    }
};

// Formats one value with a conversion spec built here from validated pieces only.
void AppendNumber(Output& o, const char* flags, int width, int precision, const char* length,
                  char conversion, const FormatArg& arg) {
    // The longest spec is '%', five distinct flags, "*.*", "ll", the conversion and a NUL: 13
    // bytes.
    char spec[32];
    char* p = spec;
    *p++ = '%';
    for (const char* f = flags; *f; ++f) *p++ = *f;
    *p++ = '*';
    if (precision >= 0) {
        *p++ = '.';
        *p++ = '*';
    }
    for (const char* l = length; *l; ++l) *p++ = *l;
    *p++ = conversion;
    *p = '\0';
    char buffer[MAX_FIELD * 2 + 64];
    int n = 0;
    int prec = precision < 0 ? 0 : precision;
    switch (arg.kind) {
        case FormatArg::SIGNED:
        case FormatArg::UNSIGNED: {
            unsigned long long u = arg.u;
            // Limits a negative value to its own type's width for non-decimal conversions. For
            // example, an int8_t of -1 under %x prints "ff" instead of sixteen f digits. For %d
            // and %i the full 64-bit value passes under "ll", so the sign is kept.
            if (arg.kind == FormatArg::SIGNED && arg.bits < 64 && conversion != 'd' && conversion != 'i') {
                u &= (1ull << arg.bits) - 1;  // %x of a negative int shows its own width
            }
            // The precision argument is passed only when the spec contains ".*", so the argument
            // list matches the spec.
            if (precision >= 0) {
                n = std::snprintf(buffer, sizeof buffer, spec, width, prec, u);
            } else {
                n = std::snprintf(buffer, sizeof buffer, spec, width, u);
            }
            break;
        }
        case FormatArg::FLOATING:
            if (precision >= 0) {
                n = std::snprintf(buffer, sizeof buffer, spec, width, prec, arg.d);
            } else {
                n = std::snprintf(buffer, sizeof buffer, spec, width, arg.d);
            }
            break;
        // Text never reaches this function, because FormatArgs sends it to AppendText, so n stays
        // 0 and nothing is appended.
        case FormatArg::TEXT:
            break;
    }
    // snprintf returns the length it wanted. When that exceeds the buffer, only sizeof buffer - 1
    // bytes were written, so the count is clamped.
    if (n > 0) o.Append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

// Width and precision are counted in bytes, and the precision limit goes through SjisClampLength.
// Padding comes from a 32-space string in steps; for example, width 5 and "ab" give three spaces
// before, or after with the '-' flag.
void AppendText(Output& o, bool leftAlign, int width, int precision, const char* text) {
    if (!text) text = "(null)";
    size_t n = std::strlen(text);
    if (precision >= 0) n = SjisClampLength(text, n, static_cast<size_t>(precision));
    size_t pad = width > 0 && static_cast<size_t>(width) > n ? static_cast<size_t>(width) - n : 0;
    static const char kSpaces[] = "                                ";
    auto padOut = [&] {
        for (size_t k = pad; k > 0;) {
            size_t step = k < 32 ? k : 32;
            o.Append(kSpaces, step);
            k -= step;
        }
    };
    if (!leftAlign) padOut();
    o.Append(text, n);
    if (leftAlign) padOut();
}

}  // namespace

size_t FormatArgs(char* out, size_t capacity, std::string_view format, const FormatArg* args, size_t count) {
    // The header requires capacity > 0. One byte is kept back here for the terminator.
    Output o{out, capacity - 1};
    size_t next = 0;
    size_t i = 0;
    const size_t end = format.size();
    // A '*' argument is taken from the same list as the values. A missing argument gives 0, and a
    // float within ±1e9 is truncated while a larger one gives 0. Text gives 0, and the result is
    // clamped to ±512; for example, 700 becomes 512.
    auto takeInt = [&](int& value) {
        if (next >= count) {
            value = 0;
            return;
        }
        const FormatArg& a = args[next++];
        int64_t v = a.kind == FormatArg::FLOATING ? static_cast<int64_t>(a.d >= -1e9 && a.d <= 1e9 ? a.d : 0)
                    : a.kind == FormatArg::TEXT   ? 0
                                                  : a.i;
        value = static_cast<int>(v < -MAX_FIELD ? -MAX_FIELD : v > MAX_FIELD ? MAX_FIELD : v);
    };
    while (i < end && !o.full) {
        char c = format[i];
        if (c != '%') {
            size_t start = i;
            while (i < end && format[i] != '%') {
                // A lead byte with its following byte is stepped over as one unit, so a run ends
                // only at a '%' that stands outside a pair.
                i += IsSjisLead(static_cast<uint8_t>(format[i])) && i + 1 < end ? 2 : 1;
            }
            o.Append(format.data() + start, i - start);
            continue;
        }
        // Kept so that an unknown or unfinished conversion can be echoed as written.
        size_t specStart = i++;
        if (i < end && format[i] == '%') {
            o.Append("%", 1);
            ++i;
            continue;
        }
        char flags[8];
        size_t nflags = 0;
        // The '\0' test is needed because strchr finds the terminator for a NUL byte, which a
        // string_view may contain. Repeated flags are stored once, so "%--5d" keeps a single '-'.
        while (i < end && std::strchr("-+ #0", format[i]) && format[i] != '\0') {
            if (nflags < sizeof flags - 1 && !std::memchr(flags, format[i], nflags)) flags[nflags++] = format[i];
            ++i;
        }
        flags[nflags] = '\0';
        int width = 0;
        if (i < end && format[i] == '*') {
            takeInt(width);
            // A negative '*' width means left alignment, as in printf: -8 becomes width 8 with '-'
            // added.
            if (width < 0) {
                width = -width;
                if (nflags < sizeof flags - 1 && !std::strchr(flags, '-')) {
                    flags[nflags++] = '-';
                    flags[nflags] = '\0';
                }
            }
            ++i;
        } else {
            // The width is clamped while the digits accumulate, so "%99999d" gets width 512 and
            // never overflows.
            while (i < end && format[i] >= '0' && format[i] <= '9') {
                width = width * 10 + (format[i] - '0');
                if (width > MAX_FIELD) width = MAX_FIELD;
                ++i;
            }
        }
        int precision = -1;
        if (i < end && format[i] == '.') {
            ++i;
            // A '.' with no digits gives precision 0. A negative '*' precision counts as no
            // precision.
            precision = 0;
            if (i < end && format[i] == '*') {
                takeInt(precision);
                if (precision < 0) precision = -1;
                ++i;
            } else {
                while (i < end && format[i] >= '0' && format[i] <= '9') {
                    precision = precision * 10 + (format[i] - '0');
                    if (precision > MAX_FIELD) precision = MAX_FIELD;
                    ++i;
                }
            }
        }
        // Size prefixes: accepted and ignored, the argument's own type decides.
        while (i < end) {
            // Prefixes are skipped in a loop, so "hh", "ll" and "I64" are each consumed entirely.
            if (format.substr(i, 3) == "I64" || format.substr(i, 3) == "I32") {
                i += 3;
            } else if (std::strchr("hlzjtLI", format[i]) && format[i] != '\0') {
                ++i;
            } else {
                break;
            }
        }
        if (i >= end) {
            // A conversion cut off by the end of the format is written as it stands.
            o.Append(format.data() + specStart, end - specStart);
            break;
        }
        char conversion = format[i++];
        if (!std::strchr("diuxXocsfFeEgGp", conversion)) {
            // Not a conversion: keep the text as written.
            o.Append(format.data() + specStart, i - specStart);
            continue;
        }
        if (next >= count) continue;  // no argument left: the conversion produces nothing
        const FormatArg& arg = args[next++];
        // These flags come from the format, while the branch below follows the argument's kind.
        bool leftAlign = std::strchr(flags, '-') != nullptr;
        bool integerConversion = std::strchr("diuxXo", conversion) != nullptr;
        bool floatConversion = std::strchr("fFeEgG", conversion) != nullptr;
        switch (arg.kind) {
            case FormatArg::TEXT:
                // A text argument prints as text under any conversion. For example, "%d" with a
                // string prints the string, and precision applies only to %s.
                AppendText(o, leftAlign, width, conversion == 's' ? precision : -1, arg.s);
                break;
            case FormatArg::FLOATING:
                // A float under a non-float conversion prints as %g with the same precision. For
                // example, "%.2d" of 3.14159 gives "3.1".
                AppendNumber(o, flags, width, precision, "", floatConversion ? conversion : 'g', arg);
                break;
            case FormatArg::SIGNED:
            case FormatArg::UNSIGNED:
                if (conversion == 'c') {
                    // %c prints the low byte of the integer.
                    char ch[2] = {static_cast<char>(arg.u & 0xFF), '\0'};
                    AppendText(o, leftAlign, width, -1, ch);
                } else if (conversion == 'p') {
                    AppendNumber(o, flags, width, precision, "ll", 'x', arg);
                } else {
                    // A text or float conversion applied to an integer prints as %d with no
                    // precision. An unsigned argument under %d or %i prints as %u, so values above
                    // INT64_MAX do not print as negative.
                    char conv = integerConversion ? conversion : 'd';
                    if (arg.kind == FormatArg::UNSIGNED && (conv == 'd' || conv == 'i')) conv = 'u';
                    AppendNumber(o, flags, width, integerConversion ? precision : -1, "ll", conv, arg);
                }
                break;
        }
    }
    // Never end on half a character.
    size_t safe = 0;
    // Walks whole characters from the start. A lead byte whose trail byte fell beyond the length
    // is dropped; for example, length 5 with a lead byte at index 4 gives 4.
    while (safe < o.length) {
        size_t step = IsSjisLead(static_cast<uint8_t>(out[safe])) ? 2 : 1;
        if (safe + step > o.length) break;
        safe += step;
    }
    o.length = safe;
    // This index is always writable, because Output never used the byte kept back at the start.
    out[o.length] = '\0';
    return o.length;
}
