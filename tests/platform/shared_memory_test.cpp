// Named shared-memory blocks and watched programs: real POSIX shm objects and real processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/child_watch.h"
#include "support/engine_fixture.h"
#include "support/wait_limit.h"

namespace {

using SharedMemoryTest = EngineTest;

TEST_F(SharedMemoryTest, BlocksAreSharedByNameAndRemovedExplicitly) {
    SharedBlock maker;
    ASSERT_EQ(MapSharedBlock("block", 512, true, &maker), 0);
    EXPECT_EQ(maker.size, 512u);
    std::memcpy(maker.data + 500, "seen", 4);

    // A second exclusive creation fails; opening maps the whole block with the bytes written.
    SharedBlock again;
    EXPECT_EQ(MapSharedBlock("block", 512, true, &again), -1);
    SharedBlock reader;
    ASSERT_EQ(OpenSharedBlock("block", &reader), 0);
    EXPECT_EQ(reader.size, 512u);
    EXPECT_EQ(std::memcmp(reader.data + 500, "seen", 4), 0);
    UnmapSharedBlock(&reader);

    // A block of another prefix is another block.
    setenv("TAVREN_SHM_PREFIX", (m_dir.filename().string() + "-other-").c_str(), 1);
    EXPECT_EQ(OpenSharedBlock("block", &reader), -1);
    setenv("TAVREN_SHM_PREFIX", (m_dir.filename().string() + "-").c_str(), 1);

    // Opened with a larger size, the block grows; the mapping outlives the removed name.
    SharedBlock larger;
    ASSERT_EQ(MapSharedBlock("block", 8192, false, &larger), 0);
    EXPECT_EQ(std::memcmp(larger.data + 500, "seen", 4), 0);
    EXPECT_EQ(larger.data[8191], 0);
    RemoveSharedBlock("block");
    EXPECT_EQ(OpenSharedBlock("block", &reader), -1);
    EXPECT_EQ(std::memcmp(maker.data + 500, "seen", 4), 0);
    UnmapSharedBlock(&larger);
    UnmapSharedBlock(&maker);
    EXPECT_EQ(maker.data, nullptr);

    // A size that no memory holds fails at once rather than at a later access; so does size 0.
    EXPECT_EQ(MapSharedBlock("huge", size_t{1} << 50, false, &again), -1);
    EXPECT_EQ(MapSharedBlock("empty", 0, false, &again), -1);
    RemoveSharedBlock("huge");
    RemoveSharedBlock("empty");
}

TEST_F(SharedMemoryTest, NamesArePrivateToTheUserAndOthersObjectsAreRefused) {
    const std::string prefix = m_dir.filename().string() + "-";
    EXPECT_EQ(SharedObjectName("block"), "/tavren-" + std::to_string(geteuid()) + "-" + prefix + "block");

    // An object of this user's name that others may read or write is never mapped: it may have
    // been planted, or be changed by someone else.
    for (mode_t mode : {0640, 0604, 0620, 0602, 0660}) {
        RemoveSharedBlock("planted");
        int fd = shm_open(SharedObjectName("planted").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 512), 0);
        ASSERT_EQ(fchmod(fd, mode), 0);
        close(fd);
        SharedBlock block;
        EXPECT_EQ(OpenSharedBlock("planted", &block), -1) << std::oct << mode;
        EXPECT_EQ(MapSharedBlock("planted", 512, false, &block), -1) << std::oct << mode;
        EXPECT_EQ(block.data, nullptr);
    }
    // The owner's own private object is taken.
    int fd = shm_open(SharedObjectName("planted").c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, 0600), 0);
    close(fd);
    SharedBlock block;
    EXPECT_EQ(OpenSharedBlock("planted", &block), 0);
    UnmapSharedBlock(&block);
    RemoveSharedBlock("planted");
}

TEST_F(SharedMemoryTest, TheBytesStillHeldFollowAnObjectCutAfterItWasMapped) {
    SharedBlock block;
    ASSERT_EQ(MapSharedBlock("cut", 3 * 4096, true, &block), 0);
    EXPECT_EQ(SharedBlockBytesHeld(block), 3u * 4096);
    int fd = shm_open(SharedObjectName("cut").c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 100), 0);
    EXPECT_EQ(SharedBlockBytesHeld(block), 100u);
    // Grown past the mapping, the mapping bounds it.
    ASSERT_EQ(ftruncate(fd, 8 * 4096), 0);
    close(fd);
    EXPECT_EQ(SharedBlockBytesHeld(block), 3u * 4096);
    UnmapSharedBlock(&block);
    EXPECT_EQ(SharedBlockBytesHeld(block), 0u);
    RemoveSharedBlock("cut");
}

TEST_F(SharedMemoryTest, AStoppedWaitLetsTheProgramGoToBeReapedWhenItEnds) {
    WriteFile("sleeper", "#!/bin/sh\necho $$ > sleeper.pid\nexec sleep 30\n");
    chmod((m_dir / "sleeper").c_str(), 0755);
    std::atomic<bool> stop{false};
    WatchedProgram program;
    ASSERT_EQ(StartWatchedProgram((m_dir / "sleeper").string(), {}, "", &program), 0);
    std::thread stopper = SetFlagOnceStarted(m_dir / "sleeper.pid", &stop);
    EXPECT_FALSE(AwaitProgramEnd(&program, stop));
    stopper.join();
    EXPECT_EQ(program.pid, -1);
    const int pid = AwaitPidFile(m_dir / "sleeper.pid");
    EXPECT_TRUE(ProcessRuns(pid));
    KillAndAwaitReaping(pid);

    // Unstopped, the wait sees the end.
    stop = false;
    ASSERT_EQ(StartWatchedProgram("/bin/sh", {"-c", "exit 0"}, "", &program), 0);
    EXPECT_TRUE(AwaitProgramEnd(&program, stop));
}

TEST_F(SharedMemoryTest, WatchedProgramsAreSeenToEndInRealTime) {
    WatchedProgram program;
    ASSERT_EQ(StartWatchedProgram("/bin/sleep", {"10"}, "", &program), 0);
    // Still running: a bounded wait ends unanswered, and leaves the fake clock alone.
    EXPECT_FALSE(WaitForProgramEnd(&program, 20));
    EXPECT_EQ(NowMs(), 0u);
    WaitLimit limit("the end of the watched programs");
    kill(program.pid, SIGTERM);
    EXPECT_TRUE(WaitForProgramEnd(&program, NO_TIME_LIMIT));
    EXPECT_EQ(program.pid, -1);

    ASSERT_EQ(StartWatchedProgram("/bin/sh", {"-c", "sleep 0.1"}, "", &program), 0);
    EXPECT_TRUE(WaitForProgramEnd(&program, NO_TIME_LIMIT));
    EXPECT_TRUE(WaitForProgramEnd(&program, 0));  // stays ended

    EXPECT_EQ(StartWatchedProgram((m_dir / "missing").string(), {}, "", &program), -1);
    WriteFile("not-executable", "#!/bin/sh\n");
    EXPECT_EQ(StartWatchedProgram((m_dir / "not-executable").string(), {}, "", &program), -1);
}

}  // namespace
