/*
 * Produces sound files in memory. PcmBytes turns 16-bit samples into little-endian PCM, and
 * MakeWav wraps that PCM in a RIFF image with a PCM format chunk through MakeRiffImage. MakeOgg
 * encodes the same samples with libvorbis and packs them into Ogg pages with libogg. SineSamples
 * makes the fading tones that the other functions encode.
 */
#include "soundgen/sound_writer.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>

namespace {

void PutU16(std::string* out, uint16_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>(v >> 8));
}
void PutU32(std::string* out, uint32_t v) {
    PutU16(out, static_cast<uint16_t>(v & 0xFFFF));
    PutU16(out, static_cast<uint16_t>(v >> 16));
}

// A page is its header followed by its body; both point into libogg's memory and are copied here
// before the next stream call.
void AppendPage(std::string* out, const ogg_page& page) {
    out->append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    out->append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

}  // namespace

std::string MakeRiffImage(const std::vector<RiffChunk>& chunks, const std::string& form, int64_t riffSize) {
    std::string body = form;
    for (const RiffChunk& chunk : chunks) {
        body += chunk.id;
        // A negative size writes the real data length; a given size is written as it is, while the
        // real data still follows.
        PutU32(&body, static_cast<uint32_t>(chunk.size >= 0 ? chunk.size : static_cast<int64_t>(chunk.data.size())));
        body += chunk.data;
        // Odd-length chunks get one pad byte, which the chunk size does not count.
        if (chunk.data.size() % 2) body.push_back('\0');
    }
    std::string image = "RIFF";
    // The RIFF size covers the form type and all chunks with their padding, but not the RIFF tag
    // or the size field itself.
    PutU32(&image, static_cast<uint32_t>(riffSize >= 0 ? riffSize : static_cast<int64_t>(body.size())));
    return image + body;
}

std::string WavFormatChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits) {
    std::string fmt;
    PutU16(&fmt, tag);
    PutU16(&fmt, channels);
    PutU32(&fmt, rate);
    // The byte rate is rate × block alignment, for example 22050 × 4 = 88200 for 16-bit stereo.
    PutU32(&fmt, rate * blockAlign);
    PutU16(&fmt, blockAlign);
    PutU16(&fmt, bits);
    return fmt;
}

std::string MakeWav(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& pcm) {
    // Two 16-bit channels give a 4-byte frame; format tag 1 is PCM.
    const uint16_t block = static_cast<uint16_t>(channels * bits / 8);
    return MakeRiffImage({{"fmt ", WavFormatChunk(1, channels, rate, block, bits)}, {"data", pcm}});
}

std::string PcmBytes(const std::vector<int16_t>& samples) {
    std::string out;
    for (int16_t s : samples) PutU16(&out, static_cast<uint16_t>(s));
    return out;
}

std::string MakeOgg(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples, float quality, int serial) {
    vorbis_info info;
    vorbis_info_init(&info);
    // An unsupported channel count, rate or quality returns an empty string.
    if (vorbis_encode_init_vbr(&info, channels, static_cast<long>(rate), quality) != 0) {
        vorbis_info_clear(&info);
        return {};
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);  // fixed: the same samples give the same bytes
    std::string out;
    ogg_page page;
    ogg_packet header, commentHeader, codeHeader;
    // The three header packets are flushed onto their own pages before any audio.
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    while (ogg_stream_flush(&stream, &page) != 0) AppendPage(&out, page);

    // Samples are interleaved by channel, and a trailing incomplete frame is dropped.
    const size_t frames = samples.size() / channels;
    constexpr size_t CHUNK = 1024;
    for (size_t done = 0;; done += CHUNK) {
        // Frames go in up to 1024 at a time; the pass after the last one writes 0 frames, which
        // tells the encoder the stream has ended so it emits its final blocks.
        const size_t n = done < frames ? std::min(CHUNK, frames - done) : 0;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i) {
                // De-interleaves into one float buffer per channel, scaled so that -32768 maps to
                // -1.
                for (uint16_t c = 0; c < channels; ++c) buffer[c][i] = samples[(done + i) * channels + c] / 32768.0f;
            }
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(n));
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) AppendPage(&out, page);
            }
        }
        // The loop exits only after the end-of-stream pass has been drained into pages.
        if (n == 0) break;
    }
    while (ogg_stream_flush(&stream, &page) != 0) AppendPage(&out, page);
    // Everything is released in the reverse order of setup.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::vector<int16_t> SineSamples(uint16_t channels, uint32_t rate, uint32_t frames, double hertz, double amplitude,
                                 uint32_t decayFrames) {
    std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        double level = amplitude;
        // The last decayFrames frames fade linearly: with 6615 frames and a decay of 4410, frame
        // 2205 is at full level and frame 6614 at 1/4410 of it.
        if (decayFrames > 0 && frames - i <= decayFrames) level *= static_cast<double>(frames - i) / decayFrames;
        const double value = std::sin(2 * M_PI * hertz * i / rate) * level * 32767.0;
        // Every channel gets the same value, and an amplitude of up to 1 keeps it within int16.
        for (uint16_t c = 0; c < channels; ++c) samples[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(value);
    }
    return samples;
}
