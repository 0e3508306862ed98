// Sound files at rates other than the output's, played through the requests and the passes on the
// fake clock and measured in the captured mix: the pitch that the file's rate and the frequency
// law give, with nothing else near it, and a converted play that is heard to its last frame.
#include <gtest/gtest.h>

#include "core/files.h"
#include "sound/sound_fixture.h"
#include "soundgen/sound_writer.h"
#include "support/tone_measure.h"

namespace {

class SoundRateTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        InstallSoundStreaming();
    }

    // Loads a WAV into a new leaf and plays it at the frequency level given (256: the file's own
    // rate), `count` passes (0 endless), with the capture started at the play.
    TreeNode* PlayWav(const std::string& bytes, int32_t frequency, int32_t count) {
        TreeNode* node = Make("a");
        WriteFile("sound.wav", bytes);
        Obj(node)->kind = SOUND_KIND_WAV;
        Obj(node)->playCount = count;
        Post(node, SOUND_OP_LOAD, 0, "sound.wav");
        Post(node, SOUND_OP_LOOP_COUNT, count);
        Post(node, SOUND_OP_FREQUENCY, frequency);
        Post(node, SOUND_OP_PLAY, 0);
        StartSoundCapture();
        EXPECT_EQ(Pass(), 0);
        EXPECT_EQ(Obj(node)->state.load(), SOUND_FADING);
        return node;
    }
};

// A 1000 Hz tone plays at 1000 Hz times the ratio of the rate it is played at to the file's rate:
// exactly, and without sidebands from a conversion that slips at block boundaries.
TEST_F(SoundRateTest, ATonePlaysAtThePitchOfItsRateAndFrequency) {
    struct Case {
        uint32_t fileRate;
        int32_t frequency;
        double playRate;  // the frequency law: rate + (frequency - 256) x (rate / 2) / 256
    } cases[] = {
        {48000, 256, 48000}, {44100, 300, 47889}, {44100, 384, 55125}, {44100, 512, 66150}, {22050, 256, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileRate << " Hz at frequency " << c.frequency);
        const std::vector<int16_t> tone = SineSamples(1, c.fileRate, 3 * c.fileRate, 1000, 0.5);
        TreeNode* node = PlayWav(MakeWav(1, c.fileRate, 16, PcmBytes(tone)), c.frequency, 0);
        PassFor(1200);
        const std::vector<double> heard = LeftSide(TakeSoundCapture(), 4410, SOUND_OUTPUT_RATE);
        ASSERT_EQ(heard.size(), SOUND_OUTPUT_RATE);
        const double expected = 1000.0 * c.playRate / c.fileRate;
        const double hertz = ZeroCrossingHertz(heard, SOUND_OUTPUT_RATE);
        EXPECT_NEAR(hertz, expected, expected * 0.0002);
        EXPECT_LT(StrongestNearbyDb(heard, SOUND_OUTPUT_RATE, expected, 300), -60.0);
        Post(node, SOUND_OP_STOP);
        Pass();
    }
}

// A play that ends at a converted rate is heard to its last frame: the channel stops only once
// the play cursor, which counts the source frames that have gone out, crosses the end. The file
// holds a constant level, so every frame of it sounds.
TEST_F(SoundRateTest, AConvertedPlayIsHeardToItsLastFrame) {
    struct Case {
        uint32_t fileRate;
        int32_t frequency;
        size_t lastFrame;  // the last output frame that takes part of the file's last frame
    } cases[] = {
        {22050, 256, 2 * 11025 - 1},  // half a second at 22050 Hz: two output frames each
        {44100, 0, 2 * 22050 - 1},    // frequency 0 plays at half the file's rate
        {44100, 256, 22050 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileRate << " Hz at frequency " << c.frequency);
        const std::vector<int16_t> level(c.fileRate / 2, 16384);
        TreeNode* node = PlayWav(MakeWav(1, c.fileRate, 16, PcmBytes(level)), c.frequency, 1);
        PassFor(1400);
        EXPECT_EQ(Obj(node)->state.load(), SOUND_IDLE);
        const std::vector<float> capture = TakeSoundCapture();
        size_t first = capture.size(), last = 0, sounding = 0;
        for (size_t i = 0; 2 * i < capture.size(); ++i) {
            if (capture[2 * i] == 0.0f) continue;
            first = std::min(first, i);
            last = i;
            ++sounding;
        }
        // The first pass plays at volume 0; from the next one on the level sounds without a gap.
        EXPECT_EQ(first, 882u);
        EXPECT_EQ(last, c.lastFrame);
        EXPECT_EQ(sounding, last - first + 1);
    }
}

}  // namespace
