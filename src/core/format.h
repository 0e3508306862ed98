// The engine's one text formatter. Arguments are captured with their types; each conversion of
// the format takes the next argument and converts it by the argument's real type, so a format
// that came from a data file can never read an argument that is not there or misread one. A
// conversion with no argument left produces nothing; "%%" gives "%". The output is cut at the
// buffer's size on a Shift-JIS character boundary.
//
// Dialect: %d %i %u %x %X %o %c %s %f %e %g %p and %%, with flags "-+ #0", a width and a
// precision (numbers or "*" taken from the arguments), and the size prefixes h, hh, l, ll, z, j,
// t, L, I, I32 and I64, which are accepted and ignored (the argument's own type decides).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

struct FormatArg {
    enum Kind : uint8_t { SIGNED, UNSIGNED, FLOATING, TEXT };
    Kind kind;
    uint8_t bits;  // width of an integer argument: 8, 16, 32 or 64 (for %x of a negative int)
    union {
        int64_t i;
        uint64_t u;
        double d;
        const char* s;  // null formats as "(null)"
    };
};

template <class T>
FormatArg MakeFormatArg(const T& value) {
    FormatArg a{};
    if constexpr (std::is_same_v<T, bool>) {
        a.kind = FormatArg::SIGNED;
        a.bits = 32;
        a.i = value ? 1 : 0;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        a.bits = static_cast<uint8_t>(sizeof(T) * 8);
        if constexpr (std::is_signed_v<T> || std::is_enum_v<T>) {
            a.kind = FormatArg::SIGNED;
            a.i = static_cast<int64_t>(value);
        } else {
            a.kind = FormatArg::UNSIGNED;
            a.u = static_cast<uint64_t>(value);
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        a.kind = FormatArg::FLOATING;
        a.d = static_cast<double>(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        a.kind = FormatArg::TEXT;
        a.s = value.c_str();
    } else if constexpr (std::is_array_v<T> || std::is_pointer_v<T>) {
        static_assert(std::is_convertible_v<T, const char*>, "only text pointers can be formatted");
        a.kind = FormatArg::TEXT;
        a.s = value;
    } else {
        static_assert(sizeof(T) == 0, "type cannot be formatted");
    }
    return a;
}

// Formats into out (capacity bytes including the terminating NUL; capacity > 0) and returns the
// length written.
size_t FormatArgs(char* out, size_t capacity, std::string_view format, const FormatArg* args, size_t count);

template <class... A>
size_t FormatText(char* out, size_t capacity, std::string_view format, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        return FormatArgs(out, capacity, format, nullptr, 0);
    } else {
        const FormatArg list[] = {MakeFormatArg(args)...};
        return FormatArgs(out, capacity, format, list, sizeof...(A));
    }
}
