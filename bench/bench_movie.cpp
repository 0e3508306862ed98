// A 1280 x 720, 30 frames a second movie of ten seconds (MPEG-1 video with MPEG audio layer II in
// a program stream, as moviegen writes it), and one at 60 frames a second, played by the movie
// player on the real clock, stepped by a 60 Hz loop and presented into a window at its own size:
// headless, and on the sdl backend under Xvfb (its sound through SDL2's disk driver into
// /dev/null, whose play position moves in blocks as a sound card's does). Each reports the
// processor time the process took for the movie, the frames shown and dropped, the spread of the
// times the frames stayed on the window, and the drift at the end between the movie's clock and
// the last frame's time. The
// anchor, in the same run: FFmpeg alone decoding the same file (both streams, one thread per
// decoder) and converting every picture to BGRA, the work a player cannot do without: as fast as
// it can, and paced at the movie's rate as a player must do it (which costs more processor time:
// the caches are cold after each wait; 1.4x here, up to 4x on a loaded machine).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// The movie of ten seconds at `fps` (30: MPEG-1 with MPEG audio layer II in a program stream; 60:
// MPEG-4 part 2 with PCM sound in AVI), written at its first use.
const std::string& MoviePath(int fps = 30) {
    static std::string paths[2];
    std::string& path = paths[fps == 60 ? 1 : 0];
    if (path.empty()) {
        const bool sixty = fps == 60;
        path = "/tmp/tavren-bench-movie" + std::to_string(fps) + "-" + std::to_string(getpid()) +
               (sixty ? ".avi" : ".mpg");
        const TestMovie movie{sixty ? TestMovieKind::AVI : TestMovieKind::MPEG, 1280, 720, sixty ? 60 : 30,
                              sixty ? 600 : 300, 1000};
        std::string error;
        if (WriteTestMovie(path, movie, &error) != 0) {
            std::fprintf(stderr, "cannot write the movie: %s\n", error.c_str());
        }
    }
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

// Plays the movie at `fps` once into `window` and reports it, stepped at 60 Hz on the engine's
// clock (real or fake) as the frame loop paces, its steps placed where the player asks
// (MoviePlayerTick). Beside the processor time: the frames shown and dropped, and how long each
// frame stayed on the window (from its present to the next one's): the spread of those holds
// around the frame's duration, and the share within 4 ms of it and within a refresh.
void PlayTenSeconds(benchmark::State& state, int window, int fps) {
    MoviePlayer* player = nullptr;
    std::string why;
    if (OpenMoviePlayer(std::fopen(MoviePath(fps).c_str(), "rb"), &player, &why) != 0) {
        state.SkipWithError(why.c_str());
        return;
    }
    PlaceMoviePlayer(player, window, PlatformRect{0, 0, 1280, 720});
    const double cpuStart = CpuSeconds(), sleepsStart = Sleeps();
    const auto wallStart = std::chrono::steady_clock::now();
    int64_t shown = 0;
    std::vector<uint32_t> presents;
    double drift = 0;
    uint32_t base = NowMs(), acc = 0;
    while (StepMoviePlayer(player, 60) == MovieStep::PLAYING) {
        const MovieStats s = MoviePlayerStats(player);
        if (s.shownFrames != shown) {
            shown = s.shownFrames;
            presents.push_back(NowMs());
            drift = static_cast<double>(s.clockMs - s.lastFrameMs);
        }
        // The next step a 60 Hz period on (16 or 17 ms, as the frame loop counts), or where the
        // player places it; a late step counts its period from now.
        acc = (acc & 0xFFFFu) + 65536000u / 60;
        const uint32_t wake = MoviePlayerTick(player, base + (acc >> 16), 1000000 / 60);
        const int32_t wait = ClockDiff(wake, NowMs());
        if (wait > 0) SleepMs(static_cast<uint32_t>(wait));
        base = wait >= 0 ? wake : NowMs();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const MovieStats s = MoviePlayerStats(player);
    state.counters["cpu_seconds"] = CpuSeconds() - cpuStart;
    state.counters["sleeps"] = Sleeps() - sleepsStart;
    state.counters["core_share"] = (CpuSeconds() - cpuStart) / wall;
    state.counters["shown"] = static_cast<double>(s.shownFrames);
    state.counters["dropped"] = static_cast<double>(s.droppedFrames);
    const double frameMs = 1000.0 / fps;
    double squares = 0, least = 1e9, most = 0;
    int near = 0, withinRefresh = 0;
    for (size_t i = 1; i < presents.size(); ++i) {
        const double hold = ClockDiff(presents[i], presents[i - 1]);
        squares += (hold - frameMs) * (hold - frameMs);
        least = std::min(least, hold);
        most = std::max(most, hold);
        near += std::abs(hold - frameMs) <= 4;
        withinRefresh += std::abs(hold - frameMs) < 1000.0 / 60;
    }
    const double holds = std::max<double>(static_cast<double>(presents.size()) - 1, 1);
    state.counters["hold_spread_ms"] = std::sqrt(squares / holds);
    state.counters["hold_min_ms"] = presents.size() > 1 ? least : 0;
    state.counters["hold_max_ms"] = most;
    state.counters["holds_within_4ms"] = near / holds;
    state.counters["holds_within_refresh"] = withinRefresh / holds;
    // How long after its time the last frame was put up, by the movie's clock (negative: shown
    // ahead for the display's next refresh), and how far that clock ran from the wall clock.
    state.counters["last_frame_late_ms"] = drift;
    state.counters["clock_vs_wall_ms"] = static_cast<double>(s.clockMs) - wall * 1000;
    CloseMoviePlayer(player);
}

void BM_MoviePlayerHeadless(benchmark::State& state) {
    MoviePath(static_cast<int>(state.range(0)));
    ResetEngineForTest();
    UseRealClock();
    CreateSoundDevice();
    const int window = CreatePlatformWindow("movie", 0, 0, 1280, 720, 0, DefaultWindowProc);
    for (auto _ : state) PlayTenSeconds(state, window, static_cast<int>(state.range(0)));
    DestroyPlatformWindow(window);
    ReleaseSoundDevice();
}
BENCHMARK(BM_MoviePlayerHeadless)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same on the fake clock: each step waits for the frame it needs, so every frame is decoded,
// converted and shown whatever the machine's load, and the work is the same in every run (the
// one to count instructions of under callgrind, beside the anchor's).
void BM_MoviePlayerHeadlessFakeClock(benchmark::State& state) {
    MoviePath(30);
    ResetEngineForTest();
    UseFakeClock(0);
    CreateSoundDevice();
    const int window = CreatePlatformWindow("movie", 0, 0, 1280, 720, 0, DefaultWindowProc);
    for (auto _ : state) PlayTenSeconds(state, window, 30);
    DestroyPlatformWindow(window);
    ReleaseSoundDevice();
    UseRealClock();
}
BENCHMARK(BM_MoviePlayerHeadlessFakeClock)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_MoviePlayerXvfb(benchmark::State& state) {
    MoviePath(static_cast<int>(state.range(0)));
    ResetEngineForTest();
    XvfbServer server;
    if (!StartSdlOnXvfb(&server)) {
        state.SkipWithError("Xvfb cannot start");
        for (auto _ : state) {
        }
        return;
    }
    UseRealClock();
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    CreateSoundDevice();
    const int window = CreatePlatformWindow("movie", 0, 0, 1280, 720, 0, DefaultWindowProc);
    ShowPlatformWindow(window, ShowCommand::SHOW);
    const double serverStart = ProcessCpuSeconds(server.Pid());
    for (auto _ : state) PlayTenSeconds(state, window, static_cast<int>(state.range(0)));
    // What the X server took meanwhile, beside our process's figure: the pictures it was sent.
    state.counters["xvfb_cpu_seconds"] = ProcessCpuSeconds(server.Pid()) - serverStart;
    DestroyPlatformWindow(window);
    ReleaseSoundDevice();
    LeaveSdlOnXvfb();
}
BENCHMARK(BM_MoviePlayerXvfb)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
