// Sound output: looping PCM buffers with a play and a write cursor, volume, pan and frequency,
// mixed in floating point by our own mixer. The sdl backend feeds the mix to SDL2's audio
// output; the headless backend mixes on the clock into a capture that tests read.
//
// The mixer has its own mutex. Callers may hold g_engineLock when they call in (the engine lock
// is always taken first); the mixing itself never takes the engine lock.
#pragma once

#include <cstdint>
#include <vector>

// A PCM format as sound files give it: format tag 1 (PCM), 1 or 2 channels, 8-bit unsigned or
// 16-bit signed little-endian samples.
struct SoundFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t sampleRate;
    uint32_t bytesPerSecond;  // sampleRate x blockAlign
    uint16_t blockAlign;      // channels x bitsPerSample / 8
    uint16_t bitsPerSample;
};

struct SoundBuffer;

enum : int {
    SOUND_ERR_INVALID = -1,    // a value outside its range, a bad size or offset
    SOUND_ERR_FORMAT = -2,     // a format the buffers cannot hold
    SOUND_ERR_NO_OUTPUT = -3,  // the output is not open
    SOUND_ERR_MEMORY = -4,
};

constexpr int32_t SOUND_VOLUME_SILENT = -10000;  // hundredths of a decibel; -10000 is silence
constexpr int32_t SOUND_VOLUME_FULL = 0;
constexpr int32_t SOUND_PAN_LEFT = -10000;       // the right channel silenced
constexpr int32_t SOUND_PAN_RIGHT = 10000;
constexpr uint32_t SOUND_FREQUENCY_MIN = 100;    // Hz
constexpr uint32_t SOUND_FREQUENCY_MAX = 200000;
constexpr uint32_t SOUND_FREQUENCY_ORIGINAL = 0;  // back to the format's own rate
constexpr uint32_t SOUND_BUFFER_MIN_BYTES = 4;
constexpr uint32_t SOUND_BUFFER_MAX_BYTES = 0x0FFFFFFF;
// The mix: 32-bit float stereo, interleaved, at this rate.
constexpr uint32_t SOUND_OUTPUT_RATE = 44100;

// Opens the output of the running backend. Returns 0, or SOUND_ERR_NO_OUTPUT when there is no
// output device (the engine then runs without sound).
int OpenSoundOutput();
// Closes the output and releases every buffer that is left.
void CloseSoundOutput();

// A buffer of `bytes` bytes (a whole number of blocks) of `format`, filled with silence, stopped,
// both cursors at 0, volume 0, pan 0, the format's own rate. SOUND_ERR_FORMAT for a format tag
// other than PCM, other channel counts or sample sizes, or fields that disagree;
// SOUND_ERR_INVALID for a rate outside 100..200000 Hz or a size outside 4..0x0FFFFFFF bytes.
int CreateSoundBuffer(const SoundFormat& format, uint32_t bytes, SoundBuffer** out);
// Stops and frees a buffer; null is ignored.
void ReleaseSoundBuffer(SoundBuffer* buffer);

// A region given by LockSoundBuffer: where it starts and how many bytes it holds.
struct SoundRegion {
    uint8_t* data;
    uint32_t bytes;
};
// Locks `bytes` bytes from `offset` for writing: a region that runs past the end of the buffer
// continues at its start, as a second region (otherwise empty). The mixer waits until
// UnlockSoundBuffer, so only copy between the two calls. SOUND_ERR_INVALID for an offset
// outside the buffer or a size of 0 or above the buffer's.
int LockSoundBuffer(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, SoundRegion regions[2]);
void UnlockSoundBuffer(SoundBuffer* buffer);

// Starts playing at the play cursor; a looping buffer plays on from its start when it reaches its
// end, any other stops there with its play cursor at 0.
int PlaySoundBuffer(SoundBuffer* buffer, bool looping);
// Stops playing; the cursors stay where they are.
int StopSoundBuffer(SoundBuffer* buffer);
bool IsSoundBufferPlaying(SoundBuffer* buffer);
// The play cursor is the next byte the mixer takes; the write cursor, where writing is safe from
// on, is the same byte, as the mixer takes data only when it mixes.
int GetSoundBufferPosition(SoundBuffer* buffer, uint32_t* playCursor, uint32_t* writeCursor);
// Attenuation in hundredths of a decibel, -10000 (silence) to 0.
int SetSoundBufferVolume(SoundBuffer* buffer, int32_t volume);
// -10000 (right silenced) to 10000 (left silenced); the other side keeps its level.
int SetSoundBufferPan(SoundBuffer* buffer, int32_t pan);
// The rate the buffer's samples are played at, 100..200000 Hz, or SOUND_FREQUENCY_ORIGINAL.
int SetSoundBufferFrequency(SoundBuffer* buffer, uint32_t hertz);
uint32_t GetSoundBufferFrequency(SoundBuffer* buffer);

// Mixes the next `frames` frames of every playing buffer into `out` (2 x frames floats, each
// side clamped to -1..1), moving their play cursors. The backends' output calls it.
void MixSoundFrames(float* out, uint32_t frames);

// ---- Headless capture ----
// The headless output mixes, before each call above, the frames that the clock says have passed
// since the output opened (SOUND_OUTPUT_RATE frames per second of the clock). Between
// StartSoundCapture and TakeSoundCapture those frames are also kept (at most ten minutes).
void StartSoundCapture();
// Mixes up to the clock and hands over the frames kept since StartSoundCapture (interleaved
// left, right); capturing goes on with an empty capture.
std::vector<float> TakeSoundCapture();
