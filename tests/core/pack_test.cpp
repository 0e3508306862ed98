#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/data_keys.h"
#include "core/engine.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/pack.h"
#include "platform/platform.h"
#include "support/binary_writer.h"
#include "support/engine_fixture.h"
#include "support/pack_fixture.h"
#include "support/qze_writer.h"

namespace {

class PackTest : public EngineTest {
protected:
    // Builds the index with a fresh report state; returns its result.
    int Build() {
        g_errorText[0] = '\0';
        return BuildPackIndex();
    }
    std::string Load(const char* name, int expected = 0) {
        std::string bytes;
        g_errorText[0] = '\0';
        EXPECT_EQ(LoadDataFile(name, &bytes), expected) << name;
        return bytes;
    }
    std::string ErrorText() const { return g_errorText; }
    static void PutU32(std::string* image, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) (*image)[at + i] = static_cast<char>(v >> (8 * i));
    }
};

// Field offsets of the first entry of a pack whose first name has n bytes.
size_t CompressionAt(size_t n) { return 38 + n; }
size_t UnpackedAt(size_t n) { return 39 + n; }
size_t StoredAt(size_t n) { return 43 + n; }
size_t OffsetAt(size_t n) { return 47 + n; }
size_t DataAt(size_t n) { return 55 + n; }

TEST_F(PackTest, ScrambleTablesAndCrc) {
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);  // the standard check value
    EXPECT_EQ(Crc32("", 0), 0u);
    int exchanged = 0;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(g_nameLengthMap[g_nameLengthMap[i]], i);  // twelve disjoint exchanges
        exchanged += g_nameLengthMap[i] != i;
    }
    EXPECT_EQ(exchanged, 24);
    uint32_t key = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(SCRIPT_KEY_TEXT), 6));
    EXPECT_EQ(g_scriptKey[0], key >> 24);
    EXPECT_EQ(g_scriptKey[3], key & 0xFF);
}

TEST_F(PackTest, NameComparisonFoldsOnlyAsciiLetters) {
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"BG\\Title.PNG", "bg\\title.png", true},
        {"a", "ab", false},
        {"\xBE", "\x9E", false},            // bytes whose inverses are "A" and "a"
        {"\x82\x41", "\x82\x61", false},    // a trail byte that looks like a letter is not folded
        {"\x82\xA0x", "\x82\xA0X", true},
        {"qzbin/a", "qzbin\\a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NamesEqualNoCase(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.equal) << c.a;
    }
}

TEST_F(PackTest, StoredAndCompressedEntriesLoadByNameInAnyCase) {
    std::string big = PatternBytes(70000);
    WriteFile("data.qzp", BuildPackImage({MakePackInput("BG\\Title.PNG", "png bytes", false, false, FILE_TYPE_PNG),
                                          MakePackInput("qzbin\\big.bin", big, true),
                                          MakePackInput("empty.txt", "", true), MakePackInput("none.txt", "")}));
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(g_packCount, 1u);
    EXPECT_EQ(g_packFileTotal, 4u);
    EXPECT_EQ(Load("bg\\title.png"), "png bytes");
    EXPECT_EQ(Load("qzbin\\big.bin"), big);
    EXPECT_EQ(Load("empty.txt"), "");
    EXPECT_EQ(Load("none.txt"), "");

    LoadedFile file{};
    char out[FILE_NAME_SIZE];
    g_imageExtOrder[0] = 1;
    ASSERT_EQ(LocateMediaFile(&file, out, "BG/TITLE", 0), 0);
    EXPECT_STREQ(out, "bg\\title.png");
    EXPECT_EQ(file.source, SOURCE_PACK);
    EXPECT_EQ(file.fileType, FILE_TYPE_PNG);
    ASSERT_EQ(OpenDataFile(&file, out, 1, 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), file.size), "png bytes");
    std::free(file.data);

    // A zero-length file is a block, not a null pointer.
    ASSERT_EQ(OpenDataFile(&file, "empty.txt", 1, 1), 0);
    EXPECT_NE(file.data, nullptr);
    EXPECT_EQ(file.size, 0u);
    std::free(file.data);

    // The hash is of the name as passed: lookups pass lower case with "\".
    EXPECT_EQ(Load("BG\\TITLE.PNG", -1), "");
}

TEST_F(PackTest, PacksAreFoundInTheWorkingFolderAndPac) {
    WriteFile("one.QZP", BuildPackImage({MakePackInput("a.txt", "A")}));
    WriteFile("PAC/two.qzp", BuildPackImage({MakePackInput("b.txt", "B")}));
    WriteFile("PAC/pac/three.qzp", BuildPackImage({MakePackInput("c.txt", "C")}));  // too deep
    WriteFile("other/four.qzp", BuildPackImage({MakePackInput("d.txt", "D")}));     // not "pac"
    WriteFile("notapack.qzp", "ZIP\0 this is something else");
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(g_packCount, 2u);
    EXPECT_EQ(Load("a.txt"), "A");
    EXPECT_EQ(Load("b.txt"), "B");
    EXPECT_EQ(Load("c.txt", -1), "");
    EXPECT_EQ(Load("d.txt", -1), "");
    EXPECT_NE(ErrorText().find("d.txt"), std::string::npos);  // 104060 names the file
}

TEST_F(PackTest, UpdatePacksOverrideEarlierEntries) {
    WriteFile("data.qzp", BuildPackImage({MakePackInput("a.txt", "base a"), MakePackInput("Readme.txt", "base r"),
                                          MakePackInput("c.txt", "base c")}));
    WriteFile("update2.qzp", BuildPackImage({MakePackInput("a.txt", "second a")}));
    WriteFile("pac/UPDATE1.qzp", BuildPackImage({MakePackInput("a.txt", "first a", true),
                                                 MakePackInput("README.TXT", "first r")}));
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(g_packCount, 3u);
    EXPECT_EQ(Load("a.txt"), "second a");
    EXPECT_EQ(Load("readme.txt"), "first r");  // the same name in another case is the same file
    EXPECT_EQ(Load("c.txt"), "base c");
}

TEST_F(PackTest, DuplicatesOutsideUpdatePacksFailTheIndex) {
    struct Case {
        const char* first;
        const char* second;
    } cases[] = {{"a.txt", "a.txt"}, {"Dup.TXT", "dup.txt"}};
    for (const Case& c : cases) {
        ResetEngineForTest();
        WriteFile("a.qzp", BuildPackImage({MakePackInput(c.first, "1")}));
        WriteFile("pac/b.qzp", BuildPackImage({MakePackInput(c.second, "2")}));
        EXPECT_EQ(Build(), -1);
        EXPECT_NE(ErrorText().find(c.second), std::string::npos) << ErrorText();
        EXPECT_FALSE(g_quitRequested.load());  // reported with the end flag 0
    }
}

TEST_F(PackTest, NamesWithEqualHashesAreBothFound) {
    const std::string first = "plumless", second = "buckeroo";
    ASSERT_EQ(Crc32(first.data(), first.size()), Crc32(second.data(), second.size()));
    WriteFile("x.qzp", BuildPackImage({MakePackInput(first, "first"), MakePackInput(second, "second")}));
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(Load(first.c_str()), "first");
    EXPECT_EQ(Load(second.c_str()), "second");
}

TEST_F(PackTest, HeadersAreChecked) {
    std::string good = BuildPackImage({MakePackInput("a.txt", "A"), MakePackInput("b.txt", "B")});
    std::string version = good;
    PutU32(&version, 4, 233);
    std::string negative = good;
    PutU32(&negative, 4, 0x80000000u);
    std::string countHigh = good;
    PutU32(&countHigh, 8, 3);
    std::string directoryBeyondFile = good;
    PutU32(&directoryBeyondFile, 12, 0x7FFFFFF0u);
    std::string directoryShort = good;
    PutU32(&directoryShort, 12, 23 + 5 + 10);  // the second entry runs past the directory
    std::string nameBeyondDirectory = good;
    nameBeyondDirectory[36] = 0;  // a name of 255 bytes
    const std::string cases[] = {good.substr(0, 6),  version,        negative,      countHigh,
                                 directoryBeyondFile, directoryShort, nameBeyondDirectory,
                                 good.substr(0, good.size() / 2)};
    for (const std::string& image : cases) {
        ResetEngineForTest();
        WriteFile("bad.qzp", image);
        EXPECT_EQ(Build(), -1) << &image - cases;
        EXPECT_NE(ErrorText().find(".\\bad.qzp"), std::string::npos) << &image - cases << ": " << ErrorText();
        EXPECT_TRUE(g_quitRequested.load());
    }
}

TEST_F(PackTest, PackAndEntryLimits) {
    for (int k = 0; k < 100; ++k) {
        WriteFile("p" + std::to_string(100 + k) + ".qzp", BuildPackImage({MakePackInput("f" + std::to_string(k), "x")}));
    }
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(g_packCount, 100u);
    EXPECT_EQ(Load("f99"), "x");
    WriteFile("p999.qzp", BuildPackImage({MakePackInput("g", "x")}));
    EXPECT_EQ(Build(), -1);
    EXPECT_NE(ErrorText().find("100"), std::string::npos);
    EXPECT_EQ(ErrorText(), Sjis("パックファイルを同時に扱えるのは 100 個までです。"));

    ResetEngineForTest();
    for (int k = 0; k < 100; ++k) std::filesystem::remove(m_dir / ("p" + std::to_string(100 + k) + ".qzp"));
    std::filesystem::remove(m_dir / "p999.qzp");
    std::vector<PackInput> entries;
    for (int k = 0; k < 99999; ++k) entries.push_back(MakePackInput("e" + std::to_string(k), ""));
    WriteFile("big.qzp", BuildPackImage(entries));
    WriteFile("one.qzp", BuildPackImage({MakePackInput("last", "L")}));
    ASSERT_EQ(Build(), 0);  // exactly 100000
    EXPECT_EQ(g_packFileTotal, 100000u);
    EXPECT_EQ(Load("e12345"), "");
    EXPECT_EQ(Load("last"), "L");
    WriteFile("two.qzp", BuildPackImage({MakePackInput("over", "")}));
    EXPECT_EQ(Build(), -1);
    EXPECT_EQ(ErrorText(), Sjis("パックファイル内に含まれるファイルが、合計 100000 個を超えました。"));
}

TEST_F(PackTest, DamagedStoredEntryIsRepairedFromItsRecoveryRecord) {
    const std::string name = "voice\\v001.ogg";
    const std::string bytes = PatternBytes(5000);
    std::string image = BuildPackImage({MakePackInput(name, bytes, false, true)});
    const size_t data = DataAt(name.size());

    std::string oneBlock = image;
    oneBlock[data + 2 * 1024 + 17] ^= 0x5A;
    oneBlock[data + 2 * 1024 + 900] ^= 0x01;
    WriteFile("v.qzp", oneBlock);
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(Load(name.c_str()), bytes);
    std::string log = ReadFile("info.txt");
    EXPECT_NE(log.find(Sjis("[voice\\v001.ogg] ファイルに破損が見つかりました。修復を試みます。\n")), std::string::npos);
    EXPECT_NE(log.find(Sjis("[voice\\v001.ogg] ファイルの修復に成功しました。\n")), std::string::npos);

    // The last, short block can be rebuilt too.
    std::string lastBlock = image;
    lastBlock[data + 4 * 1024 + 3] ^= 0xFF;
    WriteFile("v.qzp", lastBlock);
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(Load(name.c_str()), bytes);

    // One parity block rebuilds one damaged block per byte position.
    std::string twoBlocks = image;
    twoBlocks[data + 1 * 1024 + 40] ^= 0x10;
    twoBlocks[data + 3 * 1024 + 40] ^= 0x22;
    WriteFile("v.qzp", twoBlocks);
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(Load(name.c_str(), -2), "");
    EXPECT_EQ(ErrorText(), Sjis("パックファイル中に破損ファイルが見つかりました。\n\nPacFile = .\\v.qzp\nFile = ") + name);
}

// A stored entry is checked part by part as it is read: damage past the first parts is still
// found and repaired, and an intact entry of several parts loads without a log line.
TEST_F(PackTest, LargeStoredEntriesAreCheckedWhole) {
    const std::string name = "bg\\large.png";
    const std::string bytes = PatternBytes(700 * 1024 + 5, 3);
    std::string image = BuildPackImage({MakePackInput(name, bytes, false, true)});
    WriteFile("l.qzp", image);
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(Load(name.c_str()), bytes);
    EXPECT_EQ(ReadFile("info.txt").find(Sjis("ファイルに破損")), std::string::npos);

    for (size_t at : {size_t{0}, size_t{300 * 1024 + 7}, bytes.size() - 1}) {
        std::string damaged = image;
        damaged[DataAt(name.size()) + at] ^= 0x21;
        WriteFile("l.qzp", damaged);
        ASSERT_EQ(Build(), 0);
        EXPECT_EQ(Load(name.c_str()), bytes) << at;
        EXPECT_NE(ReadFile("info.txt").find(Sjis("ファイルの修復に成功しました。")), std::string::npos) << at;
        std::filesystem::remove("info.txt");
    }
}

TEST_F(PackTest, DamageWithoutAUsableRecordIsReported) {
    const std::string name = "a.bin";
    const std::string bytes = PatternBytes(3000);
    const size_t data = DataAt(name.size());
    std::string noRecord = BuildPackImage({MakePackInput(name, bytes)});
    noRecord[data + 10] ^= 1;
    std::string shortParity = BuildPackImage({MakePackInput(name, bytes, false, true)});
    shortParity[data + 10] ^= 1;
    PutU32(&shortParity, data + bytes.size(), 1023);
    std::string tooManyBlocks = BuildPackImage({MakePackInput(name, bytes, false, true)});
    tooManyBlocks[data + 10] ^= 1;
    PutU32(&tooManyBlocks, data + bytes.size() + 4, 4);
    std::string hugeParity = BuildPackImage({MakePackInput(name, bytes, false, true)});
    hugeParity[data + 10] ^= 1;
    PutU32(&hugeParity, data + bytes.size(), 0xFFFFFFF0u);  // only 1024 parity bytes are read
    std::string cutRecord = BuildPackImage({MakePackInput(name, bytes, false, true)});
    cutRecord[data + 10] ^= 1;
    cutRecord.resize(data + bytes.size() + 8 + 6 + 100);
    for (const std::string& image : {noRecord, shortParity, tooManyBlocks, cutRecord}) {
        ResetEngineForTest();
        WriteFile("a.qzp", image);
        ASSERT_EQ(Build(), 0);
        EXPECT_EQ(Load(name.c_str(), -2), "");
        EXPECT_NE(ErrorText().find("PacFile = .\\a.qzp"), std::string::npos);
    }
    ResetEngineForTest();
    WriteFile("a.qzp", hugeParity);
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(Load(name.c_str()), bytes);
}

// One damaged byte anywhere in a compressed entry's stored bytes, whatever zlib would make of the
// stream (bad data, a short output buffer, a wrong length, a wrong check value): the stored
// checksum finds it, the recovery record rebuilds it, and without a record the load reports the
// damaged entry, or loads the bytes packed where zlib's own check finds them whole (a bit past
// the stream's end).
TEST_F(PackTest, ADamagedByteAnywhereInACompressedEntryIsRepairedOrReported) {
    const struct {
        std::string name, bytes;
    } entries[] = {
        {"s.txt", "*start\n    text \"The lamp is lit.\"\n    text \"The lamp is out.\"\n    wait 30\n    goto *start\n"},
        {"m.bin", PatternBytes(3000, 7)},  // several blocks, the last one short
    };
    for (const auto& entry : entries) {
        for (bool recovery : {true, false}) {
            const std::string image = BuildPackImage({MakePackInput(entry.name, entry.bytes, true, recovery)});
            uint32_t packedSize = 0;
            std::memcpy(&packedSize, image.data() + StoredAt(entry.name.size()), 4);
            const std::string report =
                Sjis("パックファイル中に破損ファイルが見つかりました。\n\nPacFile = .\\c.qzp\nFile = ") + entry.name;
            WriteFile("c.qzp", image);
            ASSERT_EQ(Build(), 0);  // the directory stays as it is: only stored bytes are damaged
            std::string wrong;      // the offsets that did not give the expected result
            for (uint32_t at = 0; at < packedSize; ++at) {
                std::string damaged = image;
                // The whole byte inverted, or one bit of it.
                damaged[DataAt(entry.name.size()) + at] ^= static_cast<char>(at % 2 ? 0xFF : 1 << (at / 2 % 8));
                WriteFile("c.qzp", damaged);
                std::string bytes;
                g_errorText[0] = '\0';
                const int result = LoadDataFile(entry.name.c_str(), &bytes);
                const bool whole = result == 0 && bytes == entry.bytes;
                const bool expected = recovery ? whole : whole || (result == -2 && ErrorText() == report);
                if (!expected) wrong += " " + std::to_string(at) + ":" + std::to_string(result);
            }
            EXPECT_EQ(wrong, "") << entry.name << (recovery ? " with" : " without") << " a record, of " << packedSize;
        }
    }
    EXPECT_NE(ReadFile("info.txt").find(Sjis("[m.bin] ファイルの修復に成功しました。")), std::string::npos);
}

// A compressed entry whose stored checksum is wrong while its stream is whole (another tool's
// pack) loads, with or without a recovery record, since zlib checks what it inflates. A damaged
// stream under the wrong checksum loads when the record mends it, and is reported without one.
TEST_F(PackTest, ACompressedEntryWithAWrongChecksumLoadsWhenItsStreamIsWhole) {
    const std::string name = "m.bin";
    const std::string bytes = PatternBytes(3000, 7);
    const std::string report =
        Sjis("パックファイル中に破損ファイルが見つかりました。\n\nPacFile = .\\c.qzp\nFile = ") + name;
    const struct {
        bool recovery;
        bool damagedStream;
        int result;
    } cases[] = {{false, false, 0}, {true, false, 0}, {false, true, -2}, {true, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.recovery ? "with" : "without") + " a record, stream " +
                     (c.damagedStream ? "damaged" : "whole"));
        ResetEngineForTest();
        std::string image = BuildPackImage({MakePackInput(name, bytes, true, c.recovery)});
        const size_t checksumAt = OffsetAt(name.size()) + 4;
        image[checksumAt] ^= 0x01;
        if (c.damagedStream) image[DataAt(name.size()) + 100] ^= 0x40;
        WriteFile("c.qzp", image);
        ASSERT_EQ(Build(), 0);
        const std::string loaded = Load(name.c_str(), c.result);
        EXPECT_EQ(loaded, c.result == 0 ? bytes : "");
        EXPECT_EQ(ErrorText(), c.result == 0 ? "" : report);
    }
}

TEST_F(PackTest, EntryFieldsFromTheFileAreChecked) {
    const std::string name = "e.bin";
    const size_t n = name.size();
    const std::string bytes = PatternBytes(4000, 3);
    const std::string stored = BuildPackImage({MakePackInput(name, bytes)});
    const std::string packed = BuildPackImage({MakePackInput(name, bytes, true)});
    uint32_t packedSize = 0;
    std::memcpy(&packedSize, packed.data() + StoredAt(n), 4);
    struct Case {
        std::string image;
        int result;
        std::string text;  // a piece of the report
    };
    auto with = [&](std::string image, size_t at, uint32_t v) {
        PutU32(&image, at, v);
        return image;
    };
    std::string compression2 = stored;
    compression2[CompressionAt(n)] = 2;
    const Case cases[] = {
        {with(stored, UnpackedAt(n), 4001), -2, "PacFile"},            // stored sizes differ
        {with(with(stored, UnpackedAt(n), 0xFFFFFFF0u), StoredAt(n), 0xFFFFFFF0u), -2, "PacFile"},  // beyond the pack
        {with(stored, OffsetAt(n), 0x7FFFFFF0u), -2, "PacFile"},        // data beyond the file
        {stored.substr(0, DataAt(n) + 2000), -2, "PacFile"},            // truncated pack
        {with(packed, UnpackedAt(n), packedSize * 1032 + 65), -2, "PacFile"},  // beyond zlib's ratio
        // Declared sizes that the intact stream does not inflate to: too small, too large.
        {with(packed, UnpackedAt(n), 3999), -2, "PacFile"},
        {with(packed, UnpackedAt(n), 9000), -2, "PacFile"},
        {compression2, -3, Sjis("オープンできませんでした")},
    };
    for (const Case& c : cases) {
        ResetEngineForTest();
        WriteFile("e.qzp", c.image);
        ASSERT_EQ(Build(), 0);
        EXPECT_EQ(Load(name.c_str(), c.result), "") << &c - cases;
        EXPECT_NE(ErrorText().find(c.text), std::string::npos) << &c - cases << ": " << ErrorText();
    }
}

TEST_F(PackTest, AppendedPackReadsLikeASeparateFile) {
    std::string pack = BuildPackImage({MakePackInput("qzbin\\qzcfg.qzb", "cfg"), MakePackInput("bg\\a.png", "A", true)});
    WriteFile("separate.qzp", pack);
    ASSERT_EQ(Build(), 0);
    LoadedFile separate{};
    ASSERT_EQ(FindPackEntry(&separate, "bg\\a.png"), 2);
    EXPECT_EQ(g_hasCompiledData, 1);
    std::filesystem::remove(m_dir / "separate.qzp");

    ResetEngineForTest();
    WriteFile("game", PatternBytes(12345) + pack);
    WriteFile("a.qzp", BuildPackImage({MakePackInput("other", "loose pack")}));  // not read now
    WriteFile("bg/a.png", "disk");
    SetAppendedPack("game", 12345);
    g_singleFileMode = 1;
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(g_packCount, 1u);
    LoadedFile embedded{};
    ASSERT_EQ(FindPackEntry(&embedded, "bg\\a.png"), 2);
    EXPECT_EQ(embedded.entryPos, separate.entryPos);
    EXPECT_EQ(Load("bg\\a.png"), "A");  // the pack before the disk
    EXPECT_EQ(Load("qzbin\\qzcfg.qzb"), "cfg");
    EXPECT_EQ(Load("other", -1), "");
}

TEST_F(PackTest, ErrorTextsLoadThroughTheFileLayer) {
    std::string qze = MakeQzeImage({{7, "seven"}});
    WriteFile("data.qzp", BuildPackImage({MakePackInput("qzbin\\qze.qzb", qze, true)}));
    ASSERT_EQ(Build(), 0);
    ASSERT_EQ(LoadErrorTexts(), 0);
    EXPECT_STREQ(LookUpErrorText(7), "seven");

    ResetEngineForTest();
    EXPECT_EQ(LoadErrorTexts(), -1);
    EXPECT_EQ(g_errorCount, 0u);
    EXPECT_EQ(std::string(g_errorText), Sjis("[qzbin\\qze.qzb]ファイルが\n存在しません。"));
}

}  // namespace
