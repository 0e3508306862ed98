// Movie files: every input is opened by the movie player (FFmpeg's demuxers and decoders behind
// the engine's file reading), decoded on the player's thread and stepped on the fake clock until
// it ends, as a damaged movie must: an open failure or an early end, never a crash or a hang. Its
// sound goes into a real buffer of the headless output, and its pictures are converted into the
// pixels of a headless window at one of several rectangles (chosen by the sum of the input's
// bytes, so that a changed byte may move the pictures elsewhere, as a changed length may): the
// whole client area, an odd size inside it (both converted in place), one reaching past the
// client area and one too large to convert to (both converted apart, then stretched and
// clipped). The seeds are test movies that moviegen writes at build time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "movie/movie_player.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "shell/modules.h"
#include "sound/sound_thread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int window = [] {
        InitModules(g_engineModules);
        if (CreateSoundDevice() != 1) return -1;
        return CreatePlatformWindow("movie", 0, 0, 640, 480, WINDOW_FRAMED, DefaultWindowProc);
    }();
    if (window <= 0 || size == 0) return 0;
    static constexpr PlatformRect PLACES[] = {
        {0, 0, 640, 480}, {13, 7, 13 + 161, 7 + 17}, {600, 400, 600 + 300, 400 + 200}, {-20, -10, 5000, 30},
    };
    std::vector<uint8_t> bytes(data, data + size);
    FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!file) return 0;
    MoviePlayer* player = nullptr;
    std::string why;
    if (OpenMoviePlayer(file, &player, &why) != 0) return 0;
    PlaceMoviePlayer(player, window, PLACES[std::accumulate(bytes.begin(), bytes.end(), size_t{0}) % 4]);
    // Two minutes of the movie's own clock: far past any movie the seeds grow into, so a movie
    // still playing then has hung. A slow machine only makes the steps fewer.
    while (StepMoviePlayer(player, 60) == MovieStep::PLAYING) {
        if (MoviePlayerStats(player).clockMs > 120000) __builtin_trap();
        SleepMs(40);
    }
    CloseMoviePlayer(player);
    return 0;
}
