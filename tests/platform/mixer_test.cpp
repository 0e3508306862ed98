// The mixer's buffers on the headless output: refusals, levels and pan in the captured mix,
// cursors that follow the clock and the buffer's frequency, locks that wrap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "platform/sound.h"
#include "support/engine_fixture.h"

namespace {

// Field order as the refusal cases below use it: PCM tag 1, two channels, 44100 Hz, 176400 bytes
// per second (44100 frames of 4 bytes), 4-byte blocks, 16 bits.
constexpr SoundFormat kStereo16{1, 2, 44100, 176400, 4, 16};

// Each test runs on a freshly opened headless output; an output that cannot open ends the test in
// SetUp, and TearDown closes the output again.
class MixerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(OpenSoundOutput(), 0);
    }
    void TearDown() override {
        CloseSoundOutput();
        EngineTest::TearDown();
    }

    // A buffer of `ms` milliseconds holding one constant sample per side.
    SoundBuffer* ConstantBuffer(uint32_t ms, int16_t left, int16_t right) {
        SoundBuffer* b = nullptr;
        // The size multiplies before dividing so that whole milliseconds give exact bytes: 100 ms
        // is 176400 × 100 / 1000 = 17640 bytes, or 4410 frames; 10000 ms gives 1,764,000,000,
        // which still fits in 32 bits.
        EXPECT_EQ(CreateSoundBuffer(kStereo16, kStereo16.bytesPerSecond * ms / 1000, &b), 0);
        SoundRegion regions[2];
        uint32_t bytes = kStereo16.bytesPerSecond * ms / 1000;
        EXPECT_EQ(LockSoundBuffer(b, 0, bytes, regions), 0);
        // Only the first region is filled, because a lock from offset 0 over the whole buffer
        // never wraps and leaves the second region empty; each 4-byte frame is left then right, in
        // host byte order.
        for (uint32_t i = 0; i < regions[0].bytes; i += 4) {
            std::memcpy(regions[0].data + i, &left, 2);
            std::memcpy(regions[0].data + i + 2, &right, 2);
        }
        UnlockSoundBuffer(b);
        return b;
    }

    // Mean level of each side over the frames [from, to) of a capture.
    static void MeanLevels(const std::vector<float>& capture, size_t from, size_t to, double* left, double* right) {
        // The capture interleaves float samples, left at even indexes and right at odd ones; `to`
        // must exceed `from`, or the means divide by zero.
        double l = 0, r = 0;
        for (size_t i = from; i < to; ++i) {
            l += capture[2 * i];
            r += capture[2 * i + 1];
        }
        *left = l / static_cast<double>(to - from);
        *right = r / static_cast<double>(to - from);
    }
};

// A new buffer holds silence: 128 in every 8-bit sample, 0 in every 16-bit one, small buffers
// and ones of two seconds alike.
TEST_F(MixerTest, ANewBufferHoldsSilence) {
    struct Case {
        SoundFormat format;
        uint32_t bytes;
        uint8_t silence;
    } cases[] = {
        {{1, 1, 22050, 22050, 1, 8}, 64, 0x80},
        {{1, 2, 44100, 88200, 2, 8}, 176400, 0x80},
        {kStereo16, 64, 0},
        {kStereo16, 352800, 0},
    };
    // Silence is checked byte by byte: 0x80 is the midpoint of unsigned 8-bit samples, and a
    // 16-bit zero sample is two zero bytes.
    for (const Case& c : cases) {
        SoundBuffer* b = nullptr;
        ASSERT_EQ(CreateSoundBuffer(c.format, c.bytes, &b), 0);
        SoundRegion regions[2];
        ASSERT_EQ(LockSoundBuffer(b, 0, c.bytes, regions), 0);
        ASSERT_EQ(regions[0].bytes, c.bytes);
        uint32_t other = 0;
        for (uint32_t i = 0; i < c.bytes; ++i) other += regions[0].data[i] != c.silence;
        UnlockSoundBuffer(b);
        EXPECT_EQ(other, 0u) << c.format.bitsPerSample << "-bit, " << c.bytes << " bytes";
        ReleaseSoundBuffer(b);
    }
}

TEST_F(MixerTest, RefusesFormatsSizesAndLevelsOutsideTheirRanges) {
    struct Case {
        SoundFormat format;
        uint32_t bytes;
        int expected;
    } cases[] = {
        {kStereo16, 176400, 0},
        {{1, 1, 22050, 22050, 1, 8}, 22050, 0},
        {{2, 2, 44100, 176400, 4, 16}, 176400, SOUND_ERR_FORMAT},   // not PCM
        {{1, 3, 44100, 264600, 6, 16}, 176400, SOUND_ERR_FORMAT},   // three channels
        {{1, 2, 44100, 264600, 6, 24}, 176400, SOUND_ERR_FORMAT},   // 24-bit
        {{1, 2, 44100, 176400, 2, 16}, 176400, SOUND_ERR_FORMAT},   // block align disagrees
        {{1, 2, 44100, 88200, 4, 16}, 176400, SOUND_ERR_FORMAT},    // bytes per second disagree
        {{1, 1, 99, 198, 2, 16}, 1000, SOUND_ERR_INVALID},         // rate below 100 Hz
        {{1, 1, 200001, 400002, 2, 16}, 1000, SOUND_ERR_INVALID},  // rate above 200000 Hz
        {kStereo16, 0, SOUND_ERR_INVALID},
        {kStereo16, 6, SOUND_ERR_INVALID},                         // not whole blocks
        {kStereo16, 0x10000000, SOUND_ERR_INVALID},
    };
    // A refused create must leave the out pointer null, and a successful one must set it, so the
    // check compares the pointer with the expected result.
    for (const Case& c : cases) {
        SoundBuffer* b = nullptr;
        EXPECT_EQ(CreateSoundBuffer(c.format, c.bytes, &b), c.expected) << c.format.channels << " " << c.bytes;
        EXPECT_EQ(b != nullptr, c.expected == 0);
        ReleaseSoundBuffer(b);
    }
    SoundBuffer* b = ConstantBuffer(100, 0, 0);
    // The accepted ranges follow from these edges: volume -10000 to 0, pan up to 10000, frequency
    // 100 to 200000 Hz.
    EXPECT_EQ(SetSoundBufferVolume(b, -10001), SOUND_ERR_INVALID);
    EXPECT_EQ(SetSoundBufferVolume(b, 1), SOUND_ERR_INVALID);
    EXPECT_EQ(SetSoundBufferPan(b, 10001), SOUND_ERR_INVALID);
    EXPECT_EQ(SetSoundBufferFrequency(b, 99), SOUND_ERR_INVALID);
    EXPECT_EQ(SetSoundBufferFrequency(b, 200001), SOUND_ERR_INVALID);
    EXPECT_EQ(SetSoundBufferFrequency(b, 200000), 0);
    // SOUND_FREQUENCY_ORIGINAL returns the buffer to its format's rate, so the getter reports
    // 44100 again after the 200000 set.
    EXPECT_EQ(SetSoundBufferFrequency(b, SOUND_FREQUENCY_ORIGINAL), 0);
    EXPECT_EQ(GetSoundBufferFrequency(b), 44100u);
    ReleaseSoundBuffer(b);
    // Once the output is closed, no buffer can be created; TearDown then closes it a second time.
    CloseSoundOutput();
    EXPECT_EQ(CreateSoundBuffer(kStereo16, 400, &b), SOUND_ERR_NO_OUTPUT);
}

// Volume and pan are in hundredths of a decibel: -1204 gives 10^(-12.04/20) ≈ 0.25 and -600 gives
// 10^(-0.3) ≈ 0.501; a positive pan lowers only the left side, and a negative one only the right.
TEST_F(MixerTest, VolumeAndPanScaleEachSideOfTheMix) {
    struct Case {
        int32_t volume, pan;
        double left, right;  // gains of the two sides
    } cases[] = {
        {0, 0, 1, 1},
        {-1204, 0, 0.25, 0.25},          // -12.04 dB is a quarter
        {-10000, 0, 0, 0},
        {0, 1204, 0.25, 1},              // to the right: the left side is attenuated
        {0, -1204, 1, 0.25},
        {-600, SOUND_PAN_RIGHT, 0, 0.501},
        {0, SOUND_PAN_LEFT, 1, 0},
    };
    // The samples are read as value / 32768: 16384 is 0.5 and -8192 is -0.25.
    SoundBuffer* b = ConstantBuffer(1000, 16384, -8192);  // 0.5 and -0.25
    ASSERT_EQ(PlaySoundBuffer(b, true), 0);
    for (const Case& c : cases) {
        ASSERT_EQ(SetSoundBufferVolume(b, c.volume), 0);
        ASSERT_EQ(SetSoundBufferPan(b, c.pan), 0);
        StartSoundCapture();
        // 20 ms at 44100 Hz is exactly 882 frames, which gives the 1764 floats checked below.
        AdvanceFakeClock(20);
        std::vector<float> capture = TakeSoundCapture();
        ASSERT_EQ(capture.size(), 2u * 882);
        double left, right;
        MeanLevels(capture, 0, 882, &left, &right);
        EXPECT_NEAR(left, 0.5 * c.left, 0.001) << c.volume << " " << c.pan;
        EXPECT_NEAR(right, -0.25 * c.right, 0.001) << c.volume << " " << c.pan;
    }
    // Two buffers add up; the sum is clamped to -1..1.
    SoundBuffer* second = ConstantBuffer(1000, 32767, 16384);
    // Only the pan needs resetting here, since the last case left the volume at 0; the left side
    // then sums 0.5 and about 1.0 and clamps to 1, while the right sums -0.25 and 0.5 to 0.25.
    ASSERT_EQ(SetSoundBufferPan(b, 0), 0);
    ASSERT_EQ(PlaySoundBuffer(second, true), 0);
    StartSoundCapture();
    AdvanceFakeClock(20);
    std::vector<float> capture = TakeSoundCapture();
    double left, right;
    MeanLevels(capture, 0, 882, &left, &right);
    EXPECT_FLOAT_EQ(left, 1.0);
    EXPECT_NEAR(right, 0.25, 0.001);
    ReleaseSoundBuffer(b);
    ReleaseSoundBuffer(second);
}

TEST_F(MixerTest, PlayCursorFollowsTheClockAtTheBufferFrequency) {
    SoundBuffer* b = ConstantBuffer(10000, 1000, 1000);
    const uint32_t size = 10 * 176400;
    // The cursors start at 1 so that a reported 0 shows the call wrote them.
    uint32_t play = 1, write = 1;
    ASSERT_EQ(GetSoundBufferPosition(b, &play, &write), 0);
    EXPECT_EQ(play, 0u);
    AdvanceFakeClock(100);  // a stopped buffer does not move
    ASSERT_EQ(GetSoundBufferPosition(b, &play, &write), 0);
    EXPECT_EQ(play, 0u);
    ASSERT_EQ(PlaySoundBuffer(b, true), 0);
    // The cursor counts the source frames that have gone out, exactly, at any rate.
    AdvanceFakeClock(100);
    ASSERT_EQ(GetSoundBufferPosition(b, &play, &write), 0);
    EXPECT_EQ(play, write);
    // The cursor counts bytes: 100 ms at 44100 Hz is 4410 frames of 4 bytes each, or 17640.
    EXPECT_EQ(play, 4410u * 4);
    struct Step {
        uint32_t hertz, ms, frames;
    } steps[] = {{88200, 2000, 176400}, {22050, 2000, 44100}, {48000, 1000, 48000},
                 {SOUND_FREQUENCY_ORIGINAL, 8000, 352800}};
    // The cursor reaches 17640 + 705600 + 176400 + 192000 = 1,091,640 bytes, and the last step
    // adds 1,411,200 to pass the size of 1,764,000; it then lands at 738,840, which the modular
    // difference still measures correctly.
    for (const Step& step : steps) {
        ASSERT_EQ(SetSoundBufferFrequency(b, step.hertz), 0);
        uint32_t before = play;
        AdvanceFakeClock(step.ms);
        ASSERT_EQ(GetSoundBufferPosition(b, &play, nullptr), 0);
        // The last step runs past the end of the buffer: the cursor wraps to its start.
        EXPECT_EQ((play + size - before) % size, step.frames * 4) << step.hertz;
    }
    ASSERT_EQ(StopSoundBuffer(b), 0);
    uint32_t before = play;
    AdvanceFakeClock(100);
    ASSERT_EQ(GetSoundBufferPosition(b, &play, nullptr), 0);
    EXPECT_EQ(play, before);
    ReleaseSoundBuffer(b);
}

TEST_F(MixerTest, BufferThatDoesNotLoopStopsAtItsEnd) {
    SoundBuffer* b = ConstantBuffer(100, 16384, 16384);
    // Capture starts before play, so frame 0 of the capture is the buffer's first frame; the 200
    // ms of clock capture 8820 frames, twice the buffer's length.
    StartSoundCapture();
    ASSERT_EQ(PlaySoundBuffer(b, false), 0);
    AdvanceFakeClock(200);
    EXPECT_FALSE(IsSoundBufferPlaying(b));
    uint32_t play = 1;
    ASSERT_EQ(GetSoundBufferPosition(b, &play, nullptr), 0);
    // A buffer that ends without looping reports its cursor back at 0 as well as not playing.
    EXPECT_EQ(play, 0u);
    std::vector<float> capture = TakeSoundCapture();
    ASSERT_EQ(capture.size(), 2u * 8820);
    // Exactly the buffer's 4410 frames sound, then silence.
    size_t sounding = 0;
    for (size_t i = 0; i < 8820; ++i) sounding += capture[2 * i] != 0.0f;
    EXPECT_EQ(sounding, 4410u);
    EXPECT_FLOAT_EQ(capture[2 * 4409], 0.5f);
    EXPECT_EQ(capture[2 * 4410], 0.0f);
    ReleaseSoundBuffer(b);
}

TEST_F(MixerTest, LockOfARegionPastTheEndWrapsToTheStart) {
    SoundBuffer* b = nullptr;
    // 400 bytes is 100 frames; every offset and length below is a multiple of the 4-byte block.
    ASSERT_EQ(CreateSoundBuffer(kStereo16, 400, &b), 0);
    SoundRegion regions[2];
    ASSERT_EQ(LockSoundBuffer(b, 300, 200, regions), 0);
    EXPECT_EQ(regions[0].bytes, 100u);
    EXPECT_EQ(regions[1].bytes, 100u);
    // The second region starts at the buffer's beginning, so the first region lies 300 bytes into
    // the same memory.
    EXPECT_EQ(regions[1].data + 300, regions[0].data);
    UnlockSoundBuffer(b);
    ASSERT_EQ(LockSoundBuffer(b, 0, 400, regions), 0);
    EXPECT_EQ(regions[0].bytes, 400u);
    EXPECT_EQ(regions[1].bytes, 0u);
    EXPECT_EQ(regions[1].data, nullptr);
    UnlockSoundBuffer(b);
    // An offset equal to the size, a length over the size and a zero length are each refused.
    EXPECT_EQ(LockSoundBuffer(b, 400, 4, regions), SOUND_ERR_INVALID);
    EXPECT_EQ(LockSoundBuffer(b, 0, 401, regions), SOUND_ERR_INVALID);
    EXPECT_EQ(LockSoundBuffer(b, 0, 0, regions), SOUND_ERR_INVALID);
    ReleaseSoundBuffer(b);
}

}  // namespace
