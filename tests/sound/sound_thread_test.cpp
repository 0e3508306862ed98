// The sound thread and its ring: a full ring waits instead of dropping requests, a poster never
// waits forever once the thread has ended, the error box, the keep-alive sound. These tests run
// the real thread on the real clock (and under ThreadSanitizer in its build).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/errors.h"
#include "sound/sound_fixture.h"
#include "support/qze_writer.h"

namespace {

class SoundThreadTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        // The output follows the clock it was opened on.
        UseRealClock();
        ReleaseSoundDevice();
        ASSERT_EQ(CreateSoundDevice(), 1);
        std::string image = MakeQzeImage({{ERR_SOUND_RING_FULL, "E110200"}});
        ParseErrorTexts(reinterpret_cast<const uint8_t*>(image.data()), image.size());
        g_errorText[0] = '\0';
    }
    static int32_t VolumeOf(TreeNode* node) {
        std::lock_guard<std::recursive_mutex> lock(g_engineLock);
        return Obj(node)->volume;
    }
};

TEST_F(SoundThreadTest, AFullRingWaitsForRoomAndLosesNothing) {
    TreeNode* a = Make("a");
    ASSERT_EQ(StartSoundThread(false), 0);
    ASSERT_TRUE(Eventually([] { return g_soundThreadState.load() == 0; }));
    // Far more requests than the ring holds, posted faster than the thread's passes drain them.
    int last = -1;
    for (int32_t v = 1; v <= 3 * static_cast<int32_t>(SOUND_RING_SIZE); ++v) {
        last = Post(a, SOUND_OP_VOLUME, v);
        ASSERT_GE(last, 0);
    }
    EXPECT_EQ(WaitSoundRequest(last), 0);
    EXPECT_EQ(VolumeOf(a), 3 * static_cast<int32_t>(SOUND_RING_SIZE));
    EXPECT_STREQ(g_errorText, "");
    EXPECT_FALSE(g_quitRequested.load());
}

TEST_F(SoundThreadTest, AFullRingWithoutARunningThreadRefusesTheRequestAndKeepsTheQueue) {
    TreeNode* a = Make("a");
    for (int32_t v = 1; v < static_cast<int32_t>(SOUND_RING_SIZE); ++v) ASSERT_EQ(Post(a, SOUND_OP_VOLUME, v), v - 1);
    EXPECT_EQ(Post(a, SOUND_OP_VOLUME, 5000), SOUND_NOT_POSTED);
    EXPECT_EQ(std::string(g_errorText), "E110200");
    EXPECT_FALSE(g_quitRequested.load());  // no end flag
    EXPECT_EQ(WaitSoundRequest(SOUND_NOT_POSTED), -1);
    EXPECT_EQ(WaitSoundRequest(0), -1);  // no thread serves it: the wait ends at once
    // The 1023 queued requests are all still there and run in order.
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(g_soundReqRead.load(), g_soundReqWrite.load());
    for (uint32_t slot = 0; slot + 1 < SOUND_RING_SIZE; ++slot) ASSERT_EQ(g_soundReqDone[slot].load(), 1u) << slot;
    EXPECT_EQ(Obj(a)->volume, static_cast<int32_t>(SOUND_RING_SIZE) - 1);
}

// A load error ends the thread with its box; every waiter is released.
void ExpectErrorEndsTheThread(int error, const char* text) {
    TreeNode* a = SoundThreadTest::Make("a");
    TreeNode* b = SoundThreadTest::Make("b");
    ASSERT_EQ(StartSoundThread(false), 0);
    SoundTest::Post(b, SOUND_OP_LOAD, 0, "test.wav");
    ASSERT_EQ(WaitSoundRequest(SoundTest::Post(b, SOUND_OP_PLAY, 0)), 0);
    g_testLoadError = error;
    int slot = SoundTest::Post(a, SOUND_OP_LOAD, 0, "broken.ogg");
    int later = SoundTest::Post(a, SOUND_OP_PLAY, 0);
    EXPECT_EQ(WaitSoundRequest(later), -1);
    EXPECT_EQ(WaitSoundIdle(SoundTest::Obj(b)), -1);  // b still plays, but no one waits for it forever
    EXPECT_EQ(g_soundReqDone[slot].load(), 0u);
    EXPECT_TRUE(g_quitRequested.load());
    JoinSoundThread();
    EXPECT_EQ(g_soundThreadState.load(), 1);
    EXPECT_EQ(SoundTest::Obj(b)->buffer, nullptr);  // the thread's clean-up released everything
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].caption, "DEBUG Message");
    EXPECT_EQ(g_recordedMessageBoxes[0].text, Sjis(text));
    EXPECT_EQ(g_recordedMessageBoxes[0].type, MSGBOX_OK);
}

TEST_F(SoundThreadTest, AnErrorEndsTheThreadWithItsNumberedBox) {
    ExpectErrorEndsTheThread(-1020,
                             "エラー番号：1020\n\nサウンド関係で内部エラーが発生しました。処理を停止します。\n\n"
                             "このエラーが発生した場合、宜しければエラー番号と一緒に\n"
                             "システム制作者までご報告いただけますと非常に助かります。");
}

TEST_F(SoundThreadTest, AChainedOggEndsTheThreadWithItsOwnBox) {
    ExpectErrorEndsTheThread(-1045, "複数曲連結OGGには対応していません。");
}

TEST_F(SoundThreadTest, TheKeepAliveSoundPlaysQuietlyBesideTheBaseFolder) {
    ASSERT_EQ(StartSoundThread(true), 0);
    TreeNode* root = FindChildNode(g_soundTreeRoot, "ROOT", 4, NodeKind::LEAF);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->orderKey, SILENT_SOUND_KEY);
    EXPECT_EQ(g_soundTreeRoot->firstChild, FindGroupChild(g_soundTreeRoot, "S0", 2));
    ASSERT_TRUE(Eventually([&] { return Obj(root)->state.load() == SOUND_PLAYING; }));
    std::lock_guard<std::recursive_mutex> lock(g_engineLock);
    EXPECT_STREQ(Obj(root)->fileName, " ");
    EXPECT_EQ(Obj(root)->kind, SOUND_KIND_WAV);
    EXPECT_EQ(Obj(root)->volume, 2);
    EXPECT_TRUE(IsSoundBufferPlaying(Obj(root)->buffer));
}

TEST_F(SoundThreadTest, WithSoundOffTheThreadRunsAndTouchesNothing) {
    ReleaseSoundDevice();
    ASSERT_EQ(StartSoundThread(false), 0);
    ASSERT_TRUE(Eventually([] { return g_soundThreadState.load() == 0; }));
    EXPECT_EQ(FindChildNode(g_soundTreeRoot, "ROOT", 4, NodeKind::LEAF), nullptr);
    g_quitRequested.store(true);
    JoinSoundThread();
    EXPECT_EQ(g_soundThreadState.load(), 1);
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
}

}  // namespace
