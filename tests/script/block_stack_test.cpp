// The stack steps of the control-flow commands over one thread record; the commands themselves
// are tested with scripts.
#include <gtest/gtest.h>

#include <memory>

#include "script/control_flow.h"
#include "script/script_thread.h"

namespace {
// Each test gets its own value-initialized record, so pc, every depth and every counter start at
// zero.
std::unique_ptr<ScriptThread> NewThread() { return std::make_unique<ScriptThread>(ScriptThread{}); }
}  // namespace

// The three pushes are interleaved to show each stack fills to 63 on its own; the 64th push on any
// of them returns -1 and leaves that depth at 63.
TEST(BlockStacks, EachStackHoldsSixtyThreeLevels) {
    auto t = NewThread();
    for (int k = 0; k < 63; ++k) {
        ASSERT_EQ(OpenIfLevel(t.get(), k, 100), 0);
        ASSERT_EQ(OpenLoopLevel(t.get(), k, 200, 2), 0);
        ASSERT_EQ(PushCallLevel(t.get(), k), 0);
    }
    EXPECT_EQ(OpenIfLevel(t.get(), 1, 1), -1);
    EXPECT_EQ(OpenLoopLevel(t.get(), 1, 1, 1), -1);
    EXPECT_EQ(PushCallLevel(t.get(), 1), -1);
    EXPECT_EQ(t->ifDepth, 63);
    EXPECT_EQ(t->loopDepth, 63);
    EXPECT_EQ(t->callDepth, 63);
}

TEST(BlockStacks, IfBreakAndRetest) {
    auto t = NewThread();
    EXPECT_EQ(CloseIfLevel(t.get()), -1);
    OpenIfLevel(t.get(), 10, 40);                // level 1, loop depth 0
    OpenLoopLevel(t.get(), 12, 38, 3);           // loop depth 1
    OpenIfLevel(t.get(), 14, 30);                // level 2, saved loop depth 1
    OpenIfLevel(t.get(), 16, 20);                // level 3
    // A count below 1 does nothing and returns 0, and a count above the current depth of 3 fails
    // with -1.
    EXPECT_EQ(LeaveIfLevels(t.get(), 0), 0);     // below 1: nothing
    EXPECT_EQ(t->ifDepth, 3);
    EXPECT_EQ(LeaveIfLevels(t.get(), 4), -1);
    // Leaving 3 of 3 levels pops levels 3 and 2 and keeps level 1 open with pc at its end, so the
    // IF-end there does the last close; the loop depth returns to the 0 saved when level 1 opened.
    ASSERT_EQ(LeaveIfLevels(t.get(), 3), 0);     // the IF-end at 40 closes level 1
    EXPECT_EQ(t->ifDepth, 1);
    EXPECT_EQ(t->pc, 40u);
    EXPECT_EQ(t->loopDepth, 0);                  // the loop opened inside level 1 is left too
    ASSERT_EQ(CloseIfLevel(t.get()), 0);
    EXPECT_EQ(t->ifDepth, 0);

    OpenIfLevel(t.get(), 10, 40);
    OpenIfLevel(t.get(), 14, 30);
    // Retest pops the innermost level and puts pc back on its IF at 14; a count of 2 then exceeds
    // the depth of 1.
    ASSERT_EQ(RetestIfLevel(t.get(), 1), 0);     // the IF at 14 opens level 2 again
    EXPECT_EQ(t->ifDepth, 1);
    EXPECT_EQ(t->pc, 14u);
    EXPECT_EQ(RetestIfLevel(t.get(), 2), -1);
}

TEST(BlockStacks, LoopCounts) {
    struct Case {
        int64_t count;
        int passes;
    };
    // Count 0 runs no pass, -5 runs one and -1 never ends; in each case here pc finishes at 10,
    // one past the LOOP-end at 9.
    const Case cases[] = {{3, 3}, {1, 1}, {0, 0}, {-5, 1}};
    for (const Case& c : cases) {
        auto t = NewThread();
        t->pc = 6;
        ASSERT_EQ(OpenLoopLevel(t.get(), 6, 9, c.count), 0);
        int passes = 0;
        // A pass starts each time pc stands on the loop start 6, where EndLoopPass rewinds it; the
        // cap of 100 stops a loop that never closes.
        while (t->loopDepth > 0 && passes < 100) {
            if (t->pc == 6) {
                ++passes;
                EXPECT_EQ(t->loopCounter[0], passes);
            }
            t->pc = 10;  // the body ran; the LOOP-end at 9 is next
            ASSERT_EQ(EndLoopPass(t.get()), 0);
        }
        EXPECT_EQ(passes, c.passes) << c.count;
        EXPECT_EQ(t->pc, 10u);
    }
    auto t = NewThread();
    EXPECT_EQ(EndLoopPass(t.get()), -1);
    OpenLoopLevel(t.get(), 1, 5, -1);
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(EndLoopPass(t.get()), 0);
    EXPECT_EQ(t->loopDepth, 1);
    EXPECT_EQ(t->loopCounter[0], 1001);
}

TEST(BlockStacks, LoopBreakAndContinue) {
    auto t = NewThread();
    OpenLoopLevel(t.get(), 1, 50, 5);
    OpenIfLevel(t.get(), 2, 45);
    OpenLoopLevel(t.get(), 3, 40, 5);
    // With only two loop levels open, leaving 3 fails; leaving 2 jumps to the outer end at 50,
    // drops the IF opened inside the outer loop and keeps the outer level for its LOOP-end.
    EXPECT_EQ(LeaveLoopLevels(t.get(), 3, false), -1);
    ASSERT_EQ(LeaveLoopLevels(t.get(), 2, false), 0);
    EXPECT_EQ(t->pc, 50u);
    EXPECT_EQ(t->ifDepth, 0);
    EXPECT_EQ(t->loopDepth, 1);
    EndLoopPass(t.get());  // the outer LOOP-end closes at once
    EXPECT_EQ(t->loopDepth, 0);

    OpenLoopLevel(t.get(), 1, 50, 5);
    OpenIfLevel(t.get(), 2, 45);
    // With continue the outer level stays open, so its LOOP-end counts a second pass and rewinds
    // pc to 1.
    ASSERT_EQ(LeaveLoopLevels(t.get(), 1, true), 0);
    EXPECT_EQ(t->pc, 50u);
    EXPECT_EQ(t->ifDepth, 0);
    EndLoopPass(t.get());  // counts the pass and repeats
    EXPECT_EQ(t->loopDepth, 1);
    EXPECT_EQ(t->loopCounter[0], 2);
    EXPECT_EQ(t->pc, 1u);
}

TEST(BlockStacks, CallsRestoreTheCallersDepths) {
    auto t = NewThread();
    t->scriptNo = 4;
    OpenIfLevel(t.get(), 1, 9);
    OpenLoopLevel(t.get(), 2, 8, 3);
    // The call level saves return pc 5, script 4 and depths 1 and 1; label depths are added to
    // these, and the pop restores them, dropping the loop opened at 20.
    ASSERT_EQ(PushCallLevel(t.get(), 5), 0);
    t->scriptNo = 7;
    // A label at IF depth 1 inside the subroutine: the caller's depths are added.
    ASSERT_EQ(EnterLabelDepths(t.get(), 1, 0), 0);
    EXPECT_EQ(t->ifDepth, 2);
    EXPECT_EQ(t->loopDepth, 1);
    OpenLoopLevel(t.get(), 20, 30, 2);
    EXPECT_EQ(PopCallLevel(t.get()), 4);
    EXPECT_EQ(t->pc, 5u);
    EXPECT_EQ(t->ifDepth, 1);
    EXPECT_EQ(t->loopDepth, 1);
    EXPECT_EQ(t->callDepth, 0);

    EXPECT_EQ(EnterLabelDepths(t.get(), 64, 0), -1);
    EXPECT_EQ(EnterLabelDepths(t.get(), 0, 64), -2);
    EXPECT_EQ(t->ifDepth, 1);
    PushCallLevel(t.get(), 0);  // saved IF depth 1: 63 at the label makes 64
    EXPECT_EQ(EnterLabelDepths(t.get(), 63, 0), -1);
    EXPECT_EQ(EnterLabelDepths(t.get(), 62, 62), 0);
}

TEST(BlockStacks, StringSlots) {
    char* slot = nullptr;
    // A null source leaves an empty slot null but turns a filled slot into an empty string; the
    // buffer is released with std::free.
    ASSERT_EQ(AssignStringSlot(&slot, nullptr), 0);
    EXPECT_EQ(slot, nullptr);
    ASSERT_EQ(AssignStringSlot(&slot, "ab"), 0);
    EXPECT_STREQ(slot, "ab");
    ASSERT_EQ(AssignStringSlot(&slot, "longer text"), 0);
    EXPECT_STREQ(slot, "longer text");
    ASSERT_EQ(AssignStringSlot(&slot, "x"), 0);
    EXPECT_STREQ(slot, "x");
    ASSERT_EQ(AssignStringSlot(&slot, nullptr), 0);
    EXPECT_STREQ(slot, "");
    std::free(slot);
}
