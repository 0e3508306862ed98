/*
 * Drives the qzpack tool through RunQzpack with an argv built as on a command line. It packs
 * folders or file lists, appends a pack to a runtime program, and refuses unusable input. Results
 * are read back through the engine's loader (BuildPackIndex, LoadDataFile, LocateMediaFile), so
 * writer and reader are checked together. One test forks a child under an address-space limit to
 * see that a compression failure yields no pack image. Exit status 0 means success, 1 a failure
 * with the inputs, 2 a bad command line.
 */
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/pack.h"
#include "core/data_keys.h"
#include "qzpack/pack_writer.h"
#include "shell/appended_data.h"
#include "support/address_space_limit.h"
#include "support/binary_writer.h"
#include "support/bmp_writer.h"
#include "support/engine_fixture.h"
#include "support/pack_fixture.h"

namespace {

class QzpackTest : public EngineTest {
protected:
    int Run(std::vector<std::string> args) {
        // "qzpack" is put in as argv[0]. The char pointers point into args, which as a by-value
        // parameter outlives the call.
        args.insert(args.begin(), "qzpack");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        return RunQzpack(static_cast<int>(argv.size()), argv.data());
    }
    std::string Load(const std::string& name) {
        std::string bytes;
        // On failure the test is marked failed and the returned bytes are whatever LoadDataFile
        // left, empty if it wrote nothing.
        EXPECT_EQ(LoadDataFile(name.c_str(), &bytes), 0) << name;
        return bytes;
    }
};

TEST_F(QzpackTest, FolderRoundTripWithCompressionAndRecovery) {
    const std::string big = PatternBytes(10000);
    WriteFile("game/qzbin/qzcfg.qzb", "settings");
    WriteFile("game/画像/背景.PNG", big);
    WriteFile("game/se/Click.wav", "");
    ASSERT_EQ(Run({"-z", "-r", "-o", "data.qzp", "game"}), 0);
    // The folder is removed so every load below can only be served from the pack.
    std::filesystem::remove_all(m_dir / "game");

    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_EQ(g_packFileTotal, 3u);
    EXPECT_EQ(g_hasCompiledData, 1);
    // Names come back with backslash separators and are matched without regard to case: "背景.PNG"
    // is found as "背景.png", and "se/Click.wav" as "SE/CLICK".
    EXPECT_EQ(Load("qzbin\\qzcfg.qzb"), "settings");
    EXPECT_EQ(Load(Sjis("画像\\背景.png")), big);

    g_soundExtOrder[0] = 2;
    LoadedFile file{};
    char out[FILE_NAME_SIZE];
    // The lookup is given a name without extension and finds the .wav entry, which is empty, so
    // opening it gives size 0.
    ASSERT_EQ(LocateMediaFile(&file, out, "SE/CLICK", 1), 0);
    EXPECT_EQ(file.fileType, FILE_TYPE_WAV);
    ASSERT_EQ(OpenDataFile(&file, out, 1, 0), 0);
    EXPECT_EQ(file.size, 0u);
    // The loaded buffer belongs to the caller and is released here.
    std::free(file.data);
}

TEST_F(QzpackTest, AnEntryZlibCannotCompressFailsThePack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators do not keep to an address-space limit";
#endif
    // In a child whose address space cannot grow by zlib's working memory (about 256 KiB in
    // blocks of 64 KiB) while small blocks still come from the heap it has: no image, rather than
    // an entry marked compressed that holds no zlib stream.
    PackInput entry = MakePackInput("a.txt", PatternBytes(100));
    entry.compress = true;
    const std::vector<PackInput> entries = {entry};
    // The address-space limit and the malloc tuning must touch only a forked child, never the test
    // process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With no top padding and free top memory returned, the heap keeps no spare room. Any
        // growth, such as zlib's working memory, must then map new space under the 16 KiB limit
        // (16 << 10 bytes).
        mallopt(M_TOP_PAD, 0);
        malloc_trim(0);
        int code = 3;
        try {
            AddressSpaceLimit limit(size_t{16} << 10);
            // Exit code 0 means BuildPackImage returned an empty image, 1 means it produced one,
            // and 2 means a bad_alloc escaped it.
            code = BuildPackImage(entries).empty() ? 0 : 1;
        } catch (const std::bad_alloc&) {
            code = 2;
        }
        // _exit leaves without the parent's atexit handlers and static destructors, which the
        // forked child inherited.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);  // 1: a pack was written; 2: the small blocks failed too
}

// A fake runtime: 777 bytes with the unpatched marker inside.
std::string FakeRuntime() {
    // The layout is 100 filler bytes, the 16-byte marker tag and the 4-byte unpatched offset,
    // which puts that offset field at byte 116. Filler then pads the whole to 777 bytes.
    BinaryWriter w;
    w.Bytes(std::string(100, 'R')).Bytes(std::string_view(APPENDED_MARKER_TAG, 16)).U32(APPENDED_OFFSET_UNPATCHED);
    w.Bytes(std::string(777 - w.Size(), 'R'));
    return w.Data();
}

TEST_F(QzpackTest, FileListAndAppendedPack) {
    const std::string runtime = FakeRuntime();
    const std::string preview = MakeBmp(1, 1, 24, {0xFF0000FF});
    WriteFile("runtime", runtime);
    WriteFile("preview.bmp", preview);
    WriteFile("a.txt", "A");
    WriteFile("sub/b.txt", "B");
    testing::internal::CaptureStdout();
    ASSERT_EQ(Run({"-e", "runtime", "-o", "game", "a.txt", "./sub/b.txt"}), 0);
    // Packed again with a preview: the first game is replaced, not kept.
    ASSERT_EQ(Run({"-e", "game", "-s", "preview.bmp", "-o", "saver", "a.txt"}), 0);
    // 793 is 777 plus the 16-byte block, and 851 is 777 + 16 + 58 with the 58-byte preview. The
    // second run keeps only the first 777 bytes of "game" as its program.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "pack start: 793\npack start: 851\n");
    std::filesystem::remove(m_dir / "a.txt");
    std::filesystem::remove_all(m_dir / "sub");

    // The program part with its marker patched, then the block and the pack.
    std::string game = ReadFile("game");
    std::string patched = runtime;
    // The offset field at byte 116 is patched with 777, the program part's length, where the
    // appended block begins.
    patched.replace(116, 4, BinaryWriter().U32(777).Data());
    EXPECT_EQ(game.substr(0, 777), patched);
    EXPECT_EQ(game.substr(777, 16), BinaryWriter().Bytes("QZER").U32(16).U32(0).U32(0).Data());
    std::string saver = ReadFile("saver");
    EXPECT_EQ(saver.substr(0, 777), patched);
    EXPECT_EQ(saver.substr(777, 16 + preview.size()),
              BinaryWriter().Bytes("QZER").U32(16 + 58).U32(58).U32(0).Bytes(preview).Data());

    // The appended data is read from offset 777. Only the file whose block holds a preview sets
    // g_screenSaverMode to 1.
    ApplyAppendedData((m_dir / "game").string(), 777);
    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_EQ(Load("a.txt"), "A");
    EXPECT_EQ(Load("sub\\b.txt"), "B");
    EXPECT_EQ(g_screenSaverMode, 0);
    ApplyAppendedData((m_dir / "saver").string(), 777);
    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_EQ(Load("a.txt"), "A");
    EXPECT_EQ(g_screenSaverMode, 1);
}

TEST_F(QzpackTest, RefusesProgramsAndPreviewsItCannotUse) {
    WriteFile("a.txt", "A");
    WriteFile("plain", std::string(500, 'R'));
    WriteFile("twice", FakeRuntime() + FakeRuntime());
    WriteFile("runtime", FakeRuntime());
    WriteFile("bad.bmp", MakeBmp(1, 1, 32, {0}));
    // "plain" has no marker and "twice" has two, and each is refused with 1.
    for (const char* program : {"plain", "twice"}) {
        EXPECT_EQ(Run({"-e", program, "-o", "game", "a.txt"}), 1) << program;
    }
    EXPECT_EQ(Run({"-e", "runtime", "-s", "bad.bmp", "-o", "game", "a.txt"}), 1);
    EXPECT_EQ(Run({"-s", "bad.bmp", "-o", "game", "a.txt"}), 2);  // a preview needs a program
    // None of the refused runs may leave an output file.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "game"));
}

TEST_F(QzpackTest, RefusesBadCommandLines) {
    EXPECT_EQ(Run({}), 2);
    EXPECT_EQ(Run({"-o", "x.qzp"}), 2);
    EXPECT_EQ(Run({"-q", "-o", "x.qzp", "a"}), 2);
    EXPECT_EQ(Run({"-o", "x.qzp", "missing.txt"}), 1);
    WriteFile("long/" + std::string(200, 'd') + "/" + std::string(60, 'f'), "x");
    // Inside the packed folder the name is 200 + 1 + 60 = 261 bytes, so it fails on reading the
    // inputs (1), not on the command line (2).
    EXPECT_EQ(Run({"-o", "x.qzp", "long"}), 1);  // a name longer than 255 bytes
}

}  // namespace
