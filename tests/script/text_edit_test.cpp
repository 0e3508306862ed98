/*
 * Tests the Shift-JIS text helpers against fixed cases. FindSjisRange and CountSjisChars count
 * characters rather than bytes, the width and case conversions keep double-byte characters whole,
 * and ParseNumberText reads a leading unsigned number.
 */
#include <gtest/gtest.h>

#include <string>

#include "script/text_edit.h"
#include "support/engine_fixture.h"

TEST(TextEdit, RangesCountCharactersNotBytes) {
    const std::string aiu = Sjis("あいう");
    struct Case {
        std::string text;
        int64_t start, count;
        int result;
        std::string expected;
    };
    // Positions count from 1. A start below 1 reads as 1, as -5 shows, and a zero or negative
    // count gives an empty range. A start past the text returns -1, and a count running past its
    // end returns -2, even at INT64_MAX.
    const Case cases[] = {
        {aiu, 2, 1, 0, Sjis("い")},
        {aiu, 1, 3, 0, aiu},
        {aiu, -5, 1, 0, Sjis("あ")},
        {aiu, 2, 0, 0, ""},
        {aiu, 2, -3, 0, ""},
        {aiu, 4, 1, -1, ""},
        {aiu, 3, 2, -2, ""},
        {"abcd", 2, 1, 0, "b"},
        {"", 1, 0, 0, ""},
        {"", 1, 1, -2, ""},
        {"", 2, 0, -1, ""},
        {"ab", INT64_MAX, 1, -1, ""},
        {"ab", 1, INT64_MAX, -2, ""},
        // A lead byte at the end is a character of its own; nothing steps past it.
        {std::string("a\x82", 2), 2, 1, 0, std::string("\x82", 1)},
        {std::string("a\x82", 2), 2, 2, -2, ""},
    };
    for (const Case& c : cases) {
        // The outputs are preset to 99 so that an unwritten range cannot match by chance. They are
        // compared only when success was both expected and returned.
        size_t begin = 99, end = 99;
        int result = FindSjisRange(c.text, c.start, c.count, &begin, &end);
        EXPECT_EQ(result, c.result) << c.text << " " << c.start << " " << c.count;
        if (result == 0 && c.result == 0) {
            EXPECT_EQ(c.text.substr(begin, end - begin), c.expected);
        }
    }
}

TEST(TextEdit, CountsCharacters) {
    EXPECT_EQ(CountSjisChars(""), 0u);
    EXPECT_EQ(CountSjisChars(Sjis("aあbい")), 4u);
    EXPECT_EQ(CountSjisChars(Sjis("ｱｲｳ")), 3u);  // half-width katakana are single bytes
    // A trailing lead byte with nothing after it counts as one character, giving 3.
    EXPECT_EQ(CountSjisChars(std::string("ab\x81", 3)), 3u);
}

TEST(TextEdit, WidthConversions) {
    struct Case {
        const char* half;
        const char* full;
    };
    const Case cases[] = {
        {"abc XYZ 019", "ａｂｃ　ＸＹＺ　０１９"},
        {"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", "！＂＃＄％＆＇（）＊＋，－．／：；＜＝＞？＠［＼］＾＿｀｛｜｝～"},
        {"ｱｶﾞﾝｰ｡｢｣､･ｦｧ", "アカ゛ンー。「」、・ヲァ"},
        {"漢字かな", "漢字かな"},
    };
    // Each pair is checked both ways. The half-width voiced mark becomes a separate full-width
    // mark rather than part of a combined kana.
    for (const Case& c : cases) {
        EXPECT_EQ(ToFullWidth(Sjis(c.half)), Sjis(c.full)) << c.half;
        EXPECT_EQ(ToHalfWidth(Sjis(c.full)), Sjis(c.half)) << c.full;
    }
    // A trail byte that looks like ASCII is never converted on its own.
    EXPECT_EQ(ToFullWidth(Sjis("表")), Sjis("表"));  // 0x95 0x5C
    EXPECT_EQ(ToHalfWidth(Sjis("ガ")), Sjis("ガ"));  // no single-byte form
    // Mixed text, and a lone lead byte at the end.
    EXPECT_EQ(ToFullWidth(std::string("1\x82", 2)), Sjis("１") + "\x82");
    // The result stops at 4095 bytes without splitting a character.
    std::string full = ToFullWidth(std::string(3000, 'a'));
    // Each 'a' becomes two bytes. 2048 of them would need 4096 bytes, over the limit, so 2047
    // characters fill 4094 bytes.
    EXPECT_EQ(full.size(), 4094u);
    EXPECT_EQ(full.substr(0, 2), Sjis("ａ"));
}

TEST(TextEdit, CaseConversions) {
    struct Case {
        const char* lower;
        const char* upper;
    };
    const Case cases[] = {
        {"abc xyz", "ABC XYZ"},
        {"ａｂｚ", "ＡＢＺ"},
        {"αβω", "ΑΒΩ"},
        {"абя", "АБЯ"},
        {"ⅰⅹ", "ⅠⅩ"},
        {"あ漢1", "あ漢1"},
    };
    // Case maps both ways for ASCII, full-width Latin, Greek, Cyrillic and Roman numerals, while
    // kana, kanji and digits stay as they are.
    for (const Case& c : cases) {
        EXPECT_EQ(ToUpperCaseCp932(Sjis(c.lower)), Sjis(c.upper)) << c.lower;
        EXPECT_EQ(ToLowerCaseCp932(Sjis(c.upper)), Sjis(c.lower)) << c.upper;
    }
    // Trail bytes are never taken for letters: "Ｂ" is 0x82 0x61 ("a") and "ソ" 0x83 0x5C.
    EXPECT_EQ(ToUpperCaseCp932(Sjis("Ｂソa")), Sjis("ＢソA"));
    EXPECT_EQ(ToLowerCaseCp932(Sjis("ＢＡ")), Sjis("ｂａ"));
}

TEST(TextEdit, NumberTexts) {
    struct Case {
        const char* text;
        int result;
        bool fraction;
        int64_t i;
        double d;
    };
    // Digits are read up to the first other character, so "12abc" gives 12 and "1.2.3" gives 1.2.
    // Empty or letter-only text gives 0. A sign, a comma or a leading space returns -1, and too
    // many digits saturate at INT64_MAX.
    const Case cases[] = {
        {"12.5", 0, true, 0, 12.5},   {"12", 0, false, 12, 0},     {"12abc", 0, false, 12, 0},
        {"", 0, false, 0, 0},         {".5", 0, true, 0, 0.5},     {"abc", 0, false, 0, 0},
        {"-3", -1, false, 0, 0},      {"1,000", -1, false, 0, 0},  {" 1", -1, false, 0, 0},
        {"99999999999999999999", 0, false, INT64_MAX, 0},          {"1.2.3", 0, true, 0, 1.2},
    };
    for (const Case& c : cases) {
        bool fraction = false;
        int64_t i = -1;
        double d = -1;
        ASSERT_EQ(ParseNumberText(c.text, &fraction, &i, &d), c.result) << c.text;
        if (c.result != 0) continue;
        EXPECT_EQ(fraction, c.fraction) << c.text;
        if (c.fraction) {
            EXPECT_DOUBLE_EQ(d, c.d) << c.text;
        } else {
            EXPECT_EQ(i, c.i) << c.text;
        }
    }
    bool fraction;
    int64_t i;
    double d;
    // A full-width digit is not a digit to the parser, so it returns -1.
    EXPECT_EQ(ParseNumberText(Sjis("１"), &fraction, &i, &d), -1);
}
