#include "movie/movie_player.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "movie/ffmpeg_library.h"
#include "platform/platform.h"
#include "platform/sound.h"

namespace {

// The sound goes into the mixer as 16-bit stereo at its rate.
constexpr uint32_t SOUND_BLOCK = 4;
constexpr uint32_t SOUND_BYTES_PER_SECOND = SOUND_OUTPUT_RATE * SOUND_BLOCK;
// The streaming buffer holds two seconds; a step keeps one second written ahead of the play
// cursor, and silence for a quarter second after the last data, so a late step never replays old
// sound.
constexpr uint32_t SOUND_BUFFER_BYTES = 2 * SOUND_BYTES_PER_SECOND;
constexpr uint32_t SOUND_LEAD = SOUND_BYTES_PER_SECOND;
constexpr uint32_t SOUND_SILENCE_MARGIN = SOUND_BYTES_PER_SECOND / 4;
// The decoding thread keeps a few frames and half a second of sound decoded ahead, each stream on
// its own: the packets of a stream read before they are wanted (a file may interleave its sound
// seconds after its pictures) wait undecoded, up to PACKET_BYTES_LIMIT. Decoded frames and sound
// never go beyond the other bounds. The presenting side wakes the decoding thread only once the
// frames are down to FRAMES_REFILL or the sound to half its lead, so the thread decodes several
// frames at a time while its tables and pictures are still in the cache, instead of one frame
// per wake-up.
constexpr size_t FRAMES_AHEAD = 8;
constexpr size_t FRAMES_REFILL = 2;
constexpr size_t FRAME_BYTES_LIMIT = 256u << 20;
constexpr size_t SOUND_AHEAD = SOUND_BYTES_PER_SECOND / 2;
constexpr size_t SOUND_LIMIT = 4 * SOUND_BYTES_PER_SECOND;
constexpr size_t PACKET_BYTES_LIMIT = 32u << 20;
// Pictures larger than this on a side are not decoded (no movie a game ships comes close): a
// stream declaring more is not played, and the decoder refuses a larger picture before it
// allocates it.
constexpr int MAX_MOVIE_SIDE = 4096;
constexpr int64_t MAX_MOVIE_PIXELS = int64_t{MAX_MOVIE_SIDE} * MAX_MOVIE_SIDE;
constexpr int IO_BUFFER_BYTES = 64 * 1024;
// A frame more than this after the one before it, or a first frame or sound this late, has a
// damaged time.
constexpr int64_t MAX_FRAME_GAP_MS = 5000;
// The movie's clock runs on the wall clock and is drawn toward the sound's play position by an
// eighth of their difference at each step, and never more than a tenth of the time the step
// covers (so it runs at 0.9 to 1.1 times the wall clock's speed): the position moves in steps of
// the sound output's blocks (a few tens of milliseconds, several at once when the output starts),
// which would otherwise show frames early and late by turns. A difference beyond CLOCK_SNAP_US
// (a hold, a stalled output) is not smoothed: the clock takes the position, or stands until the
// position reaches it, as it never runs backwards.
constexpr int64_t CLOCK_PULL_DIVISOR = 8;
constexpr int64_t CLOCK_SPEED_DIVISOR = 10;
constexpr int64_t CLOCK_SNAP_US = 150000;
// The first step waits, on the real clock too, this long at most for the first picture and the
// start of the sound, so the movie starts with its first frame whatever the decoder's start-up.
constexpr int FIRST_PICTURE_WAIT_MS = 500;
// Sound at rates outside these is not played (resampling a rate of a few hertz would multiply
// every decoded sample many thousand times).
constexpr int MIN_SOUND_RATE = 1000, MAX_SOUND_RATE = 768000;

// A decoded picture, as the decoder gave it (converted only when it is presented), and its time.
struct VideoFrame {
    int64_t ms = 0;  // from the movie's start
    AVFrame* picture = nullptr;
    size_t bytes = 0;  // the memory its pixels hold

    VideoFrame() = default;
    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;
    VideoFrame(VideoFrame&& other) noexcept { *this = std::move(other); }
    VideoFrame& operator=(VideoFrame&& other) noexcept {
        std::swap(ms, other.ms);
        std::swap(picture, other.picture);
        std::swap(bytes, other.bytes);
        return *this;
    }
    ~VideoFrame() {
        if (picture) g_ffmpeg.av_frame_free(&picture);
    }
};

// The size a frame is converted to: the rectangle it is shown at, so the conversion writes the
// window's pixels, or the picture's own size while no rectangle is set or the rectangle is larger
// than any picture (the window then stretches it).
void ConvertedSize(int pictureWidth, int pictureHeight, int rectWidth, int rectHeight, int* width, int* height) {
    const bool toRect = rectWidth > 0 && rectHeight > 0 && rectWidth <= MAX_MOVIE_SIDE && rectHeight <= MAX_MOVIE_SIDE;
    *width = toRect ? rectWidth : pictureWidth;
    *height = toRect ? rectHeight : pictureHeight;
}

// FFmpeg reads the movie through the engine's open file.
int ReadFile(void* opaque, uint8_t* buffer, int size) {
    size_t got = std::fread(buffer, 1, static_cast<size_t>(size), static_cast<FILE*>(opaque));
    return got > 0 ? static_cast<int>(got) : AVERROR_EOF;
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    FILE* file = static_cast<FILE*>(opaque);
    if (whence & AVSEEK_SIZE) {
        const long here = std::ftell(file);
        if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
        const long size = std::ftell(file);
        std::fseek(file, here, SEEK_SET);
        return size;
    }
    whence &= ~AVSEEK_FORCE;
    if (std::fseek(file, static_cast<long>(offset), whence) != 0) return -1;
    return std::ftell(file);
}

}  // namespace

struct MoviePlayer {
    FILE* file = nullptr;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoStream = -1, audioStream = -1;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVChannelLayout resamplerLayout{};
    int resamplerRate = 0, resamplerFormat = -1;
    int64_t startMs = 0;      // the first time stamp of any stream: the movie's time 0
    int64_t frameMs = 40;     // a frame's duration
    int64_t frameUs = 40000;  // the same, in microseconds (from the stream's rate)
    int64_t lastQueuedMs = -1;  // the time of the last frame decoded (the decoding thread's)

    // Shared with the decoding thread, under `lock`.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<VideoFrame> frames;
    size_t frameBytes = 0;
    std::vector<uint8_t> sound;  // decoded sound not yet written to the buffer, from soundHead
    size_t soundHead = 0;
    int64_t soundPos = -1;       // where sound[soundHead] plays, in bytes from time 0 (-1: none yet)
    bool decoded = false;        // the decoding thread has finished
    bool quit = false;
    enum class Waiting { NOTHING, FRAME, SOUND } consumerWaits = Waiting::NOTHING;  // on the fake clock

    std::thread thread;

    // The presenting side's own state.
    int window = 0;
    PlatformRect dest{};
    SoundBuffer* buffer = nullptr;
    uint32_t lastCursor = 0;
    uint64_t written = 0, played = 0;  // sound bytes since the start
    bool started = false, halted = false, ended = false;
    int64_t clockUs = 0;    // the movie's clock at the last step
    uint32_t lastNow = 0;   // NowMs at the last step
    int64_t refreshUs = 0;  // the display's refresh period the last step saw
    int32_t volume = SOUND_VOLUME_FULL;
    VideoFrame shown;
    bool hasShown = false;
    int64_t shownFrames = 0, droppedFrames = 0;
};

namespace {

size_t QueuedSound(const MoviePlayer& p) { return p.sound.size() - p.soundHead; }

// A stream's time stamp in milliseconds from the movie's start; a stamp too far out for that
// (a damaged one) saturates instead of wrapping.
int64_t StreamMs(const MoviePlayer& p, int stream, int64_t pts) {
    const int64_t ms = g_ffmpeg.av_rescale_q(pts, p.format->streams[stream]->time_base, AVRational{1, 1000});
    int64_t fromStart = 0;
    if (__builtin_sub_overflow(ms, p.startMs, &fromStart)) return ms < 0 ? INT64_MIN : INT64_MAX;
    return fromStart;
}

AVCodecContext* OpenDecoder(AVFormatContext* format, int stream) {
    const AVCodec* codec = g_ffmpeg.avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* context = g_ffmpeg.avcodec_alloc_context3(codec);
    if (!context) return nullptr;
    context->max_pixels = MAX_MOVIE_PIXELS;
    if (g_ffmpeg.avcodec_parameters_to_context(context, format->streams[stream]->codecpar) < 0 ||
        g_ffmpeg.avcodec_open2(context, codec, nullptr) < 0) {
        g_ffmpeg.avcodec_free_context(&context);
    }
    return context;
}

// Queues a decoded picture (taken from `picture`, which is left empty); pictures of no or too
// large a size are passed over.
void QueueVideo(MoviePlayer& p, AVFrame* picture) {
    const int pw = picture->width, ph = picture->height;
    if (pw <= 0 || ph <= 0 || pw > MAX_MOVIE_SIDE || ph > MAX_MOVIE_SIDE) return;
    VideoFrame frame;
    frame.picture = g_ffmpeg.av_frame_alloc();
    if (!frame.picture) return;
    g_ffmpeg.av_frame_move_ref(frame.picture, picture);
    for (const AVBufferRef* buffer : frame.picture->buf) frame.bytes += buffer ? buffer->size : 0;
    const int64_t pts = frame.picture->best_effort_timestamp;
    std::lock_guard<std::mutex> guard(p.lock);
    // A frame's time follows the one before it: one without a time, before the one before it or
    // far beyond it (a damaged time that would hold the movie for ever) comes a frame later.
    const int64_t previous = p.lastQueuedMs;
    const int64_t stated = pts != AV_NOPTS_VALUE ? StreamMs(p, p.videoStream, pts) : INT64_MIN;
    const int64_t next = previous < 0 ? 0 : previous + p.frameMs;
    frame.ms = stated >= std::max<int64_t>(previous, 0) && stated <= next + MAX_FRAME_GAP_MS ? stated : next;
    p.lastQueuedMs = frame.ms;
    p.frameBytes += frame.bytes;
    p.frames.push_back(std::move(frame));
    p.changed.notify_all();
}

// Resamples decoded sound to the mixer's format and queues it. Mono sound is resampled as mono
// and heard at its full level on both sides, as the mixer plays a mono buffer (a mono-to-stereo
// resampling would take 3 dB off).
void QueueSound(MoviePlayer& p, const AVFrame* samples) {
    if (samples->nb_samples <= 0 || samples->sample_rate < MIN_SOUND_RATE || samples->sample_rate > MAX_SOUND_RATE) return;
    AVChannelLayout layout{};
    if (samples->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        g_ffmpeg.av_channel_layout_default(&layout, samples->ch_layout.nb_channels);
    } else if (g_ffmpeg.av_channel_layout_copy(&layout, &samples->ch_layout) < 0) {
        return;
    }
    const bool mono = layout.nb_channels == 1;
    if (!p.resampler || p.resamplerRate != samples->sample_rate || p.resamplerFormat != samples->format ||
        g_ffmpeg.av_channel_layout_compare(&p.resamplerLayout, &layout) != 0) {
        g_ffmpeg.swr_free(&p.resampler);
        AVChannelLayout output = mono ? AVChannelLayout AV_CHANNEL_LAYOUT_MONO : AVChannelLayout AV_CHANNEL_LAYOUT_STEREO;
        if (g_ffmpeg.swr_alloc_set_opts2(&p.resampler, &output, AV_SAMPLE_FMT_S16, SOUND_OUTPUT_RATE, &layout,
                                         static_cast<AVSampleFormat>(samples->format), samples->sample_rate, 0,
                                         nullptr) < 0 ||
            g_ffmpeg.swr_init(p.resampler) < 0) {
            g_ffmpeg.swr_free(&p.resampler);
            g_ffmpeg.av_channel_layout_uninit(&layout);
            return;
        }
        g_ffmpeg.av_channel_layout_uninit(&p.resamplerLayout);
        p.resamplerLayout = layout;
        p.resamplerRate = samples->sample_rate;
        p.resamplerFormat = samples->format;
    } else {
        g_ffmpeg.av_channel_layout_uninit(&layout);
    }
    const int room = g_ffmpeg.swr_get_out_samples(p.resampler, samples->nb_samples);
    if (room <= 0) return;
    std::vector<uint8_t> out(static_cast<size_t>(room) * SOUND_BLOCK);
    uint8_t* outPlanes[1] = {out.data()};
    const int got = g_ffmpeg.swr_convert(p.resampler, outPlanes, room,
                                         const_cast<const uint8_t**>(samples->extended_data), samples->nb_samples);
    if (got <= 0) return;
    if (mono) {
        // Each 16-bit sample to both sides, from the end backwards in place.
        for (int i = got - 1; i >= 0; --i) {
            std::memcpy(&out[4 * static_cast<size_t>(i)], &out[2 * static_cast<size_t>(i)], 2);
            std::memcpy(&out[4 * static_cast<size_t>(i) + 2], &out[2 * static_cast<size_t>(i)], 2);
        }
    }
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.soundPos < 0) {
        // The first sound plays at its time: a track that starts after the pictures is preceded by
        // silence. A time before the start or far after it (damaged) plays at once.
        const int64_t pts = samples->best_effort_timestamp;
        const int64_t start = pts != AV_NOPTS_VALUE ? StreamMs(p, p.audioStream, pts) : 0;
        const int64_t ms = start >= 0 && start <= MAX_FRAME_GAP_MS ? start : 0;
        p.soundPos = ms * SOUND_OUTPUT_RATE / 1000 * SOUND_BLOCK;
    }
    if (p.soundHead > 0 && p.soundHead >= p.sound.size() / 2) {
        p.sound.erase(p.sound.begin(), p.sound.begin() + static_cast<std::ptrdiff_t>(p.soundHead));
        p.soundHead = 0;
    }
    p.sound.insert(p.sound.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got) * SOUND_BLOCK);
    p.changed.notify_all();
}

// Sends one packet (null: the end) to a decoder and queues everything it gives back. False when
// the decoder failed for good.
bool Decode(MoviePlayer& p, AVCodecContext* decoder, const AVPacket* packet, AVFrame* frame) {
    const int sent = g_ffmpeg.avcodec_send_packet(decoder, packet);
    // A damaged packet is passed over; the next may decode.
    if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR_EOF) return false;
    for (;;) {
        const int got = g_ffmpeg.avcodec_receive_frame(decoder, frame);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF || got == AVERROR_INVALIDDATA) return true;
        if (got < 0) return false;
        if (decoder == p.video) {
            QueueVideo(p, frame);
        } else {
            QueueSound(p, frame);
        }
        g_ffmpeg.av_frame_unref(frame);
    }
}

// The decoded frames or sound have reached their bound: the decoding thread waits whatever else
// is wanted.
bool QueueFull(const MoviePlayer& p) { return p.frameBytes >= FRAME_BYTES_LIMIT || QueuedSound(p) >= SOUND_LIMIT; }

// Whether the presenting side wants more frames or more sound decoded (under the lock).
bool WantFrames(const MoviePlayer& p) {
    return p.frameBytes < FRAME_BYTES_LIMIT &&
           (p.frames.size() < FRAMES_AHEAD || p.consumerWaits == MoviePlayer::Waiting::FRAME);
}
bool WantSound(const MoviePlayer& p) {
    return p.audio && QueuedSound(p) < SOUND_LIMIT &&
           (QueuedSound(p) < SOUND_AHEAD || p.consumerWaits == MoviePlayer::Waiting::SOUND);
}

// The packets of one stream read from the file and not decoded yet (the decoding thread's own).
struct PacketQueue {
    AVCodecContext* decoder = nullptr;
    std::deque<AVPacket*> packets;
    bool flushed = false;  // the decoder has been sent the end (after the file's end)
    bool failed = false;   // the decoder failed for good

    ~PacketQueue() {
        for (AVPacket*& packet : packets) g_ffmpeg.av_packet_free(&packet);
    }
    // Nothing more can come from this stream.
    bool Exhausted(bool endOfFile) const { return !decoder || failed || (endOfFile && packets.empty() && flushed); }
};

// Decodes the stream's next packet, or sends its decoder the end once the file's end has been read
// and no packet is left.
void DecodeNext(MoviePlayer& p, PacketQueue& q, size_t* packetBytes, AVFrame* frame) {
    AVPacket* packet = nullptr;
    if (!q.packets.empty()) {
        packet = q.packets.front();
        q.packets.pop_front();
        *packetBytes -= static_cast<size_t>(packet->size);
    } else {
        q.flushed = true;
    }
    if (!Decode(p, q.decoder, packet, frame)) q.failed = true;
    g_ffmpeg.av_packet_free(&packet);
}

void DecodeMovie(MoviePlayer* player) {
    MoviePlayer& p = *player;
    AVFrame* frame = g_ffmpeg.av_frame_alloc();
    PacketQueue video, sound;
    video.decoder = p.video;
    sound.decoder = p.audio;
    size_t packetBytes = 0;
    bool endOfFile = false;
    while (frame && !video.failed) {
        bool frames = false, samples = false;
        {
            std::unique_lock<std::mutex> guard(p.lock);
            p.changed.wait(guard, [&] {
                // A step waiting on the fake clock for a stream that has ended waits for the end of
                // the other one (or for a full queue).
                using Waiting = MoviePlayer::Waiting;
                const bool inVain = (p.consumerWaits == Waiting::FRAME && video.Exhausted(endOfFile)) ||
                                    (p.consumerWaits == Waiting::SOUND && sound.Exhausted(endOfFile));
                frames = !video.Exhausted(endOfFile) &&
                         (WantFrames(p) || (inVain && p.frameBytes < FRAME_BYTES_LIMIT));
                samples = !sound.Exhausted(endOfFile) && (WantSound(p) || (inVain && QueuedSound(p) < SOUND_LIMIT));
                return p.quit || frames || samples || (video.Exhausted(endOfFile) && sound.Exhausted(endOfFile));
            });
            if (p.quit) break;
        }
        if (video.Exhausted(endOfFile) && sound.Exhausted(endOfFile)) break;
        // Sound first when both are wanted and its packets are at hand: it is cheap to decode, and a
        // decoder slower than the movie then loses frames rather than sound.
        const bool soundFirst = samples && (!frames || !sound.packets.empty());
        PacketQueue& wanted = soundFirst ? sound : video;
        PacketQueue& other = soundFirst ? video : sound;
        if (!wanted.packets.empty() || endOfFile) {
            DecodeNext(p, wanted, &packetBytes, frame);
        } else if (packetBytes < PACKET_BYTES_LIMIT) {
            AVPacket* packet = g_ffmpeg.av_packet_alloc();
            if (!packet || g_ffmpeg.av_read_frame(p.format, packet) < 0) {
                endOfFile = true;
                g_ffmpeg.av_packet_free(&packet);
                continue;
            }
            PacketQueue* queue = packet->stream_index == p.videoStream   ? &video
                                 : packet->stream_index == p.audioStream ? &sound
                                                                         : nullptr;
            if (queue && queue->decoder && !queue->failed) {
                packetBytes += static_cast<size_t>(packet->size);
                queue->packets.push_back(packet);
            } else {
                g_ffmpeg.av_packet_free(&packet);
            }
        } else {
            // The file holds this much of the other stream before the next packet of the wanted
            // one: the other stream's packets are decoded ahead of their time, and dropped where
            // its decoded queue is full too.
            bool otherFull;
            {
                std::lock_guard<std::mutex> guard(p.lock);
                otherFull = &other == &video ? p.frameBytes >= FRAME_BYTES_LIMIT : QueuedSound(p) >= SOUND_LIMIT;
            }
            if (!otherFull) {
                DecodeNext(p, other, &packetBytes, frame);
            } else {
                packetBytes -= static_cast<size_t>(other.packets.front()->size);
                g_ffmpeg.av_packet_free(&other.packets.front());
                other.packets.pop_front();
            }
        }
    }
    g_ffmpeg.av_frame_free(&frame);
    std::lock_guard<std::mutex> guard(p.lock);
    p.decoded = true;
    p.changed.notify_all();
}

void FreePlayer(MoviePlayer* p) {
    if (p->thread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(p->lock);
            p->quit = true;
            p->changed.notify_all();
        }
        p->thread.join();
    }
    ReleaseSoundBuffer(p->buffer);
    g_ffmpeg.sws_freeContext(p->scaler);
    g_ffmpeg.swr_free(&p->resampler);
    g_ffmpeg.av_channel_layout_uninit(&p->resamplerLayout);
    g_ffmpeg.avcodec_free_context(&p->video);
    g_ffmpeg.avcodec_free_context(&p->audio);
    g_ffmpeg.avformat_close_input(&p->format);
    if (p->io) g_ffmpeg.av_freep(&p->io->buffer);
    g_ffmpeg.avio_context_free(&p->io);
    if (p->file) std::fclose(p->file);
    delete p;
}

// Waits, on the fake clock only, until `ready` holds, the decoding has ended or its queue is full
// (a file whose sound and pictures lie far apart). The caller holds the lock in `guard`.
template <typename Ready>
void WaitForDecoder(MoviePlayer& p, std::unique_lock<std::mutex>& guard, MoviePlayer::Waiting what, Ready ready) {
    const auto done = [&] { return ready() || p.decoded || QueueFull(p); };
    if (!IsFakeClock() || done()) return;
    p.consumerWaits = what;
    p.changed.notify_all();
    p.changed.wait(guard, done);
    p.consumerWaits = MoviePlayer::Waiting::NOTHING;
}

// Writes decoded sound ahead of the play cursor and moves the sound clock on.
void TopUpSound(MoviePlayer& p, std::unique_lock<std::mutex>& guard) {
    uint32_t cursor = 0, writeCursor = 0;
    if (GetSoundBufferPosition(p.buffer, &cursor, &writeCursor) != 0) return;
    p.played += (cursor + SOUND_BUFFER_BYTES - p.lastCursor) % SOUND_BUFFER_BYTES;
    p.lastCursor = cursor;
    // The buffer ran dry (the decoder fell behind): the gap was silence.
    if (p.played > p.written) p.written = p.played;
    auto put = [&](const uint8_t* data, uint64_t at, uint32_t bytes) {
        SoundRegion regions[2];
        if (LockSoundBuffer(p.buffer, static_cast<uint32_t>(at % SOUND_BUFFER_BYTES), bytes, regions) != 0) return;
        for (const SoundRegion& r : regions) {
            if (!r.bytes) continue;
            if (data) {
                std::memcpy(r.data, data, r.bytes);
                data += r.bytes;
            } else {
                std::memset(r.data, 0, r.bytes);
            }
        }
        UnlockSoundBuffer(p.buffer);
    };
    // Sound is written at its place from time 0: silence before it starts, and what the buffer
    // passed over while it ran dry is left out, so the sound keeps to the pictures.
    while (p.written - p.played < SOUND_LEAD) {
        WaitForDecoder(p, guard, MoviePlayer::Waiting::SOUND, [&] { return QueuedSound(p) >= SOUND_BLOCK; });
        const size_t queued = QueuedSound(p) / SOUND_BLOCK * SOUND_BLOCK;
        if (queued == 0) break;
        const uint64_t lead = SOUND_LEAD - (p.written - p.played);
        const uint64_t at = static_cast<uint64_t>(p.soundPos);
        if (p.written < at) {
            const uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(at - p.written, lead));
            put(nullptr, p.written, bytes);
            p.written += bytes;
            continue;
        }
        const size_t late = static_cast<size_t>(std::min<uint64_t>(p.written - at, queued));
        const uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(queued - late, lead));
        put(p.sound.data() + p.soundHead + late, p.written, bytes);
        p.soundHead += late + bytes;
        p.soundPos += static_cast<int64_t>(late + bytes);
        p.written += bytes;
    }
    if (QueuedSound(p) < SOUND_AHEAD / 2) p.changed.notify_all();  // room for the decoding thread
    const uint64_t room = SOUND_BUFFER_BYTES - (p.written - p.played);
    put(nullptr, p.written, static_cast<uint32_t>(std::min<uint64_t>(room, SOUND_SILENCE_MARGIN)));
}

bool TooLarge(const AVCodecParameters* stream) {
    return stream->codec_type == AVMEDIA_TYPE_VIDEO && (stream->width > MAX_MOVIE_SIDE || stream->height > MAX_MOVIE_SIDE);
}

// Reads the start of the streams for what the container does not say, with every decoder held
// to the picture size the player shows.
int FindStreamInfo(AVFormatContext* format) {
    std::vector<AVDictionary*> options(format->nb_streams, nullptr);
    for (AVDictionary*& o : options) g_ffmpeg.av_dict_set(&o, "max_pixels", std::to_string(MAX_MOVIE_PIXELS).c_str(), 0);
    const int result = g_ffmpeg.avformat_find_stream_info(format, options.data());
    for (AVDictionary*& o : options) g_ffmpeg.av_dict_free(&o);
    return result;
}

// The movie's time 0: the earliest start of the streams played (the container's start, which
// also counts streams not played, when neither says).
int64_t StartMs(const MoviePlayer& p) {
    int64_t start = INT64_MAX;
    for (const int index : {p.videoStream, p.audioStream}) {
        if (index < 0 || p.format->streams[index]->start_time == AV_NOPTS_VALUE) continue;
        const AVStream* stream = p.format->streams[index];
        const int64_t ms = g_ffmpeg.av_rescale_q(stream->start_time, stream->time_base, AVRational{1, 1000});
        if (ms != INT64_MIN) start = std::min(start, ms);
    }
    if (start != INT64_MAX) return start;
    return p.format->start_time != AV_NOPTS_VALUE ? p.format->start_time / 1000 : 0;
}

}  // namespace

int OpenMoviePlayer(FILE* file, MoviePlayer** out, std::string* error) {
    *out = nullptr;
    if (!LoadFfmpeg()) {
        std::fclose(file);
        *error = "FFmpeg cannot be loaded";
        return -1;
    }
    // Damaged files are expected here; FFmpeg's own messages would only clutter the output.
    g_ffmpeg.av_log_set_level(AV_LOG_QUIET);
    auto* p = new MoviePlayer;
    p->file = file;
    auto fail = [&](const char* why) {
        *error = why;
        FreePlayer(p);
        return -1;
    };
    auto* ioBuffer = static_cast<uint8_t*>(g_ffmpeg.av_malloc(IO_BUFFER_BYTES));
    if (ioBuffer) p->io = g_ffmpeg.avio_alloc_context(ioBuffer, IO_BUFFER_BYTES, 0, file, ReadFile, nullptr, SeekFile);
    if (!p->io) {
        g_ffmpeg.av_free(ioBuffer);
        return fail("out of memory");
    }
    p->format = g_ffmpeg.avformat_alloc_context();
    if (!p->format) return fail("out of memory");
    p->format->pb = p->io;
    p->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (g_ffmpeg.avformat_open_input(&p->format, nullptr, nullptr, nullptr) < 0) return fail("not a movie container");
    // The sizes the container's header declares, before reading the streams (whose failed
    // decoding of a refused picture may clear them).
    std::vector<bool> tooLarge(p->format->nb_streams);
    for (unsigned i = 0; i < p->format->nb_streams; ++i) tooLarge[i] = TooLarge(p->format->streams[i]->codecpar);
    if (FindStreamInfo(p->format) < 0) return fail("the streams cannot be read");
    p->videoStream = g_ffmpeg.av_find_best_stream(p->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (p->videoStream < 0) return fail("no video stream");
    if ((static_cast<size_t>(p->videoStream) < tooLarge.size() && tooLarge[p->videoStream]) ||
        TooLarge(p->format->streams[p->videoStream]->codecpar)) {
        return fail("the video's pictures are larger than 4096 pixels a side");
    }
    p->video = OpenDecoder(p->format, p->videoStream);
    if (!p->video) return fail("no decoder for the video");
    const int audio = g_ffmpeg.av_find_best_stream(p->format, AVMEDIA_TYPE_AUDIO, -1, p->videoStream, nullptr, 0);
    if (audio >= 0) {
        p->audio = OpenDecoder(p->format, audio);
        if (p->audio) p->audioStream = audio;
    }
    p->startMs = StartMs(*p);
    const AVStream* stream = p->format->streams[p->videoStream];
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        p->frameMs = std::clamp<int64_t>(g_ffmpeg.av_rescale(1000, rate.den, rate.num), 1, 1000);
        p->frameUs = std::clamp<int64_t>(g_ffmpeg.av_rescale(1000000, rate.den, rate.num), 1000, 1000000);
    }
    if (p->audio) {
        const SoundFormat f{1, 2, SOUND_OUTPUT_RATE, SOUND_BYTES_PER_SECOND, SOUND_BLOCK, 16};
        // Without a sound output the movie plays silent, on NowMs, and its sound is not decoded
        // (nothing would take it from the queue, which would stop the pictures once full).
        if (CreateSoundBuffer(f, SOUND_BUFFER_BYTES, &p->buffer) != 0) {
            p->buffer = nullptr;
            g_ffmpeg.avcodec_free_context(&p->audio);
            p->audioStream = -1;
        }
    }
    p->thread = std::thread(DecodeMovie, p);
    *out = p;
    return 0;
}

void CloseMoviePlayer(MoviePlayer* player) {
    if (player) FreePlayer(player);
}

void PlaceMoviePlayer(MoviePlayer* player, int window, const PlatformRect& dest) {
    player->window = window;
    player->dest = dest;
}

void SetMoviePlayerVolume(MoviePlayer* player, int32_t hundredths) {
    player->volume = hundredths;
    if (player->buffer) SetSoundBufferVolume(player->buffer, hundredths);
}

void RepaintMoviePlayer(MoviePlayer* player) {
    MoviePlayer& p = *player;
    if (!p.hasShown || !p.window) return;
    const AVFrame* picture = p.shown.picture;
    const int pw = picture->width, ph = picture->height;
    const int rw = static_cast<int>(std::clamp<int64_t>(int64_t{p.dest.right} - p.dest.left, 0, INT32_MAX));
    const int rh = static_cast<int>(std::clamp<int64_t>(int64_t{p.dest.bottom} - p.dest.top, 0, INT32_MAX));
    int w = 0, h = 0;
    ConvertedSize(pw, ph, rw, rh, &w, &h);
    // The picture is converted to BGRA straight into the window's pixels.
    PresentFilled(p.window, w, h, p.dest, [&](uint8_t* pixels, int stride) {
        p.scaler = g_ffmpeg.sws_getCachedContext(p.scaler, pw, ph, static_cast<AVPixelFormat>(picture->format), w, h,
                                                 AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        return p.scaler && g_ffmpeg.sws_scale(p.scaler, picture->data, picture->linesize, 0, ph, planes, strides) == h;
    });
}

void HaltMoviePlayer(MoviePlayer* player) {
    player->halted = true;
    if (player->buffer) StopSoundBuffer(player->buffer);
}

void PauseMoviePlayer(MoviePlayer* player) {
    if (player->buffer && player->started && !player->halted && !player->ended) StopSoundBuffer(player->buffer);
}

void ResumeMoviePlayer(MoviePlayer* player) {
    if (!player->started || player->halted || player->ended) return;
    player->lastNow = NowMs();  // the clock that runs on NowMs leaves the pause out
    if (player->buffer) PlaySoundBuffer(player->buffer, true);
}

// What the first step waits for on the real clock: the first picture, and a quarter second of
// sound when the movie has sound to play (or the end of decoding, or a full queue).
bool ReadyToStart(const MoviePlayer& p) {
    return p.decoded || QueueFull(p) || (!p.frames.empty() && (!p.buffer || QueuedSound(p) >= SOUND_AHEAD / 2));
}

// Moves the movie's clock to `now`: on by the wall clock, drawn toward the sound's play position
// while there is sound to play, never back.
void AdvanceClock(MoviePlayer& p, uint32_t now, bool soundLeft) {
    const int64_t passedUs = int64_t{std::max(ClockDiff(now, p.lastNow), 0)} * 1000;
    int64_t clock = p.clockUs + passedUs;
    p.lastNow = now;
    if (soundLeft) {
        const int64_t soundUs = static_cast<int64_t>(p.played * 1000000 / SOUND_BYTES_PER_SECOND);
        const int64_t off = soundUs - clock, most = passedUs / CLOCK_SPEED_DIVISOR;
        const bool apart = off > CLOCK_SNAP_US || off < -CLOCK_SNAP_US;
        clock = apart ? soundUs : clock + std::clamp(off / CLOCK_PULL_DIVISOR, -most, most);
    }
    p.clockUs = std::max(p.clockUs, clock);
}

MovieStep StepMoviePlayer(MoviePlayer* player, int32_t refreshHz) {
    MoviePlayer& p = *player;
    if (p.halted) return MovieStep::HALTED;
    if (p.ended) return MovieStep::ENDED;
    std::unique_lock<std::mutex> guard(p.lock);
    if (!p.started) {
        p.started = true;
        // The clock starts once the first picture is there, so the movie opens with it.
        if (!IsFakeClock()) {
            const auto bound = std::chrono::milliseconds(FIRST_PICTURE_WAIT_MS);
            p.changed.wait_for(guard, bound, [&] { return ReadyToStart(p); });
        }
        if (p.buffer) {
            TopUpSound(p, guard);
            SetSoundBufferVolume(p.buffer, p.volume);
            PlaySoundBuffer(p.buffer, true);
        }
        p.lastNow = NowMs();  // the clock's 0: the sound starts now
    } else if (p.buffer) {
        TopUpSound(p, guard);
    }
    // The sound's play position leads the clock while it has sound to play; past its end (or
    // without sound) the clock runs on with NowMs.
    AdvanceClock(p, NowMs(), p.buffer && (p.played < p.written || !p.decoded || QueuedSound(p) > 0));

    // What is presented now is seen from the display's next refresh: the last frame due before
    // it is shown, earlier ones are passed over. Times in microseconds, as a refresh is no whole
    // number of milliseconds.
    // Frame times are whole milliseconds, each up to one off: a frame due within 2 ms of the
    // refresh is left to the step after it, so a movie at the display's rate does not find two
    // frames due at once.
    p.refreshUs = 1000000 / (refreshHz > 0 ? refreshHz : 60);
    const int64_t nextRefreshUs = p.clockUs + p.refreshUs - 2000;
    bool fresh = false;
    for (;;) {
        WaitForDecoder(p, guard, MoviePlayer::Waiting::FRAME, [&] { return !p.frames.empty(); });
        if (p.frames.empty() || p.frames.front().ms * 1000 >= nextRefreshUs) break;
        if (fresh) p.droppedFrames += 1;
        p.shown = std::move(p.frames.front());
        p.frameBytes -= p.shown.bytes;
        p.frames.pop_front();
        p.hasShown = fresh = true;
    }
    if (fresh && p.frames.size() <= FRAMES_REFILL) p.changed.notify_all();
    const bool decodedAll = p.decoded && p.frames.empty();
    const bool soundDone = !p.buffer || (p.decoded && QueuedSound(p) == 0 && p.played >= p.written);
    guard.unlock();
    if (fresh && p.window) {
        RepaintMoviePlayer(&p);
        p.shownFrames += 1;
    }
    const int64_t lastEnd = p.hasShown ? p.shown.ms + p.frameMs : 0;
    if (decodedAll && soundDone && p.clockUs >= lastEnd * 1000) {
        p.ended = true;
        if (p.buffer) StopSoundBuffer(p.buffer);
        return MovieStep::ENDED;
    }
    return MovieStep::PLAYING;
}

uint32_t MoviePlayerTick(MoviePlayer* player, uint32_t natural, int64_t periodUs) {
    MoviePlayer& p = *player;
    if (!p.started || p.halted || p.ended || periodUs <= 0) return natural;
    // Only a movie whose frames last a whole number of periods has a steady place for the steps;
    // at other rates the frames are held unequally anyway (two steps, then three ...).
    const int64_t periods = (p.frameUs + periodUs / 2) / periodUs;
    if (periods < 1 || std::abs(p.frameUs - periods * periodUs) > periodUs / 8) return natural;
    int64_t nextMs = 0;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        if (p.frames.empty()) return natural;
        nextMs = p.frames.front().ms;
    }
    // The next frame becomes due when the clock is a refresh (less the 2 ms) before its time; the
    // best step comes half a period after that, or whole periods before or after, whichever lies
    // nearest the loop's own step: its offset from that step, in -period/2 .. period/2.
    const int64_t dueUs = nextMs * 1000 - (p.refreshUs - 2000);
    const int64_t bestUs = dueUs - p.clockUs + int64_t{ClockDiff(p.lastNow, natural)} * 1000 + periodUs / 2;
    const int64_t offsetUs = ((bestUs + periodUs / 2) % periodUs + periodUs) % periodUs - periodUs / 2;
    return natural + static_cast<uint32_t>(static_cast<int32_t>((offsetUs + (offsetUs < 0 ? -500 : 500)) / 1000));
}

MovieStats MoviePlayerStats(const MoviePlayer* player) {
    MovieStats s;
    s.shownFrames = player->shownFrames;
    s.droppedFrames = player->droppedFrames;
    s.lastFrameMs = player->hasShown ? player->shown.ms : -1;
    s.clockMs = player->clockUs / 1000;
    return s;
}
