/*
 * Checks that ParseScriptImage turns a compiled script image into a ScriptFile with handler rows,
 * argument counts, argument records, line numbers and expression data, and that it refuses a
 * damaged image by returning null and setting the quit request. SampleCode gives one valid script,
 * which the refusal cases change one field at a time. BindScriptLabels runs after parsing, once
 * the name list and label table are loaded, and rewrites constant jump and call targets in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "core/pack.h"
#include "platform/platform.h"
#include "qzasm/formats.h"
#include "script/commands.h"
#include "script/compiled_data.h"
#include "script/scheduler.h"
#include "script/script_file.h"
#include "shell/modules.h"
#include "support/engine_fixture.h"
#include "support/script_fixture.h"

namespace {

const uint8_t* Bytes(const std::string& image) { return reinterpret_cast<const uint8_t*>(image.data()); }

class ScriptFileTest : public EngineTest {
protected:
    // The command tables and handlers are set up before any parse, because the parser looks up
    // each command number's handler and the argument ids that command declares.
    void SetUp() override {
        EngineTest::SetUp();
        LoadCanonicalCommands();
        InstallCommandHandlers();
    }
    ScriptFile* Parse(const std::string& image) { return ParseScriptImage(Bytes(image), image.size(), "t"); }
};

// A small valid script: wait with an expression, an IF with its index records, LOOP, and a jump.
ScriptCode SampleCode() {
    ScriptCode code;
    std::string three = ExprInt(3);
    std::string label = ExprString("there");
    code.exprData = three + label;
    uint32_t l3 = static_cast<uint32_t>(three.size());
    uint32_t ll = static_cast<uint32_t>(label.size());
    // Records are written {id, kind, op, length, offset}. For an expression, length and offset
    // locate its text in exprData, so the jump's record starts at l3, just past the integer. For
    // IF and LOOP, the index records carry an instruction index in the length field.
    code.code = {
        {87, {{0, 1, 0, l3, 0}}, 10},                                // wait frames=3
        {30, {{0, 1, 0, l3, 0}, {1, 1, 0, 0, 0}, {2, 1, 0, 3, 0}}, 11},  // if: next 0, end 3
        {41, {{0, 1, 0, l3, 0}, {1, 1, 0, 4, 0}}, 12},               // loop: end 4
        {34, {}, 13},
        {44, {}, 14},
        {28, {{0, 1, 0, ll, l3}}, 15},                               // jump "there"
    };
    return code;
}

TEST_F(ScriptFileTest, SectionsAreUnscrambledIntoThreadedCode) {
    std::string image = MakeScriptImage(SampleCode());
    // The sections are stored XORed with the key: the first instruction's command byte.
    InitScrambleTables();
    EXPECT_EQ(static_cast<uint8_t>(image[32]), 87 ^ g_scriptKey[0]);
    ScriptFile* script = Parse(image);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->count, 6u);
    // Slot [0][0] holds the pause gate, while row 1 holds the instruction's own handler; the IF's
    // third record is its end, with length 3.
    EXPECT_EQ(script->handlers[0][0], CommandPauseGate);
    EXPECT_EQ(script->handlers[1][0], CmdWait);
    EXPECT_EQ(script->argCounts[1], 3);
    EXPECT_EQ(script->argRecords[1][2].length, 3u);
    EXPECT_EQ(script->lines[5], 15u);
    EXPECT_EQ(script->exprData[0], 'B');
    FreeScriptFile(script);
}

TEST_F(ScriptFileTest, MalformedImagesAreRefused) {
    const std::string good = MakeScriptImage(SampleCode());
    // Each refusal case rebuilds the image from a changed SampleCode, so the header and section
    // sizes stay consistent and only the one altered field is bad.
    auto withCode = [](auto change) {
        ScriptCode code = SampleCode();
        change(code);
        return MakeScriptImage(code);
    };
    // Writes a 32-bit field little-endian: 7 at offset 8 becomes bytes 07 00 00 00, raising the
    // count above the six instructions that section 1 holds.
    auto withU32 = [&](size_t offset, uint32_t value) {
        std::string image = good;
        for (int k = 0; k < 4; ++k) image[offset + k] = static_cast<char>(value >> (8 * k));
        return image;
    };
    struct Case {
        const char* what;
        std::string image;
    };
    // The sections start at byte 32, so a 31-byte prefix is too short. An IF end of 6 is out of
    // range, since six instructions have indexes 0 to 5.
    const Case cases[] = {
        {"short header", good.substr(0, 31)},
        {"sections beyond the file", good.substr(0, good.size() - 1)},
        {"count beyond section 1", withU32(8, 7)},
        {"section 1 beyond the file", withU32(12, 0x7FFFFFFF)},
        {"records beyond section 2", withU32(16, 12)},
        {"expression beyond section 3", withCode([](ScriptCode& c) { c.code[0].args[0].offset = 100; })},
        {"length beyond section 3", withCode([](ScriptCode& c) { c.code[0].args[0].length = 0xFFFFFFFF; })},
        {"id the command does not declare", withCode([](ScriptCode& c) { c.code[0].args[0].id = 2; })},
        {"evaluator kind 0", withCode([](ScriptCode& c) { c.code[0].args[0].kind = 0; })},
        {"evaluator kind 5", withCode([](ScriptCode& c) { c.code[0].args[0].kind = 5; })},
        {"IF end beyond the script", withCode([](ScriptCode& c) { c.code[1].args[2].length = 6; })},
        {"LOOP end beyond the script", withCode([](ScriptCode& c) { c.code[2].args[1].length = 99; })},
        // The fetch of LOOP would evaluate its end record as the count, at an offset never checked.
        {"LOOP end record with the count's id", withCode([](ScriptCode& c) {
             c.code[2].args[1].id = 0;
             c.code[2].args[1].offset = 0x7FFFFFF0;
         })},
        {"IF end record with an undeclared id", withCode([](ScriptCode& c) { c.code[1].args[2].id = 9; })},
        {"bound jump beyond the labels", withCode([](ScriptCode& c) { c.code[5].args[0].length = BOUND_LABEL_FLAG + 5; })},
        {"IF without its index records", withCode([](ScriptCode& c) { c.code[1].args.resize(1); })},
        {"LOOP without its end record", withCode([](ScriptCode& c) { c.code[2].args.resize(1); })},
        {"ELSE-IF without its next record", withCode([](ScriptCode& c) { c.code[3] = {11, {c.code[0].args[0]}, 13}; })},
        {"more than 95 arguments", withCode([](ScriptCode& c) {
             c.code[3].command = 29;
             c.code[3].args.assign(96, {1, 1, 0, 0, 0});
         })},
    };
    // The message-box records, the dialog flag and the quit request are cleared before each image,
    // so every case must set the quit request through its own refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearMessageBoxRecords();
        g_errorDialogShown = 0;
        g_quitRequested.store(false);
        EXPECT_EQ(Parse(c.image), nullptr);
        EXPECT_TRUE(g_quitRequested.load());
    }
    EXPECT_EQ(Parse(withU32(24, 20)), nullptr);  // the line table one entry short
}

TEST_F(ScriptFileTest, ConstantLabelsOfJumpsAndCallsBindAtLoad) {
    std::string names = MakeQztListImage({{0, "a"}});
    ASSERT_EQ(ParseScriptNameList(Bytes(names), names.size()), 0);
    std::string labels = MakeQzlImage({{"first", 0, 0, 0, 0}, {"second", 1, 0, 0, 0}});
    ASSERT_EQ(ParseLabelTable(Bytes(labels), labels.size()), 0);
    // FindLabel also takes the name's length in bytes: 5 for "first", 6 for "second".
    int first = FindLabel("first", 5);
    int second = FindLabel("second", 6);

    ScriptCode code;
    // Each record appends its expression to exprData and takes the previous end as its offset, so
    // the expressions lie one after another.
    auto add = [&](const std::string& expr) {
        ArgRecord rec{0, 1, 0, static_cast<uint32_t>(expr.size()), static_cast<uint32_t>(code.exprData.size())};
        code.exprData += expr;
        return rec;
    };
    code.code = {
        {28, {add(ExprString("second"))}, 1},
        {28, {add(ExprString("nowhere"))}, 2},
        {29, {add(ExprString("second"))}, 3},
        {29, {add(ExprString("first"))}, 4},
        {28, {add(ExprVariable('H', 1000))}, 5},
    };
    ScriptFile* script = Parse(MakeScriptImage(code));
    ASSERT_NE(script, nullptr);
    BindScriptLabels(script);
    // A jump to an existing constant label gets BOUND_LABEL_FLAG plus the label index in its
    // length field. A value below the flag is still an expression, evaluated at run time.
    EXPECT_EQ(script->argRecords[0][0].length, BOUND_LABEL_FLAG + static_cast<uint32_t>(second));
    EXPECT_LT(script->argRecords[1][0].length, BOUND_LABEL_FLAG);  // not a label: left for run time
    // A call's bound value is split across the kind byte (low) and the op byte (high), and is read
    // back here as one 16-bit number.
    auto boundCall = [&](int i) { return script->argRecords[i][0].kind | script->argRecords[i][0].op << 8; };
    // A call binds its label index plus 1 in bytes 2-3, so index 0 binds too.
    EXPECT_EQ(boundCall(2), second + 1);
    EXPECT_EQ(boundCall(3), first + 1);
    EXPECT_LT(script->argRecords[4][0].length, BOUND_LABEL_FLAG);  // a name held in a variable
    FreeScriptFile(script);
}

TEST_F(ScriptFileTest, UnknownCommandNumbersAndArgumentlessJumpsAreSafe) {
    ScriptCode code;
    code.code = {{200, {}, 1}, {28, {}, 2}, {255, {}, 3}};
    ScriptFile* script = Parse(MakeScriptImage(code));
    // Command numbers 200 and 255 get CmdUnknown in row 1, and a jump with no arguments does not
    // stop the parse.
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->handlers[1][0], CmdUnknown);
    EXPECT_EQ(script->handlers[1][2], CmdUnknown);
    FreeScriptFile(script);
}

}  // namespace
