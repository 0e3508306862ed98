/*
 * Tests how the engine reads a data block appended to its program file, parses the screen-saver
 * command-line switches and checks preview bitmaps. The first test writes fake programs of 1000
 * 'P' bytes followed by a block from Block. It runs ApplyAppendedData with a given marker offset
 * on a reset engine, then checks the mode globals and, in single-file mode, where the pack stream
 * starts. Message boxes are recorded in g_recordedMessageBoxes rather than shown, so each case
 * counts them.
 */
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/data_keys.h"
#include "core/files.h"
#include "core/pack.h"
#include "platform/platform.h"
#include "shell/appended_data.h"
#include "support/binary_writer.h"
#include "support/bmp_writer.h"
#include "support/engine_fixture.h"

namespace {

using AppendedDataTest = EngineTest;

// A block as qzpack writes it: magic, pack base, preview size, 4 unread bytes, then the preview.
std::string Block(uint32_t previewSize, uint32_t packBase) {
    // The header is 16 bytes. So a pack base of 16 with no preview, or 70 with a 54-byte preview,
    // puts the pack right after the preview.
    return BinaryWriter().Bytes("QZER").U32(packBase).U32(previewSize).U32(0).Zeros(previewSize).Data();
}

TEST_F(AppendedDataTest, DecisionsOverFakePrograms) {
    const std::string program(1000, 'P');
    struct Case {
        const char* name;
        std::string file;  // empty: no such file
        uint32_t offset;   // what the marker holds
        bool formatBox;
        bool singleFile;
        bool saver;
        uint64_t packStart;
    } cases[] = {
        {"unpatched", program, 1000, false, false, false, 0},
        {"marker holds no offset", program, 0, true, false, false, 0},
        {"block", program + Block(0, 16) + "QZP", 1000, false, true, false, 1016},
        {"screen saver", program + Block(54, 70) + "QZP", 1000, false, true, true, 1070},
        {"no magic at the offset", program + "QZEX" + Block(0, 16), 1000, false, false, false, 0},
        {"offset past the end", program, 5000, false, false, false, 0},
        {"offset 4 is never a block", "PPPP" + Block(8, 16), 4, false, false, true, 0},
        {"header cut short: zeros past its end", program + "QZER\x20", 1000, false, true, false, 1032},
        {"program missing", "", 1000, false, false, false, 0},
    };
    // From the cases: a block at 1000 with pack base 16 gives pack start 1016. A marker equal to
    // the program's size, one past the end, a missing magic or a missing file leave every mode
    // off. A file ending one byte into the base field reads 0x20 with zeros after it, so the start
    // is 1000 + 32 = 1032. The block at offset 4 sets screen-saver mode but not single-file mode,
    // and a zero marker records one box with the text FS.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a reset engine, so modes and boxes from the previous case do not
        // carry over.
        ResetEngineForTest();
        std::string path = "missing";
        if (!c.file.empty()) path = WriteFile("program", c.file).string();
        ApplyAppendedData(path, c.offset);
        // g_appendedOffset keeps the marker as given even when no block is found.
        // g_programFileSize is 0 for a missing file.
        EXPECT_EQ(g_appendedOffset, c.offset);
        EXPECT_EQ(g_programFileSize, c.file.size());
        EXPECT_EQ(g_singleFileMode, c.singleFile);
        // Compiled data counts as present exactly when single-file mode is on.
        EXPECT_EQ(g_hasCompiledData, c.singleFile);
        EXPECT_EQ(g_screenSaverMode, c.saver);
        ASSERT_EQ(g_recordedMessageBoxes.size(), c.formatBox ? 1u : 0u);
        if (c.formatBox) {
            EXPECT_EQ(g_recordedMessageBoxes[0].text, "FS");
        }
        if (c.singleFile) {
            PackStream stream;
            // Whatever name is passed, the stream is expected to start at the marker offset plus
            // the pack base.
            ASSERT_EQ(OpenPackStream(&stream, "ignored"), 0);
            EXPECT_EQ(stream.start, c.packStart);
            ClosePackStream(&stream);
        }
    }
}

// An unpatched program's marker reads as the program's own size.
TEST_F(AppendedDataTest, UnpatchedMarkerIsTheProgramsSize) {
    struct stat st{};
    ASSERT_EQ(stat("/proc/self/exe", &st), 0);
    EXPECT_EQ(ReadAppendedDataOffset("/proc/self/exe"), static_cast<uint32_t>(st.st_size));
    // A missing file and the unpatched test binary both report no appended data.
    EXPECT_FALSE(HasAppendedData("missing", ReadAppendedDataOffset("missing")));
    EXPECT_FALSE(HasAppendedData("/proc/self/exe", ReadAppendedDataOffset("/proc/self/exe")));
}

TEST_F(AppendedDataTest, ScreenSaverSwitches) {
    const std::string info = Sjis("スクリーンセーバー\n\nVersion 1.00");
    struct Case {
        std::vector<const char*> args;  // after the program
        int result;
        bool box;
    } cases[] = {
        {{}, -1, true},
        {{"/c"}, -1, true},
        {{"-C:1234"}, -1, true},
        {{"/P", "1234"}, -1, false},
        {{"-p", "0"}, -1, false},
        {{"/a", "1234"}, -1, false},
        {{"/s"}, 0, false},
        {{"/S", "x"}, 0, false},
        {{"/c", "1234"}, 0, false},
        {{"/p"}, 0, false},
        {{"/"}, 0, false},
        {{"c"}, 0, false},
    };
    // Switches take '/' or '-' in either case. A config switch alone, or as -C:1234, returns −1
    // with the information box. A preview or /a switch followed by a value returns −1 without a
    // box. /s, a config switch followed by a value, a lone /p, a bare slash and a letter without a
    // prefix return 0.
    for (const Case& c : cases) {
        std::vector<const char*> argv{"saver"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(argv.begin(), argv.end())));
        // The records are cleared for each case because the fixture sets them up only once.
        ClearMessageBoxRecords();
        EXPECT_EQ(HandleScreenSaverArgs(static_cast<int>(argv.size()), argv.data()), c.result);
        ASSERT_EQ(g_recordedMessageBoxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(g_recordedMessageBoxes[0].caption, Sjis("情報"));
            EXPECT_EQ(g_recordedMessageBoxes[0].text, info);
        }
    }
}

TEST_F(AppendedDataTest, PreviewBitmaps) {
    // 3 pixels of 3 bytes make 9 bytes, padded to 12. With 2 rows and 54 bytes of headers the file
    // is 78 bytes.
    const std::string valid = MakeBmp(3, 2, 24, std::vector<uint32_t>(6, 0xFF336699));  // rows of 12 bytes
    auto withHeight = [&](int32_t height) {
        std::string bmp = valid;
        // Writes the little-endian height field at offset 22; withField writes the width at 18 and
        // the bit count at 28 the same way.
        for (int i = 0; i < 4; ++i) bmp[22 + i] = static_cast<char>(static_cast<uint32_t>(height) >> (8 * i));
        return bmp;
    };
    auto withField = [&](size_t at, uint32_t value, int bytes) {
        std::string bmp = valid;
        for (int i = 0; i < bytes; ++i) bmp[at + i] = static_cast<char>(value >> (8 * i));
        return bmp;
    };
    struct Case {
        const char* name;
        std::string bmp;
        bool usable;
    } cases[] = {
        {"bottom-up", valid, true},
        {"top-down", withHeight(-2), true},
        {"truncated", valid.substr(0, valid.size() - 1), false},
        {"headers only", valid.substr(0, 54), false},
        {"short of the headers", valid.substr(0, 53), false},
        {"taller than the file", withHeight(3), false},
        {"top-down taller than the file", withHeight(-3), false},
        {"height of the lowest int", withHeight(INT32_MIN), false},
        {"zero height", withHeight(0), false},
        {"oversized width", withField(18, 0x7FFFFFFF, 4), false},
        {"zero width", withField(18, 0, 4), false},
        {"negative width", withField(18, 0xFFFFFFFD, 4), false},
        {"32 bits", withField(28, 32, 2), false},
    };
    // A height of 3 or −3 asks for 36 bytes of rows where 24 are present. INT32_MIN, whose
    // magnitude has no int32 value, is refused like a zero height. Widths of 0, 0x7FFFFFFF and −3
    // (0xFFFFFFFD) are refused, as is a 32-bit depth. Dropping even one byte of pixel data makes
    // the file unusable, and the 54 header bytes alone are not enough.
    for (const Case& c : cases) EXPECT_EQ(IsUsablePreviewBitmap(c.bmp), c.usable) << c.name;
}

}  // namespace
