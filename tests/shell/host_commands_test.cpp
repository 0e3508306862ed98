// The clipboard, text-file and dialog commands (#5, #6, #7, #8, #10), run by scripts compiled with
// qzasm on the headless platform, and the field scan of text and CSV files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "script/script_game.h"
#include "shell/host_commands.h"

namespace {

std::vector<std::string> Fields(const std::string& data) {
    std::vector<std::string> fields;
    ScanTextFields(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                   [&](std::string_view field) { fields.emplace_back(field); });
    return fields;
}

TEST(TextFieldScan, FieldsLineEndsQuotesAndBlanks) {
    const std::string sjisA = Sjis("あ");
    const struct {
        std::string data;
        std::vector<std::string> fields;
    } kCases[] = {
        // Lines with and without commas; the last line has no line end, so its last field drops.
        {"a,b,c\r\nx\r\ny,z", {"a", "b", "c", "\r", "\r", "y"}},
        // Leading blanks dropped, trailing ones kept.
        {"  a, b ,c\n", {"a", "b ", "c", "\r"}},
        // A comma inside double quotes does not split; the quotes stay.
        {"\"a,b\",c\r", {"\"a,b\"", "c", "\r"}},
        // Two commas alone: three empty fields, no line element.
        {",,\n", {"", "", ""}},
        // A blank line and a line of blanks give nothing.
        {"\n  \t \r\n", {}},
        // An apostrophe keeps its flag across line ends, until the next one.
        {"it's,x\na,b\nc',d\n", {"\r", "\r", "c'", "d", "\r"}},
        // A double quote's span ends at the line break.
        {"\"a,\nb,c\n", {"\r", "b", "c", "\r"}},
        // A lone CR, a lone LF and CR LF all end lines.
        {"a,\rb,\nc,\r\n", {"a", "", "\r", "b", "", "\r", "c", "", "\r"}},
        // A blank is skipped before the field text only, so an opening quote drops out with it.
        {"\" a\",b\n", {"a\"", "b", "\r"}},
        // The second byte of a double-byte character is never a comma or a line end.
        {sjisA + "\x81,\x82\n" + "q,\n", {sjisA + "\x81,\x82\nq", "", "\r"}},
        // A last byte that is a CR, or a lone lead byte at the very end.
        {"a,b\r", {"a", "b", "\r"}},
        {"a,b,\x82", {"a", "b"}},
        {"", {}},
    };
    for (const auto& c : kCases) EXPECT_EQ(Fields(c.data), c.fields) << c.data;
}

class HostCommandTest : public ScriptGameTest {};

// Variables from 1000 in order of declaration.
constexpr uint32_t V0 = 1000, V1 = 1001, V2 = 1002;

TEST_F(HostCommandTest, ReadTextFileStoresFieldsAndCountMatches) {
    WriteFile("data/table.csv", "a,b,c\r\nx\r\ny,z");
    ASSERT_TRUE(Load("global str cells[5]\n"
                     "global int count = -1\n"
                     "global float fcount = -1.0\n"
                     "*SYSTEM_START\n"
                     "    readtext \"DATA/Table.csv\", cells\n"
                     "    countfields \"data/table.csv\", 1, count\n"
                     "    countfields \"data/table.csv\", result=fcount\n"
                     "    wait 1\n"));
    Pass();
    EXPECT_EQ(TakeReport(), 0);
    // Five elements: the sixth field is dropped without an error.
    const char* expected[] = {"a", "b", "c", "\r", "\r"};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Text(V0, k), expected[k]) << k;
    EXPECT_EQ(Int(V1), 6);
    // Without id 1 nothing is counted.
    EXPECT_EQ(Float(V2), -1.0);
}

TEST_F(HostCommandTest, LongFieldsAreCutBetweenCharactersAndMissingNamesAreReported) {
    // 4094 ASCII bytes, then a double-byte character across the 4095-byte limit.
    std::string longField(4094, 'x');
    longField += Sjis("あ") + "tail";
    WriteFile("long.csv", longField + ",b\n");
    ASSERT_TRUE(Load("global str cells[4]\n"
                     "global int count = 5\n"
                     "global int done = 0\n"
                     "*SYSTEM_START\n"
                     "    readtext \"long.csv\", cells\n"
                     "    readtext \"long.csv\"\n"
                     "    done = 1\n"
                     "    readtext \"missing.csv\", cells\n"
                     "    done = 2\n"
                     "    countfields count=1, result=count\n"
                     "    done = 3\n"
                     "    wait 1\n"));
    Pass();
    EXPECT_EQ(Text(V0, 0), std::string(4094, 'x'));
    EXPECT_EQ(Text(V0, 1), "b");
    EXPECT_EQ(Int(V2), 1);
    // A missing file is the loader's report with the end flag; an absent name is the empty name.
    const std::string missing = LookUpErrorText(104060);  // "[%s]" and the text
    EXPECT_EQ(std::string(g_errorText), "[missing.csv]" + missing.substr(4));
    EXPECT_TRUE(g_quitRequested);
    TakeReport();
    Pass();
    EXPECT_EQ(Int(V2), 2);
    EXPECT_EQ(std::string(g_errorText), "[]" + missing.substr(4));
    EXPECT_EQ(Int(V1), 5);
}

TEST_F(HostCommandTest, ClipboardRoundTripDropsControlBytesAndCutsAt1024) {
    ASSERT_TRUE(Load("global str got[3]\n"
                     "global int done = 0\n"
                     "*SYSTEM_START\n"
                     "    got[0] = \"unchanged\"\n"
                     "    clipget 1, got[0]\n"
                     "    done = 1\n"
                     "    clipset 1, \"a\\tb\\nc\" + \"あ\"\n"
                     "    clipget 1, got[1]\n"
                     "    clipset text=\"not set without id 0\"\n"
                     "    clipget 1, got[2]\n"
                     "    done = 2\n"
                     "    wait 1\n"));
    // An empty clipboard: nothing stored, and the thread's turn ends.
    Pass();
    EXPECT_EQ(Text(V0, 0), "unchanged");
    EXPECT_EQ(Int(V1), 0);
    Pass();
    EXPECT_EQ(Int(V1), 2);
    EXPECT_EQ(Text(V0, 1), "abc" + Sjis("あ"));
    EXPECT_EQ(Text(V0, 2), "abc" + Sjis("あ"));
    std::string raw;
    ASSERT_TRUE(GetClipboardText(&raw));
    EXPECT_EQ(raw, "a\tb\nc" + Sjis("あ"));

    // 1023 bytes and a double-byte character from the 1024th byte on: kept whole.
    Restart();
    SetClipboardText(std::string(1023, 'k') + Sjis("い") + "more");
    ASSERT_TRUE(Load("global str got\n"
                     "*SYSTEM_START\n"
                     "    clipget 1, got\n"
                     "    wait 1\n"));
    Pass();
    EXPECT_EQ(Text(V0), std::string(1023, 'k') + Sjis("い"));
}

TEST_F(HostCommandTest, MessageBoxButtonsDefaultsIconsAndAnswers) {
    const struct {
        const char* args;
        int answer;
        uint32_t type;
        int64_t stored;
    } kCases[] = {
        {"", ANSWER_OK, MSGBOX_OK, 1},
        {", okcancel=1, default=2, icon=1", ANSWER_CANCEL, MSGBOX_OKCANCEL | MSGBOX_DEFBUTTON2 | MSGBOX_ICONINFORMATION, 2},
        {", yesno=1, icon=3", ANSWER_NO, MSGBOX_YESNO | MSGBOX_ICONWARNING, 2},
        // The later of ids 13 and 15 wins; Cancel of Yes/No/Cancel is 3.
        {", okcancel=1, yesnocancel=1, default=3, icon=4", ANSWER_CANCEL,
         MSGBOX_YESNOCANCEL | MSGBOX_DEFBUTTON3 | MSGBOX_ICONERROR, 3},
        {", yesnocancel=1, default=7, icon=9", ANSWER_YES, MSGBOX_YESNOCANCEL, 1},
    };
    for (const auto& c : kCases) {
        Restart();
        ClearMessageBoxRecords();
        QueueMessageBoxAnswer(c.answer);
        ASSERT_TRUE(Load(std::string("global float got = -1.0\n"
                                     "*SYSTEM_START\n"
                                     "    msgbox \"題\", \"本文\", result=got") +
                         c.args + "\n    wait 1\n"));
        Pass();
        ASSERT_EQ(g_recordedMessageBoxes.size(), 1u) << c.args;
        EXPECT_EQ(g_recordedMessageBoxes[0].caption, Sjis("題"));
        EXPECT_EQ(g_recordedMessageBoxes[0].text, Sjis("本文"));
        EXPECT_EQ(g_recordedMessageBoxes[0].type, c.type) << c.args;
        EXPECT_EQ(Float(V0), static_cast<double>(c.stored)) << c.args;
    }
    // A string variable for the result is the wrong kind.
    Restart();
    ASSERT_TRUE(Load("global str got\n"
                     "*SYSTEM_START\n"
                     "    msgbox \"a\", \"b\", result=got\n"
                     "    wait 1\n"));
    Pass();
    EXPECT_EQ(TakeReport(), 101140);
}

TEST_F(HostCommandTest, InputDialogAnswersAreCutAtTheLimitAndACancelStoresNothing) {
    QueueInputDialogAnswer(Sjis("名前です").c_str());
    QueueInputDialogAnswer(CANCEL_INPUT_DIALOG);
    ASSERT_TRUE(Load("global str name = \"-\"\n"
                     "global int ok = 0\n"
                     "global int done = 0\n"
                     "*SYSTEM_START\n"
                     "    msgbox \"Title\", \"Your name?\", initial=\"初期\", answer=name, result=ok, input=1, "
                     "limit=0x100000005, yesno=1, icon=2\n"
                     "    done = 1\n"
                     "    ok = 0\n"
                     "    msgbox \"again\", answer=name, result=ok, input=1\n"
                     "    done = 2\n"
                     "    msgbox answer=name, input=1\n"
                     "    done = 3\n"
                     "    wait 1\n"));
    Pass();
    ASSERT_EQ(g_recordedInputDialogs.size(), 2u);
    EXPECT_EQ(g_recordedInputDialogs[0].caption, "Title");
    EXPECT_EQ(g_recordedInputDialogs[0].prompt, "Your name?");
    EXPECT_EQ(g_recordedInputDialogs[0].initial, Sjis("初期"));
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
    // The limit is the low 32 bits: 5 bytes, cut before the character that would pass them.
    EXPECT_EQ(Text(V0), Sjis("名前"));
    EXPECT_EQ(Int(V2), 1);
    // Cancelled: nothing stored, the turn ends, the log says why.
    EXPECT_EQ(Int(V1), 0);
    EXPECT_NE(ReadFile("info.txt").find("Input dialog: the input dialog was cancelled"), std::string::npos);
    // Without a queued answer the dialog answers with its initial text, here the empty one.
    Pass();
    EXPECT_EQ(Int(V2), 3);
    EXPECT_EQ(Text(V0), "");
    EXPECT_EQ(g_recordedInputDialogs[2].caption, "");
}

}  // namespace
