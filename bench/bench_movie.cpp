// A 1280 x 720, 30 frames a second movie of ten seconds (MPEG-1 video with MPEG audio layer II in
// a program stream, as moviegen writes it) played by the movie player on the real clock, stepped
// by a 60 Hz loop and presented into a headless window: the share of one core the process used
// while it played, the frames shown and dropped, and the drift at the end between the sound clock
// and the last frame's time. Beside it, FFmpeg alone decoding the same file to nothing (both
// streams, no conversion) as fast as it can: its core time over the movie's ten seconds is the
// share a player could not go below.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "moviegen/movie_writer.h"
#include "movie/movie_player.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "sound/sound_thread.h"
#include "support/engine_fixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr double MOVIE_SECONDS = 10;

const std::string& MoviePath() {
    static const std::string path = [] {
        const std::string p = "/tmp/tavren-bench-movie-" + std::to_string(getpid()) + ".mpg";
        std::string error;
        if (WriteTestMovie(p, TestMovie{TestMovieKind::MPEG, 1280, 720, 30, 300, 1000}, &error) != 0) {
            std::fprintf(stderr, "cannot write the movie: %s\n", error.c_str());
        }
        return p;
    }();
    return path;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_MoviePlayerTenSeconds(benchmark::State& state) {
    const std::string& path = MoviePath();
    ResetEngineForTest();
    UseRealClock();
    CreateSoundDevice();
    const int window = CreatePlatformWindow("movie", 0, 0, 1280, 720, 0, DefaultWindowProc);
    for (auto _ : state) {
        MoviePlayer* player = nullptr;
        std::string why;
        if (OpenMoviePlayer(std::fopen(path.c_str(), "rb"), &player, &why) != 0) {
            state.SkipWithError(why.c_str());
            return;
        }
        PlaceMoviePlayer(player, window, PlatformRect{0, 0, 1280, 720});
        const double cpuStart = CpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        int64_t shown = 0;
        double drift = 0;
        while (StepMoviePlayer(player, 60) == MovieStep::PLAYING) {
            const MovieStats s = MoviePlayerStats(player);
            if (s.shownFrames != shown) {
                shown = s.shownFrames;
                drift = static_cast<double>(s.clockMs - s.lastFrameMs);
            }
            SleepRealMs(16);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const MovieStats s = MoviePlayerStats(player);
        state.counters["core_share"] = (CpuSeconds() - cpuStart) / wall;
        state.counters["shown"] = static_cast<double>(s.shownFrames);
        state.counters["dropped"] = static_cast<double>(s.droppedFrames);
        // How long after its time the last frame was put up, by the sound clock (a 60 Hz loop
        // shows a frame up to 16 ms late), and how far the sound clock ran from the wall clock.
        state.counters["last_frame_late_ms"] = drift;
        state.counters["clock_vs_wall_ms"] = static_cast<double>(s.clockMs) - wall * 1000;
        CloseMoviePlayer(player);
    }
    DestroyPlatformWindow(window);
    ReleaseSoundDevice();
}
BENCHMARK(BM_MoviePlayerTenSeconds)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FfmpegDecodeToNothing(benchmark::State& state) {
    const std::string& path = MoviePath();
    for (auto _ : state) {
        const double cpuStart = CpuSeconds();
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0) {
            state.SkipWithError("cannot open the movie");
            return;
        }
        AVCodecContext* decoders[8] = {};
        for (unsigned i = 0; i < format->nb_streams && i < 8; ++i) {
            const AVCodec* codec = avcodec_find_decoder(format->streams[i]->codecpar->codec_id);
            decoders[i] = codec ? avcodec_alloc_context3(codec) : nullptr;
            if (decoders[i]) {
                avcodec_parameters_to_context(decoders[i], format->streams[i]->codecpar);
                avcodec_open2(decoders[i], codec, nullptr);
            }
        }
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int64_t pictures = 0;
        while (av_read_frame(format, packet) >= 0) {
            AVCodecContext* d = packet->stream_index < 8 ? decoders[packet->stream_index] : nullptr;
            if (d && avcodec_send_packet(d, packet) >= 0) {
                while (avcodec_receive_frame(d, frame) >= 0) pictures += d->codec_type == AVMEDIA_TYPE_VIDEO;
            }
            av_packet_unref(packet);
        }
        state.counters["core_share"] = (CpuSeconds() - cpuStart) / MOVIE_SECONDS;
        state.counters["pictures"] = static_cast<double>(pictures);
        av_frame_free(&frame);
        av_packet_free(&packet);
        for (AVCodecContext*& d : decoders) avcodec_free_context(&d);
        avformat_close_input(&format);
    }
}
BENCHMARK(BM_FfmpegDecodeToNothing)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
