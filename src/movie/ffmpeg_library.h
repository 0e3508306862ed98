// FFmpeg's libraries, loaded when the first movie is opened (platform/host/loaded_library.h): a game
// that plays no movie never maps them, nor the hundred-odd libraries they pull in. Every FFmpeg
// function the engine calls is listed here with the library it is in and called through
// g_ffmpeg; the headers give the types, the macros and the inline functions.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/swresample.h>
#include <libswresample/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

// The libraries, each loaded by the run-time name of the major version whose headers the engine
// is built with.
#define TAVREN_FFMPEG_LIBRARIES(X) \
    X(AVUTIL, "libavutil", LIBAVUTIL_VERSION_MAJOR) \
    X(SWRESAMPLE, "libswresample", LIBSWRESAMPLE_VERSION_MAJOR) \
    X(SWSCALE, "libswscale", LIBSWSCALE_VERSION_MAJOR) \
    X(AVCODEC, "libavcodec", LIBAVCODEC_VERSION_MAJOR) \
    X(AVFORMAT, "libavformat", LIBAVFORMAT_VERSION_MAJOR)

#define TAVREN_FFMPEG_FUNCTIONS(X) \
    X(AVUTIL, av_channel_layout_compare) \
    X(AVUTIL, av_channel_layout_copy) \
    X(AVUTIL, av_channel_layout_default) \
    X(AVUTIL, av_channel_layout_uninit) \
    X(AVUTIL, av_dict_free) \
    X(AVUTIL, av_dict_set) \
    X(AVUTIL, av_frame_alloc) \
    X(AVUTIL, av_frame_free) \
    X(AVUTIL, av_frame_move_ref) \
    X(AVUTIL, av_frame_unref) \
    X(AVUTIL, av_free) \
    X(AVUTIL, av_freep) \
    X(AVUTIL, av_log_set_level) \
    X(AVUTIL, av_malloc) \
    X(AVUTIL, av_rescale) \
    X(AVUTIL, av_rescale_q) \
    X(SWRESAMPLE, swr_alloc_set_opts2) \
    X(SWRESAMPLE, swr_convert) \
    X(SWRESAMPLE, swr_free) \
    X(SWRESAMPLE, swr_get_out_samples) \
    X(SWRESAMPLE, swr_init) \
    X(SWSCALE, sws_freeContext) \
    X(SWSCALE, sws_getCachedContext) \
    X(SWSCALE, sws_scale) \
    X(AVCODEC, av_packet_alloc) \
    X(AVCODEC, av_packet_free) \
    X(AVCODEC, av_packet_unref) \
    X(AVCODEC, avcodec_alloc_context3) \
    X(AVCODEC, avcodec_find_decoder) \
    X(AVCODEC, avcodec_free_context) \
    X(AVCODEC, avcodec_open2) \
    X(AVCODEC, avcodec_parameters_to_context) \
    X(AVCODEC, avcodec_receive_frame) \
    X(AVCODEC, avcodec_send_packet) \
    X(AVFORMAT, av_find_best_stream) \
    X(AVFORMAT, av_read_frame) \
    X(AVFORMAT, avformat_alloc_context) \
    X(AVFORMAT, avformat_close_input) \
    X(AVFORMAT, avformat_find_stream_info) \
    X(AVFORMAT, avformat_open_input) \
    X(AVFORMAT, avio_alloc_context) \
    X(AVFORMAT, avio_context_free)

struct FfmpegLibrary {
#define TAVREN_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
    TAVREN_FFMPEG_FUNCTIONS(TAVREN_FFMPEG_MEMBER)
#undef TAVREN_FFMPEG_MEMBER
};

// Filled by the first LoadFfmpeg that succeeds; read only after a LoadFfmpeg has returned true on
// the calling thread or on a thread that started it.
extern FfmpegLibrary g_ffmpeg;

// Loads the libraries once (any thread). true when g_ffmpeg is filled; false when one cannot be
// loaded or lacks a function, which is said once on standard error.
bool LoadFfmpeg();
