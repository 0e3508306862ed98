// The headless sound output: the mix runs on the clock. Before each buffer call the mixer mixes
// the frames that the clock says have been played since the output opened, and keeps them in the
// capture while one is taken.
#include <algorithm>

#include "platform/platform.h"
#include "platform/sound_internal.h"

namespace {

constexpr uint32_t CATCH_UP_PIECE = 4096;  // frames mixed at once
constexpr int32_t MAX_CATCH_UP_MS = 60000;
constexpr size_t CAPTURE_MAX_FRAMES = static_cast<size_t>(SOUND_OUTPUT_RATE) * 600;

uint32_t s_lastClock = 0;
uint64_t s_elapsedMs = 0;      // clock time since the output opened
uint64_t s_framesMixed = 0;
bool s_capturing = false;
std::vector<float> s_capture;
std::vector<float> s_piece;

int OpenHeadless() {
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    s_lastClock = NowMs();
    s_elapsedMs = 0;
    s_framesMixed = 0;
    s_capturing = false;
    s_capture = {};
    return 0;
}

void CloseHeadless() {
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    s_capturing = false;
    s_capture = {};
    s_piece = {};
}

void CatchUpHeadless() {
    uint32_t now = NowMs();
    int32_t passed = ClockDiff(now, s_lastClock);
    s_lastClock = now;
    // A clock set back (a test restarting the fake clock) plays nothing; a jump of more than a
    // minute (a suspended machine, a switch of clocks) plays only a minute.
    if (passed > 0) s_elapsedMs += static_cast<uint32_t>(std::min(passed, MAX_CATCH_UP_MS));
    uint64_t target = s_elapsedMs * SOUND_OUTPUT_RATE / 1000;
    s_piece.resize(2 * CATCH_UP_PIECE);
    while (s_framesMixed < target) {
        uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(CATCH_UP_PIECE, target - s_framesMixed));
        MixSoundFramesLocked(s_piece.data(), frames);
        s_framesMixed += frames;
        if (s_capturing && s_capture.size() / 2 + frames <= CAPTURE_MAX_FRAMES) {
            s_capture.insert(s_capture.end(), s_piece.begin(), s_piece.begin() + 2 * frames);
        }
    }
}

}  // namespace

const SoundOutputBackend g_headlessSoundOutput = {OpenHeadless, CloseHeadless, CatchUpHeadless};

void StartSoundCapture() {
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    CatchUpHeadless();
    s_capturing = true;
    s_capture.clear();
}

std::vector<float> TakeSoundCapture() {
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    CatchUpHeadless();
    std::vector<float> taken;
    taken.swap(s_capture);
    return taken;
}
