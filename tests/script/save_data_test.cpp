/*
 * Exercises the save-data path. BuildSaveRecord encodes a variable, whole or one element, into
 * g_saveCache at index slot - 1. WriteSaveFile merges that cache into a file under save/, and
 * LoadSaveSlot copies one slot back into a declared variable. The fixture installs error texts
 * that echo their code and arguments, so reports compare as plain strings. Files are compared byte
 * for byte with MakeSaveFile. The layout the tests rely on is a 16-byte header with the record
 * count at byte 8, then one 4-byte offset per slot from byte 16, then the records.
 */
#include "script/command_numbers.h"
#include "script/save_data.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "platform/platform.h"
#include "script/args.h"
#include "script/commands.h"
#include "script/variables.h"
#include "support/binary_writer.h"
#include "support/engine_fixture.h"
#include "support/file_size_limit.h"
#include "support/qze_writer.h"
#include "support/save_writer.h"

namespace {

// Stands in for the command table: SetUp names entries 69, 40, 36, 20 and 75, and reports print
// those names, such as "[save]" or "[float]".
CommandDecl s_decls[100];

class SaveDataTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Each text echoes its own code, so a report names the error it chose. Most codes take
        // three strings; 102140, 101000 and 102170 also print numbers, which is why their formats
        // differ.
        std::vector<std::pair<int, std::string>> texts;
        for (int code : {100010, 101140, 102100, 102110, 102120, 102150, 102160, 108030, 108040, 108050,
                         108070, 108080, 108090, 900000}) {
            texts.emplace_back(code, "E" + std::to_string(code) + " [%s] [%s] [%s]");
        }
        texts.emplace_back(102140, "E102140 [%s] [%s] %d [%s]");
        texts.emplace_back(101000, "E101000 [%s] [%s] %d %d %d");
        texts.emplace_back(102170, "E102170 [%s] [%s] %d");
        std::string image = MakeQzeImage(texts);
        ParseErrorTexts(reinterpret_cast<const uint8_t*>(image.data()), image.size());
        for (CommandDecl& d : s_decls) d = CommandDecl{};
        s_decls[69].name = "save";
        s_decls[69].argNames[0] = "file";
        s_decls[69].argNames[1] = "slot";
        s_decls[40].name = "load";
        s_decls[40].argNames[0] = "file";
        s_decls[40].argNames[1] = "slot";
        s_decls[36].name = "int";
        s_decls[20].name = "float";
        s_decls[75].name = "str";
        g_commands = s_decls;
        g_commandCount = 100;
        // Error number 27 gets a text, so a write failing with it prints "[File too large]";
        // number 13 has none and prints "[]".
        g_crtErrorTexts[27] = "File too large";
        // Variables must exist before the Declare calls in the tests can succeed.
        ASSERT_EQ(InitVariables(1100), 0);
    }
    void TearDown() override {
        // The globals pointed into s_decls, so they are cleared before the next fixture runs.
        g_commands = nullptr;
        g_commandCount = 0;
        g_crtErrorTexts[27] = nullptr;
        EngineTest::TearDown();
    }
    // The report since the last call ("" = none); every save report has the end flag.
    std::string TakeReport() {
        std::string text = g_errorText;
        if (!text.empty()) {
            EXPECT_TRUE(g_quitRequested.load()) << text;
        }
        // Clearing both the text and the quit flag lets the next step start with no report
        // pending.
        g_errorText[0] = '\0';
        g_quitRequested.store(false);
        return text;
    }
    void DeclareInts(uint32_t number, std::vector<uint32_t> dims, int64_t value) {
        ASSERT_EQ(DeclareIntVar(number, static_cast<int>(dims.size()), dims.data(), value), 0);
    }
    void DeclareStrings(uint32_t number, std::vector<uint32_t> dims, const std::string& value) {
        ASSERT_EQ(DeclareStringVar(number, static_cast<int>(dims.size()), dims.data(), value.data(), value.size()), 0);
    }
    // Arguments as the fetch leaves them: a file name (id 0), a slot (id 1), a variable element
    // (id 2); a missing one is not given. The save and the load take the same declarations.
    void SetArgs(const char* file, int64_t slot, int64_t var, int64_t element = 0, uint8_t isRef = 0) {
        // g_argPos maps an argument id to a 1-based position, where 0 means absent. Positions are
        // handed out in order, so SetArgs(nullptr, 3, 1000) puts the slot at position 1 and the
        // variable at position 2.
        std::memset(g_argPos, 0, sizeof g_argPos);
        g_argCommand = CMD_SAVE_DATA;
        uint8_t p = 0;
        if (file) {
            g_argPos[0] = ++p;
            g_argType[p] = ARG_STRING;
            // The fetch's buffers belong to the argument arrays, which free them.
            if (!g_argStr[p]) g_argStr[p] = static_cast<char*>(std::malloc(4096));
            std::strcpy(g_argStr[p], file);
        }
        // NONE (INT64_MIN) marks a slot or variable as not given, so INT64_MIN itself can never be
        // passed as a slot.
        if (slot != NONE) {
            g_argPos[1] = ++p;
            g_argType[p] = ARG_NUMBER;
            g_argInt[p] = slot;
        }
        if (var != NONE) {
            g_argPos[2] = ++p;
            g_argType[p] = ARG_STRING;
            // The variable argument travels as a variable number, an element and a reference flag
            // rather than as a value.
            g_argVar[p] = static_cast<int32_t>(var);
            g_argElem[p] = static_cast<int32_t>(element);
            g_argIsRef[p] = isRef;
        }
    }
    static constexpr int64_t NONE = INT64_MIN;
    // Writes whatever is cached; the name is expected already prepared (lower case, with ".sd").
    int Save(const std::string& name) { return WriteSaveFile(CMD_SAVE_DATA, name); }
    // The slot here is the 1-based file slot; isRef 1 asks for the whole variable instead of one
    // element.
    int Load(const std::string& name, uint32_t slot, uint32_t var, int64_t element = 0, uint8_t isRef = 0) {
        return LoadSaveSlot(CMD_LOAD_DATA, name, slot, var, element, isRef);
    }
};

uint32_t U32At(const std::string& bytes, size_t at) {
    uint32_t v;
    // memcpy reads the 4 bytes without assuming the string data is aligned for a uint32_t.
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// BuildSaveRecord's first argument 2 is slot 3. The table entry at 16 + 4 * 2 = 24 holds 4112,
// which is 16 + 4 * 1024, the first byte after the 1024-entry table. The save directory does not
// exist until the first write.
TEST_F(SaveDataTest, ANewFileHoldsTheTableAndOneRecord) {
    DeclareInts(1000, {}, 42);
    ASSERT_EQ(BuildSaveRecord(2, 1000, 0, 0), 0);
    std::string cached = CachedSaveRecord(0, RawVariable(1, {}, Int64Data({42})));
    EXPECT_EQ(g_saveCache[2], std::vector<uint8_t>(cached.begin(), cached.end()));
    ASSERT_FALSE(std::filesystem::exists(m_dir / "save"));
    ASSERT_EQ(Save("slot1.sd"), 0);
    std::string file = ReadFile("save/slot1.sd");
    EXPECT_EQ(file, MakeSaveFile({{3, 0, RawVariable(1, {}, Int64Data({42}))}}));
    EXPECT_EQ(U32At(file, 24), 4112u);
    EXPECT_EQ(U32At(file, 8), 1u);
}

TEST_F(SaveDataTest, NewSlotsAreAppendedAndACachedSlotIsReplacedInPlace) {
    DeclareInts(1000, {}, 1);
    ASSERT_EQ(BuildSaveRecord(2, 1000, 0, 0), 0);
    ASSERT_EQ(Save("a.sd"), 0);
    EXPECT_TRUE(g_saveCache[2].size() > 0);  // the handler frees the cache after a write
    // FreeSaveCache(-1) empties every slot, so the next write holds only slots 5 and 6.
    FreeSaveCache(-1);
    DeclareInts(1000, {}, 5);
    ASSERT_EQ(BuildSaveRecord(4, 1000, 0, 0), 0);
    DeclareInts(1000, {}, 6);
    ASSERT_EQ(BuildSaveRecord(5, 1000, 0, 0), 0);
    ASSERT_EQ(Save("a.sd"), 0);
    FreeSaveCache(-1);
    std::string raw1 = RawVariable(1, {}, Int64Data({1}));
    std::string raw5 = RawVariable(1, {}, Int64Data({5}));
    std::string raw6 = RawVariable(1, {}, Int64Data({6}));
    std::string file = ReadFile("save/a.sd");
    EXPECT_EQ(file, MakeSaveFile({{3, 0, raw1}, {5, 0, raw5}, {6, 0, raw6}}));
    // Records are packed back to back: slot 6 begins a 4-byte field plus slot 5's cached record
    // after slot 5 begins.
    EXPECT_EQ(U32At(file, 16 + 4 * 5), U32At(file, 16 + 4 * 4) + 4 + CachedSaveRecord(0, raw5).size());

    // Slot 3 again, with a longer record: rewritten in its place; the count stays 3.
    uint32_t dims[] = {4};
    ASSERT_EQ(DeclareIntVar(1000, 1, dims, 77), 0);
    // The last argument 1 caches all four elements of the redeclared array, which makes the record
    // longer than the old one for slot 3.
    ASSERT_EQ(BuildSaveRecord(2, 1000, 0, 1), 0);
    ASSERT_EQ(Save("a.sd"), 0);
    std::string raw3 = RawVariable(1, {4}, Int64Data({77, 77, 77, 77}));
    EXPECT_EQ(ReadFile("save/a.sd"), MakeSaveFile({{3, 0, raw3}, {5, 0, raw5}, {6, 0, raw6}}));
}

TEST_F(SaveDataTest, EveryTypeAndShapeComesBackAcrossSlots) {
    uint32_t grid[] = {3, 4};
    uint32_t row[] = {10};
    ASSERT_EQ(DeclareIntVar(1000, 2, grid, 0), 0);
    ASSERT_EQ(DeclareFloatVar(1001, 1, row, 0), 0);
    ASSERT_EQ(DeclareStringVar(1002, 1, row, "", 0), 0);
    ASSERT_EQ(DeclareIntVar(1003, 0, nullptr, 0), 0);
    ASSERT_EQ(DeclareFloatVar(1004, 0, nullptr, 0), 0);
    // INT64_MIN + i sets the sign bit, so the full 64 bits must survive the round trip.
    for (int i = 0; i < 12; ++i) StoreVarInt(1000, i, INT64_MIN + i);
    for (int i = 0; i < 10; ++i) StoreVarFloat(1001, i, -1.5 * i);
    std::string longText(9000, 'x');  // longer than any fixed work buffer
    ASSERT_EQ(SetStringElement(1002, 3, longText.data(), longText.size()), 0);
    StoreStringVar(1002, 9, "\x95\x5C");  // Shift-JIS with a "\" as second byte
    StoreVarInt(1003, 0, 123456789012345);
    StoreVarFloat(1004, 0, 0.1);

    ASSERT_EQ(BuildSaveRecord(0, 1000, 0, 1), 0);   // slot 1: whole int grid
    ASSERT_EQ(BuildSaveRecord(1, 1001, 0, 1), 0);   // slot 2: whole double row
    ASSERT_EQ(BuildSaveRecord(2, 1002, 3, 0), 0);   // slot 3: one string element
    ASSERT_EQ(BuildSaveRecord(3, 1002, 0, 1), 0);   // slot 4: whole string row
    ASSERT_EQ(BuildSaveRecord(4, 1003, 0, 0), 0);   // slot 5: int scalar
    ASSERT_EQ(BuildSaveRecord(1023, 1004, 0, 0), 0);  // slot 1024: double scalar
    ASSERT_EQ(BuildSaveRecord(6, 1000, 7, 0), 0);   // slot 7: element 7 of the grid
    ASSERT_EQ(Save("all.sd"), 0);

    // Redeclaring resets every variable, so the values checked below can only have come from the
    // file.
    ASSERT_EQ(DeclareIntVar(1000, 2, grid, 0), 0);
    ASSERT_EQ(DeclareFloatVar(1001, 1, row, 0), 0);
    ASSERT_EQ(DeclareStringVar(1002, 1, row, "", 0), 0);
    ASSERT_EQ(DeclareIntVar(1003, 0, nullptr, 0), 0);
    ASSERT_EQ(DeclareFloatVar(1004, 0, nullptr, 0), 0);
    EXPECT_EQ(Load("all.sd", 1, 1000, 0, 1), 0);
    EXPECT_EQ(Load("all.sd", 2, 1001, 0, 1), 0);
    EXPECT_EQ(Load("all.sd", 4, 1002, 0, 1), 0);
    EXPECT_EQ(Load("all.sd", 5, 1003), 0);
    EXPECT_EQ(Load("all.sd", 1024, 1004), 0);
    EXPECT_EQ(TakeReport(), "");
    for (int i = 0; i < 12; ++i) EXPECT_EQ(FetchVarInt(1000, i), INT64_MIN + i);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(FetchVarFloat(1001, i), -1.5 * i);
    EXPECT_EQ(std::string(FetchVarString(1002, 3)), longText);
    EXPECT_STREQ(FetchVarString(1002, 9), "\x95\x5C");
    EXPECT_EQ(FetchVarInt(1003, 0), 123456789012345);
    EXPECT_EQ(FetchVarFloat(1004, 0), 0.1);

    // A single element loads into the addressed element.
    ASSERT_EQ(DeclareIntVar(1000, 2, grid, 0), 0);
    // Slot 7 holds the grid's element 7, yet it lands in element 5 and element 7 stays 0: the load
    // uses the addressed element, not the saved index.
    EXPECT_EQ(Load("all.sd", 7, 1000, 5), 0);
    EXPECT_EQ(FetchVarInt(1000, 5), INT64_MIN + 7);
    EXPECT_EQ(FetchVarInt(1000, 7), 0);
    ASSERT_EQ(DeclareStringVar(1002, 1, row, "", 0), 0);
    EXPECT_EQ(Load("all.sd", 3, 1002, 8), 0);
    EXPECT_EQ(std::string(FetchVarString(1002, 8)), longText);
}

// PrepareSaveFileName lowers the name and appends ".sd" when it is absent. A slash is refused with
// E102150, and the report shows the lowered name with the slash turned into a backslash. A 32-byte
// name passes, while 33 bytes gives E102160.
TEST_F(SaveDataTest, FileNamesAreLoweredAndChecked) {
    struct Case {
        std::string name;
        int result;
        std::string prepared;
        std::string report;
    } cases[] = {
        {"Slot1", 0, "slot1.sd", ""},
        {"SLOT1.SD", 0, "slot1.sd", ""},
        {"Data/Slot1", -1, "", "E102150 [save] [data\\slot1] []"},
        {std::string(32, 'a'), 0, std::string(32, 'a') + ".sd", ""},
        {std::string(33, 'a'), -1, "", "E102160 [save] [" + std::string(33, 'a') + "] []"},
        {Sjis("表"), 0, Sjis("表") + ".sd", ""},  // its second byte is no separator
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        EXPECT_EQ(PrepareSaveFileName(CMD_SAVE_DATA, &name), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(name, c.prepared);
        }
        EXPECT_EQ(TakeReport(), c.report) << c.name;
    }
}

// A good file with slot 1 (int scalar 9), slot 2 (a 2x2 int array) and slot 3 (a string).
std::string GoodFile() {
    // The 2x2 array in slot 2 is what the dimension and shape cases below are checked against.
    return MakeSaveFile({{1, 0, RawVariable(1, {}, Int64Data({9}))},
                         {2, 0, RawVariable(1, {2, 2}, Int64Data({1, 2, 3, 4}))},
                         {3, 0, RawVariable(3, {}, StringData({"text"}))}});
}

TEST_F(SaveDataTest, DamagedOrForeignFilesAreRefusedAndChangeNothing) {
    uint32_t box[] = {2, 2};
    uint32_t other[] = {2, 3};
    // Every target starts at -1, so any partial write by a refused load would show.
    ASSERT_EQ(DeclareIntVar(1000, 0, nullptr, -1), 0);
    ASSERT_EQ(DeclareIntVar(1001, 2, box, -1), 0);
    ASSERT_EQ(DeclareIntVar(1002, 2, other, -1), 0);
    ASSERT_EQ(DeclareFloatVar(1003, 0, nullptr, -1), 0);
    const std::string good = GoodFile();
    std::string flippedData = good;
    flippedData[4112 + 16 + 6] ^= 0x40;  // inside slot 1's compressed stream
    std::string flippedTable = good;
    flippedTable[16] ^= 0x01;  // slot 1's offset
    std::string farTable = good;
    farTable[18] = 0x7F;  // slot 1's offset far past the end
    struct Case {
        const char* what;
        std::string file;
        uint32_t slot, var;
        uint8_t isRef;
        std::string report;
    } cases[] = {
        {"empty file", "", 1, 1000, 0, "E108030 [load] [] []"},
        {"magic", "QZSX" + good.substr(4), 1, 1000, 0, "E108030 [load] [] []"},
        {"version", MakeSaveFile({{1, 0, RawVariable(1, {}, Int64Data({9}))}}, 191), 1, 1000, 0,
         "E108040 [load] [] []"},
        // The version is checked before the rest of the header is needed.
        {"another version cut short", MakeSaveFile({{1, 0, "x"}}, 191).substr(0, 12), 1, 1000, 0,
         "E108040 [load] [] []"},
        {"cut within the version", good.substr(0, 6), 1, 1000, 0, "E108040 [load] [] []"},
        {"short header", good.substr(0, 12), 1, 1000, 0, "E108030 [load] [] []"},
        {"short table", good.substr(0, 100), 1, 1000, 0, "E108030 [load] [] []"},
        {"record header cut", good.substr(0, 4112 + 10), 1, 1000, 0, "E108030 [load] [] []"},
        {"data cut", good.substr(0, 4112 + 20), 1, 1000, 0, "E108030 [load] [] []"},
        {"last byte cut", good.substr(0, good.size() - 1), 3, 1000, 0, "E108030 [load] [] []"},
        {"offset into the table", flippedTable, 1, 1000, 0, "E108030 [load] [] []"},
        {"offset past the end", farTable, 1, 1000, 0, "E108030 [load] [] []"},
        {"empty slot", good, 4, 1000, 0, "E102110 [load] [slot] []"},
        {"type", good, 1, 1003, 0, "E102120 [load] [float] []"},
        {"dimension count", good, 2, 1000, 1, "E108080 [load] [] []"},
        {"whole into one element", good, 2, 1001, 0, "E108080 [load] [] []"},
        {"dimensions", good, 2, 1002, 1, "E108090 [load] [] []"},
        {"image record", MakeSaveFile({{1, 1, RawVariable(1, {}, Int64Data({9}))}}), 1, 1000, 0,
         "E108050 [load] [] []"},
        {"data size above the limit", MakeSaveFile({{1, 0, BinaryWriter().U32(1).U32(0).U32(40000001).Data()}}), 1,
         1000, 0, "E108070 [load] [] []"},
        {"data size past the record", MakeSaveFile({{1, 0, BinaryWriter().U32(1).U32(0).U32(16).U64(9).Data()}}), 1,
         1000, 0, "E900000 [] [] []"},
        {"data size of the wrong count", MakeSaveFile({{1, 0, RawVariable(1, {}, Int64Data({9, 9}))}}), 1, 1000, 0,
         "E900000 [] [] []"},
        {"dimensions past the record", MakeSaveFile({{1, 0, BinaryWriter().U32(1).U32(2).U32(2).Data()}}), 1, 1001,
         1, "E900000 [] [] []"},
        {"dimension count above 8", MakeSaveFile({{1, 0, BinaryWriter().U32(1).U32(9).Data()}}), 1, 1000, 0,
         "E900000 [] [] []"},
        {"saved type unknown", MakeSaveFile({{1, 0, RawVariable(7, {}, "")}}), 1, 1000, 0, "E900000 [] [] []"},
    };
    // Faults in the header, table or record bounds report E108030 or E108040 under the command
    // name. Faults inside a record's own fields report E900000 with no command name. In each case
    // the load returns -1 and the targets keep -1.
    for (const Case& c : cases) {
        WriteFile("save/bad.sd", c.file);
        EXPECT_EQ(Load("bad.sd", c.slot, c.var, 0, c.isRef), -1) << c.what;
        EXPECT_EQ(TakeReport(), c.report) << c.what;
        EXPECT_EQ(FetchVarInt(1000, 0), -1) << c.what;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(FetchVarInt(1001, i), -1) << c.what;
        EXPECT_EQ(FetchVarFloat(1003, 0), -1.0) << c.what;
    }
    // Strings whose lengths do not walk their data exactly.
    uint32_t two[] = {2};
    // Each of the three strings is malformed: a length of 3 over 2 bytes, a trailing byte, or one
    // string where two are declared. Both elements keep "old", so a string load changes nothing
    // unless the whole record parses.
    ASSERT_EQ(DeclareStringVar(1004, 1, two, "old", 3), 0);
    for (const std::string& data : {BinaryWriter().U32(3).Bytes("ab").Data(),
                                    StringData({"ab", "cd"}) + "x", StringData({"ab"})}) {
        WriteFile("save/bad.sd", MakeSaveFile({{1, 0, RawVariable(3, {2}, data)}}));
        EXPECT_EQ(Load("bad.sd", 1, 1004, 0, 1), -1);
        EXPECT_EQ(TakeReport(), "E900000 [] [] []");
        EXPECT_STREQ(FetchVarString(1004, 0), "old");
        EXPECT_STREQ(FetchVarString(1004, 1), "old");
    }
    // A damaged stream is the decompression's message box.
    WriteFile("save/bad.sd", flippedData);
    // A damaged compressed stream shows exactly one message box, and the scalar keeps -1.
    ClearMessageBoxRecords();
    EXPECT_EQ(Load("bad.sd", 1, 1000), -1);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].text, "Load Error.");
    EXPECT_EQ(FetchVarInt(1000, 0), -1);
    // A missing file.
    EXPECT_EQ(Load("none.sd", 1, 1000), -1);
    // A missing file names itself in the report.
    EXPECT_EQ(TakeReport(), "E102100 [load] [file] [none.sd]");
    // The good file loads.
    WriteFile("save/good.sd", good);
    // The good file still loads after all the failures, which shows the refusals left no state
    // behind.
    EXPECT_EQ(Load("good.sd", 2, 1001, 0, 1), 0);
    EXPECT_EQ(FetchVarInt(1001, 3), 4);
}

TEST_F(SaveDataTest, DamagedFilesAreNotOverwritten) {
    DeclareInts(1000, {}, 5);
    const std::string good = GoodFile();
    std::string flippedTable = good;
    flippedTable[16 + 4] ^= 0x01;  // slot 2's offset no longer points at its record
    // Saving into an existing file first validates it. Cut, mis-pointed or foreign-version files
    // are refused, including one cut inside the version field, which counts as a version error.
    struct Case {
        std::string file;
        std::string report;
    } cases[] = {
        {good.substr(0, 3), "E108030 [save] [] []"},
        {good.substr(0, 4111), "E108030 [save] [] []"},
        {good.substr(0, good.size() - 1), "E108030 [save] [] []"},
        {flippedTable, "E108030 [save] [] []"},
        {MakeSaveFile({{1, 0, "x"}}, 193), "E108040 [save] [] []"},
        {MakeSaveFile({{1, 0, "x"}}, 193).substr(0, 12), "E108040 [save] [] []"},
        {good.substr(0, 6), "E108040 [save] [] []"},
    };
    for (const Case& c : cases) {
        WriteFile("save/old.sd", c.file);
        FreeSaveCache(-1);
        ASSERT_EQ(BuildSaveRecord(0, 1000, 0, 0), 0);
        EXPECT_EQ(Save("old.sd"), -1);
        EXPECT_EQ(TakeReport(), c.report);
        EXPECT_EQ(ReadFile("save/old.sd"), c.file);
        EXPECT_FALSE(g_saveCache[0].empty());  // nothing cached is lost either
    }
}

TEST_F(SaveDataTest, AFailedWriteKeepsTheOldFileAndReportsTheErrorByMeaning) {
    WriteFile("save/old.sd", GoodFile());
    // Random bytes do not compress: the new file needs more than the 8 KB files may now have.
    std::string noise(8000, '\0');
    std::mt19937 random(7);
    // The bytes range from 1 to 255, never 0, since string values are read back as C strings.
    for (char& c : noise) c = static_cast<char>(random() % 255 + 1);
    DeclareStrings(1000, {}, noise);
    ASSERT_EQ(BuildSaveRecord(0, 1000, 0, 0), 0);
    {
        // The limit applies only inside this block, so the later Save runs without it.
        FileSizeLimit full(8192);
        EXPECT_EQ(Save("old.sd"), -1);
    }
    // The write failure reports error 27 together with its text from SetUp.
    EXPECT_EQ(TakeReport(), "E102140 [save] [old.sd] 27 [File too large]");
    EXPECT_EQ(ReadFile("save/old.sd"), GoodFile());
    size_t entries = 0;
    // Only old.sd remains, so a failed write leaves no other file behind in save/.
    for (auto it = std::filesystem::directory_iterator(m_dir / "save"); it != std::filesystem::directory_iterator();
         ++it) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    // The same write without the limit succeeds and keeps the other records.
    ASSERT_EQ(Save("old.sd"), 0);
    DeclareStrings(1000, {}, "");
    EXPECT_EQ(Load("old.sd", 1, 1000), 0);
    EXPECT_EQ(std::string(FetchVarString(1000, 0)), noise);
    EXPECT_EQ(Load("old.sd", 3, 1000), 0);
    EXPECT_STREQ(FetchVarString(1000, 0), "text");
}

TEST_F(SaveDataTest, AReadOnlySaveFileIsRefusedAndKeptWhole) {
    WriteFile("save/old.sd", GoodFile());
    const std::filesystem::path path = m_dir / "save" / "old.sd";
    // The file is made read-only for owner, group and others, so the write cannot open it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    ASSERT_EQ(BuildSaveRecord(0, 1000, 0, 0), 0);
    EXPECT_EQ(Save("old.sd"), -1);
    // 13 is the number ErrnoValuesMapByMeaning gives EACCES; with no text set for it, the report
    // prints "[]".
    EXPECT_EQ(TakeReport(), "E102140 [save] [old.sd] 13 []");
    EXPECT_EQ(ReadFile("save/old.sd"), GoodFile());
    // The refused write also leaves the file without owner write permission.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
}

TEST_F(SaveDataTest, CommandsCacheWriteAndLoadThroughTheirArguments) {
    DeclareInts(1000, {}, 21);
    // A slot with its high bits set is taken by its low 32 bits, as the range check passes it.
    SetArgs(nullptr, (int64_t{1} << 32) + 3, 1000);
    // The slot (1 << 32) + 3 lands in index 2, as slot 3 would.
    EXPECT_EQ(SaveDataFromArgs(), 0);
    EXPECT_FALSE(g_saveCache[2].empty());
    SetArgs(nullptr, 3, 1000);
    // A slot that is already cached is refused with E102170 rather than replaced.
    EXPECT_EQ(SaveDataFromArgs(), -1);
    EXPECT_EQ(TakeReport(), "E102170 [save] [slot] 3");
    // 1 << 32 has low bits 0, so it fails the 1..1024 check just as 0 does.
    for (int64_t bad : {int64_t{0}, int64_t{1025}, int64_t{-1}, int64_t{1} << 32}) {
        SetArgs(nullptr, bad, 1000);
        EXPECT_EQ(SaveDataFromArgs(), -1);
        EXPECT_EQ(TakeReport(), "E101000 [save] [slot] " + std::to_string(bad) + " 1 1024") << bad;
    }
    // A slot without a variable caches nothing.
    SetArgs(nullptr, 4, NONE);
    EXPECT_EQ(SaveDataFromArgs(), 0);
    EXPECT_TRUE(g_saveCache[3].empty());
    // A name writes the cache and empties it.
    SetArgs("Game", NONE, NONE);
    // A name alone writes the cache to save/game.sd and then empties it.
    EXPECT_EQ(SaveDataFromArgs(), 0);
    EXPECT_EQ(ReadFile("save/game.sd"), MakeSaveFile({{3, 0, RawVariable(1, {}, Int64Data({21}))}}));
    EXPECT_TRUE(g_saveCache[2].empty());

    DeclareInts(1000, {}, 0);
    // "GAME.SD" is lowered to the file written above.
    SetArgs("GAME.SD", 3, 1000);
    EXPECT_EQ(LoadDataFromArgs(), 0);
    EXPECT_EQ(FetchVarInt(1000, 0), 21);
    SetArgs("game", NONE, 1000);
    EXPECT_EQ(LoadDataFromArgs(), -1);
    EXPECT_EQ(TakeReport(), "E102110 [load] [slot] []");
    SetArgs(nullptr, 3, 1000);
    EXPECT_EQ(LoadDataFromArgs(), -1);
    // Without a name, the report shows an empty file name.
    EXPECT_EQ(TakeReport(), "E102100 [load] [file] []");
    SetArgs("game", 4, 1000);
    EXPECT_EQ(LoadDataFromArgs(), -1);
    EXPECT_EQ(TakeReport(), "E102110 [load] [slot] []");
}

TEST_F(SaveDataTest, ErrnoValuesMapByMeaning) {
    struct Case {
        int linuxErrno;
        int number;
    } cases[] = {
        {0, 0},       {ENOENT, 2},  {EACCES, 13}, {EEXIST, 17}, {EFBIG, 27},         {ENOSPC, 28},
        {EDQUOT, 28}, {EROFS, 30},  {EDEADLK, 36}, {ETXTBSY, 16}, {ENAMETOOLONG, -1}, {ENOTBLK, -1},
    };
    // Errno values map to the numbers the error texts are indexed by. ENOSPC and EDQUOT share 28,
    // and codes with no counterpart give -1.
    for (const Case& c : cases) EXPECT_EQ(CrtErrorNumber(c.linuxErrno), c.number) << c.linuxErrno;
}

}  // namespace
