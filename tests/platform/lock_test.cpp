#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"
#include "support/engine_fixture.h"
#include "support/tavren_process.h"

namespace {

class LockTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::filesystem::create_directory(m_dir / "locks");
        setenv("TAVREN_LOCK_DIR", (m_dir / "locks").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TAVREN_LOCK_DIR");
        EngineTest::TearDown();
    }
};

// Waits for a file that another process writes, until it holds a whole line (the writer may have
// made it and not yet written it); a bound against a hang only.
std::string WaitForFile(const std::filesystem::path& path) {
    std::string text;
    PollUntil([&] {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return false;
        char buffer[256] = {};
        text.assign(buffer, std::fread(buffer, 1, sizeof buffer - 1, f));
        std::fclose(f);
        return !text.empty() && text.back() == '\n';
    });
    return text;
}

TEST_F(LockTest, NamedLockHasOneHolderAtATime) {
    int first = AcquireNamedLock("tavren1");
    ASSERT_GE(first, 0);
    EXPECT_EQ(AcquireNamedLock("tavren1"), LOCK_HELD);
    // Names differ by any byte, including Shift-JIS ones and case.
    int other = AcquireNamedLock(Sjis(":tmp:表示:"));
    EXPECT_GE(other, 0);
    int upper = AcquireNamedLock("TAVREN1");
    EXPECT_GE(upper, 0);
    ReleaseNamedLock(first);
    int again = AcquireNamedLock("tavren1");
    EXPECT_GE(again, 0);
    for (int h : {other, upper, again}) ReleaseNamedLock(h);

    // A lock folder that cannot be used.
    setenv("TAVREN_LOCK_DIR", (m_dir / "missing").c_str(), 1);
    EXPECT_EQ(AcquireNamedLock("tavren1"), LOCK_FAILED);
}

TEST_F(LockTest, APlantedLinkIsNeverFollowed) {
    // The lock file's name, found from a lock taken once.
    int probe = AcquireNamedLock("game");
    ASSERT_GE(probe, 0);
    ReleaseNamedLock(probe);
    const std::filesystem::path lockFile = std::filesystem::directory_iterator(m_dir / "locks")->path();
    std::filesystem::remove(lockFile);
    // Another file of the user, and a link to it under the lock file's name.
    WriteFile("precious.txt", "keep me");
    std::filesystem::create_symlink(m_dir / "precious.txt", lockFile);
    EXPECT_EQ(AcquireNamedLock("game"), LOCK_FAILED);
    EXPECT_EQ(RaiseLockHolder("game"), -1);
    EXPECT_EQ(ReadFile("precious.txt"), "keep me");
}

TEST_F(LockTest, TheTemporaryFolderGetsAPrivateSubfolder) {
    unsetenv("TAVREN_LOCK_DIR");
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", m_dir.c_str(), 1);
    const std::filesystem::path own = m_dir / ("tavren-" + std::to_string(getuid()));
    EXPECT_EQ(NamedLockFolder(), own.string());
    int lock = AcquireNamedLock("game");
    ASSERT_GE(lock, 0);
    struct stat info{};
    ASSERT_EQ(lstat(own.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ReleaseNamedLock(lock);

    // A subfolder open to others, or a link in its place, is not used.
    chmod(own.c_str(), 0777);
    EXPECT_EQ(AcquireNamedLock("game"), LOCK_FAILED);
    std::filesystem::remove_all(own);
    std::filesystem::create_directory(m_dir / "elsewhere");
    std::filesystem::create_directory_symlink(m_dir / "elsewhere", own);
    EXPECT_EQ(AcquireNamedLock("game"), LOCK_FAILED);
    EXPECT_TRUE(std::filesystem::is_empty(m_dir / "elsewhere"));
    unsetenv("TMPDIR");
}

// The holder's pid replaces whatever a former holder left, however long that was.
TEST_F(LockTest, TheLockFileHoldsExactlyTheHoldersPid) {
    int probe = AcquireNamedLock("game");
    ASSERT_GE(probe, 0);
    ReleaseNamedLock(probe);
    const std::string lockFile =
        "locks/" + std::filesystem::directory_iterator(m_dir / "locks")->path().filename().string();
    const std::string pid = std::to_string(getpid()) + "\n";
    EXPECT_EQ(ReadFile(lockFile), pid);
    WriteFile(lockFile, "4194303\n and more text a former holder left behind\n");
    int held = AcquireNamedLock("game");
    ASSERT_GE(held, 0);
    EXPECT_EQ(ReadFile(lockFile), pid);
    ReleaseNamedLock(held);
}

TEST_F(LockTest, RaiseRequestReachesTheHolder) {
    InstallRaiseHandler();
    TakeRaiseRequest();
    EXPECT_EQ(RaiseLockHolder("game"), -1);  // no holder ever wrote its pid
    int held = AcquireNamedLock("game");
    ASSERT_GE(held, 0);
    EXPECT_EQ(RaiseLockHolder("game"), 0);  // the holder is this process
    const bool raised = PollUntil([] { return TakeRaiseRequest(); });
    EXPECT_TRUE(raised);
    EXPECT_FALSE(TakeRaiseRequest());
    ReleaseNamedLock(held);
}

TEST_F(LockTest, SpawnPassesThePathAsTheProgram) {
    // A program whose path has spaces runs as itself, with exactly the given arguments.
    std::filesystem::create_directories(m_dir / "my games" / "run dir");
    std::filesystem::path program = m_dir / "my games" / "fake tavren";
    WriteFile("my games/fake tavren", "#!/bin/sh\necho \"$# [$1] $(pwd)\" > \"$(pwd)/ran.txt\"\n");
    chmod(program.c_str(), 0755);
    ASSERT_EQ(SpawnProgram(program.string(), {"a b"}, (m_dir / "my games" / "run dir").string()), 0);
    EXPECT_EQ(WaitForFile(m_dir / "my games" / "run dir" / "ran.txt"),
              "1 [a b] " + (m_dir / "my games" / "run dir").string() + "\n");

    EXPECT_EQ(SpawnProgram((m_dir / "missing program").string(), {}, ""), -1);
    WriteFile("not executable", "#!/bin/sh\n");
    EXPECT_EQ(SpawnProgram((m_dir / "not executable").string(), {}, ""), -1);
}

TEST_F(LockTest, HostValuesCanBeInjected) {
    HostInfo real = QueryHostInfo();
    EXPECT_FALSE(real.executablePath.empty());
    EXPECT_GE(real.cpuCount, 1u);
    EXPECT_EQ(real.osVersionCode, 255);
    EXPECT_EQ(real.desktop.width, 1920);
    HostInfo fake = real;
    fake.cpuCount = 3;
    SetFakeHostInfo(&fake);
    EXPECT_EQ(QueryHostInfo().cpuCount, 3u);
    SetFakeHostInfo(nullptr);
    EXPECT_EQ(QueryHostInfo().cpuCount, real.cpuCount);
}

}  // namespace
