// Named shared-memory blocks and watched programs: real POSIX shm objects and real processes.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/engine_fixture.h"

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

TEST_F(SharedMemoryTest, WatchedProgramsAreSeenToEndInRealTime) {
    WatchedProgram program;
    ASSERT_EQ(StartWatchedProgram("/bin/sleep", {"10"}, "", &program), 0);
    // Still running: a bounded wait ends unanswered, and leaves the fake clock alone.
    EXPECT_FALSE(WaitForProgramEnd(&program, 20));
    EXPECT_EQ(NowMs(), 0u);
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
