// The compiler link: the compiler's answer read from blocks laid out field by field, and the link
// run in this process against real compilers and real shared memory.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/engine.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/pack.h"
#include "platform/platform.h"
#include "shell/compiler_link.h"
#include "shell/lifecycle.h"
#include "qzasm/formats.h"
#include "support/binary_writer.h"
#include "support/child_watch.h"
#include "support/engine_fixture.h"
#include "support/game_writer.h"
#include "support/pack_fixture.h"

namespace {

using CompilerLinkTest = EngineTest;

// Block 1 after the compiler's answer: the result byte and the folder field.
std::string AnswerBlock(int8_t result, const std::string& folder) {
    BinaryWriter block;
    block.Zeros(LINK_RESULT).U8(static_cast<uint8_t>(result)).Zeros(LINK_FOLDER - LINK_RESULT - 1).Bytes(folder);
    block.Zeros(LINK_BLOCK_SIZE - block.Size());
    return block.Data();
}

// One record of block 2: name length, name bytes, data size, data.
void Record(BinaryWriter* files, const std::string& nameBytes, const std::string& data) {
    files->U32(static_cast<uint32_t>(nameBytes.size())).Bytes(nameBytes).U32(static_cast<uint32_t>(data.size())).Bytes(data);
}

TEST_F(CompilerLinkTest, ReadsTheRecordsThatFitUpToTheAnnouncedCount) {
    BinaryWriter files;
    Record(&files, std::string("qzbin\\qzc.qzb\0", 14), "abc");
    Record(&files, std::string("a\0b\0", 4), "");  // the name is the text up to its first zero byte
    Record(&files, std::string("last\0", 5), "xy");
    std::string whole = files.Data();
    std::string block = AnswerBlock(1, "\\games\\demo\\");
    struct Case {
        const char* what;
        uint32_t count;
        std::string files;
        std::vector<std::string> names;
    } cases[] = {
        {"all", 3, whole, {"qzbin\\qzc.qzb", "a", "last"}},
        {"capped by the count", 2, whole, {"qzbin\\qzc.qzb", "a"}},
        {"block ends inside the last data", 3, whole.substr(0, whole.size() - 1), {"qzbin\\qzc.qzb", "a"}},
        {"block ends inside a size", 3, whole.substr(0, 35), {"qzbin\\qzc.qzb"}},
        {"padding after the records", 3, whole + std::string(40, '\0'), {"qzbin\\qzc.qzb", "a", "last"}},
        {"name not zero-terminated", 3, BinaryWriter().U32(3).Bytes("abc").U32(0).Data() + whole, {}},
        {"empty name", 3, BinaryWriter().U32(0).U32(0).Zeros(20).Data() + whole, {}},
        {"name past the block", 2, BinaryWriter().U32(0xFFFFFFF0).Zeros(20).Data(), {}},
        {"data past the block", 2, BinaryWriter().U32(2).Text("n").U32(0xFFFFFFF0).Zeros(20).Data(), {}},
    };
    for (const Case& c : cases) {
        CompilerAnswer answer;
        ASSERT_EQ(ReadCompilerAnswer(reinterpret_cast<const uint8_t*>(block.data()), c.count,
                                     reinterpret_cast<const uint8_t*>(c.files.data()), c.files.size(), &answer),
                  0)
            << c.what;
        EXPECT_EQ(answer.result, 1) << c.what;
        EXPECT_EQ(answer.gameDir, "\\games\\demo\\") << c.what;
        ASSERT_EQ(answer.files.size(), c.names.size()) << c.what;
        for (size_t k = 0; k < c.names.size(); ++k) EXPECT_EQ(answer.files[k].name, c.names[k]) << c.what;
    }
    CompilerAnswer answer;
    ASSERT_EQ(ReadCompilerAnswer(reinterpret_cast<const uint8_t*>(block.data()), 3,
                                 reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), &answer),
              0);
    EXPECT_EQ(std::string(answer.files[0].data.begin(), answer.files[0].data.end()), "abc");
    EXPECT_EQ(std::string(answer.files[2].data.begin(), answer.files[2].data.end()), "xy");
}

TEST_F(CompilerLinkTest, CountsBeyondTheBlockEndAtTheLastWholeRecordAndLongFoldersAreRefused) {
    BinaryWriter records;
    Record(&records, std::string("a\0", 2), "1");
    Record(&records, std::string("b\0", 2), "22");
    const std::string files = records.Data() + std::string(9, '\0');  // two records, then zeros
    struct Case {
        uint32_t count;
        std::string folder;
        int expected;
        size_t delivered;
    } cases[] = {
        {2, "\\games\\", 0, 2},
        {3, "\\games\\", 0, 2},  // more than the block holds: the whole records come
        {0xFFFFFFFF, "\\games\\", 0, 2},
        {0, std::string(260, 'a'), 0, 0},
        {0, std::string(261, 'a'), -1, 0},
        {0, std::string(LINK_FOLDER_FIELD, 'a'), -1, 0},  // no terminator in the whole field
        {0, "", 0, 0},
    };
    for (const Case& c : cases) {
        std::string block = AnswerBlock(-1, c.folder);
        CompilerAnswer answer;
        EXPECT_EQ(ReadCompilerAnswer(reinterpret_cast<const uint8_t*>(block.data()), c.count,
                                     reinterpret_cast<const uint8_t*>(files.data()), files.size(), &answer),
                  c.expected)
            << c.count << " " << c.folder.size();
        if (c.expected == 0) {
            EXPECT_EQ(answer.result, -1);
            EXPECT_EQ(answer.gameDir, c.folder);
            EXPECT_EQ(answer.files.size(), c.delivered) << c.count;
        }
    }
}

class CompilerLinkRunTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        InitModulePaths(m_dir.string());
    }
    // No shm object of this test is left.
    static bool BlocksRemoved() {
        SharedBlock block;
        return OpenSharedBlock(LINK_BLOCK_NAME, &block) != 0 && OpenSharedBlock(LINK_FILES_BLOCK_NAME, &block) != 0;
    }
};

TEST_F(CompilerLinkRunTest, QzasmDeliversTheCompiledFiles) {
    WriteDevelopmentGame(m_dir, {"project title=\"dev\"\n*SYSTEM_START\nend\n"});
    // Blocks left by a run that ended during its link are replaced.
    SharedBlock stale;
    ASSERT_EQ(MapSharedBlock(LINK_BLOCK_NAME, 64, true, &stale), 0);
    UnmapSharedBlock(&stale);
    ASSERT_EQ(MapSharedBlock(LINK_FILES_BLOCK_NAME, 64, true, &stale), 0);
    UnmapSharedBlock(&stale);

    ASSERT_EQ(RunCompilerLink(), 0);
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
    EXPECT_TRUE(BlocksRemoved());
    EXPECT_EQ(std::string(g_gameDir), g_programDir);
    // The files come from the compiler, found without regard to case, and nowhere else.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "qzbin"));
    LoadedFile file{};
    EXPECT_EQ(FindDeliveredFile(&file, "QZBIN\\QZCFG.QZB"), SOURCE_DELIVERED);
    std::string bytes;
    EXPECT_EQ(LoadDataFile("qzbin\\qzl.qzb", &bytes), 0);
    EXPECT_FALSE(bytes.empty());
}

TEST_F(CompilerLinkRunTest, CompilersThatCannotRunEndTheStart) {
    // Missing: the licence notice.
    EXPECT_EQ(RunCompilerLink(), 1);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].caption, "License Information");
    EXPECT_EQ(g_recordedMessageBoxes[0].text, LookUpErrorText(ERR_LICENSE_NOTICE));

    // Present but not a program: it cannot be started.
    ResetEngineForTest();
    InitModulePaths(m_dir.string());
    WriteCompilerLauncher(m_dir, "exit 0");
    chmod((m_dir / "system" / "ZIViv" / "ZIViv.exe").c_str(), 0644);
    EXPECT_EQ(RunCompilerLink(), 1);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].caption, Sjis("エラー"));
    EXPECT_EQ(g_recordedMessageBoxes[0].text, Sjis("TAVRENコンパイラを起動できませんでした。"));
    EXPECT_TRUE(BlocksRemoved());

    // Ends before it reports ready: silently.
    ResetEngineForTest();
    InitModulePaths(m_dir.string());
    WriteCompilerLauncher(m_dir, "exit 0");
    EXPECT_EQ(RunCompilerLink(), 1);
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
    EXPECT_TRUE(BlocksRemoved());
}

TEST_F(CompilerLinkRunTest, AFileBlockCutAfterTheGoIsReadOnlyAsFarAsItReaches) {
    // Two records, the first filling two pages; the compiler cuts the block after the go so that
    // only the first is left, and the second's pages are gone.
    const std::string first = "qzbin\\first.qzb";
    const std::string records = MakeLinkRecords(
        {{first, std::string(8192 - 8 - first.size() - 1, 'f')}, {"qzbin\\second.qzb", std::string(20000, 's')}});
    WriteFile("records.bin", records);
    WriteCompilerLauncher(m_dir, "FAKE_COMPILER_CUT=8192 exec '" + FakeCompilerPath() + "' 2 " +
                                     std::to_string(records.size()) + " 1 records.bin");
    ASSERT_EQ(RunCompilerLink(), 0);
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
    LoadedFile file{};
    EXPECT_EQ(FindDeliveredFile(&file, "qzbin\\first.qzb"), SOURCE_DELIVERED);
    EXPECT_NE(FindDeliveredFile(&file, "qzbin\\second.qzb"), SOURCE_DELIVERED);
    EXPECT_TRUE(BlocksRemoved());
}

TEST_F(CompilerLinkRunTest, AGameFolderThatCannotBeEnteredIsAFailedCommunication) {
    WriteFile("folder.bin", "\\no such folder\\");
    WriteCompilerLauncher(m_dir, "exec '" + FakeCompilerPath() + "' 0 0 1 /dev/null folder.bin");
    const std::filesystem::path before = std::filesystem::current_path();
    EXPECT_EQ(RunCompilerLink(), -1);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].text, Sjis("TAVRENコンパイラとデータ通信が出来ませんでした。"));
    EXPECT_EQ(std::filesystem::current_path(), before);
    EXPECT_TRUE(BlocksRemoved());
}

TEST_F(CompilerLinkRunTest, TheQuitRequestEndsTheWaitsAndLetsTheCompilerGo) {
    // Before it reports ready, and after the go, the compiler runs on for long; the quit request
    // comes once it has written its id.
    const std::string sleepOn = "echo $$ > compiler.pid\nexec sleep 30";
    for (const std::string& launcher : {sleepOn, "'" + FakeCompilerPath() + "' 0 0 1\n" + sleepOn}) {
        ResetEngineForTest();
        InitModulePaths(m_dir.string());
        std::filesystem::remove(m_dir / "compiler.pid");
        WriteCompilerLauncher(m_dir, launcher);
        std::thread quitter = SetFlagOnceStarted(m_dir / "compiler.pid", &g_quitRequested);
        EXPECT_EQ(RunCompilerLink(), 1) << launcher;
        quitter.join();
        EXPECT_TRUE(g_recordedMessageBoxes.empty());
        EXPECT_TRUE(BlocksRemoved());
        // The compiler still runs, let go; it is reaped when it ends.
        const int pid = AwaitPidFile(m_dir / "compiler.pid");
        EXPECT_TRUE(ProcessRuns(pid)) << launcher;
        KillAndAwaitReaping(pid);
    }
}

TEST_F(CompilerLinkRunTest, AFileBlockThatCannotBeMadeIsAFailedCommunication) {
    // The compiler announces a block of 4 GiB - 1 bytes; this process may not make one that large.
    WriteCompilerLauncher(m_dir, "echo $$ > compiler.pid\nexec '" + FakeCompilerPath() + "' 0 0xFFFFFFFF 1");
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 1 << 20;
    setrlimit(RLIMIT_FSIZE, &small);
    int result = RunCompilerLink();
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(result, -1);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].caption, Sjis("エラー"));
    EXPECT_EQ(g_recordedMessageBoxes[0].text, Sjis("TAVRENコンパイラとデータ通信が出来ませんでした。"));
    EXPECT_TRUE(BlocksRemoved());
    // The compiler still waits for its go; it would end with this process.
    kill(std::stoi(ReadFile("compiler.pid")), SIGTERM);
}

}  // namespace
