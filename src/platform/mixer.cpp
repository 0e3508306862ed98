// Our mixer: looping PCM buffers read at their play cursors, converted to float stereo at the
// output rate by SDL2's audio streams (which also play a buffer at another frequency) and summed
// with their volume and pan gains.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/sdl_library.h"
#include "platform/sound_internal.h"

std::mutex g_mixerMutex;

struct SoundBuffer {
    SoundFormat format;
    std::vector<uint8_t> data;
    uint32_t playCursor = 0;
    bool playing = false;
    bool looping = false;
    bool ending = false;  // a buffer that does not loop reached its end: its converter drains
    uint32_t frequency = 0;  // the rate its samples play at
    float gainLeft = 1.0f, gainRight = 1.0f;
    int32_t volume = 0, pan = 0;
    // Made when the buffer is first mixed (and again after a change of frequency): a buffer that
    // has never played holds none, so a run that mixes nothing never loads SDL2.
    SDL_AudioStream* converter = nullptr;
};

namespace {

constexpr uint32_t OUTPUT_FRAME_BYTES = 2 * sizeof(float);
constexpr uint32_t MAX_PIECE_FRAMES = 4096;  // frames of source data put into a converter at once

const SoundOutputBackend* s_output = nullptr;
std::vector<SoundBuffer*> s_buffers;
std::vector<float> s_piece;  // one buffer's converted frames, before they are summed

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

// Gives the buffer its converter from its samples, played at its frequency, to the output's.
// false when none can be made.
bool MakeConverter(SoundBuffer& b) {
    if (b.converter) return true;
    if (!LoadSdl()) return false;
    SDL_AudioFormat sample = b.format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    b.converter = g_sdl.SDL_NewAudioStream(sample, static_cast<Uint8>(b.format.channels), static_cast<int>(b.frequency),
                                           AUDIO_F32SYS, 2, static_cast<int>(SOUND_OUTPUT_RATE));
    return b.converter != nullptr;
}

void FreeConverter(SoundBuffer& b) {
    if (b.converter) g_sdl.SDL_FreeAudioStream(b.converter);
    b.converter = nullptr;
}

bool FormatAccepted(const SoundFormat& f) {
    if (f.formatTag != 1) return false;
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    if (f.blockAlign != f.channels * f.bitsPerSample / 8) return false;
    return static_cast<uint64_t>(f.sampleRate) * f.blockAlign == f.bytesPerSecond;
}

// Puts source data from the play cursor into the converter until it holds `frames` output
// frames or the buffer has ended.
void FeedConverter(SoundBuffer& b, uint32_t frames) {
    const uint32_t block = b.format.blockAlign;
    const uint32_t size = static_cast<uint32_t>(b.data.size());
    while (!b.ending) {
        int available = g_sdl.SDL_AudioStreamAvailable(b.converter);
        if (available < 0 || static_cast<uint32_t>(available) >= frames * OUTPUT_FRAME_BYTES) return;
        uint64_t missing = frames - static_cast<uint32_t>(available) / OUTPUT_FRAME_BYTES;
        // Source frames for the missing output frames, plus a few for the resampler's lookahead.
        uint64_t sourceFrames = missing * b.frequency / SOUND_OUTPUT_RATE + 16;
        uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(sourceFrames, MAX_PIECE_FRAMES)) * block;
        bytes = std::min(bytes, size - b.playCursor);
        if (g_sdl.SDL_AudioStreamPut(b.converter, b.data.data() + b.playCursor, static_cast<int>(bytes)) != 0) {
            b.ending = true;
            return;
        }
        b.playCursor += bytes;
        if (b.playCursor >= size) {
            b.playCursor = 0;
            if (!b.looping) {
                b.ending = true;
                g_sdl.SDL_AudioStreamFlush(b.converter);
            }
        }
    }
}

}  // namespace

void MixSoundFramesLocked(float* out, uint32_t frames) {
    std::fill(out, out + 2 * static_cast<size_t>(frames), 0.0f);
    if (s_piece.size() < 2 * static_cast<size_t>(frames)) s_piece.resize(2 * static_cast<size_t>(frames));
    for (SoundBuffer* b : s_buffers) {
        if (!b->playing) continue;
        if (!MakeConverter(*b)) {
            b->playing = false;  // no memory for the converter (or no SDL2): the buffer cannot sound
            continue;
        }
        FeedConverter(*b, frames);
        int got = g_sdl.SDL_AudioStreamGet(b->converter, s_piece.data(), static_cast<int>(frames * OUTPUT_FRAME_BYTES));
        uint32_t n = got > 0 ? static_cast<uint32_t>(got) / OUTPUT_FRAME_BYTES : 0;
        const float left = b->gainLeft, right = b->gainRight;
        for (uint32_t i = 0; i < n; ++i) {
            out[2 * i] += s_piece[2 * i] * left;
            out[2 * i + 1] += s_piece[2 * i + 1] * right;
        }
        if (b->ending && g_sdl.SDL_AudioStreamAvailable(b->converter) <= 0) {
            b->ending = false;
            b->playing = false;
        }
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
    for (SoundBuffer* b : s_buffers) {
        FreeConverter(*b);
        delete b;
    }
    s_buffers.clear();
    s_piece = {};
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
    try {
        b->data.assign(bytes, format.bitsPerSample == 8 ? 0x80 : 0);
        s_buffers.push_back(b);
    } catch (const std::bad_alloc&) {
        b->data = {};
    }
    if (b->data.size() != bytes) {
        std::erase(s_buffers, b);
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
    FreeConverter(*buffer);
    delete buffer;
}

int LockSoundBuffer(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, SoundRegion regions[2]) {
    regions[0] = regions[1] = {nullptr, 0};
    if (!buffer) return SOUND_ERR_INVALID;
    g_mixerMutex.lock();
    uint32_t size = static_cast<uint32_t>(buffer->data.size());
    if (offset >= size || bytes == 0 || bytes > size) {
        g_mixerMutex.unlock();
        return SOUND_ERR_INVALID;
    }
    CatchUp();
    uint32_t first = std::min(bytes, size - offset);
    regions[0] = {buffer->data.data() + offset, first};
    if (first < bytes) regions[1] = {buffer->data.data(), bytes - first};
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
    buffer->ending = false;
    // What the converter holds lies before the play cursor: playing again goes on from the cursor.
    if (buffer->converter) g_sdl.SDL_AudioStreamClear(buffer->converter);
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
    if (hertz == buffer->frequency) return 0;
    // The old converter's few frames of lookahead are dropped with it; the next mix makes one for
    // the new frequency.
    FreeConverter(*buffer);
    buffer->frequency = hertz;
    return 0;
}

uint32_t GetSoundBufferFrequency(SoundBuffer* buffer) {
    if (!buffer) return 0;
    std::lock_guard<std::mutex> lock(g_mixerMutex);
    return buffer->frequency;
}
