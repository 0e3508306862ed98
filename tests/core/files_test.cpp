/*
 * Tests how engine data files are located and loaded. It covers extension guessing in the order
 * held in g_imageExtOrder and g_soundExtOrder, and name-length limits. It checks the order in
 * which sources are probed (memory groups, delivered files, disk, packs), with packs ahead of the
 * disk in single-file mode. Other tests cover silent versus reported misses, refusing pipes,
 * devices and folders without blocking, loading while memory groups change, and case helpers that
 * respect Shift-JIS. The fixture keeps the last located name in m_out and its record in m_record.
 */
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <cstring>
#include <string>
#include <thread>

#include "core/engine.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/pack.h"
#include "platform/platform.h"
#include "support/engine_fixture.h"
#include "support/pack_fixture.h"
#include "support/named_pipes.h"

namespace {

class FilesTest : public EngineTest {
protected:
    // LocateMediaFile; the out name and the record are kept.
    int Locate(const char* name, int kind) {
        // The record is cleared on each call, so fileType reflects only this lookup.
        m_record = LoadedFile{};
        return LocateMediaFile(&m_record, m_out, name, kind);
    }
    void SetOrders(std::initializer_list<uint8_t> images, std::initializer_list<uint8_t> sounds) {
        // Overwrites as many leading codes as given; every call here passes four image codes and
        // two sound codes.
        std::copy(images.begin(), images.end(), g_imageExtOrder);
        std::copy(sounds.begin(), sounds.end(), g_soundExtOrder);
    }
    void AddMemoryFile(int group, const std::string& name, const std::string& data, uint8_t type = 0) {
        // The memory groups are shared with loading code, so additions take the same mutex the
        // loaders use.
        std::lock_guard<std::mutex> lock(g_memoryFilesMutex);
        g_memoryFiles[group].push_back({name, type, std::vector<uint8_t>(data.begin(), data.end())});
    }
    LoadedFile m_record{};
    char m_out[FILE_NAME_SIZE];
};

// Found names come back lowercased with backslash separators. Order codes 0 and 9 are skipped, and
// 3 picks jpg over png. A name that already has an extension is probed only as written. ".psd" is
// not taken as an extension, and kind 2 gives -1.
TEST_F(FilesTest, ExtensionGuessingFollowsTheSettingsOrder) {
    WriteFile("BG/Title.BMP", "bmp");  // made on a case-insensitive file system
    WriteFile("cg/a.png", "png");
    WriteFile("cg/a.jpg", "jpg");
    WriteFile("cg/face.psd.png", "png");
    WriteFile("se/click.wav.ogg", "ogg");
    WriteFile("se/bell.ogg", "ogg");
    struct Case {
        std::initializer_list<uint8_t> images, sounds;
        const char* name;
        int kind;
        int result;
        const char* out;
        uint8_t type;
    } cases[] = {
        {{1, 2, 3, 4}, {1, 2}, "BG/Title", 0, 0, "bg\\title.bmp", FILE_TYPE_BMP},
        {{1, 2, 3, 4}, {1, 2}, "cg/a", 0, 0, "cg\\a.png", FILE_TYPE_PNG},
        {{3, 0, 9, 1}, {1, 2}, "cg/a", 0, 0, "cg\\a.jpg", FILE_TYPE_JPEG},  // unknown codes skipped
        {{1, 2, 3, 4}, {1, 2}, "./cg/../cg/face.psd", 0, 0, "cg\\face.psd.png", FILE_TYPE_PNG},
        {{1, 2, 3, 4}, {1, 2}, "se/click.WAV", 1, 1, "se\\click.wav", FILE_TYPE_NONE},  // probed only as named
        {{1, 2, 3, 4}, {2, 1}, "SE/Bell", 1, 0, "se\\bell.ogg", FILE_TYPE_OGG},
        {{1, 2, 3, 4}, {0, 0}, "se/bell", 1, 1, "", FILE_TYPE_NONE},  // settings not loaded
        {{1, 2, 3, 4}, {1, 2}, "cg/a", 2, -1, "", FILE_TYPE_NONE},
    };
    for (const Case& c : cases) {
        SetOrders(c.images, c.sounds);
        EXPECT_EQ(Locate(c.name, c.kind), c.result) << c.name;
        EXPECT_STREQ(m_out, c.out) << c.name;
        EXPECT_EQ(m_record.fileType, c.type) << c.name;
    }
    SetOrders({1, 2, 3, 4}, {1, 2});
    ASSERT_EQ(Locate("BG/Title", 0), 0);
    // The located name loads directly; the caller owns data and frees it.
    ASSERT_EQ(OpenDataFile(&m_record, m_out, 1, 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m_record.data), m_record.size), "bmp");
    std::free(m_record.data);
}

TEST_F(FilesTest, LongNamesAreRefusedWithoutOverflow) {
    SetOrders({1, 2, 3, 4}, {1, 2});
    std::string fits(251, 'a');  // 251 + ".png" is the longest name that fits
    WriteFile(fits + ".png", "x");
    EXPECT_EQ(Locate(fits.c_str(), 0), 0);
    std::string tooLongWithExtension(252, 'a');
    // 252 bytes plus ".png" no longer fits m_out, so the lookup reports "not found" (1) instead of
    // writing past it.
    EXPECT_EQ(Locate(tooLongWithExtension.c_str(), 0), 1);
    EXPECT_EQ(Locate(std::string(400, 'b').c_str(), 0), 1);
    std::string bytes;
    // Flag 0 keeps the refusal silent.
    EXPECT_EQ(LoadDataFile(std::string(400, 'c').c_str(), &bytes, 0), -1);
}

TEST_F(FilesTest, SourcesAreProbedInOrder) {
    WriteFile("a.txt", "disk a");
    WriteFile("b.txt", "disk b");
    WriteFile("c.txt", "disk c");
    WriteFile("p.qzp", BuildPackImage({MakePackInput("a.txt", "pack a"), MakePackInput("b.txt", "pack b"),
                                       MakePackInput("c.txt", "pack c"), MakePackInput("d.txt", "pack d")}));
    ASSERT_EQ(BuildPackIndex(), 0);
    // Group 2's entry is not consulted for group 1 loads, so it never appears below.
    AddMemoryFile(2, "A.TXT", "memory a", FILE_TYPE_PNG);
    AddMemoryFile(1, "a.txt", "memory a group 1");
    SetDeliveredFiles({{"a.txt", {'x'}}, {"B.txt", {'d', 'b'}}});

    struct Case {
        const char* name;
        const char* bytes;
        int8_t source;
    } cases[] = {{"a.txt", "memory a group 1", SOURCE_MEMORY},
                 {"b.txt", "db", SOURCE_DELIVERED},
                 {"c.txt", "disk c", SOURCE_DISK},
                 {"d.txt", "pack d", SOURCE_PACK}};
    for (const Case& c : cases) {
        LoadedFile file{};
        ASSERT_EQ(OpenDataFile(&file, c.name, 1, 1), 0) << c.name;
        EXPECT_EQ(file.source, c.source);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), file.size), c.bytes);
        std::free(file.data);
    }

    // In single-file mode the packs come before the disk.
    ResetEngineForTest();
    WriteFile("game", BuildPackImage({MakePackInput("c.txt", "pack c")}));
    SetAppendedPack("game", 0);
    g_singleFileMode = 1;
    // The index now comes from the pack appended to "game" at offset 0.
    ASSERT_EQ(BuildPackIndex(), 0);
    std::string bytes;
    EXPECT_EQ(LoadDataFile("c.txt", &bytes), 0);
    EXPECT_EQ(bytes, "pack c");
    // b.txt is not in that pack, so lookup falls back to the disk.
    EXPECT_EQ(LoadDataFile("b.txt", &bytes), 0);
    EXPECT_EQ(bytes, "disk b");
}

TEST_F(FilesTest, MissingFilesAndFoldersAreNotFound) {
    std::filesystem::create_directories(m_dir / "qzbin");
    std::string bytes;
    EXPECT_EQ(LoadDataFile("qzbin\\qzl.qzb", &bytes, 0), -1);
    EXPECT_EQ(LoadDataFile("qzbin", &bytes, 0), -1);  // a folder is not a file
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
    EXPECT_FALSE(g_quitRequested.load());

    // With the report flag set, the miss shows the missing-file dialog and requests quit.
    EXPECT_EQ(LoadDataFile("qzbin\\qzc.qzb", &bytes, 1), -1);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].text, Sjis("[qzbin\\qzc.qzb]ファイルが\n存在しません。"));
    EXPECT_TRUE(g_quitRequested.load());

    // A zero-length file loads as a block of its own.
    WriteFile("empty", "");
    LoadedFile file{};
    ASSERT_EQ(OpenDataFile(&file, "EMPTY", 1, 1), 0);
    // Data is non-null even for zero bytes, so callers can free it the same way.
    EXPECT_NE(file.data, nullptr);
    EXPECT_EQ(file.size, 0u);
    std::free(file.data);
}

// Opening a FIFO for reading blocks until a writer appears, so the file code must refuse by type
// before opening. A symlink to the pipe and one to /dev/null fail with EINVAL, a folder with
// EISDIR, and none of them is reported.
TEST_F(FilesTest, PipesDevicesAndFoldersAreNotFilesAndAreNeverWaitedOn) {
    HangGuard guard;
    SetOrders({1, 2, 3, 4}, {1, 2});
    ASSERT_TRUE(MakeNamedPipe(m_dir / "pipe.png"));
    std::filesystem::create_symlink("pipe.png", m_dir / "linked.png");
    std::filesystem::create_symlink("/dev/null", m_dir / "device.png");
    std::filesystem::create_directory(m_dir / "folder.png");
    const struct {
        const char* name;
        int error;
    } cases[] = {{"pipe", EINVAL}, {"linked", EINVAL}, {"device", EINVAL}, {"folder", EISDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(c.name) + ".png";
        EXPECT_EQ(Locate(c.name, 0), 1);
        std::string bytes;
        EXPECT_EQ(LoadDataFile(file.c_str(), &bytes, 0), -1);
        errno = 0;
        EXPECT_EQ(OpenEngineFile(file), nullptr);
        EXPECT_EQ(errno, c.error);
    }
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
}

TEST_F(FilesTest, PackThatCannotBeOpenedIsReported) {
    WriteFile("p.qzp", BuildPackImage({MakePackInput("x.png", "x")}));
    ASSERT_EQ(BuildPackIndex(), 0);
    // The index still lists x.png after the pack is deleted, so loading tries the pack and fails
    // with the pack-open error naming the entry.
    std::filesystem::remove(m_dir / "p.qzp");
    SetOrders({1, 2, 3, 4}, {1, 2});
    std::string bytes;
    EXPECT_EQ(LoadDataFile("x.png", &bytes, 1), -1);
    EXPECT_EQ(std::string(g_errorText), Sjis("[内部エラー]\n\nパックファイル[x.png]が\nオープンできませんでした。"));
    // Locate gives -1 for this failure, not the 1 of an ordinary miss.
    EXPECT_EQ(Locate("x", 0), -1);
}

TEST_F(FilesTest, MemoryGroupsMayChangeWhileAnotherThreadLoads) {
    AddMemoryFile(0, "bgm.ogg", std::string(4096, 'm'));
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        while (!stop.load()) {
            LoadedFile file{};
            if (OpenDataFile(&file, "bgm.ogg", 0, 1) == 0) {
                EXPECT_EQ(file.size, 4096u);
                EXPECT_EQ(file.data[4095], 'm');
                std::free(file.data);
            }
        }
    });
    // Group 0 alternately loses and regains bgm.ogg under the mutex; every successful load on the
    // other thread must be a whole 4096-byte copy, which the last-byte check confirms.
    for (int round = 0; round < 2000; ++round) {
        std::lock_guard<std::mutex> lock(g_memoryFilesMutex);
        auto& group = g_memoryFiles[0];
        if (round % 2) {
            group.clear();
        } else {
            group.push_back({"other", 0, std::vector<uint8_t>(10, 'o')});
            group.push_back({"bgm.ogg", FILE_TYPE_OGG, std::vector<uint8_t>(4096, 'm')});
        }
    }
    stop.store(true);
    loader.join();
}

TEST_F(FilesTest, CaseHelpers) {
    char text[] = "BG\\\x82\x41Title.PNG";
    LowerCaseAscii(text);
    // 0x82 is a lead byte, so the "A" that follows is its trail byte and must not be lowercased.
    EXPECT_STREQ(text, "bg\\\x82\x41title.png");  // the trail byte "A" of a character stays
    EXPECT_EQ(EndsWithNoCase("a.PNG", ".png"), 1);
    // A suffix longer than the text never matches, while an empty suffix always does.
    EXPECT_EQ(EndsWithNoCase("png", ".png"), 0);
    EXPECT_EQ(EndsWithNoCase("a.png", ""), 1);
}

}  // namespace
