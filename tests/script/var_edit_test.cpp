// The variable edit (#84) and variable information (#85) commands, run as compiled scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "script/var_edit.h"
#include "script_game.h"

namespace {
// SYSTEM loops here after the commands of each case, so a pass runs them once.
const std::string HALT = "*halt\n    wait 1\n    jump \"halt\"\n";

class VarEditTest : public ScriptGameTest {
protected:
    // Runs one pass of a script made of declarations and commands; the code reported, 0 if none.
    int Run(const std::string& declarations, const std::string& commands, std::string* text = nullptr) {
        Restart();
        ClearMessageBoxRecords();
        if (!Load(declarations + "*SYSTEM_START\n" + commands + "\n" + HALT)) return -1;
        Pass();
        return TakeReport(text);
    }
};

// convert=1 writes A into B as B's type. Text to number reads leading digits, so "12abc" gives 12
// and "" gives 0. A sign, a comma or a full-width digit is refused, and B keeps 5. Int to float
// and string to string are refused outright.
TEST_F(VarEditTest, Conversions) {
    struct Case {
        const char* declarations;
        const char* command;
        int report;
        const char* result;  // B read back as text
    };
    const Case cases[] = {
        {"global str a = \"12.5\"\nglobal float b\n", "arrayedit a, b, convert=1", 0, "12.5"},
        {"global str a = \"12.5\"\nglobal int b\n", "arrayedit a, b, convert=1", 0, "12"},
        {"global str a = \"12abc\"\nglobal int b\n", "arrayedit a, b, convert=1", 0, "12"},
        {"global str a = \"\"\nglobal int b = 5\n", "arrayedit a, b, convert=1", 0, "0"},
        {"global str a = \"-3\"\nglobal int b = 5\n", "arrayedit a, b, convert=1", 108210, "5"},
        {"global str a = \"1,000\"\nglobal int b = 5\n", "arrayedit a, b, convert=1", 108210, "5"},
        {"global str a = \"１\"\nglobal int b = 5\n", "arrayedit a, b, convert=1", 108210, "5"},
        {"global int a = -42\nglobal str b\n", "arrayedit a, b, convert=1", 0, "-42"},
        {"global float a = 2.5\nglobal str b\n", "arrayedit a, b, convert=1", 0, "2.500000"},
        {"global float a = 10.0\nglobal str b\n", "loop 299\n a *= 10.0\nendloop\narrayedit a, b, convert=1", 0, nullptr},
        {"global int a = 1\nglobal float b\n", "arrayedit a, b, convert=1", 108200, "0.00"},
        {"global str a = \"1\"\nglobal str b = \"x\"\n", "arrayedit a, b, convert=1", 108200, "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.declarations, c.command), c.report) << c.declarations;
        const VariableRecord* b = FindVariable(1001);
        // A float is compared by the first four characters of std::to_string, so 12.5 reads "12.5"
        // and 0 reads "0.00".
        std::string got = b->type == VAR_STRING ? Text(1001)
                          : b->type == VAR_FLOAT ? std::to_string(Float(1001)).substr(0, 4)
                                                 : std::to_string(Int(1001));
        // The one null result is 10 multiplied by 10.0 299 times, 1e300, checked only by its
        // length.
        if (c.result) {
            EXPECT_EQ(got, c.result) << c.declarations;
        } else {
            EXPECT_EQ(got.size(), 308u) << got;  // 301 digits, ".", six decimals
        }
    }
}

// substr and remove count characters, a Japanese character counting as one, and start is 1-based.
// start 4 of three characters, or a count running past the end, is reported, and B keeps "-".
// Without B, remove works on A itself, which is why A reads "cd" after the loop.
TEST_F(VarEditTest, CutAndRemoveCountCharacters) {
    struct Case {
        const char* text;
        const char* command;
        int report;
        const char* result;
    };
    const Case cases[] = {
        {"あいう", "arrayedit a, b, substr=1, start=2, count=1", 0, "い"},
        {"あいう", "arrayedit a, b, substr=1, start=1, count=3", 0, "あいう"},
        {"あいう", "arrayedit a, b, substr=1, start=2, count=0", 0, ""},
        {"あいう", "arrayedit a, b, substr=1, start=4, count=1", 120010, "-"},
        {"あいう", "arrayedit a, b, substr=1, start=3, count=2", 120020, "-"},
        {"abcd", "arrayedit a, b, remove=1, start=2, count=1", 0, "acd"},
        {"aあb", "arrayedit a, b, remove=1, start=2, count=2", 0, "a"},
        {"abcd", "arrayedit a, b, remove=1, start=5, count=1", 120110, "-"},
        {"abcd", "arrayedit a, b, remove=1, start=2, count=4", 120120, "-"},
        {"abcd", "arrayedit a, remove=1, start=1, count=2", 0, "-"},  // into A itself
    };
    for (const Case& c : cases) {
        std::string declarations = "global str a = \"" + std::string(c.text) + "\"\nglobal str b = \"-\"\n";
        EXPECT_EQ(Run(declarations, c.command), c.report) << c.command;
        // Expected text passes through Sjis to match the form in which the script stores text.
        EXPECT_EQ(Text(1001), Sjis(c.result)) << c.command;
    }
    EXPECT_EQ(Text(1000), "cd");

    // An int on either side of substr or remove is refused.
    EXPECT_EQ(Run("global int a\nglobal str b\n", "arrayedit a, b, substr=1, start=1, count=1"), 108220);
    EXPECT_EQ(Run("global str a\nglobal int b\n", "arrayedit a, b, remove=1, start=1, count=1"), 108220);
}

// full turns ASCII and half-width katakana into full width, and half does the reverse, leaving
// hiragana alone. upper and lower change Latin letters of both widths and Greek, but not kana.
// Each selector needs a separate B and text on the A side.
TEST_F(VarEditTest, WidthAndCase) {
    struct Case {
        const char* selector;
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"full", "abc 1ｱ", "ａｂｃ　１ア"}, {"half", "ＡＢ　１アあ", "AB 1ｱあ"},
        {"upper", "aｂαあ", "AＢΑあ"},    {"lower", "AＢΑあ", "aｂαあ"},
    };
    for (const Case& c : cases) {
        std::string declarations = "global str a = \"" + std::string(c.text) + "\"\nglobal str b\n";
        EXPECT_EQ(Run(declarations, "arrayedit a, b, " + std::string(c.selector) + "=1"), 0) << c.selector;
        EXPECT_EQ(Text(1001), Sjis(c.result)) << c.selector;
        EXPECT_EQ(Run(declarations, "arrayedit a, " + std::string(c.selector) + "=1"), 101140) << c.selector;
        EXPECT_EQ(Run("global int a\nglobal str b\n", "arrayedit a, b, " + std::string(c.selector) + "=1"), 108220);
    }
}

// a is filled with 1 to 4 and keeps its size under insert and delete: insert shifts up and drops
// the last element, and delete shifts down and zeroes the last. An out-of-range index is taken as
// the nearest end, so insert=9 acts on index 3 and delete=-1 on index 0. resize runs before insert
// in one command, so resize*=2, insert=0 gives eight elements led by a new zero.
TEST_F(VarEditTest, ResizeInsertDelete) {
    struct Case {
        const char* declarations;
        const char* command;
        std::vector<int64_t> result;
    };
    const char* const four = "global int a[4]\n";
    const std::string fill = "    a[0] = 1\n    a[1] = 2\n    a[2] = 3\n    a[3] = 4\n    ";
    const Case cases[] = {
        {four, "arrayedit a, insert=2", {1, 2, 0, 3}},
        {four, "arrayedit a, delete=1", {1, 3, 4, 0}},
        {four, "arrayedit a, insert=9", {1, 2, 3, 0}},
        {four, "arrayedit a, insert=-1", {0, 1, 2, 3}},
        {four, "arrayedit a, delete=-1", {2, 3, 4, 0}},
        {four, "arrayedit a, delete=9", {1, 2, 3, 0}},
        {four, "arrayedit a, resize+=2", {1, 2, 3, 4, 0, 0}},
        {four, "arrayedit a, resize=2", {1, 2}},
        {four, "arrayedit a, resize*=2, insert=0", {0, 1, 2, 3, 4, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.declarations, fill + c.command), 0) << c.command;
        const VariableRecord* a = FindVariable(1000);
        ASSERT_EQ(a->count, static_cast<int64_t>(c.result.size())) << c.command;
        // dims[0] follows the new count.
        EXPECT_EQ(a->dims[0], c.result.size());
        for (size_t k = 0; k < c.result.size(); ++k) EXPECT_EQ(Int(1000, k), c.result[k]) << c.command << " " << k;
    }

    // Strings and doubles move the same way; new strings are empty.
    EXPECT_EQ(Run("global str s[3] = \"x\"\n", "    s[1] = \"y\"\n    arrayedit s, insert=1\n    arrayedit s, resize+=1"), 0);
    const std::vector<std::string> strings = {"x", "", "y", ""};
    // x, y, x becomes x, "", y after the insert, then gains an empty fourth string with resize+=1.
    for (size_t k = 0; k < strings.size(); ++k) EXPECT_EQ(Text(1000, k), strings[k]) << k;
    EXPECT_EQ(Run("global float f[3] = 1.5\n", "    f[2] = 7\n    arrayedit f, delete=0\n    arrayedit f, resize-=1"), 0);
    EXPECT_EQ(FindVariable(1000)->count, 2);
    // 1.5, 1.5, 7 loses index 0 and then its last element, leaving 1.5, 7.
    EXPECT_EQ(Float(1000, 1), 7.0);
    EXPECT_EQ(Run("global str s[3] = \"x\"\n", "    arrayedit s, resize=1"), 0);
    EXPECT_EQ(Text(1000, 0), "x");
}

// Sizes below 1, a multi-dimensional array and a single value are refused by a message box alone,
// with no report and no quit; resize=4000001 is reported instead. 4 * 0x4000000000000001 wraps to
// 4, so that case changes nothing and shows no box.
TEST_F(VarEditTest, RefusedResizes) {
    struct Case {
        const char* declarations;
        const char* command;
        int report;
        const char* box;  // UTF-8 text of the message box, or null
    };
    const Case cases[] = {
        {"global int a[4]\n", "arrayedit a, resize=0", 0, "変更後の配列サイズが不正です。"},
        {"global int a[4]\n", "arrayedit a, resize-=9", 0, "変更後の配列サイズが不正です。"},
        {"global int a[2][2]\n", "arrayedit a, resize=8", 0, "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。"},
        {"global int a\n", "arrayedit a, insert=0", 0, "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。"},
        {"global int a[2][2]\n", "arrayedit a, delete=0", 0, "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。"},
        {"global int a[4]\n", "arrayedit a, resize=4000001", 101100, nullptr},
        {"global int a[4]\n", "arrayedit a, resize*=0x4000000000000001", 0, nullptr},  // wraps to 4
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.declarations, c.command), c.report) << c.command;
        if (c.box) {
            ASSERT_EQ(g_recordedMessageBoxes.size(), 1u) << c.command;
            EXPECT_EQ(g_recordedMessageBoxes[0].text, Sjis(c.box));
            EXPECT_FALSE(g_quitRequested.load());
        } else {
            EXPECT_TRUE(c.report != 0 || g_recordedMessageBoxes.empty()) << c.command;
        }
        // Every refusal leaves the size as declared: 1 for the single value, 4 for the arrays.
        EXPECT_EQ(FindVariable(1000)->count, FindVariable(1000)->dimCount == 0 ? 1 : 4) << c.command;
    }
}

// type of a float answers 2. width is the width of the first character, 2 for あ and 1 for a, and
// an empty string is reported. dims counts dimensions, and dimN gives the Nth, 1-based, or 0 past
// the last. length counts characters. search returns the first matching index from from on, taking
// a negative from as 0, and gives -1 when nothing matches or from is past the end.
TEST_F(VarEditTest, Information) {
    struct Case {
        std::string declarations;
        std::string command;
        int report;
        int64_t answer;
    };
    const char* const four = "global int a[4]\nglobal int r = -9\n";
    const std::string fill = "    a[0] = 1\n    a[1] = 2\n    a[2] = 3\n    a[3] = 3\n    ";
    const std::string floats = "global float a[3] = 2.5\nglobal int r = -9\n";
    const std::string texts = "global str a[3] = \"x\"\nglobal int r = -9\n";
    const Case cases[] = {
        {"global float a\nglobal int r\n", "varinfo a, r, type=1", 0, 2},
        {"global str a = \"あa\"\nglobal int r\n", "varinfo a, r, width=1", 0, 2},
        {"global str a = \"aあ\"\nglobal int r\n", "varinfo a, r, width=1", 0, 1},
        {"global str a = \"\"\nglobal int r = -9\n", "varinfo a, r, width=1", 101450, -9},
        {"global int a\nglobal int r = -9\n", "varinfo a, r, width=1", 108220, -9},
        {"global int a[2][3][4]\nglobal int r\n", "varinfo a, r, dims=1", 0, 3},
        {"global int a[2][3][4]\nglobal int r\n", "varinfo a, r, dim2=1", 0, 3},
        {"global int a[2][3][4]\nglobal int r = -9\n", "varinfo a, r, dim5=1", 0, 0},
        {"global str a = \"aあb\"\nglobal int r\n", "varinfo a, r, length=1", 0, 3},
        {"global int a\nglobal int r = -9\n", "varinfo a, r, length=1", 108220, -9},
        {four, fill + "varinfo a, r, search=1, int=3", 0, 2},
        {four, fill + "varinfo a, r, search=1, int=3, from=3", 0, 3},
        {four, fill + "varinfo a, r, search=1, int=3, from=4", 0, -1},
        {four, fill + "varinfo a, r, search=1, int=9", 0, -1},
        {four, fill + "varinfo a, r, search=1, int=1, from=-5", 0, 0},
        {floats, "varinfo a, r, search=1, float=2.5", 0, 0},
        {floats, "    a[2] = 7\n    varinfo a, r, search=1, float=7, from=1", 0, 2},
        {texts, "    a[2] = \"y\"\n    varinfo a, r, search=1, text=\"y\"", 0, 2},
        {texts, "varinfo a, r, search=1, text=\"z\"", 0, -1},
        {"global int a\nglobal str r\n", "varinfo a, r, type=1", 101140, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.declarations, c.command), c.report) << c.declarations << c.command;
        // r is read only when it is an int; in the last case it is a string and the query is
        // reported.
        if (FindVariable(1001)->type == VAR_INT) {
            EXPECT_EQ(Int(1001), c.answer) << c.declarations << c.command;
        }
    }
}
}  // namespace
