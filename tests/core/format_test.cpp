/*
 * Checks FormatText, a printf-style formatter that writes into a fixed buffer. Each conversion
 * follows the type of the argument actually passed, not the letter in the format. A conversion
 * with no argument left prints nothing. Widths are clamped, and output is cut to the buffer
 * without splitting a double-byte character.
 */
#include <cstdint>
#include <cstring>
#include <string>

#include "core/format.h"
#include "support/engine_fixture.h"

namespace {

template <class... A>
std::string Fmt(const char* format, const A&... args) {
    // FormatText must terminate the text itself, since the return builds a std::string up to the
    // first NUL.
    char out[256];
    FormatText(out, sizeof out, format, args...);
    return out;
}

TEST(FormatTest, ConvertsEachArgumentByItsOwnType) {
    EXPECT_EQ(Fmt("%d|%5d|%-5d|%05d", 42, 7, 7, -7), "42|    7|7    |-0007");
    EXPECT_EQ(Fmt("%I64d %lld %ld", INT64_MIN, int64_t{1} << 40, -1L), "-9223372036854775808 1099511627776 -1");
    // An int prints as 32 bits under %x and %u, so -1 gives eight f digits, while the int64_t on
    // the next line gives sixteen.
    EXPECT_EQ(Fmt("%x %X %u", -1, 255, -1), "ffffffff FF 4294967295");
    EXPECT_EQ(Fmt("%x", int64_t{-1}), "ffffffffffffffff");
    // An unsigned 64-bit argument prints unsigned even under %d.
    EXPECT_EQ(Fmt("%d", UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(Fmt("%s=%d", 5, "text"), "5=text");  // mismatches follow the argument's type
    EXPECT_EQ(Fmt("%.2f %g %d", 1.5, 0.25, 2.5), "1.50 0.25 2.5");
    EXPECT_EQ(Fmt("%c%c", 'o', 'k'), "ok");
    // Each "*" takes the next argument: 4 is the width of 1, and 2 is the precision that cuts
    // "abc" to "ab".
    EXPECT_EQ(Fmt("%*d|%.*s", 4, 1, 2, "abc"), "   1|ab");
    EXPECT_EQ(Fmt("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(Fmt("%s %s", std::string("one")), "one ");
    // "%%" gives one "%", while an unknown conversion and a trailing lone "%" are copied as they
    // are.
    EXPECT_EQ(Fmt("100%% %q %"), "100% %q %");
    EXPECT_EQ(Fmt("%n%p"), "%n");  // %n is never a conversion
}

TEST(FormatTest, HugeWidthsAreClampedAndOutputIsBounded) {
    char small[8];
    // The count excludes the terminator: 8 bytes hold 7 characters plus the NUL.
    EXPECT_EQ(FormatText(small, sizeof small, "%s", "abcdefghij"), 7u);
    EXPECT_STREQ(small, "abcdefg");
    char out[1024];
    size_t n = FormatText(out, sizeof out, "%999999999d", 1);
    // The width is clamped, so only 512 bytes come out though the buffer holds 1024.
    EXPECT_EQ(n, 512u);
    // The cut never splits a double-byte character.
    std::string kana = "a\x82\xA0\x82\xA0\x82\xA0";
    // Size 5 leaves 4 bytes: "a" plus one pair is 3, and the next pair would need 5, so it stops
    // at 3.
    EXPECT_EQ(FormatText(small, 5, "%s", kana), 3u);
    EXPECT_STREQ(small, "a\x82\xA0");
}

}  // namespace
