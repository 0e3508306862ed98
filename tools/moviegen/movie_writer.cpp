/*
 * Writes synthetic test movies with FFmpeg's libavformat and libavcodec. WriteTestMovie picks a
 * muxer and codec pair by movie.kind and sets up a video Output and an optional audio Output in a
 * Writer. It then encodes drawn pictures and a sine tone in time order through Encode, and flushes
 * both encoders. ReadFrameNumber reads back, from a decoded BGRA picture, the frame-number blocks
 * DrawPicture paints. WriteLargePictureMovie instead stores copies of one PNG whose declared size
 * may differ from its real one. The Writer's destructor frees everything on every return path.
 */
#include "moviegen/movie_writer.h"

#include <cmath>
#include <cstring>

#include <vector>

#include <zlib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int SOUND_RATE = 44100;

// One stream's state: its encoder, muxer stream and the single frame reused for every picture or
// block of samples.
struct Output {
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    int64_t next = 0;  // the next frame's time in the codec's time base
};

// The FFmpeg free functions take null pointers, so an early failure return needs no cleanup of its
// own.
struct Writer {
    AVFormatContext* format = nullptr;
    Output video, audio;
    AVPacket* packet = nullptr;

    ~Writer() {
        for (Output* o : {&video, &audio}) {
            avcodec_free_context(&o->codec);
            av_frame_free(&o->frame);
        }
        av_packet_free(&packet);
        // avformat_free_context does not close the file avio_open opened, so pb is closed first.
        if (format && format->pb) avio_closep(&format->pb);
        avformat_free_context(format);
    }
};

// Returns false when no encoder exists for id, an allocation fails, or opening fails; whatever was
// allocated stays in o for the Writer to free. The video time base is 1/fps, so pts counts frames;
// the audio one is 1/44100, so pts counts samples.
bool AddStream(Writer& w, Output& o, AVCodecID id, const TestMovie& movie) {
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (!encoder) return false;
    o.codec = avcodec_alloc_context3(encoder);
    o.stream = avformat_new_stream(w.format, nullptr);
    o.frame = av_frame_alloc();
    if (!o.codec || !o.stream || !o.frame) return false;
    if (encoder->type == AVMEDIA_TYPE_VIDEO) {
        o.codec->width = movie.width;
        o.codec->height = movie.height;
        o.codec->time_base = AVRational{1, movie.fps};
        o.codec->framerate = AVRational{movie.fps, 1};
        o.codec->pix_fmt = AV_PIX_FMT_YUV420P;
        o.codec->gop_size = 12;
        o.codec->bit_rate = 2000000;
    } else {
        // The encoder's first listed sample format is taken, or 16-bit signed when it lists none.
        o.codec->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        o.codec->sample_rate = SOUND_RATE;
        const AVChannelLayout layout = movie.channels == 1 ? AVChannelLayout AV_CHANNEL_LAYOUT_MONO
                                                           : AVChannelLayout AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&o.codec->ch_layout, &layout);
        o.codec->bit_rate = 192000;
        o.codec->time_base = AVRational{1, SOUND_RATE};
    }
    // Containers that keep codec headers globally need the encoder told before avcodec_open2.
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER) o.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(o.codec, encoder, nullptr) < 0) return false;
    // The muxer may change the stream time base when the header is written, which is why Encode
    // rescales every packet.
    o.stream->time_base = o.codec->time_base;
    return avcodec_parameters_from_context(o.stream->codecpar, o.codec) >= 0;
}

// The picture of frame n in the encoder's planes: a dark blue field, a light bar moving 8 pixels a
// frame, and the frame number's blocks along the top.
void DrawPicture(AVFrame* f, int n, int width, int height) {
    // For example, frame 100 at width 320 gives 800 % 320 = 160, a bar over columns 160 to 175.
    // The top 16 rows then show bit x/16 of n, 235 for one and 16 for zero, above the bar. Frame 5
    // lights blocks 0 and 2.
    const int barX = (n * 8) % width;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        for (int x = 0; x < width; ++x) {
            uint8_t luma = x >= barX && x < barX + 16 ? 200 : 40;
            if (y < 16 && x < 16 * FRAME_NUMBER_BITS) luma = (n >> (x / 16)) & 1 ? 235 : 16;
            row[x] = luma;
        }
    }
    // The 4:2:0 chroma planes are half size each way, exact because WriteTestMovie requires
    // multiples of 16. The top 8 chroma rows (16 luma rows) and the bar are neutral grey, the rest
    // tinted.
    for (int y = 0; y < height / 2; ++y) {
        uint8_t* u = f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1];
        uint8_t* v = f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2];
        for (int x = 0; x < width / 2; ++x) {
            const bool grey = y < 8 || (2 * x >= barX && 2 * x < barX + 16);
            u[x] = grey ? 128 : 160;
            v[x] = grey ? 128 : 120;
        }
    }
}

// `count` samples of the tone from sample `first`, in the encoder's sample format.
void FillSound(AVFrame* f, int64_t first, int count, double hertz) {
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format));
    const int channels = f->ch_layout.nb_channels;
    for (int i = 0; i < count; ++i) {
        // Sample first + i of a half-amplitude sine. For 16-bit formats 0.5 * 32767 rounds to
        // peaks of ±16384.
        const double value = 0.5 * std::sin(2 * M_PI * hertz * static_cast<double>(first + i) / SOUND_RATE);
        for (int c = 0; c < channels; ++c) {
            // Planar formats give each channel its own plane indexed by sample; packed formats
            // interleave, so channel c of sample i sits at channels * i + c.
            const int plane = planar ? c : 0, index = planar ? i : channels * i + c;
            switch (f->format) {
                case AV_SAMPLE_FMT_S16:
                case AV_SAMPLE_FMT_S16P:
                    reinterpret_cast<int16_t*>(f->data[plane])[index] = static_cast<int16_t>(std::lround(value * 32767));
                    break;
                case AV_SAMPLE_FMT_FLT:
                case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(f->data[plane])[index] = static_cast<float>(value); break;
                default: break;
            }
        }
    }
}

// Sends a frame (null: the end) and writes every packet the encoder gives back.
bool Encode(Writer& w, Output& o, const AVFrame* frame) {
    // A null frame starts draining. EAGAIN means the encoder wants more input and EOF that
    // draining is done, so both end the loop successfully. Each packet is moved from the codec's
    // time base to the stream's and tagged with the stream index before muxing.
    if (avcodec_send_frame(o.codec, frame) < 0) return false;
    for (;;) {
        const int got = avcodec_receive_packet(o.codec, w.packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        av_packet_rescale_ts(w.packet, o.codec->time_base, o.stream->time_base);
        w.packet->stream_index = o.stream->index;
        if (av_interleaved_write_frame(w.format, w.packet) < 0) return false;
    }
}

}  // namespace

// Samples the centre of each block in one row and sets the bit when the mean of the first three
// bytes reaches 128. With blockSize 16 and left 0, top 0, bit 1 is read at (24, 8). DrawPicture's
// blocks, at luma 235 or 16, fall clearly on either side.
int ReadFrameNumber(const uint8_t* bgra, int width, int left, int top, int blockSize) {
    int number = 0;
    for (int bit = 0; bit < FRAME_NUMBER_BITS; ++bit) {
        const int x = left + bit * blockSize + blockSize / 2, y = top + blockSize / 2;
        const uint8_t* p = bgra + 4 * (static_cast<ptrdiff_t>(y) * width + x);
        if ((p[0] + p[1] + p[2]) / 3 >= 128) number |= 1 << bit;
    }
    return number;
}

int WriteTestMovie(const std::string& path, const TestMovie& movie, std::string* error) {
    av_log_set_level(AV_LOG_ERROR);
    struct Kind {
        const char* muxer;
        AVCodecID video, audio;
    };
    const Kind kinds[] = {{"mpeg", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2},
                          {"avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_PCM_S16LE},
                          {"asf", AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2}};
    // The table is indexed by the enum's value, so its rows must follow the order of
    // TestMovieKind.
    const Kind& kind = kinds[static_cast<int>(movie.kind)];
    Writer w;
    auto fail = [&](const char* why) {
        *error = why;
        return -1;
    };
    // Width and height must be multiples of 16, and the width must fit one 16-pixel block per
    // frame-number bit.
    if (movie.width % 16 || movie.height % 16 || movie.width < 16 * FRAME_NUMBER_BITS || movie.height < 16 ||
        movie.fps <= 0 || movie.frames <= 0 || (movie.channels != 1 && movie.channels != 2) || movie.soundDelayMs < 0)
        return fail("bad size, rate or length");
    if (avformat_alloc_output_context2(&w.format, nullptr, kind.muxer, path.c_str()) < 0) return fail("no muxer");
    w.packet = av_packet_alloc();
    if (!w.packet || !AddStream(w, w.video, kind.video, movie)) return fail("no video encoder");
    // Without a tone the audio Output stays empty, and the loop below never chooses it.
    const bool sound = movie.toneHz > 0;
    if (sound && !AddStream(w, w.audio, kind.audio, movie)) return fail("no sound encoder");
    if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return fail("cannot create the file");
    if (avformat_write_header(w.format, nullptr) < 0) return fail("cannot write the header");

    AVFrame* picture = w.video.frame;
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = movie.width;
    picture->height = movie.height;
    if (av_frame_get_buffer(picture, 0) < 0) return fail("out of memory");
    // For example, 50 frames at 25 fps give 88200 samples. A 200 ms delay starts audio pts at
    // 8820, and FillSound subtracts that delay so the tone begins at phase 0.
    const int64_t soundTotal = static_cast<int64_t>(movie.frames) * SOUND_RATE / movie.fps;
    w.audio.next = static_cast<int64_t>(movie.soundDelayMs) * SOUND_RATE / 1000;
    if (sound) {
        AVFrame* s = w.audio.frame;
        s->format = w.audio.codec->sample_fmt;
        // When the encoder sets no frame size, as for PCM, blocks of 1024 samples are used.
        s->nb_samples = w.audio.codec->frame_size > 0 ? w.audio.codec->frame_size : 1024;
        av_channel_layout_copy(&s->ch_layout, &w.audio.codec->ch_layout);
        s->sample_rate = SOUND_RATE;
        if (av_frame_get_buffer(s, 0) < 0) return fail("out of memory");
    }
    // Pictures and sound in time order, so the container interleaves them closely.
    for (;;) {
        const bool videoLeft = w.video.next < movie.frames;
        const bool soundLeft = sound && w.audio.next < soundTotal;
        if (!videoLeft && !soundLeft) break;
        const bool videoFirst =
            videoLeft && (!soundLeft || w.video.next * SOUND_RATE <= w.audio.next * static_cast<int64_t>(movie.fps));
        if (videoFirst) {
            // The encoder may still hold the previous frame's buffer, so the frame is made
            // writable before it is drawn over.
            if (av_frame_make_writable(picture) < 0) return fail("out of memory");
            DrawPicture(picture, static_cast<int>(w.video.next), movie.width, movie.height);
            picture->pts = w.video.next++;
            if (!Encode(w, w.video, picture)) return fail("video encoding failed");
        } else {
            AVFrame* s = w.audio.frame;
            if (av_frame_make_writable(s) < 0) return fail("out of memory");
            FillSound(s, w.audio.next - static_cast<int64_t>(movie.soundDelayMs) * SOUND_RATE / 1000, s->nb_samples,
                      movie.toneHz);
            s->pts = w.audio.next;
            // Advances by a whole block, so the last block may run past soundTotal before the loop
            // ends.
            w.audio.next += s->nb_samples;
            if (!Encode(w, w.audio, s)) return fail("sound encoding failed");
        }
    }
    // Both encoders are drained with a null frame before the trailer, or their buffered packets
    // would be lost.
    if (!Encode(w, w.video, nullptr) || (sound && !Encode(w, w.audio, nullptr))) return fail("flushing failed");
    if (av_write_trailer(w.format) < 0) return fail("cannot finish the file");
    return 0;
}

namespace {

void PutBigEndian(std::string& out, uint32_t value) {
    // Writes four bytes, most significant first.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
    // The length covers the data only, while the CRC covers the type and the data together.
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::string typed = type + data;
    out += typed;
    PutBigEndian(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

// A black PNG picture of width x height, grey at 8 bits: its rows deflated one at a time, so a large
// picture never stands whole in memory.
bool BlackPng(int width, int height, std::string* png) {
    std::string header;
    PutBigEndian(header, static_cast<uint32_t>(width));
    PutBigEndian(header, static_cast<uint32_t>(height));
    header += std::string("\x08\x00\x00\x00\x00", 5);  // depth 8, grey, deflate, no filter, no interlace
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) return false;
    // Each row is width + 1 bytes: filter byte 0, then zero pixels, so every row is the same and
    // one buffer serves all.
    const std::vector<uint8_t> row(static_cast<size_t>(width) + 1, 0);  // filter byte 0, then the pixels
    std::string data;
    std::vector<uint8_t> out(1 << 16);
    // The extra pass at y == height gives no input with Z_FINISH to close the stream. The inner
    // loop keeps draining while deflate fills the 64 KiB buffer completely, since more output may
    // be pending.
    for (int y = 0; y <= height; ++y) {
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            data.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    *png = "\x89PNG\r\n\x1a\n";
    PutChunk(*png, "IHDR", header);
    PutChunk(*png, "IDAT", data);
    PutChunk(*png, "IEND", "");
    return true;
}

}  // namespace

// No encoder is used: each of the frames packets is a copy of one PNG, marked as a key frame. The
// stream declares declaredWidth x declaredHeight whatever the PNG's real size. With frames <= 0
// only the header and trailer are written.
int WriteLargePictureMovie(const std::string& path, int width, int height, int declaredWidth, int declaredHeight,
                           int frames, std::string* error) {
    av_log_set_level(AV_LOG_ERROR);
    Writer w;
    auto fail = [&](const char* why) {
        *error = why;
        return -1;
    };
    std::string png;
    if (width <= 0 || height <= 0 || !BlackPng(width, height, &png)) return fail("bad size");
    if (avformat_alloc_output_context2(&w.format, nullptr, "avi", path.c_str()) < 0) return fail("no muxer");
    AVStream* stream = avformat_new_stream(w.format, nullptr);
    w.packet = av_packet_alloc();
    if (!stream || !w.packet) return fail("out of memory");
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_PNG;
    stream->codecpar->width = declaredWidth;
    stream->codecpar->height = declaredHeight;
    stream->time_base = AVRational{1, 25};
    if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return fail("cannot create the file");
    if (avformat_write_header(w.format, nullptr) < 0) return fail("cannot write the header");
    for (int i = 0; i < frames; ++i) {
        // A fresh packet buffer is allocated each time, because av_interleaved_write_frame takes
        // the previous packet's data and resets the packet.
        if (av_new_packet(w.packet, static_cast<int>(png.size())) < 0) return fail("out of memory");
        std::memcpy(w.packet->data, png.data(), png.size());
        // The frame index is counted at 25 per second and rescaled, because the muxer may have
        // changed the stream's time base in the header.
        w.packet->pts = w.packet->dts = av_rescale_q(i, AVRational{1, 25}, stream->time_base);
        w.packet->flags |= AV_PKT_FLAG_KEY;
        w.packet->stream_index = 0;
        if (av_interleaved_write_frame(w.format, w.packet) < 0) return fail("cannot write a picture");
    }
    if (av_write_trailer(w.format) < 0) return fail("cannot finish the file");
    return 0;
}
