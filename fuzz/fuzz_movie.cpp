// Movie files: every input is opened by the movie player (FFmpeg's demuxers and decoders behind
// the engine's file reading), decoded on the player's thread and stepped on the fake clock into a
// real buffer of the headless output until it ends, as a damaged movie must: an open failure or
// an early end, never a crash or a hang. The seeds are test movies that moviegen writes at build
// time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "movie/movie_player.h"
#include "platform/platform.h"
#include "shell/modules.h"
#include "sound/sound_thread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = [] {
        InitModules(g_engineModules);
        return CreateSoundDevice() == 1;
    }();
    if (!initialised || size == 0) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!file) return 0;
    MoviePlayer* player = nullptr;
    std::string why;
    if (OpenMoviePlayer(file, &player, &why) != 0) return 0;
    // Two minutes of the movie's own clock: far past any movie the seeds grow into, so a movie
    // still playing then has hung. A slow machine only makes the steps fewer.
    while (StepMoviePlayer(player, 60) == MovieStep::PLAYING) {
        if (MoviePlayerStats(player).clockMs > 120000) __builtin_trap();
        SleepMs(40);
    }
    CloseMoviePlayer(player);
    return 0;
}
