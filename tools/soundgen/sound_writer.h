// Sound files written from PCM samples: RIFF WAVE images chunk by chunk, and Ogg Vorbis through
// libvorbisenc. The tests make their sounds with these, and the soundgen tool the demo's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One RIFF chunk: its id and data (the size field is the data's size unless `size` overrides it).
struct RiffChunk {
    std::string id;
    std::string data;
    int64_t size = -1;
};

// "RIFF", the RIFF size (the image's size - 8 unless riffSize overrides it), the form type and
// the chunks, each padded to an even size.
std::string MakeRiffImage(const std::vector<RiffChunk>& chunks, const std::string& form = "WAVE", int64_t riffSize = -1);
// The 16 bytes of a "fmt " chunk.
std::string WavFormatChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits);
// A PCM WAV: "fmt " then "data".
std::string MakeWav(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& pcm);

// 16-bit samples, interleaved, as little-endian bytes.
std::string PcmBytes(const std::vector<int16_t>& samples);

// An Ogg Vorbis stream of the interleaved 16-bit samples (VBR at the quality, -0.1..1) with the
// serial number given (streams chained into one file need different ones).
std::string MakeOgg(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples, float quality = 0.4f,
                    int serial = 1);

// `frames` frames of a sine of `hertz` at `amplitude` (0..1), the same on every channel, fading
// out over the last `decayFrames` frames.
std::vector<int16_t> SineSamples(uint16_t channels, uint32_t rate, uint32_t frames, double hertz, double amplitude,
                                 uint32_t decayFrames = 0);
