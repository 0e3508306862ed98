// Our mixer: looping PCM buffers read at their play cursors, converted to float stereo at the
// output rate (a buffer played at another frequency is resampled by linear interpolation) and
// summed with their volume and pan gains.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/sound_internal.h"

std::mutex g_mixerMutex;

// Frees a block of sample bytes from calloc.
struct FreeBytes {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};

// The resampling position of a buffer is its play cursor, the source frame that the next output
// frame starts from, and `phase`, how far that frame lies past it, in units of 1 / output rate:
// every output frame adds the frequency to the phase and moves the cursor one frame for every
// whole output rate. The rate is exact (no rounding of the ratio), the position carries over
// from one mix to the next and across the buffer's wrap, and the cursor counts exactly the source
// frames that have gone out.
struct SoundBuffer {
    SoundFormat format;
    // From calloc: the pages of a large buffer are mapped only as samples are written into them.
    std::unique_ptr<uint8_t, FreeBytes> data;
    uint32_t bytes = 0;
    uint32_t playCursor = 0;  // a byte offset, a whole number of blocks
    uint32_t phase = 0;       // 0 .. SOUND_OUTPUT_RATE - 1
    bool playing = false;
    bool looping = false;
    uint32_t frequency = 0;  // the rate its samples play at
    float gainLeft = 1.0f, gainRight = 1.0f;
    int32_t volume = 0, pan = 0;
};

namespace {

const SoundOutputBackend* s_output = nullptr;
std::vector<SoundBuffer*> s_buffers;

// Everything below runs under g_mixerMutex.

// Brings the headless mix up to the clock before the caller looks at or changes a buffer.
void CatchUp() {
    if (s_output && s_output->catchUp) s_output->catchUp();
}

// A gain factor of an attenuation in hundredths of a decibel; -10000 and below is silence.
float GainOf(int32_t hundredths) {
    if (hundredths <= SOUND_VOLUME_SILENT) return 0.0f;
    return static_cast<float>(std::pow(10.0, hundredths / 2000.0));
}

void UpdateGains(SoundBuffer& b) {
    float gain = GainOf(b.volume);
    b.gainLeft = gain * GainOf(b.pan > 0 ? -b.pan : 0);
    b.gainRight = gain * GainOf(b.pan < 0 ? b.pan : 0);
}

bool FormatAccepted(const SoundFormat& f) {
    if (f.formatTag != 1) return false;
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    if (f.blockAlign != f.channels * f.bitsPerSample / 8) return false;
    return static_cast<uint64_t>(f.sampleRate) * f.blockAlign == f.bytesPerSecond;
}

// One sample as float: 8-bit samples are unsigned around 128, 16-bit ones signed little-endian.
template <int Bits>
float SampleAt(const uint8_t* p) {
    if constexpr (Bits == 8) {
        return (static_cast<float>(*p) - 128.0f) * (1.0f / 128.0f);
    } else {
        int16_t s;
        std::memcpy(&s, p, 2);
        return static_cast<float>(s) * (1.0f / 32768.0f);
    }
}

struct Frame {
    float left, right;
};

// Frame `index` of the buffer; a mono frame is heard on both sides.
template <int Channels, int Bits>
Frame FrameAt(const uint8_t* data, uint32_t index) {
    const uint8_t* p = data + static_cast<size_t>(index) * Channels * (Bits / 8);
    const float left = SampleAt<Bits>(p);
    return {left, Channels == 2 ? SampleAt<Bits>(p + Bits / 8) : left};
}

// Adds `frames` output frames of a playing buffer to `out`, each interpolated between the frame
// at the cursor and the next one (past the end: the start of a looping buffer, silence for any
// other), and moves the cursor. A buffer that does not loop stops at its end, cursor at 0.
template <int Channels, int Bits>
void MixBuffer(SoundBuffer& b, float* out, uint32_t frames) {
    const uint8_t* data = b.data.get();
    const uint32_t count = b.bytes / b.format.blockAlign;
    const float gainLeft = b.gainLeft, gainRight = b.gainRight;
    const uint32_t frequency = b.frequency;
    uint32_t index = b.playCursor / b.format.blockAlign;
    uint32_t phase = b.phase;
    for (uint32_t i = 0; i < frames; ++i) {
        Frame f = FrameAt<Channels, Bits>(data, index);
        if (phase != 0) {
            const uint32_t next = index + 1 < count ? index + 1 : 0;
            const Frame g = index + 1 < count || b.looping ? FrameAt<Channels, Bits>(data, next) : Frame{0, 0};
            const float w = static_cast<float>(phase) * (1.0f / static_cast<float>(SOUND_OUTPUT_RATE));
            f.left += (g.left - f.left) * w;
            f.right += (g.right - f.right) * w;
        }
        out[2 * i] += f.left * gainLeft;
        out[2 * i + 1] += f.right * gainRight;
        phase += frequency;
        while (phase >= SOUND_OUTPUT_RATE) {
            phase -= SOUND_OUTPUT_RATE;
            if (++index < count) continue;
            index = 0;
            if (!b.looping) {
                b.playing = false;
                b.playCursor = b.phase = 0;
                return;
            }
        }
    }
    b.playCursor = index * b.format.blockAlign;
    b.phase = phase;
}

void MixBufferOfFormat(SoundBuffer& b, float* out, uint32_t frames) {
    const bool stereo = b.format.channels == 2;
    if (b.format.bitsPerSample == 8) {
        stereo ? MixBuffer<2, 8>(b, out, frames) : MixBuffer<1, 8>(b, out, frames);
    } else {
        stereo ? MixBuffer<2, 16>(b, out, frames) : MixBuffer<1, 16>(b, out, frames);
    }
}

}  // namespace

void MixSoundFramesLocked(float* out, uint32_t frames) {
    std::fill(out, out + 2 * static_cast<size_t>(frames), 0.0f);
    for (SoundBuffer* b : s_buffers) {
        if (b->playing) MixBufferOfFormat(*b, out, frames);
    }
    for (size_t i = 0; i < 2 * static_cast<size_t>(frames); ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void MixSoundFrames(float* out, uint32_t frames) {
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    MixSoundFramesLocked(out, frames);
}

int OpenSoundOutput() {
    CloseSoundOutput();
    const SoundOutputBackend* output = g_platformBackend->soundOutput;
    if (output->open() != 0) return SOUND_ERR_NO_OUTPUT;
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    s_output = output;
    return 0;
}

void CloseSoundOutput() {
    const SoundOutputBackend* output;
    {
        std::lock_guard<std::mutex> lock(g_mixerMutex);
        output = s_output;
        s_output = nullptr;
    }
    // The device's own thread may be inside the mix: close it before the buffers go.
    if (output) output->close();
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    for (SoundBuffer* b : s_buffers) delete b;
    s_buffers.clear();
}

int CreateSoundBuffer(const SoundFormat& format, uint32_t bytes, SoundBuffer** out) {
    *out = nullptr;
    if (!FormatAccepted(format)) return SOUND_ERR_FORMAT;
    if (format.sampleRate < SOUND_FREQUENCY_MIN || format.sampleRate > SOUND_FREQUENCY_MAX) return SOUND_ERR_INVALID;
    if (bytes < SOUND_BUFFER_MIN_BYTES || bytes > SOUND_BUFFER_MAX_BYTES || bytes % format.blockAlign != 0) {
        return SOUND_ERR_INVALID;
    }
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    if (!s_output) return SOUND_ERR_NO_OUTPUT;
    auto* b = new (std::nothrow) SoundBuffer;
    if (!b) return SOUND_ERR_MEMORY;
    b->format = format;
    b->frequency = format.sampleRate;
    // Silence: zero bytes for 16-bit samples, which calloc gives without touching the pages (a
    // two-second stereo buffer at 44.1 kHz is 86 of them), 128 for 8-bit ones.
    b->data.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
    if (b->data && format.bitsPerSample == 8) std::memset(b->data.get(), 0x80, bytes);
    b->bytes = bytes;
    try {
        if (b->data) s_buffers.push_back(b);
    } catch (const std::bad_alloc&) {
        b->data.reset();
    }
    if (!b->data) {
        delete b;
        return SOUND_ERR_MEMORY;
    }
    *out = b;
    return 0;
}

void ReleaseSoundBuffer(SoundBuffer* buffer) {
    if (!buffer) return;
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    CatchUp();
    std::erase(s_buffers, buffer);
    delete buffer;
}

int LockSoundBuffer(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, SoundRegion regions[2]) {
    regions[0] = regions[1] = {nullptr, 0};
    if (!buffer) return SOUND_ERR_INVALID;
    g_mixerMutex.lock();
    uint32_t size = buffer->bytes;
    if (offset >= size || bytes == 0 || bytes > size) {
        g_mixerMutex.unlock();
        return SOUND_ERR_INVALID;
    }
    CatchUp();
    uint32_t first = std::min(bytes, size - offset);
    regions[0] = {buffer->data.get() + offset, first};
    if (first < bytes) regions[1] = {buffer->data.get(), bytes - first};
    return 0;
}

void UnlockSoundBuffer(SoundBuffer* buffer) {
    if (buffer) g_mixerMutex.unlock();
}

int PlaySoundBuffer(SoundBuffer* buffer, bool looping) {
    if (!buffer) return SOUND_ERR_INVALID;
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    CatchUp();
    buffer->looping = looping;
    buffer->playing = true;
    return 0;
}

int StopSoundBuffer(SoundBuffer* buffer) {
    if (!buffer) return SOUND_ERR_INVALID;
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    CatchUp();
    buffer->playing = false;
    return 0;
}

bool IsSoundBufferPlaying(SoundBuffer* buffer) {
    if (!buffer) return false;
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    CatchUp();
    return buffer->playing;
}

int GetSoundBufferPosition(SoundBuffer* buffer, uint32_t* playCursor, uint32_t* writeCursor) {
    if (!buffer) return SOUND_ERR_INVALID;
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    CatchUp();
    if (playCursor) *playCursor = buffer->playCursor;
    if (writeCursor) *writeCursor = buffer->playCursor;
    return 0;
}

int SetSoundBufferVolume(SoundBuffer* buffer, int32_t volume) {
    if (!buffer || volume < SOUND_VOLUME_SILENT || volume > SOUND_VOLUME_FULL) return SOUND_ERR_INVALID;
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    CatchUp();
    buffer->volume = volume;
    UpdateGains(*buffer);
    return 0;
}

int SetSoundBufferPan(SoundBuffer* buffer, int32_t pan) {
    if (!buffer || pan < SOUND_PAN_LEFT || pan > SOUND_PAN_RIGHT) return SOUND_ERR_INVALID;
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    CatchUp();
    buffer->pan = pan;
    UpdateGains(*buffer);
    return 0;
}

int SetSoundBufferFrequency(SoundBuffer* buffer, uint32_t hertz) {
    if (!buffer) return SOUND_ERR_INVALID;
    if (hertz == SOUND_FREQUENCY_ORIGINAL) hertz = buffer->format.sampleRate;
    if (hertz < SOUND_FREQUENCY_MIN || hertz > SOUND_FREQUENCY_MAX) return SOUND_ERR_INVALID;
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    CatchUp();
    // The phase stays: the play goes on from where it stands at the new rate.
    buffer->frequency = hertz;
    return 0;
}

uint32_t GetSoundBufferFrequency(SoundBuffer* buffer) {
    if (!buffer) return 0;
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    return buffer->frequency;
}
