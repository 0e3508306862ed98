// A headless run with the real sound thread on the fake clock: its passes keep step with the
// frames, so the positions that a script reads follow the clock and the same script gives the
// same sound and the same positions every time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"
#include "platform/platform.h"
#include "script/script_game.h"
#include "sound/sound_thread.h"
#include "soundgen/sound_writer.h"

namespace {

constexpr uint32_t N = 1000;  // the script's array of positions
constexpr int kFrames = 60;
constexpr uint32_t kFrameMs = 17;

class SoundHeadlessRunTest : public ScriptGameTest {
protected:
    void TearDown() override {
        ShutdownSound();
        ScriptGameTest::TearDown();
    }

    struct Run {
        std::vector<float> capture;
        std::vector<int64_t> positions;
    };

    // Starts the sound as the start-up does, then runs a script that plays a 22050 Hz tone and
    // reads its position on every frame, each frame 17 ms of the clock.
    Run RunScript() {
        Restart();
        g_soundExtOrder[0] = 1;
        g_soundExtOrder[1] = 2;
        WriteFile("tone.wav", MakeWav(1, 22050, 16, PcmBytes(SineSamples(1, 22050, 44100, 440, 0.5))));
        EXPECT_EQ(CreateSoundDevice(), 1);
        EXPECT_EQ(StartSoundThread(true), 0);
        std::string script = "global int n[" + std::to_string(kFrames) + "]\n*SYSTEM_START\n";
        script += "    sound \"bgm\", file=\"tone\", play=1, fade=100\n";
        for (int k = 0; k < kFrames; ++k) {
            script += "    soundinfo \"bgm\", result=n[" + std::to_string(k) + "], position=1\n    wait frames=1\n";
        }
        EXPECT_TRUE(Load(script));
        StartSoundCapture();
        for (int k = 0; k < kFrames; ++k) {
            Pass();
            SleepMs(kFrameMs);
        }
        Run run{TakeSoundCapture(), {}};
        for (int k = 0; k < kFrames; ++k) run.positions.push_back(Int(N, k));
        ShutdownSound();
        return run;
    }
};

TEST_F(SoundHeadlessRunTest, TheSameScriptGivesTheSameSoundAndPositions) {
    const Run first = RunScript();
    const Run second = RunScript();
    ASSERT_EQ(first.capture.size(), 2u * 44100 * kFrames * kFrameMs / 1000);
    ASSERT_EQ(second.capture.size(), first.capture.size());
    EXPECT_EQ(std::memcmp(first.capture.data(), second.capture.data(), first.capture.size() * sizeof(float)), 0);
    EXPECT_EQ(first.positions, second.positions);
    // Every frame sees the position of the last pass, at most 20 ms behind the clock.
    for (int k = 0; k < kFrames; ++k) {
        const int64_t elapsed = static_cast<int64_t>(k) * kFrameMs;
        EXPECT_LE(first.positions[k], elapsed) << "frame " << k;
        EXPECT_GE(first.positions[k], elapsed - 20) << "frame " << k;
    }
    // The tone is heard once the fade is under way.
    double loudness = 0;
    for (size_t i = 44100 / 5; i < 44100 / 2; ++i) loudness += std::fabs(first.capture[2 * i]);
    EXPECT_GT(loudness / (44100 / 2 - 44100 / 5), 0.2);
}

}  // namespace
