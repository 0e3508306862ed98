// soundgen: writes a short two-note chime as Ogg Vorbis or WAV (by the output's extension), so
// that the demo's sound is made at build time rather than kept as a binary file.
//   soundgen OUT.ogg|OUT.wav
#include <cstdio>
#include <fstream>
#include <string>

#include "soundgen/sound_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: soundgen OUT.ogg|OUT.wav\n");
        return 2;
    }
    const std::string out = argv[1];
    constexpr uint32_t RATE = 22050;
    // Two notes of 0.3 s each, a fifth apart, each dying away.
    std::vector<int16_t> samples = SineSamples(2, RATE, RATE * 3 / 10, 659.25, 0.5, RATE / 5);
    std::vector<int16_t> second = SineSamples(2, RATE, RATE * 3 / 10, 987.77, 0.5, RATE / 4);
    samples.insert(samples.end(), second.begin(), second.end());
    const bool wav = out.size() > 4 && out.compare(out.size() - 4, 4, ".wav") == 0;
    const std::string bytes = wav ? MakeWav(2, RATE, 16, PcmBytes(samples)) : MakeOgg(2, RATE, samples);
    std::ofstream file(out, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (bytes.empty() || !file) {
        std::fprintf(stderr, "soundgen: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
