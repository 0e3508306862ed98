// A 1280 x 720, 30 frames a second movie of ten seconds (MPEG-1 video with MPEG audio layer II in
// a program stream, as moviegen writes it) played by the movie player on the real clock, stepped
// by a 60 Hz loop and presented into a window at its own size: headless, and on the sdl backend
// under Xvfb. Each reports the processor time the process took for the movie, the frames shown
// and dropped, and the drift at the end between the sound clock and the last frame's time. The
// anchor, in the same run: FFmpeg alone decoding the same file (both streams, one thread per
// decoder) and converting every picture to BGRA, the work a player cannot do without: as fast as
// it can, and paced at the movie's rate as a player must do it (which costs more processor time:
// the caches are cold after each wait; 1.4x here, up to 4x on a loaded machine).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "moviegen/movie_writer.h"
#include "movie/movie_player.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "sound/sound_thread.h"
#include "support/engine_fixture.h"
#include "support/xvfb.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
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

// The times a thread of the process went to sleep: each wake-up after one costs more than the
// instructions it runs (cold caches), so work done in many small steps costs more processor time.
double Sleeps() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_nvcsw);
}

// The processor time another process of ours has taken so far (the X server), 0 when unknown.
double ProcessCpuSeconds(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char line[1024] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = 0;
    // The fields after the command's closing parenthesis: state is the third, utime the 14th.
    const char* p = std::strrchr(line, ')');
    unsigned long long utime = 0, stime = 0;
    if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return 0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Plays the movie once into `window` and reports it, stepped at 60 Hz on the engine's clock (real
// or fake).
void PlayTenSeconds(benchmark::State& state, int window) {
    MoviePlayer* player = nullptr;
    std::string why;
    if (OpenMoviePlayer(std::fopen(MoviePath().c_str(), "rb"), &player, &why) != 0) {
        state.SkipWithError(why.c_str());
        return;
    }
    PlaceMoviePlayer(player, window, PlatformRect{0, 0, 1280, 720});
    const double cpuStart = CpuSeconds(), sleepsStart = Sleeps();
    const auto wallStart = std::chrono::steady_clock::now();
    int64_t shown = 0, steps = 0;
    const uint32_t startMs = NowMs();
    double drift = 0;
    while (StepMoviePlayer(player, 60) == MovieStep::PLAYING) {
        const MovieStats s = MoviePlayerStats(player);
        if (s.shownFrames != shown) {
            shown = s.shownFrames;
            drift = static_cast<double>(s.clockMs - s.lastFrameMs);
        }
        // The next step at the loop's next 60 Hz tick from the start, as the frame loop paces.
        const int64_t due = ++steps * 50 / 3, now = ClockDiff(NowMs(), startMs);
        if (due > now) SleepMs(static_cast<uint32_t>(due - now));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const MovieStats s = MoviePlayerStats(player);
    state.counters["cpu_seconds"] = CpuSeconds() - cpuStart;
    state.counters["sleeps"] = Sleeps() - sleepsStart;
    state.counters["core_share"] = (CpuSeconds() - cpuStart) / wall;
    state.counters["shown"] = static_cast<double>(s.shownFrames);
    state.counters["dropped"] = static_cast<double>(s.droppedFrames);
    // How long after its time the last frame was put up, by the sound clock (negative: shown
    // ahead for the display's next refresh), and how far the sound clock ran from the wall clock.
    state.counters["last_frame_late_ms"] = drift;
    state.counters["clock_vs_wall_ms"] = static_cast<double>(s.clockMs) - wall * 1000;
    CloseMoviePlayer(player);
}

void BM_MoviePlayerHeadless(benchmark::State& state) {
    MoviePath();
    ResetEngineForTest();
    UseRealClock();
    CreateSoundDevice();
    const int window = CreatePlatformWindow("movie", 0, 0, 1280, 720, 0, DefaultWindowProc);
    for (auto _ : state) PlayTenSeconds(state, window);
    DestroyPlatformWindow(window);
    ReleaseSoundDevice();
}
BENCHMARK(BM_MoviePlayerHeadless)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same on the fake clock: each step waits for the frame it needs, so every frame is decoded,
// converted and shown whatever the machine's load, and the work is the same in every run (the
// one to count instructions of under callgrind, beside the anchor's).
void BM_MoviePlayerHeadlessFakeClock(benchmark::State& state) {
    MoviePath();
    ResetEngineForTest();
    UseFakeClock(0);
    CreateSoundDevice();
    const int window = CreatePlatformWindow("movie", 0, 0, 1280, 720, 0, DefaultWindowProc);
    for (auto _ : state) PlayTenSeconds(state, window);
    DestroyPlatformWindow(window);
    ReleaseSoundDevice();
    UseRealClock();
}
BENCHMARK(BM_MoviePlayerHeadlessFakeClock)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_MoviePlayerXvfb(benchmark::State& state) {
    MoviePath();
    ResetEngineForTest();
    XvfbServer server;
    if (!StartSdlOnXvfb(&server)) {
        state.SkipWithError("Xvfb cannot start");
        for (auto _ : state) {
        }
        return;
    }
    UseRealClock();
    CreateSoundDevice();
    const int window = CreatePlatformWindow("movie", 0, 0, 1280, 720, 0, DefaultWindowProc);
    ShowPlatformWindow(window, ShowCommand::SHOW);
    const double serverStart = ProcessCpuSeconds(server.Pid());
    for (auto _ : state) PlayTenSeconds(state, window);
    // What the X server took meanwhile, beside our process's figure: the pictures it was sent.
    state.counters["xvfb_cpu_seconds"] = ProcessCpuSeconds(server.Pid()) - serverStart;
    DestroyPlatformWindow(window);
    ReleaseSoundDevice();
    LeaveSdlOnXvfb();
}
BENCHMARK(BM_MoviePlayerXvfb)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// FFmpeg alone: every packet decoded, every picture converted to BGRA. Paced, each picture is
// converted at its time on the real clock and the thread sleeps between (as a player must work);
// unpaced, as fast as it can, in one burst.
void FfmpegDecodeAndConvert(benchmark::State& state, bool paced) {
    const std::string& path = MoviePath();
    for (auto _ : state) {
        const double cpuStart = CpuSeconds(), sleepsStart = Sleeps();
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
                decoders[i]->thread_count = 1;
                avcodec_parameters_to_context(decoders[i], format->streams[i]->codecpar);
                avcodec_open2(decoders[i], codec, nullptr);
            }
        }
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* scaler = nullptr;
        std::vector<uint8_t> bgra;
        int64_t pictures = 0;
        const auto wallStart = std::chrono::steady_clock::now();
        while (av_read_frame(format, packet) >= 0) {
            AVCodecContext* d = packet->stream_index < 8 ? decoders[packet->stream_index] : nullptr;
            if (d && avcodec_send_packet(d, packet) >= 0) {
                while (avcodec_receive_frame(d, frame) >= 0) {
                    if (d->codec_type != AVMEDIA_TYPE_VIDEO) continue;
                    if (paced && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
                        const AVRational base = format->streams[packet->stream_index]->time_base;
                        std::this_thread::sleep_until(
                            wallStart + std::chrono::milliseconds(av_rescale_q(
                                            frame->best_effort_timestamp - format->streams[packet->stream_index]->start_time,
                                            base, AVRational{1, 1000})));
                    }
                    scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                                  static_cast<AVPixelFormat>(frame->format), frame->width,
                                                  frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                                  nullptr);
                    bgra.resize(4 * static_cast<size_t>(frame->width) * frame->height);
                    uint8_t* planes[4] = {bgra.data()};
                    int strides[4] = {4 * frame->width};
                    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
                    ++pictures;
                }
            }
            av_packet_unref(packet);
        }
        state.counters["cpu_seconds"] = CpuSeconds() - cpuStart;
        state.counters["sleeps"] = Sleeps() - sleepsStart;
        state.counters["core_share"] = (CpuSeconds() - cpuStart) / MOVIE_SECONDS;
        state.counters["pictures"] = static_cast<double>(pictures);
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        for (AVCodecContext*& d : decoders) avcodec_free_context(&d);
        avformat_close_input(&format);
    }
}
void BM_FfmpegDecodeAndConvert(benchmark::State& state) { FfmpegDecodeAndConvert(state, false); }
BENCHMARK(BM_FfmpegDecodeAndConvert)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FfmpegDecodeAndConvertPaced(benchmark::State& state) { FfmpegDecodeAndConvert(state, true); }
BENCHMARK(BM_FfmpegDecodeAndConvertPaced)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
