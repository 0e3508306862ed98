/*
 * Feeds the compiled-data parsers images built in memory by the Make…Image helpers and checks what
 * they keep and how they fail. An accepted image is checked through the globals it fills, such as
 * g_commandCount, g_variableCount, g_scriptNames and g_labels. A malformed one must return its
 * failure code and show a dialog with the expected error code, and, where the test checks it,
 * leave its count at zero. The fixture loads an error text table in which each code's text is its
 * own decimal digits, so the first recorded dialog can be read back as a number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/engine.h"
#include "core/errors.h"
#include "core/pack.h"
#include "platform/platform.h"
#include "qzasm/command_list.h"
#include "qzasm/formats.h"
#include "script/commands.h"
#include "script/compiled_data.h"
#include "script/scheduler.h"
#include "script/script_file.h"
#include "script/variables.h"
#include "shell/modules.h"
#include "support/binary_writer.h"
#include "support/engine_fixture.h"
#include "support/script_fixture.h"

namespace {

// The view aliases the string's buffer, so the string must outlive every parse that reads it.
const uint8_t* Bytes(const std::string& image) { return reinterpret_cast<const uint8_t*>(image.data()); }

// The code of the last report, by the text our qze.qzb gives for it.
class CompiledDataTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::vector<std::pair<int, std::string>> texts;
        // Each known code gets its own decimal digits as its text, so ReportedCode can parse the
        // code back out of the dialog.
        for (const ErrorText& text : ErrorTexts()) texts.emplace_back(text.code, std::to_string(text.code));
        std::string qze = MakeQzeImage(texts);
        ParseErrorTexts(Bytes(qze), qze.size());
    }
    // The code shown by the first dialog of the test, 0 when none was shown.
    int ReportedCode() {
        if (g_recordedMessageBoxes.empty()) return 0;
        return std::atoi(g_recordedMessageBoxes[0].text.c_str());
    }
};

TEST_F(CompiledDataTest, CommandTableNeedsEveryFetchedCommand) {
    std::vector<CommandEntry> commands = CanonicalCommands();
    std::string good = MakeQzcImage(commands);
    ASSERT_EQ(ParseCommandTable(Bytes(good), good.size()), 0);
    // The canonical table declares 101 commands with an identity key map, and CommandName gives an
    // empty string past the count.
    EXPECT_EQ(g_commandCount, 101u);
    EXPECT_STREQ(CommandName(87), "wait");
    EXPECT_STREQ(g_commands[87].argNames[1], "ms");
    EXPECT_EQ(g_keyMap[200], 200);
    EXPECT_STREQ(CommandName(101), "");

    // Cutting two bytes more than 256 off the end goes past the trailing key map into the last
    // errno text.
    std::string lastTextCut = good.substr(0, good.size() - 256 - 2);
    std::string badType = good;
    // The byte after the argument name "frames" and its terminator holds its value type, and 3 is
    // not a known type.
    badType[badType.find(std::string("frames\0", 7)) + 7] = 3;
    commands.resize(94);
    const std::string cases[] = {
        good.substr(0, 12),            // short header
        good.substr(0, 200),           // declarations cut off
        good.substr(0, good.size() - 1),  // key map one byte short
        lastTextCut,                   // an errno text without its end
        badType,                       // an unknown value type
        MakeQzcImage(commands),        // fewer than 95 commands
        MakeQzcImage(CanonicalCommands(), 1000000),  // a count beyond the image
    };
    for (const std::string& image : cases) {
        // The reset makes each case's dialog the first one recorded, so ReportedCode reads that
        // case's code.
        ClearMessageBoxRecords();
        g_errorDialogShown = 0;
        g_quitRequested.store(false);
        EXPECT_EQ(ParseCommandTable(Bytes(image), image.size()), -1);
        EXPECT_EQ(ReportedCode(), ERR_COMPILED_FILE_MALFORMED);
        EXPECT_EQ(g_commandCount, 0u);
    }
}

TEST_F(CompiledDataTest, CommandTableKeepsTheDeclarationsAByteCanName) {
    // Declarations past command 255 are read over (the texts and key map after them still load)
    // but not kept, so a long table costs no memory per declaration.
    std::vector<CommandEntry> commands = CanonicalCommands();
    // Commands 101 to 299 are named "extra"; only indices 0 to 255 are kept, so 255 has a name and
    // 256 reads as empty, while the key map after them still loads.
    commands.resize(300, CommandEntry{"extra", {}});
    std::string image = MakeQzcImage(commands);
    ASSERT_EQ(ParseCommandTable(Bytes(image), image.size()), 0);
    EXPECT_EQ(g_commandCount, MAX_KEPT_COMMANDS);
    EXPECT_STREQ(CommandName(255), "extra");
    EXPECT_STREQ(CommandName(256), "");
    EXPECT_EQ(g_keyMap[200], 200);
}

TEST_F(CompiledDataTest, SlotsHaveTheirFixedHandlers) {
    InstallCommandHandlers();
    // These slots get fixed handlers whatever the loaded table says: some are no-ops and some
    // report an unknown command.
    for (int slot : {9, 37, 60, 63, 65, 66, 67}) EXPECT_EQ(g_commandTable[slot], EmptyHandler);
    for (int slot : {24, 25, 26, 27, 45, 68, 95, 100}) EXPECT_EQ(g_commandTable[slot], CmdUnknown);
    EXPECT_EQ(g_commandTable[87], CmdWait);
    EXPECT_EQ(g_commandTable[76], CmdTimerSettings);
    EXPECT_EQ(g_commandTable[0], CmdArgsOnly0);
    EXPECT_EQ(EmptyHandler(), 0);
    // CmdUnknown returns -1, shows the ERR_UNKNOWN_COMMAND dialog and requests quitting;
    // EmptyHandler showed none, so that dialog is the first.
    EXPECT_EQ(CmdUnknown(), -1);
    EXPECT_EQ(ReportedCode(), ERR_UNKNOWN_COMMAND);
    EXPECT_TRUE(g_quitRequested.load());
}

TEST_F(CompiledDataTest, ScriptIndexSizesTheVariableTable) {
    struct Case {
        uint32_t version, highest;
        int result;
        uint32_t count;
    };
    // The variable count is the highest number plus one, raised to at least 1000 and capped at
    // 65536: 1999 gives 2000 and 5 gives 1000; version 549 is rejected.
    const Case cases[] = {
        {550, 1999, 0, 2000},
        {550, 5, 0, 1000},              // every system number gets a record
        {550, 0xFFFFFFFFu, 0, 65536},   // variable numbers are 16 bits
        {549, 1999, -1, 0},
    };
    for (const Case& c : cases) {
        std::string image = MakeQztImage(c.version, c.highest, 77);
        EXPECT_EQ(ParseScriptIndex(Bytes(image), image.size()), c.result);
        if (c.result == 0) {
            EXPECT_EQ(g_variableCount, c.count);
            EXPECT_EQ(g_scriptIndexValue, 77u);
        } else {
            EXPECT_EQ(ReportedCode(), ERR_COMPILED_VERSION);
        }
    }
}

TEST_F(CompiledDataTest, ScriptNamesAreCheckedAndNeverMissing) {
    // The later entry for number 0 wins, and number 1, which the list lacks, gets an empty name
    // and no loaded script.
    std::string image = MakeQztListImage({{2, "c.qzs"}, {0, "a.qzs"}, {0, "again.qzs"}}, 3);
    ASSERT_EQ(ParseScriptNameList(Bytes(image), image.size()), 0);
    EXPECT_EQ(g_scriptCount, 3u);
    EXPECT_STREQ(g_scriptNames[0], "again.qzs");
    EXPECT_STREQ(g_scriptNames[1], "");  // a number the list lacks still has a name
    EXPECT_STREQ(g_scriptNames[2], "c.qzs");
    EXPECT_EQ(g_scripts[1], nullptr);

    std::string outOfRange = MakeQztListImage({{0, "a"}, {2, "b"}});
    // This parser fails with 1 rather than -1; number 2 is out of range for this list.
    EXPECT_EQ(ParseScriptNameList(Bytes(outOfRange), outOfRange.size()), 1);
    EXPECT_EQ(ReportedCode(), ERR_SCRIPT_NUMBER_RANGE);

    for (const std::string& bad : {image.substr(0, 10), image.substr(0, image.size() - 1),
                                   MakeQztListImage({{0, "a"}}, 5000)}) {
        ClearMessageBoxRecords();
        g_errorDialogShown = 0;
        g_quitRequested.store(false);
        EXPECT_EQ(ParseScriptNameList(Bytes(bad), bad.size()), 1);
        EXPECT_EQ(ReportedCode(), ERR_COMPILED_FILE_MALFORMED);
        EXPECT_EQ(g_scriptCount, 0u);
    }
}

TEST_F(CompiledDataTest, VariableFileRejectsMalformedRecords) {
    VariableDecl good{1, 0, 1000, 1, {2, 3}, 7, 0.0, ""};
    std::string image = MakeQzvImage({good});
    EXPECT_EQ(ParseVariableFile(Bytes(image), image.size()), 0);

    // Nine dimensions and value type 4 are rejected, as are an image one byte short and one cut to
    // 9 bytes.
    VariableDecl nineDims = good;
    nineDims.dims.assign(9, 1);
    VariableDecl badType = good;
    badType.type = 4;
    const std::string cases[] = {
        MakeQzvImage({nineDims}),
        MakeQzvImage({badType}),
        image.substr(0, image.size() - 1),
        image.substr(0, 9),
    };
    for (const std::string& bad : cases) {
        ClearMessageBoxRecords();
        g_errorDialogShown = 0;
        g_quitRequested.store(false);
        EXPECT_EQ(ParseVariableFile(Bytes(bad), bad.size()), -1);
        EXPECT_EQ(ReportedCode(), ERR_COMPILED_FILE_MALFORMED);
    }
}

TEST_F(CompiledDataTest, VariableNumbersBeyondTheTableAreReported) {
    // With highest number 1000 the table holds variables 0 to 1000, so the second record's 1001 is
    // out of range; parsing accepts it and InitScriptVariables reports it.
    std::string index = MakeQztImage(550, 1000, 0);
    ASSERT_EQ(ParseScriptIndex(Bytes(index), index.size()), 0);
    // The second record is local to another script, and is still tested.
    std::string image = MakeQzvImage({{1, 0, 1000, 1, {}, 7, 0.0, ""}, {2, 4, 1001, 1, {}, 0, 0.0, ""}});
    ASSERT_EQ(ParseVariableFile(Bytes(image), image.size()), 0);
    EXPECT_EQ(InitScriptVariables(-1), -1);
    EXPECT_EQ(ReportedCode(), ERR_VARIABLE_NUMBER_RANGE);
}

TEST_F(CompiledDataTest, LabelTableIsCheckedAgainstTheScriptsAndBlockStacks) {
    std::string names = MakeQztListImage({{0, "a"}, {1, "b"}});
    ASSERT_EQ(ParseScriptNameList(Bytes(names), names.size()), 0);
    // Labels give name, pc, script, IF depth and LOOP depth; depth 63 is accepted, while 64 on
    // either stack, or script 2 of a two-script list, is rejected.
    std::vector<LabelDecl> labels = {{"SYSTEM_START", 0, 0, 0, 0}, {"there", 7, 1, 63, 63}};
    std::string good = MakeQzlImage(labels);
    ASSERT_EQ(ParseLabelTable(Bytes(good), good.size()), 0);
    EXPECT_EQ(g_labelCount, 2u);
    int there = FindLabel("there", 5);
    ASSERT_GE(there, 0);
    EXPECT_EQ(g_labels[there].pc, 7u);
    EXPECT_EQ(g_labels[there].ifDepth, 63);

    std::vector<std::vector<LabelDecl>> badSets = {
        {{"x", 0, 2, 0, 0}},   // script 2 of 2
        {{"x", 0, 0, 64, 0}},  // IF depth beyond the stack
        {{"x", 0, 0, 0, 64}},  // LOOP depth beyond the stack
    };
    std::vector<std::string> cases;
    for (const auto& set : badSets) cases.push_back(MakeQzlImage(set));
    cases.push_back(good.substr(0, good.size() - 1));
    cases.push_back(good.substr(0, 1000));
    std::string hugeCount = good;
    // Offset 11 lies just before the bucket table at 12; 0x7F there makes the count far larger
    // than the image holds.
    hugeCount[11] = 0x7F;
    cases.push_back(hugeCount);
    for (const std::string& bad : cases) {
        ClearMessageBoxRecords();
        g_errorDialogShown = 0;
        g_quitRequested.store(false);
        EXPECT_EQ(ParseLabelTable(Bytes(bad), bad.size()), -1);
        EXPECT_EQ(ReportedCode(), ERR_COMPILED_FILE_MALFORMED);
        EXPECT_EQ(g_labelCount, 0u);
    }
}

TEST_F(CompiledDataTest, FindLabelScansPastItsBucketAndTellsCollisionsApart) {
    std::string names = MakeQztListImage({{0, "a"}});
    ASSERT_EQ(ParseScriptNameList(Bytes(names), names.size()), 0);
    // "LYYWIMAA" and "L7BTC173" have the same CRC-32.
    ASSERT_EQ(Crc32("LYYWIMAA", 8), Crc32("L7BTC173", 8));
    std::string image = MakeQzlImage({{"LYYWIMAA", 1, 0, 0, 0}, {"L7BTC173", 2, 0, 0, 0}, {"other", 3, 0, 0, 0}});
    // Point every bucket at 0, so each label lies after the end of its bucket's run.
    for (int b = 0; b < 256; ++b) std::memset(&image[12 + 4 * b], 0, 4);
    ASSERT_EQ(ParseLabelTable(Bytes(image), image.size()), 0);
    EXPECT_EQ(g_labels[FindLabel("LYYWIMAA", 8)].pc, 1u);
    EXPECT_EQ(g_labels[FindLabel("L7BTC173", 8)].pc, 2u);
    EXPECT_EQ(g_labels[FindLabel("other", 5)].pc, 3u);
    EXPECT_EQ(FindLabel("missing", 7), -1);
}

}  // namespace
