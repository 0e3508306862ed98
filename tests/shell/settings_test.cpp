/*
 * Tests how the shell turns settings images into engine globals: the user image (qzcfg.dat), the
 * project image (QZBIN/QzCfg.qzb) with its range and length checks, the copied command line, and
 * the folder writability probe. The fixture parses a two-entry error-text table and points
 * g_programDir at its folder m_dir, so each refusal can be checked by the text of the last
 * recorded dialog. Each test calls a settings function and then checks the globals. Between cases,
 * InitSettings or ResetEngineForTest returns the globals to a known state.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/engine.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/pack.h"
#include "platform/platform.h"
#include "shell/lifecycle.h"
#include "shell/settings.h"
#include "support/engine_fixture.h"
#include "support/qze_writer.h"
#include "support/settings_writer.h"

namespace {

// Fixture that adds error texts, the program folder and byte-image helpers on top of EngineTest.
class SettingsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Ids 901000 and 901020 get the texts "T901000" and "T901020", which the refusal cases
        // compare against DialogText().
        std::string table = MakeQzeImage({{901000, "T901000"}, {901020, "T901020"}});
        ParseErrorTexts(reinterpret_cast<const uint8_t*>(table.data()), table.size());
        // The program folder uses the engine's backslash form with a trailing separator, so files
        // written into m_dir are found there.
        g_programDir = ToEngineFolder(m_dir);
    }
    // Example: "/tmp/x" becomes "\tmp\x\", with every '/' swapped and one separator appended.
    static std::string ToEngineFolder(const std::filesystem::path& p) {
        std::string s = p.string() + "/";
        for (char& c : s) if (c == '/') c = '\\';
        return s;
    }
    void ApplyUser(const std::string& image) {
        ApplyUserSettings(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    }
    int ApplyProject(const std::string& image) {
        return ApplyProjectSettings(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    }
    // The text of the one error dialog shown so far, or "".
    std::string DialogText() {
        return g_recordedMessageBoxes.empty() ? "" : g_recordedMessageBoxes.back().text;
    }
};

// With no qzcfg.dat in the folder, loading still returns 0. The tile limits stay 0 here, while an
// applied image always sets them to 512 and 256.
TEST_F(SettingsTest, WithoutUserSettingsEveryValueKeepsItsDefault) {
    EXPECT_EQ(LoadUserSettings(), 0);
    EXPECT_EQ(g_movieDirectShow, 1);
    EXPECT_EQ(g_allowSse, 1);
    EXPECT_EQ(g_allowSse2, 1);
    EXPECT_EQ(g_workerMax, 2);
    EXPECT_EQ(g_displayModeSwitch, 0);
    EXPECT_EQ(g_changeDisplayMode, 1);
    EXPECT_EQ(g_screenScaleMode, 1);
    EXPECT_EQ(g_d3dScaleFilter, 0);
    EXPECT_EQ(g_smoothScaling, 1);
    EXPECT_EQ(g_gpuDrawing.load(), 1);
    EXPECT_EQ(g_reportCaptionDoubleClick, 0);
    EXPECT_EQ(g_userSettingFlag, 0);
    EXPECT_EQ(g_skipHardwareVp, 0);
    EXPECT_EQ(g_texture16Bit, 0);
    EXPECT_EQ(g_textureFormat, 0);
    EXPECT_EQ(g_textureDither, 1);
    EXPECT_EQ(g_tileWidthLimit, 0);
    EXPECT_EQ(g_tileHeightLimit, 0);
}

TEST_F(SettingsTest, EachUserFieldIsHonouredOnlyAtItsListedValues) {
    // Every other field of the image is set to a value that no field honours, so a case shows
    // only the effect of its own field.
    const uint32_t IGNORED = 7;
    // One row per honoured value of one field. Unlisted values such as field 0 = 2 or field 7 = 4
    // leave the default, and field 8 drives three globals at once.
    struct Case {
        int field;
        uint32_t value;
        std::function<bool()> holds;
    } cases[] = {
        {0, 0, [] { return g_movieDirectShow == 0; }},
        {0, 1, [] { return g_movieDirectShow == 1; }},
        {0, 2, [] { return g_movieDirectShow == 1; }},
        {1, 1, [] { return g_userSettingField1 == 1; }},
        {1, 2, [] { return g_userSettingField1 == 0; }},
        {2, 0, [] { return g_allowSse == 0; }},
        {2, 0xFFFFFFFF, [] { return g_allowSse == 1; }},
        {3, 0, [] { return g_allowSse2 == 0; }},
        {3, 2, [] { return g_allowSse2 == 1; }},
        {4, 0, [] { return g_workerMax == 1; }},
        {4, 1, [] { return g_workerMax == 2; }},
        {5, 1, [] { return g_displayModeSwitch == 1; }},
        {5, 2, [] { return g_displayModeSwitch == 0; }},
        {6, 0, [] { return g_changeDisplayMode == 1; }},
        {6, 1, [] { return g_changeDisplayMode == 0; }},
        {6, 2, [] { return g_changeDisplayMode == 1; }},
        {7, 0, [] { return g_screenScaleMode == 1; }},
        {7, 1, [] { return g_screenScaleMode == 2; }},
        {7, 2, [] { return g_screenScaleMode == 3; }},
        {7, 3, [] { return g_screenScaleMode == 0; }},
        {7, 4, [] { return g_screenScaleMode == 1; }},
        {8, 0, [] { return g_d3dScaleFilter == 3 && g_smoothScaling == 1 && g_gpuDrawing == 1; }},
        {8, 1, [] { return g_d3dScaleFilter == 2 && g_smoothScaling == 1 && g_gpuDrawing == 1; }},
        {8, 2, [] { return g_d3dScaleFilter == 1 && g_smoothScaling == 1 && g_gpuDrawing == 0; }},
        {8, 3, [] { return g_d3dScaleFilter == 0 && g_smoothScaling == 0 && g_gpuDrawing == 0; }},
        {8, 4, [] { return g_d3dScaleFilter == 0 && g_smoothScaling == 1 && g_gpuDrawing == 1; }},
        {9, 1, [] { return g_reportCaptionDoubleClick == 1; }},
        {10, 1, [] { return g_userSettingFlag == 1; }},
        {10, 2, [] { return g_userSettingFlag == 0; }},
        {12, 1, [] { return g_skipHardwareVp == 1; }},
        {13, 0, [] { return g_texture16Bit == 0 && g_textureFormat == 21; }},
        {13, 1, [] { return g_texture16Bit == 1 && g_textureFormat == 26; }},
        {13, 2, [] { return g_texture16Bit == 0 && g_textureFormat == 0; }},
        {14, 0, [] { return g_textureDither == 0; }},
        {14, 2, [] { return g_textureDither == 1; }},
        {15, 2, [] { return g_userSettingField15 == 2; }},
        {15, 3, [] { return g_userSettingField15 == 0; }},
    };
    // Each case starts from a fresh InitSettings, so the effect of the previous case cannot make a
    // later check pass.
    for (const Case& c : cases) {
        InitSettings();
        // 32 fields of 4 bytes give the full 128-byte image, with every field other than the
        // tested one set to IGNORED.
        std::vector<uint32_t> fields(32, IGNORED);
        fields[static_cast<size_t>(c.field)] = c.value;
        ApplyUser(MakeUserSettingsImage(fields));
        // The field index and value are streamed into the message so a failing row can be
        // identified.
        EXPECT_TRUE(c.holds()) << "field " << c.field << " = " << c.value;
        // The fixed values come with every file.
        EXPECT_EQ(g_tileWidthLimit, 512);
        EXPECT_EQ(g_tileHeightLimit, 256);
        EXPECT_EQ(g_magFilter, 1);
        EXPECT_EQ(g_minFilter, 1);
        EXPECT_EQ(g_mipFilter, 0);
    }
}

TEST_F(SettingsTest, ShortUserSettingsFileGivesZeroForTheMissingFields) {
    // 36 bytes: fields 0 to 8 from the file, 9 to 15 as 0.
    WriteFile("qzcfg.dat", MakeUserSettingsImage({0, 1, 0, 0, 0, 1, 1, 3, 2}));
    EXPECT_EQ(LoadUserSettings(), 0);
    // Trace: field 0 = 0 disables DirectShow, field 4 = 0 gives one worker, field 7 = 3 gives
    // scale mode 0, and field 8 = 2 clears GPU drawing. Missing field 13 reads as 0, giving
    // texture format 21, and missing field 14 reads as 0, turning dither off.
    EXPECT_EQ(g_movieDirectShow, 0);
    EXPECT_EQ(g_allowSse, 0);
    EXPECT_EQ(g_workerMax, 1);
    EXPECT_EQ(g_changeDisplayMode, 0);
    EXPECT_EQ(g_screenScaleMode, 0);
    EXPECT_EQ(g_gpuDrawing.load(), 0);
    EXPECT_EQ(g_reportCaptionDoubleClick, 0);
    EXPECT_EQ(g_textureFormat, 21);
    EXPECT_EQ(g_textureDither, 0);
    EXPECT_EQ(g_tileWidthLimit, 512);

    // A file longer than 128 bytes is read only as far as its 32 fields.
    InitSettings();
    // 40 fields (160 bytes) plus trailing text; field 2 = 0 and field 13 = 1 must still take
    // effect, so the first 32 fields are read normally.
    std::vector<uint32_t> fields(40, 1);
    fields[2] = 0;
    WriteFile("qzcfg.dat", MakeUserSettingsImage(fields) + "trailing");
    LoadUserSettings();
    EXPECT_EQ(g_allowSse, 0);
    EXPECT_EQ(g_texture16Bit, 1);

    // A file cut inside a field.
    InitSettings();
    // Six bytes: field 0 is a whole zero word, and field 1 has only its low two bytes (01 00), yet
    // reads as 1. Field 2 is absent and reads as 0.
    WriteFile("qzcfg.dat", std::string("\x00\x00\x00\x00\x01\x00", 6));
    LoadUserSettings();
    EXPECT_EQ(g_movieDirectShow, 0);
    EXPECT_EQ(g_userSettingField1, 1);
    EXPECT_EQ(g_allowSse, 0);
}

// Fields wider than a byte keep only their low byte: shown 0x1FF gives 0xFF, debug 0x101 gives 1,
// and sound 0x200 gives 0.
TEST_F(SettingsTest, ProjectSettingsFillTheGameAndWindowValues) {
    ProjectSettings s;
    s.width = 800;
    s.height = 600;
    s.shown = 0x1FF;
    s.imageExtOrder = std::string("\x03\x01\x09\x02\x05\x06\x07\x08", 8);
    s.soundExtOrder = std::string("\x02\x01\x03\x04", 4);
    s.engineThread = 1;
    s.debug = 0x101;
    s.sound = 0x200;
    s.resizable = 1;
    s.framed = 0;
    s.title = Sjis("テスト");
    // ASSERT stops the test at a refused image rather than checking globals that were never
    // filled.
    ASSERT_EQ(ApplyProject(MakeProjectSettingsImage(s)), 0);
    EXPECT_EQ(g_mainGameWidth, 800);
    EXPECT_EQ(g_mainGameHeight, 600);
    EXPECT_EQ(g_mainShown, 0xFF);
    // Only the first four image-extension bytes and the first two sound-extension bytes are copied
    // into the globals.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(g_imageExtOrder), 4), s.imageExtOrder.substr(0, 4));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(g_soundExtOrder), 2), s.soundExtOrder.substr(0, 2));
    EXPECT_EQ(g_engineThreadMode, 1);
    EXPECT_EQ(g_debugMode, 1);
    EXPECT_EQ(g_soundEnabled, 0);
    EXPECT_EQ(g_resizableWindow, 1);
    EXPECT_EQ(g_framedWindow, 0);
    EXPECT_EQ(std::string(g_gameTitle), Sjis("テスト"));
    // A successful apply leaves no quit request behind.
    EXPECT_FALSE(g_quitRequested.load());

    // Size 0 x 0 is the desktop's size; an empty title shows as one space; a 128-byte title is kept.
    g_screenSize[0] = 1366;
    g_screenSize[1] = 768;
    s.width = s.height = 0;
    s.title = "";
    ASSERT_EQ(ApplyProject(MakeProjectSettingsImage(s)), 0);
    // 0 x 0 takes both dimensions from g_screenSize; a zero in only one dimension is refused in
    // the next test.
    EXPECT_EQ(g_mainGameWidth, 1366);
    EXPECT_EQ(g_mainGameHeight, 768);
    EXPECT_STREQ(g_gameTitle, " ");
    s.title = std::string(128, 'T');
    ASSERT_EQ(ApplyProject(MakeProjectSettingsImage(s)), 0);
    EXPECT_EQ(std::string(g_gameTitle), s.title);
}

// Accepted ranges are width 128 to 8192 and height 16 to 8192. Values outside them, or
// engineThread other than 0 or 1, give text 901020. A title over 128 bytes, or an image too short
// for its fixed fields or its announced title, gives 901000.
TEST_F(SettingsTest, ProjectSettingsOutOfRangeOrDamagedAreRefused) {
    ProjectSettings good;
    // Each case copies the default settings and changes one thing, so a refusal comes from that
    // change alone.
    auto with = [&](auto change) {
        ProjectSettings s = good;
        change(s);
        return MakeProjectSettingsImage(s);
    };
    // The default image is the base for the truncated cases below.
    std::string image = MakeProjectSettingsImage(good);
    struct Case {
        std::string image;
        int result;
        const char* text;
    } cases[] = {
        {with([](auto& s) { s.width = 128, s.height = 16; }), 0, ""},
        {with([](auto& s) { s.width = 8192, s.height = 8192; }), 0, ""},
        {with([](auto& s) { s.width = 0, s.height = 600; }), 1, "T901020"},
        {with([](auto& s) { s.width = 640, s.height = 0; }), 1, "T901020"},
        {with([](auto& s) { s.width = 127; }), 1, "T901020"},
        {with([](auto& s) { s.width = 8193; }), 1, "T901020"},
        {with([](auto& s) { s.height = 15; }), 1, "T901020"},
        {with([](auto& s) { s.height = 8193; }), 1, "T901020"},
        {with([](auto& s) { s.engineThread = 2; }), 1, "T901020"},
        {with([](auto& s) { s.engineThread = -1; }), 1, "T901020"},
        {with([](auto& s) { s.title = std::string(129, 'x'); }), 1, "T901000"},
        // Too short for the fixed fields, or for the title it announces.
        {image.substr(0, 65), 1, "T901000"},
        {"", 1, "T901000"},
        {image.substr(0, image.size() - 1), 1, "T901000"},
        {with([](auto& s) { s.titleLength = 100; }), 1, "T901000"},
    };
    for (const Case& c : cases) {
        // After each reset the error table is parsed again, as in SetUp, so the dialog text can be
        // compared.
        ResetEngineForTest();
        std::string table = MakeQzeImage({{901000, "T901000"}, {901020, "T901020"}});
        ParseErrorTexts(reinterpret_cast<const uint8_t*>(table.data()), table.size());
        // The image size is streamed into the message to tell the cases apart.
        EXPECT_EQ(ApplyProject(c.image), c.result) << c.image.size();
        EXPECT_EQ(DialogText(), c.text) << c.image.size();
        // Any refusal also requests quit; an accepted image must not.
        EXPECT_EQ(g_quitRequested.load(), c.result != 0);
    }
}

TEST_F(SettingsTest, LoadsProjectSettingsFromTheGameFolder) {
    // With no QZBIN/QzCfg.qzb present, loading returns -1 and shows exactly one dialog.
    EXPECT_EQ(LoadProjectSettings(), -1);
    EXPECT_EQ(g_recordedMessageBoxes.size(), 1u);
    ResetEngineForTest();
    ProjectSettings s;
    s.title = "demo";
    WriteFile("QZBIN/QzCfg.qzb", MakeProjectSettingsImage(s));
    EXPECT_EQ(LoadProjectSettings(), 0);
    // Settings left at their defaults give a width of 640.
    EXPECT_EQ(g_mainGameWidth, 640);
    EXPECT_STREQ(g_gameTitle, "demo");
}

TEST_F(SettingsTest, CopiesTheCommandLine) {
    // A lone program name is stored at index 0 but not counted, and every later entry stays empty.
    const char* none[] = {"tavren"};
    CopyCommandLineArgs(1, none);
    EXPECT_EQ(g_commandLineCount, 0);
    EXPECT_EQ(g_commandLine[0], "tavren");
    for (int k = 1; k < COMMAND_LINE_ENTRIES; ++k) EXPECT_EQ(g_commandLine[k], "");

    const char* many[] = {"tavren", "表", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    CopyCommandLineArgs(11, many);
    // Ten arguments are capped at eight, at indices 1 to 8, and "9" and "10" are dropped.
    EXPECT_EQ(g_commandLineCount, 8);
    // Each argument is stored as the Sjis form of its text.
    EXPECT_EQ(g_commandLine[1], Sjis("表"));
    EXPECT_EQ(g_commandLine[8], "8");
}

TEST_F(SettingsTest, WritabilityProbeLeavesTheFolderAsItWas) {
    // The probe returns 0 whether or not the folder is writable and reports the outcome only
    // through g_folderNotWritable; a writable folder is left with no files.
    EXPECT_EQ(ProbeFolderWritable(), 0);
    EXPECT_EQ(g_folderNotWritable, 0);
    EXPECT_TRUE(std::filesystem::is_empty(m_dir));

    // A user's own qzcfg.ini is neither truncated nor removed.
    WriteFile("qzcfg.ini", "[user]\nkeep=1\n");
    EXPECT_EQ(ProbeFolderWritable(), 0);
    EXPECT_EQ(g_folderNotWritable, 0);
    EXPECT_EQ(ReadFile("qzcfg.ini"), "[user]\nkeep=1\n");
    // Exactly one entry, the user's qzcfg.ini, remains after the probe.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1);

    // A folder where nothing can be created (gone while it is the working folder).
    std::filesystem::create_directory(m_dir / "gone");
    // The probe works in the current working folder, so deleting that folder while it is current
    // makes creating anything there fail.
    std::filesystem::current_path(m_dir / "gone");
    std::filesystem::remove(m_dir / "gone");
    EXPECT_EQ(ProbeFolderWritable(), 0);
    EXPECT_EQ(g_folderNotWritable, 1);
    // Returning to m_dir keeps later steps and teardown away from the deleted folder.
    std::filesystem::current_path(m_dir);
}

}  // namespace
