// The sound operations and the level laws, checked in the mix the headless output captures: the
// level of each side between passes, where fades start and end, and the buffers' frequencies.
#include <gtest/gtest.h>

#include <algorithm>

#include "script/scheduler.h"
#include "sound/sound_fixture.h"

namespace {

using SoundOpsTest = SoundTest;

// Frames of the headless mix at a clock time since a capture started.
size_t FrameAt(uint32_t ms) { return static_cast<size_t>(ms) * 441 / 10; }

TEST_F(SoundOpsTest, VolumePanAndFrequencyFollowTheirLaws) {
    struct Level {
        int32_t level, hundredths;
    } levels[] = {{256, 0}, {128, -1204}, {2, -8428}, {1, -9632}, {512, 0}, {0, -10000}, {-3, -10000}};
    for (const Level& l : levels) EXPECT_EQ(SoundLevelToHundredths(l.level), l.hundredths) << l.level;

    TreeNode* a = Make("a");
    LoadAndPlay(a);
    PassFor(20);
    ASSERT_EQ(Obj(a)->state, SOUND_PLAYING);
    struct Setting {
        uint8_t op;
        int32_t value;
        double left, right;
    } settings[] = {
        {SOUND_OP_VOLUME, 128, 0.25, 0.25}, {SOUND_OP_VOLUME, 2, 0.0000611, 0.0000611}, {SOUND_OP_VOLUME, 0, 0, 0},
        {SOUND_OP_VOLUME, 300, 1, 1},       {SOUND_OP_VOLUME, 256, 1, 1},         {SOUND_OP_PAN, 0, 1, 0},
        {SOUND_OP_PAN, 128, 1, 0.25},       {SOUND_OP_PAN, 384, 0.25, 1},         {SOUND_OP_PAN, 512, 0, 1},
        {SOUND_OP_PAN, 600, 1, 1},          {SOUND_OP_PAN, -1, 1, 1},
    };
    for (const Setting& s : settings) {
        Post(a, s.op, s.value);
        Pass();
        StartSoundCapture();
        AdvanceFakeClock(20);
        double left, right;
        Gains(TakeSoundCapture(), 0, FrameAt(20), &left, &right);
        EXPECT_NEAR(left, s.left, 0.001 * s.left + 1e-6) << int(s.op) << " " << s.value;
        EXPECT_NEAR(right, s.right, 0.001 * s.right + 1e-6) << int(s.op) << " " << s.value;
    }
    struct Frequency {
        int32_t factor;
        uint32_t hertz;
    } frequencies[] = {{256, 44100}, {0, 22050}, {512, 66150}, {384, 55125}, {-1, 44100}, {513, 44100}};
    for (const Frequency& f : frequencies) {
        Post(a, SOUND_OP_FREQUENCY, f.factor);
        Pass();
        EXPECT_EQ(GetSoundBufferFrequency(Obj(a)->buffer), f.hertz) << f.factor;
        EXPECT_EQ(Obj(a)->frequency, f.factor);
    }
}

TEST_F(SoundOpsTest, FadeInRisesPassByPassAndEndsAtItsTarget) {
    TreeNode* a = Make("a");
    Post(a, SOUND_OP_FADE_TARGET, 200);
    LoadAndPlay(a, 1000);  // at clock 0
    StartSoundCapture();
    PassFor(1200);
    std::vector<float> capture = TakeSoundCapture();
    // Between two passes the level is the one the earlier pass set: the start volume 0 plus the
    // elapsed time times the slope (200 x 1024 / 1000 = 204 per ms, in 1/1024).
    for (uint32_t t = 0; t < 1200; t += 20) {
        int32_t level = std::min<int32_t>(t * 204 / 1024, 200);
        if (t >= 1020) level = 200;  // the pass at 1020 ms finds 203 >= 200: the fade ends
        EXPECT_NEAR(LeftGain(capture, FrameAt(t) + 2, FrameAt(t + 20) - 2), GainOfLevel(level), 0.001) << t;
    }
    EXPECT_EQ(capture[0], 0.0f);  // silent until the first pass after the start
    EXPECT_EQ(Obj(a)->state, SOUND_PLAYING);
    EXPECT_EQ(Obj(a)->volume, 200);
}

TEST_F(SoundOpsTest, FadeOutStopsTheChannelAndRestoresTheDefaultVolumes) {
    TreeNode* a = Make("a");
    LoadAndPlay(a);
    PassFor(20);
    Post(a, SOUND_OP_FADE_OUT, 500);
    StartSoundCapture();
    Pass();
    PassFor(400);
    EXPECT_EQ(Obj(a)->state, SOUND_FADING_OUT);
    EXPECT_NEAR(Obj(a)->volume, 256 - 400 * (256 * 1024 / 500) / 1024, 1);
    PassFor(120);
    EXPECT_EQ(Obj(a)->state, SOUND_IDLE);
    EXPECT_EQ(Obj(a)->buffer, nullptr);
    EXPECT_STREQ(Obj(a)->fileName, "test.wav");
    for (int32_t v : {Obj(a)->volume, Obj(a)->fadeTarget, Obj(a)->previousTarget}) EXPECT_EQ(v, 256);
    AdvanceFakeClock(100);
    std::vector<float> capture = TakeSoundCapture();
    EXPECT_EQ(LeftGain(capture, FrameAt(520), FrameAt(620)), 0.0);

    // Playing again from idle reloads the file and fades in from 0.
    Post(a, SOUND_OP_PLAY, 0);
    Pass();
    EXPECT_EQ(Obj(a)->state, SOUND_FADING);
    ASSERT_NE(Obj(a)->buffer, nullptr);
}

// The end of the thread waits for the device only while a channel other than the keep-alive sound
// plays, including one that the quit has lowered to the quiet level.
TEST_F(SoundOpsTest, OnlyAPlayingChannelBesideTheKeepAliveSoundHoldsTheEnd) {
    EXPECT_FALSE(SoundChannelsPlaying());
    TreeNode* keepAlive = CreateNamedNode(g_soundTreeRoot, "ROOT", false, SILENT_SOUND_KEY);
    ASSERT_NE(AllocSoundObject(keepAlive), nullptr);
    LoadAndPlay(keepAlive);
    ASSERT_TRUE(IsSoundBufferPlaying(Obj(keepAlive)->buffer));
    EXPECT_FALSE(SoundChannelsPlaying());

    Make("g/", true);
    TreeNode* a = Make("g/a");
    LoadAndPlay(a);
    EXPECT_TRUE(SoundChannelsPlaying());
    Post(a, SOUND_OP_STOP);
    Pass();
    EXPECT_FALSE(SoundChannelsPlaying());

    LoadAndPlay(a);
    ASSERT_TRUE(SoundChannelsPlaying());
    g_quitRequested.store(true);
    EXPECT_EQ(Pass(), 1);
    EXPECT_TRUE(SoundChannelsPlaying());
    StopAllSounds();
    EXPECT_EQ(Obj(a)->buffer, nullptr);
    EXPECT_FALSE(SoundChannelsPlaying());
}

TEST_F(SoundOpsTest, PlayDuringAFadeOutRestartsOnTheNextPassTowardsTheVolumeItHad) {
    TreeNode* a = Make("a");
    Post(a, SOUND_OP_VOLUME, 200);
    LoadAndPlay(a);
    PassFor(20);
    Post(a, SOUND_OP_FADE_OUT, 1000);
    Pass();
    PassFor(400);
    Post(a, SOUND_OP_PLAY, 500);
    Pass();
    EXPECT_EQ(Obj(a)->state, SOUND_IDLE);  // released; the request waits for the next pass
    PassFor(20);
    EXPECT_EQ(Obj(a)->state, SOUND_FADING);
    EXPECT_EQ(Obj(a)->fadeTarget, 200);
    PassFor(520);
    EXPECT_EQ(Obj(a)->state, SOUND_PLAYING);
    EXPECT_EQ(Obj(a)->volume, 200);
}

// Faults of the operations as first described, each mended: a fade that never ends, a fade-out
// that ends at once, a volume that wraps after a late pass.
TEST_F(SoundOpsTest, FadesAlwaysMoveAndEnd) {
    // PLAY again during a fade-in whose target equals the previous target goes on to the target.
    TreeNode* a = Make("a");
    Post(a, SOUND_OP_FADE_TARGET, 200);
    Post(a, SOUND_OP_FADE_TARGET, 200);
    LoadAndPlay(a, 1000);
    PassFor(400);
    int32_t reached = Obj(a)->volume;
    EXPECT_GT(reached, 60);
    Post(a, SOUND_OP_PLAY, 1000);
    PassFor(40);
    EXPECT_GT(Obj(a)->volume, reached);
    PassFor(1000);
    EXPECT_EQ(Obj(a)->state, SOUND_PLAYING);
    EXPECT_EQ(Obj(a)->volume, 200);

    // FADE_OUT during a fade-in whose previous target was 0 fades from the volume it reached.
    TreeNode* b = Make("b");
    Post(b, SOUND_OP_FADE_TARGET, 0);
    Post(b, SOUND_OP_FADE_TARGET, 200);
    LoadAndPlay(b, 1000);
    PassFor(500);
    Post(b, SOUND_OP_FADE_OUT, 1000);
    PassFor(500);
    EXPECT_EQ(Obj(b)->state, SOUND_FADING_OUT);
    EXPECT_NEAR(Obj(b)->volume, 50, 2);
    PassFor(560);
    EXPECT_EQ(Obj(b)->state, SOUND_IDLE);

    // A 0-ms fade whose first pass comes 10 s late reaches its target instead of wrapping.
    TreeNode* c = Make("c");
    LoadAndPlay(c, 0);
    AdvanceFakeClock(10000);
    StartSoundCapture();
    Pass();
    EXPECT_EQ(Obj(c)->state, SOUND_PLAYING);
    EXPECT_EQ(Obj(c)->volume, 256);
    Post(c, SOUND_OP_FADE_OUT, 0);
    Pass();
    AdvanceFakeClock(9000);
    Pass();
    EXPECT_EQ(Obj(c)->state, SOUND_IDLE);
}

TEST_F(SoundOpsTest, PausedChannelsTakeFrequencyAndPlayAndResumeCleanly) {
    // A frequency set while suspended (no buffer) is stored and applied by the resumption.
    TreeNode* a = Make("a");
    LoadAndPlay(a);
    Post(a, SOUND_OP_PAUSE, 1);
    Pass();
    ASSERT_EQ(Obj(a)->buffer, nullptr);
    Post(a, SOUND_OP_FREQUENCY, 384);
    EXPECT_EQ(Pass(), 0);
    Post(a, SOUND_OP_PAUSE, 0);
    EXPECT_EQ(Pass(), 0);
    ASSERT_NE(Obj(a)->buffer, nullptr);
    EXPECT_EQ(GetSoundBufferFrequency(Obj(a)->buffer), 55125u);

    // PLAY on a paused channel leaves it suspended and silent; the resumption then plays it.
    TreeNode* b = Make("b");
    Post(b, SOUND_OP_LOAD, 0, "test.wav");
    Post(b, SOUND_OP_PAUSE, 1);
    Post(b, SOUND_OP_PLAY, 0);
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(Obj(b)->state, SOUND_FADING);
    EXPECT_EQ(Obj(b)->buffer, nullptr);
    EXPECT_NE(Obj(b)->suspendTime, 0u);
    Post(a, SOUND_OP_VOLUME, 0);
    Pass();
    StartSoundCapture();
    PassFor(100);
    EXPECT_EQ(LeftGain(TakeSoundCapture(), 0, FrameAt(100)), 0.0);
    Post(b, SOUND_OP_PAUSE, 0);
    EXPECT_EQ(Pass(), 0);
    PassFor(20);
    EXPECT_EQ(Obj(b)->state, SOUND_PLAYING);
    StartSoundCapture();
    PassFor(40);
    EXPECT_NEAR(LeftGain(TakeSoundCapture(), 0, FrameAt(40)), 1.0, 0.001);

    // A suspended channel that is stopped, loaded and played again starts unsuspended.
    Post(b, SOUND_OP_PAUSE, 1);
    Post(b, SOUND_OP_STOP);
    Post(b, SOUND_OP_PAUSE, 0);
    Post(b, SOUND_OP_LOAD, 0, "test.wav");
    Post(b, SOUND_OP_PLAY, 0);
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(Obj(b)->suspendTime, 0u);
    EXPECT_TRUE(IsSoundBufferPlaying(Obj(b)->buffer));
}

TEST_F(SoundOpsTest, PlayFromIdleKeepsTheStoredFrequency) {
    TreeNode* a = Make("a");
    LoadAndPlay(a);
    Post(a, SOUND_OP_FREQUENCY, 512);
    Post(a, SOUND_OP_FADE_OUT, 0);
    Pass();
    PassFor(20);
    ASSERT_EQ(Obj(a)->state, SOUND_IDLE);
    Post(a, SOUND_OP_PLAY, 0);
    Pass();
    EXPECT_EQ(GetSoundBufferFrequency(Obj(a)->buffer), 66150u);
}

TEST_F(SoundOpsTest, PositionsAreKeptInsideTheSound) {
    TreeNode* a = Make("a");
    Post(a, SOUND_OP_END, 1000);  // idle: nothing changes
    Post(a, SOUND_OP_LOAD, 0, "test.wav");
    Pass();
    EXPECT_EQ(Obj(a)->endMs, 4000);
    struct Case {
        uint8_t op;
        int32_t value, stored;
    } cases[] = {
        {SOUND_OP_END, 1000, 1000},       {SOUND_OP_END, 9999, 4000},        {SOUND_OP_END, 0, 4000},
        {SOUND_OP_END, -5, 4000},         {SOUND_OP_START, 3999, 3999},      {SOUND_OP_START, 4000, 0},
        {SOUND_OP_START, -500, -500},     {SOUND_OP_LOOP_START, 1500, 1500}, {SOUND_OP_LOOP_START, 5000, 0},
        {SOUND_OP_LOOP_COUNT, 3, 3},
    };
    for (const Case& c : cases) {
        Post(a, c.op, c.value);
        Pass();
        const SoundObject* obj = Obj(a);
        int32_t stored = c.op == SOUND_OP_END ? obj->endMs
                         : c.op == SOUND_OP_START ? obj->startMs
                         : c.op == SOUND_OP_LOOP_START ? obj->loopStartMs
                                                       : obj->loopsLeft;
        EXPECT_EQ(stored, c.stored) << int(c.op) << " " << c.value;
    }
    Post(a, SOUND_OP_STOP);
    Pass();
    EXPECT_EQ(Obj(a)->state, SOUND_IDLE);
    EXPECT_STREQ(Obj(a)->fileName, "");
    EXPECT_EQ(Obj(a)->fileData, nullptr);
}

TEST_F(SoundOpsTest, FoldersLevelPauseAndEnableTheSoundsBelowThem) {
    TreeNode* folder = Make("bgm/", true);
    TreeNode* a = Make("bgm/a");
    LoadAndPlay(a);
    PassFor(20);
    auto gain = [&] {
        StartSoundCapture();
        PassFor(20);
        return LeftGain(TakeSoundCapture(), 0, FrameAt(20));
    };
    Post(folder, SOUND_OP_VOLUME, 128);
    Pass();
    EXPECT_NEAR(gain(), 0.25, 0.001);
    EXPECT_EQ(SoundEffectiveVolume(a), 128);
    // Switched off as the sound command does it: the enable byte, then the folder's own volume.
    Obj(folder)->enabled = 0;
    Post(folder, SOUND_OP_VOLUME, 128);
    Pass();
    EXPECT_EQ(gain(), 0.0);
    Obj(folder)->enabled = 1;
    Post(folder, SOUND_OP_VOLUME, 256);
    Pass();
    // A leaf switched off still sounds at the volume its own request sets.
    Obj(a)->enabled = 0;
    Post(a, SOUND_OP_VOLUME, 128);
    Pass();
    EXPECT_NEAR(gain(), 0.25, 0.001);
    Obj(a)->enabled = 1;

    Post(folder, SOUND_OP_PAUSE, 1);
    Pass();
    EXPECT_EQ(Obj(a)->buffer, nullptr);
    EXPECT_TRUE(SoundCountsAsPaused(a) || SoundChainPaused(a));
    EXPECT_EQ(gain(), 0.0);
    Post(folder, SOUND_OP_PAUSE, 0);
    Pass();
    EXPECT_NEAR(gain(), 0.25, 0.001);
}

TEST_F(SoundOpsTest, LosingFocusSuspendsEveryChannelAndRegainingItResumesTheFreeOnes) {
    static bool active = true;
    g_schedulerShell.isMainWindowActive = [] { return active; };
    g_keepRunning = 0;
    TreeNode* folder = Make("se/", true);
    TreeNode* a = Make("a");
    TreeNode* b = Make("se/b");
    LoadAndPlay(a);
    LoadAndPlay(b);
    Post(folder, SOUND_OP_PAUSE, 1);
    Pass();
    active = false;
    Pass();
    EXPECT_EQ(g_soundFocusPaused, 1);
    EXPECT_EQ(Obj(a)->buffer, nullptr);
    EXPECT_EQ(Obj(b)->buffer, nullptr);
    active = true;
    Pass();
    EXPECT_EQ(g_soundFocusPaused, 0);
    EXPECT_NE(Obj(a)->buffer, nullptr);
    EXPECT_EQ(Obj(b)->buffer, nullptr);  // its folder is still paused
    active = true;
}

}  // namespace
