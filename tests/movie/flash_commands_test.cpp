// The Flash commands #17, #18 and #19, run by scripts compiled with qzasm through the real frame
// on the headless platform: over a recording host, and over the unavailable host with Flash files
// on disk.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/tree.h"
#include "desktop/script_window_fixture.h"
#include "movie/flash_commands.h"
#include "movie/flash_host.h"
#include "script/compiled_data.h"
#include "script/variables.h"
#include "support/flash_writer.h"
#include "support/script_fixture.h"

namespace {

// The fetch ids F and R are used with FetchVarFloat and FetchVarInt to read back the globals f and
// r that Run declares before each script.
constexpr uint32_t F = 1002;  // "f"
constexpr uint32_t R = 1003;  // "r", nine integers

// A host that plays what the test says and records what it was asked.
struct RecordingHost {
    // One record per call to open, kept even when the open fails: the path as the command passed
    // it and its four placement integers.
    struct Opened {
        std::string path;
        std::vector<int32_t> rect;
    };
    std::vector<Opened> opened;
    // Counts up on each successful open, while close sets it straight to 0, so mostHeld above 1
    // would mean a start opened a movie without closing the one before.
    int held = 0;       // movies open and not closed
    int mostHeld = 0;
    int32_t frames = 120;  // what an open answers (-1: it fails)
    bool playing = true;
    int32_t frame = 5;
    FlashVariable variable = FlashVariable::ABSENT;
    std::string variableText;
};
// The host's callbacks capture nothing, so they reach this state through a global that Run
// reassigns from its argument before each script.
RecordingHost s_host;

// playing and currentFrame answer only while a movie is held, so after a close or a failed open
// they report stopped and frame 0.
const FlashHost RECORDING_HOST = {
    .open =
        [](const char* path, const int32_t rect[4]) {
            s_host.opened.push_back({path, {rect, rect + 4}});
            // A negative frame count is returned before held is counted, so a failed open leaves
            // nothing held.
            if (s_host.frames < 0) return s_host.frames;
            s_host.mostHeld = std::max(s_host.mostHeld, ++s_host.held);
            return s_host.frames;
        },
    .close = [] { s_host.held = 0; },
    .playing = [] { return s_host.held > 0 && s_host.playing; },
    .currentFrame = [] { return s_host.held > 0 ? s_host.frame : 0; },
    .rootVariable =
        [](const char* name, std::string* text) {
            // With no movie held the name is not even checked; the command must answer 0 without a
            // message box.
            if (s_host.held == 0) return FlashVariable::NO_PLAYER;
            EXPECT_STREQ(name, "tavrix");
            *text = s_host.variableText;
            return s_host.variable;
        },
};

// #19 with each selector in turn into r[0] .. r[8].
const char* const ALL_SELECTORS =
    "    flashinfo playing=1, result=r[0]\n    flashinfo variable=1, result=r[1]\n    flashinfo x=1, result=r[2]\n"
    "    flashinfo y=1, result=r[3]\n    flashinfo width=1, result=r[4]\n    flashinfo height=1, result=r[5]\n"
    "    flashinfo frame=1, result=r[6]\n    flashinfo value=1, result=r[7]\n    flashinfo frames=1, result=r[8]\n";

class FlashCommandTest : public ScriptWindowTest {
protected:
    // A fresh engine with a Flash file on disk and `host` (the recording one set as `recording`)
    // running `lines` for one pass; the report it made ("" for none).
    std::string Run(const std::string& lines, const FlashHost* host = &RECORDING_HOST, RecordingHost recording = {}) {
        // Each run starts from a reset engine with window 0 and the system trees built, then
        // installs the host and its state before the script is loaded, so the commands in the
        // first pass already see them.
        ResetEngineForTest();
        MakeMainWindow();
        BuildSystemTrees();
        s_host = recording;
        g_flashHost = host;
        WriteFile("movies/intro.swf", MakeFlashFile({}));
        return Load(lines, "global int n = -7\nglobal str s = \"x\"\nglobal float f = -1\nglobal int r[9]\n");
    }
    // The nine selectors of ALL_SELECTORS in order: playing, variable, x, y, width, height, frame,
    // value, frames.
    static std::vector<int64_t> Results() {
        std::vector<int64_t> values;
        for (int i = 0; i < 9; ++i) values.push_back(FetchVarInt(R, i));
        return values;
    }
};

using Values = std::vector<int64_t>;
using Rect = std::vector<int32_t>;

TEST_F(FlashCommandTest, AStartedMovieIsPlacedAndAnswersEverySelector) {
    EXPECT_EQ(Run(std::string("    flash \"Movies/Intro.SWF\", start=1, value=7\n") + ALL_SELECTORS), "");
    ASSERT_EQ(s_host.opened.size(), 1u);
    EXPECT_EQ(s_host.opened[0].path, "movies\\intro.swf");
    EXPECT_EQ(s_host.opened[0].rect, (Rect{0, 0, 640, 480}));  // the top left corner, window 0's game size
    // Variable is 0 because the default host state answers ABSENT; frame 5 and frames 120 come
    // from the host, value 7 from the flash command.
    EXPECT_EQ(Results(), (Values{1, 0, 0, 0, 640, 480, 5, 7, 120}));
    EXPECT_EQ(g_flashFile, "movies\\intro.swf");
}

TEST_F(FlashCommandTest, PlacementArgumentsApplyTheirOperators) {
    // Given placement first, then changed by operators; a newly chosen file puts what it is not
    // given back to the defaults.
    EXPECT_EQ(Run("    flash \"movies/intro.swf\", x=10, y=20, width=300, height=200\n"
                  "    flash x+=5, width-=100, height*=2, start=1\n"
                  "    wait 1\n"
                  "    flash \"movies/intro.swf\", y+=7, start=1\n"),
              "");
    ASSERT_EQ(s_host.opened.size(), 1u);
    // x 10 + 5 = 15, y stays 20, width 300 − 100 = 200, height 200 × 2 = 400, applied before the
    // first start opens.
    EXPECT_EQ(s_host.opened[0].rect, (Rect{15, 20, 200, 400}));
    // The next pass runs the lines after the wait, where the second flash command picks the file
    // again and starts it.
    EXPECT_EQ(PassReport(), "");
    ASSERT_EQ(s_host.opened.size(), 2u);
    // The new file reset x, width and height to 0, 640 and 480, and y to 0 before += 7 made it 27.
    EXPECT_EQ(s_host.opened[1].rect, (Rect{0, 27, 640, 480}));
}

TEST_F(FlashCommandTest, AMissingFileIsReportedAndEndsTheProgram) {
    char expected[1024];
    // The report carries the path after lowercasing and the change to backslashes.
    FormatText(expected, sizeof expected, LookUpErrorText(ERR_FILE_MISSING), "movies\\outro.swf");
    EXPECT_EQ(Run("    flash \"movies/intro.swf\"\n    flash \"Movies/Outro.swf\", start=1\n"), expected);
    EXPECT_TRUE(g_quitRequested);
    EXPECT_TRUE(s_host.opened.empty());
    // The file chosen before the failing command stays the current one.
    EXPECT_EQ(g_flashFile, "movies\\intro.swf");
}

TEST_F(FlashCommandTest, AStartWithoutAFilePlaysTheOneChosenBefore) {
    EXPECT_EQ(Run("    flashinfo frames=1, result=r[0]\n    flash \"movies/intro.swf\"\n    flashinfo frames=1, result=r[1]\n"
                  "    flash start=1, value=3\n    flashinfo frames=1, result=r[2]\n    flashinfo value=1, result=r[3]\n"),
              "");
    ASSERT_EQ(s_host.opened.size(), 1u);
    EXPECT_EQ(s_host.opened[0].path, "movies\\intro.swf");
    // Choosing a file alone opens nothing, so frames stays 0 until the start.
    EXPECT_EQ(FetchVarInt(R, 0), 0);  // nothing started yet
    EXPECT_EQ(FetchVarInt(R, 1), 0);
    EXPECT_EQ(FetchVarInt(R, 2), 120);
    EXPECT_EQ(FetchVarInt(R, 3), 3);
}

TEST_F(FlashCommandTest, AStartReplacesTheMovieHeld) {
    // Each start opens again: three opens in all, yet held never passes 1 because the old movie is
    // closed first.
    EXPECT_EQ(Run("    flash \"movies/intro.swf\", start=1\n    flash start=1\n    flash start=1\n"), "");
    EXPECT_EQ(s_host.opened.size(), 3u);
    EXPECT_EQ(s_host.held, 1);
    EXPECT_EQ(s_host.mostHeld, 1);
}

TEST_F(FlashCommandTest, AFailedStartIsNotReportedAsPlaying) {
    RecordingHost failing;
    failing.frames = -1;
    const std::string lines = std::string("    flash \"movies/intro.swf\", x=3, start=1, value=9\n") + ALL_SELECTORS;
    EXPECT_EQ(Run(lines, &RECORDING_HOST, failing), "");
    EXPECT_EQ(s_host.opened.size(), 1u);
    EXPECT_EQ(g_flashPlaying, 0);
    // A failed open keeps the placement (x 3, width 640, height 480) but clears playing, frame,
    // value and frames.
    EXPECT_EQ(Results(), (Values{0, 0, 3, 0, 640, 480, 0, 0, 0}));
    // A failed start after a good one leaves nothing playing either.
    EXPECT_EQ(Run("    flash \"movies/intro.swf\", start=1\n    wait 1\n    flash start=1\n    flashinfo frames=1, result=n"), "");
    EXPECT_EQ(g_flashPlaying, 1);
    // The second pass's start now fails; close already ran, so held ends at 0 and frames reads 0.
    s_host.frames = -1;
    EXPECT_EQ(PassReport(), "");
    EXPECT_EQ(g_flashPlaying, 0);
    EXPECT_EQ(s_host.held, 0);
    EXPECT_EQ(FetchVarInt(N, 0), 0);
}

TEST_F(FlashCommandTest, TheRootVariableIsStoredWhenItHoldsAnInteger) {
    const std::string box = Sjis("変数 tavrix が見つかりませんでした。\r\nルートの変数になっているか、また整数が格納されているか、\r\n確認してください。");
    struct Case {
        FlashVariable found;
        const char* text;
        int64_t stored;
        bool boxShown;
    };
    // Only text that is wholly a decimal integer in the 64-bit range is stored; a fraction, a
    // leading space, empty text, a value past 64 bits or an absent variable store 0 and show the
    // box.
    const Case cases[] = {
        {FlashVariable::FOUND, "42", 42, false},
        {FlashVariable::FOUND, "-9000000000", -9000000000, false},
        {FlashVariable::FOUND, "1.5", 0, true},
        {FlashVariable::FOUND, " 4", 0, true},
        {FlashVariable::FOUND, "", 0, true},
        {FlashVariable::FOUND, "99999999999999999999", 0, true},
        {FlashVariable::ABSENT, "", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ClearMessageBoxRecords();
        // The variable's answer is set after the first pass, so the flashinfo in the second pass
        // reads it.
        EXPECT_EQ(Run("    flash \"movies/intro.swf\", start=1\n    wait 1\n    flashinfo variable=1, result=n"), "");
        s_host.variable = c.found;
        s_host.variableText = c.text;
        EXPECT_EQ(PassReport(), "");
        EXPECT_EQ(FetchVarInt(N, 0), c.stored);
        ASSERT_EQ(g_recordedMessageBoxes.size(), c.boxShown ? 1u : 0u);
        if (c.boxShown) {
            EXPECT_EQ(g_recordedMessageBoxes[0].text, box);
        }
    }
    // Without a movie in a player: 0 and no box.
    ClearMessageBoxRecords();
    EXPECT_EQ(Run("    flashinfo variable=1, result=n"), "");
    EXPECT_EQ(FetchVarInt(N, 0), 0);
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
}

TEST_F(FlashCommandTest, CloseClearsTheStateWithOrWithoutAMovie) {
    EXPECT_EQ(Run(std::string("    flash \"movies/intro.swf\", x=4, start=1, value=7\n    flashclose\n") + ALL_SELECTORS), "");
    EXPECT_EQ(s_host.held, 0);
    // The close clears playing, frame, value and frames but keeps the placement x 4 and the size.
    EXPECT_EQ(Results(), (Values{0, 0, 4, 0, 640, 480, 0, 0, 0}));
    EXPECT_EQ(g_flashFile, "");
    EXPECT_EQ(Run(std::string("    flashclose\n") + ALL_SELECTORS), "");
    // With no file ever chosen, even width and height read 0.
    EXPECT_EQ(Results(), (Values{0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The file is gone with the close: a start opens nothing that exists.
    EXPECT_EQ(Run("    flash \"movies/intro.swf\"\n    flashclose\n    flash start=1\n"), "");
    // The close forgot the file name, so the later start opens an empty path.
    ASSERT_EQ(s_host.opened.size(), 1u);
    EXPECT_EQ(s_host.opened[0].path, "");
}

TEST_F(FlashCommandTest, StoppedValuesAreZeroOfTheVariablesKind) {
    // Without a movie, frames into a float variable stores 0.0 and frame into an integer stores 0.
    EXPECT_EQ(Run("    flashinfo frames=1, result=f\n    flashinfo frame=1, result=n"), "");
    EXPECT_EQ(FetchVarFloat(F, 0), 0.0);
    EXPECT_EQ(FetchVarInt(N, 0), 0);
    // value into a string variable is a kind error that ends the program and leaves s untouched.
    EXPECT_EQ(Run("    flashinfo value=1, result=s"), LookUpErrorText(ERR_WRONG_VALUE_KIND));
    EXPECT_TRUE(g_quitRequested);
    EXPECT_STREQ(FetchVarString(S, 0), "x");
}

TEST_F(FlashCommandTest, TheUnavailableHostTellsOnceAndCountsFramesFromTheHeader) {
    const std::string box = Sjis("このシステムには Flash の再生機能がないため、Flash の内容は表示されません。");
    struct Case {
        char compression;
        uint16_t frames;
        int32_t last;  // the movie's last frame, counted from 0 (0 for a movie of none)
    };
    // F, C and Z headers all yield the frame count; the last frame is frames − 1, but 0 for a
    // movie of none.
    for (const Case& c : {Case{'F', 345, 344}, Case{'C', 345, 344}, Case{'Z', 345, 344}, Case{'F', 1, 0}, Case{'F', 0, 0}}) {
        SCOPED_TRACE(std::string(1, c.compression) + " " + std::to_string(c.frames));
        ClearMessageBoxRecords();
        FlashFileFields fields;
        fields.compression = c.compression;
        fields.frameCount = c.frames;
        WriteFile("a.swf", MakeFlashFile(fields));
        EXPECT_EQ(Run(std::string("    flash \"a.swf\", start=1\n    flash start=1, value=2\n") + ALL_SELECTORS,
                      &g_unavailableFlashHost),
                  "");
        // Nothing plays: the movie stands at its last frame, so a wait for its end ends.
        EXPECT_EQ(Results(), (Values{0, 0, 0, 0, 640, 480, c.last, 2, c.frames}));
        // Two starts, one box: the missing-player notice is shown only once.
        ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
        EXPECT_EQ(g_recordedMessageBoxes[0].text, box);
    }
}

TEST_F(FlashCommandTest, AFileWhoseHeaderCannotBeReadHasNoFramesAndALogLine) {
    WriteFile("bad.swf", "GIF89a, not a movie");
    EXPECT_EQ(Run("    flash \"bad.swf\", start=1\n    flashinfo frames=1, result=n", &g_unavailableFlashHost), "");
    // An unreadable header gives 0 frames and writes its reason to info.txt, with no report.
    EXPECT_EQ(FetchVarInt(N, 0), 0);
    EXPECT_NE(ReadFile("info.txt").find("Flash file bad.swf: not a Flash file"), std::string::npos) << ReadFile("info.txt");
}

}  // namespace
