// The sdl sound output without a sound card: SDL2's file-writing audio driver records what the
// mixer sent to the device, which must be the headless mix of the same buffer, and a tone
// converted from another rate at its exact pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/sound.h"
#include "support/engine_fixture.h"
#include "support/tone_measure.h"
#include "support/wait_limit.h"

namespace {

using SoundSdlTest = EngineTest;

constexpr SoundFormat kFormat{1, 2, 44100, 176400, 4, 16};
constexpr uint32_t kFrames = 13230;  // 300 ms

// A buffer of two different tones, played once at -6 dB, panned to the right.
SoundBuffer* PlayTones() {
    SoundBuffer* b = nullptr;
    if (CreateSoundBuffer(kFormat, kFrames * 4, &b) != 0) return nullptr;
    SoundRegion regions[2];
    LockSoundBuffer(b, 0, kFrames * 4, regions);
    for (uint32_t i = 0; i < kFrames; ++i) {
        auto left = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * i / 44100.0) + 3000);
        auto right = static_cast<int16_t>(-9000 * std::sin(2 * M_PI * 660 * i / 44100.0) - 2000);
        std::memcpy(regions[0].data + 4 * i, &left, 2);
        std::memcpy(regions[0].data + 4 * i + 2, &right, 2);
    }
    UnlockSoundBuffer(b);
    SetSoundBufferVolume(b, -600);
    SetSoundBufferPan(b, 800);
    PlaySoundBuffer(b, false);
    return b;
}

// The frames from the first one that is not silent.
std::vector<float> FromFirstSound(const std::vector<float>& samples) {
    size_t start = 0;
    while (start + 1 < samples.size() && samples[start] == 0.0f && samples[start + 1] == 0.0f) start += 2;
    return std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(start), samples.end());
}

// What the sdl output sends to SDL2's disk audio driver while the buffer that `play` starts
// plays, up to 100 ms after its end. False when SDL2 has no such driver here.
bool RecordThroughTheDevice(const std::filesystem::path& file, SoundBuffer* (*play)(), std::vector<float>* written) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    g_platformBackend = &g_sdlBackend;
    int opened = OpenSoundOutput();
    unsetenv("SDL_AUDIODRIVER");
    if (opened != 0) {
        g_platformBackend = &g_headlessBackend;
        return false;
    }
    SoundBuffer* device = play();
    EXPECT_NE(device, nullptr);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(STATE_WAIT_SECONDS);
    while (IsSoundBufferPlaying(device) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(IsSoundBufferPlaying(device));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CloseSoundOutput();
    g_platformBackend = &g_headlessBackend;
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    written->resize(bytes.size() / sizeof(float));
    std::memcpy(written->data(), bytes.data(), written->size() * sizeof(float));
    return true;
}

TEST_F(SoundSdlTest, TheDeviceGetsTheHeadlessMix) {
    std::vector<float> written;
    if (!RecordThroughTheDevice(m_dir / "device.raw", PlayTones, &written)) {
        GTEST_SKIP() << "SDL2 has no disk audio driver here";
    }

    ASSERT_EQ(OpenSoundOutput(), 0);
    StartSoundCapture();
    ASSERT_NE(PlayTones(), nullptr);
    AdvanceFakeClock(400);
    std::vector<float> headless = FromFirstSound(TakeSoundCapture());
    std::vector<float> recorded = FromFirstSound(written);
    ASSERT_GE(headless.size(), 2u * (kFrames - 1));
    ASSERT_GE(recorded.size(), 2u * (kFrames - 1));
    for (size_t i = 0; i < 2u * (kFrames - 1); ++i) {
        ASSERT_NEAR(recorded[i], headless[i], 1e-6) << "sample " << i;
    }
    // After the buffer's end both are silent.
    for (size_t i = 2u * kFrames; i < std::min<size_t>(recorded.size(), 2u * kFrames + 2000); ++i) EXPECT_EQ(recorded[i], 0.0f);
}

// A second of a 1000 Hz tone at 48000 Hz, played once.
SoundBuffer* PlayTone48k() {
    constexpr SoundFormat format{1, 1, 48000, 96000, 2, 16};
    SoundBuffer* b = nullptr;
    if (CreateSoundBuffer(format, format.bytesPerSecond, &b) != 0) return nullptr;
    SoundRegion regions[2];
    LockSoundBuffer(b, 0, format.bytesPerSecond, regions);
    for (uint32_t i = 0; i < 48000; ++i) {
        auto sample = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 1000 * i / 48000.0));
        std::memcpy(regions[0].data + 2 * i, &sample, 2);
    }
    UnlockSoundBuffer(b);
    PlaySoundBuffer(b, false);
    return b;
}

// The device pulls the mix in its own blocks: the conversion from 48000 Hz goes on across them
// at the exact rate, with nothing near the tone.
TEST_F(SoundSdlTest, AToneAt48kHzReachesTheDeviceAtItsPitch) {
    std::vector<float> written;
    if (!RecordThroughTheDevice(m_dir / "tone.raw", PlayTone48k, &written)) {
        GTEST_SKIP() << "SDL2 has no disk audio driver here";
    }
    const std::vector<double> heard = LeftSide(FromFirstSound(written), 441, 39690);  // 0.9 s
    ASSERT_EQ(heard.size(), 39690u);
    EXPECT_NEAR(ZeroCrossingHertz(heard, SOUND_OUTPUT_RATE), 1000.0, 0.2);
    EXPECT_LT(StrongestNearbyDb(heard, SOUND_OUTPUT_RATE, 1000.0, 300), -60.0);
}

}  // namespace
