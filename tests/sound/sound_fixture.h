// Sound tests on the headless output and the fake clock. The channels play a synthetic stream: a
// two-second looping buffer of 16-bit stereo at 44100 Hz holding one constant sample per side
// (left 0.5, right -0.25), so the captured mix shows each side's gain directly. Passes of the
// sound thread run on the test thread, one at a time, unless a test starts the thread.
#pragma once

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <mutex>
#include <vector>

#include "core/engine.h"
#include "core/tree.h"
#include "platform/platform.h"
#include "sound/sound_ops.h"
#include "sound/sound_stream.h"
#include "sound/sound_thread.h"
#include "support/engine_fixture.h"
#include "support/wait_limit.h"

constexpr int16_t kLeftSample = 16384;
constexpr int16_t kRightSample = -8192;
constexpr int64_t kTestLengthMs = 4000;

// The error the synthetic stream's load returns when set (0: loads succeed).
inline int g_testLoadError = 0;

inline int TestOpenStream(SoundObject* obj) {
    obj->format = {1, 2, 44100, 176400, 4, 16};
    obj->bytesPerSecond = 176400;
    obj->bufferBytes = 2 * 176400;
    if (CreateSoundBuffer(obj->format, obj->bufferBytes, &obj->buffer) != 0) return -1120;
    SoundRegion regions[2];
    if (LockSoundBuffer(obj->buffer, 0, obj->bufferBytes, regions) != 0) return -3030;
    for (uint32_t i = 0; i < regions[0].bytes; i += 4) {
        std::memcpy(regions[0].data + i, &kLeftSample, 2);
        std::memcpy(regions[0].data + i + 2, &kRightSample, 2);
    }
    UnlockSoundBuffer(obj->buffer);
    return 0;
}

inline int TestLoadData(SoundObject* obj, int64_t) {
    if (g_testLoadError) return g_testLoadError;
    obj->lengthMs = kTestLengthMs;
    obj->endMs = static_cast<int32_t>(kTestLengthMs);
    return TestOpenStream(obj);
}

inline int TestSeekMs(SoundObject* obj, int32_t ms) {
    obj->decodePos = static_cast<int64_t>(ms) * obj->bytesPerSecond / 1000;
    return 0;
}

class SoundTest : public EngineTest {
public:
    void SetUp() override {
        EngineTest::SetUp();
        g_testLoadError = 0;
        g_soundStream = {TestLoadData, TestOpenStream, TestSeekMs, nullptr, nullptr, nullptr, nullptr};
        BuildSystemTrees();
        ASSERT_EQ(CreateSoundDevice(), 1);
        ASSERT_EQ(AllocSoundRequestNames(), 0);
        ASSERT_EQ(AttachSoundFolderObjects(), 0);
        InstallSoundOps();
    }
    void TearDown() override {
        ShutdownSound();
        g_soundStream = {};
        EngineTest::TearDown();
    }

public:
    // A leaf or folder below "S0" (relative path, folders ending in "/"), with its sound object.
    static TreeNode* Make(const char* path, bool group = false) {
        char full[OBJECT_PATH_SIZE];
        EXPECT_GE(NormalizeObjectPath(full, path, g_soundBasePath, 0), 0);
        TreeNode* node = CreateNamedNode(g_soundTreeRoot, full, group, 1);
        EXPECT_NE(node, nullptr);
        EXPECT_NE(AllocSoundObject(node), nullptr);
        return node;
    }
    static SoundObject* Obj(TreeNode* node) { return static_cast<SoundObject*>(node->payload); }

    static int Post(TreeNode* node, uint8_t op, int32_t value = 0, const char* name = nullptr) {
        return PostSoundRequest(node, op, value, name);
    }
    // One pass of the sound thread, as the thread runs it.
    static int Pass() { return RunSoundPass(); }
    // Passes every 20 ms of the clock for `ms` milliseconds.
    static void PassFor(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 20) {
            AdvanceFakeClock(20);
            Pass();
        }
    }
    // Loads the synthetic sound into a node and plays it with a fade of `fadeMs`.
    static void LoadAndPlay(TreeNode* node, int32_t fadeMs = 0) {
        Post(node, SOUND_OP_LOAD, 0, "test.wav");
        Post(node, SOUND_OP_PLAY, fadeMs);
        Pass();
    }

    // The gain of each side in the captured frames [from, to), relative to the source samples.
    static void Gains(const std::vector<float>& capture, size_t from, size_t to, double* left, double* right) {
        double l = 0, r = 0;
        for (size_t i = from; i < to; ++i) {
            l += capture[2 * i];
            r += capture[2 * i + 1];
        }
        *left = l / static_cast<double>(to - from) / 0.5;
        *right = r / static_cast<double>(to - from) / -0.25;
    }
    static double LeftGain(const std::vector<float>& capture, size_t from, size_t to) {
        double l, r;
        Gains(capture, from, to, &l, &r);
        return l;
    }
};

// Polls `done` on the real clock until a bound against a hang; false when it never came true.
template <class F>
bool Eventually(F done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(STATE_WAIT_SECONDS);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The gain of a level on the engine's scale through the volume law.
inline double GainOfLevel(int32_t level) {
    int32_t h = SoundLevelToHundredths(level);
    return h <= -10000 ? 0.0 : std::pow(10.0, h / 2000.0);
}
