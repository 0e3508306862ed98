#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/engine.h"
#include "core/errors.h"
#include "platform/platform.h"
#include "support/engine_fixture.h"
#include "support/qze_writer.h"

namespace {

class ErrorsTest : public EngineTest {
protected:
    void LoadTable(const std::string& image) {
        ParseErrorTexts(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    }
    static const char* s_file;
    static int s_line;
    static bool Position(const char** file, int* line) {
        if (!s_file) return false;
        *file = s_file;
        *line = s_line;
        return true;
    }
    std::string Header(const std::string& file, int line) {
        return Sjis("[対象ファイル]\n") + file + Sjis("\n\n[場所]\n") + std::to_string(line) +
               Sjis(" 行目\n\n[内容]\n\n");
    }
};
const char* ErrorsTest::s_file = nullptr;
int ErrorsTest::s_line = 0;

TEST_F(ErrorsTest, LooksUpTextsInOrder) {
    LoadTable(MakeQzeImage({{101000, "first"}, {101000, "second"}, {ERR_OUT_OF_MEMORY, "table"}, {7, "seven"}}));
    EXPECT_STREQ(LookUpErrorText(101000), "first");
    EXPECT_STREQ(LookUpErrorText(7), "seven");
    // Built-in texts win over the table, and are Shift-JIS.
    EXPECT_STREQ(LookUpErrorText(ERR_OUT_OF_MEMORY), "\x83\x81\x83\x82\x83\x8A\x95\x73\x91\xAB\x82\xC5\x82\xB7\x81\x42");
    EXPECT_EQ(std::string(LookUpErrorText(123456)),
              Sjis("[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。"));
}

TEST_F(ErrorsTest, TheEnginesOwnCodesHaveTextsThatNameTheFile) {
    // A game's table holds the original codes only; the engine's own ones say what failed.
    LoadTable(MakeQzeImage({{ERR_SCRIPT_PAST_END, "from the table %s"}}));
    ReportErrorF(ERR_COMPILED_FILE_MALFORMED, 0, "qzbin\\qzt00003.qzb");
    EXPECT_EQ(std::string(g_errorText), Sjis("[内部エラー]\n\nコンパイル済みデータ[qzbin\\qzt00003.qzb]が壊れています。"));
    EXPECT_STREQ(LookUpErrorText(ERR_SCRIPT_PAST_END), "from the table %s");  // a game's own text wins
    for (const EngineErrorText& own : g_engineOwnErrorTexts) {
        SCOPED_TRACE(own.code);
        EXPECT_EQ(std::string(LookUpErrorText(own.code)), own.code == ERR_SCRIPT_PAST_END ? "from the table %s" : Sjis(own.utf8));
    }
}

TEST_F(ErrorsTest, ParsesOnlyWhatTheImageHolds) {
    struct Case {
        std::string image;
        uint32_t count;
    } cases[] = {
        {"", 0},
        {"short", 0},
        {MakeQzeImage({{1, "a"}, {2, "b"}}, 1000), 2},  // count larger than the records
        {MakeQzeImage({{1, "a"}, {2, "b"}}, 1), 1},
        {MakeQzeImage({{1, "a"}}) + std::string("\x02\x00\x00", 3), 1},  // a code cut short
        {MakeQzeImage({{1, "a"}, {2, "b"}}, 2).substr(0, MakeQzeImage({{1, "a"}, {2, "b"}}).size() - 1), 2},
    };
    for (const Case& c : cases) {
        LoadTable(c.image);
        EXPECT_EQ(g_errorCount, c.count) << c.image.size();
    }
    // The last text above had no NUL inside the image: it ends at the image's end.
    EXPECT_STREQ(LookUpErrorText(2), "b");
    std::vector<std::pair<int, std::string>> many;
    for (int k = 0; k < 300; ++k) many.emplace_back(k, "t" + std::to_string(k));
    LoadTable(MakeQzeImage(many));
    EXPECT_EQ(g_errorCount, 256u);
    EXPECT_STREQ(LookUpErrorText(299), LookUpErrorText(-5));
}

TEST_F(ErrorsTest, ReportFormatsWithPositionAndShowsOnlyFirstDialog) {
    LoadTable(MakeQzeImage({{101010, "bad value %d in [%s]"}, {101020, "second"}}));
    s_file = "scr\\main%s%n.txt";  // a "%" in a source name is text, never a conversion
    s_line = 42;
    g_scriptPositionSource = Position;
    ReportErrorAtF(101010, 0, int64_t{-7}, "layer");
    std::string expected = Header(s_file, 42) + "bad value -7 in [layer]";
    EXPECT_EQ(std::string(g_errorText), expected);
    EXPECT_STREQ(g_errorFile, s_file);
    EXPECT_EQ(g_errorLine, 42);
    EXPECT_FALSE(g_quitRequested.load());
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].text, expected);
    EXPECT_EQ(g_recordedMessageBoxes[0].caption, "TAVREN Debug Info.");

    // The end flag sets the quit request; a later report with flag 0 leaves it set; no further
    // dialog opens.
    ReportError(101020, 1);
    EXPECT_TRUE(g_quitRequested.load());
    EXPECT_EQ(g_errorFile, nullptr);
    EXPECT_EQ(g_errorLine, 1);
    ReportErrorAt(101020, 0);
    EXPECT_TRUE(g_quitRequested.load());
    EXPECT_EQ(g_recordedMessageBoxes.size(), 1u);
    s_file = nullptr;
}

TEST_F(ErrorsTest, ConversionsWithoutArgumentsProduceNothing) {
    LoadTable(MakeQzeImage({{101030, "[%s] %d%% done %I64d"}}));
    ReportError(101030, 0);
    EXPECT_STREQ(g_errorText, "[] % done ");
    // A position report while no thread runs has no header.
    ReportErrorAt(ERR_FILE_MISSING, 0);
    EXPECT_EQ(std::string(g_errorText), Sjis("[]ファイルが\n存在しません。"));
    EXPECT_EQ(g_errorFile, nullptr);
}

TEST_F(ErrorsTest, LongArgumentsAreCutOnCharacterBoundary) {
    std::string longName;
    for (int k = 0; k < 700; ++k) longName += Sjis("あ");
    longName = "x" + longName;  // odd start, so the limit falls inside a character
    ReportErrorF(ERR_FILE_MISSING, 0, longName);
    size_t length = std::strlen(g_errorText);
    EXPECT_LE(length, 1023u);
    EXPECT_GE(length, 1021u);
    // Every character is whole: walking by characters ends exactly at the end.
    size_t i = 0;
    while (i < length) i += (static_cast<uint8_t>(g_errorText[i]) >= 0x81) ? 2 : 1;
    EXPECT_EQ(i, length);
}

// Two threads report while the frame thread reports too and shows their queued dialog: the run's
// one dialog is taken under the report lock, so no second one slips in while the first is shown.
TEST_F(ErrorsTest, ThreadsReportingTogetherShowOneDialog) {
    for (int round = 0; round < 100; ++round) {
        g_errorDialogShown = 0;
        ClearMessageBoxRecords();
        std::atomic<bool> go{false};
        auto report = [&go] {
            while (!go.load()) {
            }
            for (int k = 0; k < 10; ++k) ReportErrorF(ERR_FILE_READ, 0, "voice.ogg");
        };
        std::thread a(report), b(report);
        go.store(true);
        for (int k = 0; k < 10; ++k) {
            ShowQueuedErrorDialog();
            ReportError(ERR_FILE_READ, 0);
        }
        a.join();
        b.join();
        ShowQueuedErrorDialog();
        ASSERT_EQ(g_recordedMessageBoxes.size(), 1u) << "round " << round;
    }
}

TEST_F(ErrorsTest, ReportFromAnotherThreadIsShownByTheFrameThread) {
    std::thread other([] { ReportErrorF(ERR_FILE_READ, 0, "voice.ogg"); });
    other.join();
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
    ShowQueuedErrorDialog();
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].text, Sjis("[voice.ogg]ファイルを\n読み込めませんでした。"));
    ReportError(ERR_FILE_READ, 0);
    ShowQueuedErrorDialog();
    EXPECT_EQ(g_recordedMessageBoxes.size(), 1u);
}

TEST_F(ErrorsTest, LogWritesHeaderOnceAndFiltersCategories) {
    LocalTime t{2026, 3, 4, 5, 6, 7, 0, 0};
    SetFakeLocalTime(&t);
    WriteInfoLog("", "first %s %d", "line", 1);
    WriteInfoLog("DBG", "not written");
    WriteInfoLog("ERR", "err %s", "%s%n");
    WriteInfoLog(nullptr, "null category");
    WriteInfoLog("ACT", "act");
    std::string separator = "//" + std::string(76, '-') + "\n";
    std::string expected = separator + Sjis("//■") + "26/03/04 time=05:06:07\n" + separator +
                           "first line 1\nerr %s%n\nnull category\nact\n";
    EXPECT_EQ(ReadFile("info.txt"), expected);
}

// A thread writes the log (as the tray thread notes a missing desktop service) while the engine
// resets its reporting at start: the header flag is shared by both, and every line still arrives,
// after a header.
TEST_F(ErrorsTest, LogFromAnotherThreadWhileReportingIsReset) {
    constexpr int kLines = 200;
    std::thread writer([] {
        for (int k = 0; k < kLines; ++k) WriteInfoLog("", "note %d", k);
    });
    for (int k = 0; k < kLines; ++k) InitErrorReporting();
    writer.join();
    std::string log = ReadFile("info.txt");
    EXPECT_EQ(log.rfind("//----", 0), 0u) << log.substr(0, 200);
    for (int k = 0; k < kLines; ++k) {
        ASSERT_NE(log.find("note " + std::to_string(k) + "\n"), std::string::npos) << "line " << k;
    }
}

TEST_F(ErrorsTest, ErrorBoxIsSystemModalAndFormatted) {
    ErrorBox(nullptr, "code %d: %s", 5, "%d");
    ErrorBox("Sound", "plain");
    ASSERT_EQ(g_recordedMessageBoxes.size(), 2u);
    EXPECT_EQ(g_recordedMessageBoxes[0].caption, Sjis("エラー"));  // the system's default caption
    EXPECT_EQ(g_recordedMessageBoxes[0].text, "code 5: %d");
    EXPECT_NE(g_recordedMessageBoxes[0].type & MSGBOX_SYSTEMMODAL, 0u);
    EXPECT_EQ(g_recordedMessageBoxes[1].caption, "Sound");
}

}  // namespace
