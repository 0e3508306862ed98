// The movie commands #56 (choose, place, set the volume, play or halt), #57 (close) and #58 (read
// the state), over the one movie player. Two ways of playing are kept from the user settings,
// which differ in placement, volume law and completion:
// - the stream player (g_movieDirectShow 1): placed at the present offset plus the movie's
//   position, its size scaled by the display size over the game size; the volume is the sound
//   levels' decibel law; at its end the player is closed and the movie stops covering window 0.
//   A file chosen while it plays clears the playing flag, but the movie runs on over the window
//   to its end.
// - the simple player (g_movieDirectShow 0): placed in the letterbox of the client area when the
//   full-screen scale mode is 2, otherwise like the stream player; the volume is v x 1000 / 256 on
//   a linear scale of 0..1000; at its end only the playing flag clears, and the last frame stays
//   over window 0 until #57 closes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/window.h"
#include "script/commands.h"

extern uint8_t g_movieDirectShow;  // user setting: 1 the stream player, 0 the simple one
extern std::atomic<uint8_t> g_moviePlaying;
extern std::atomic<uint32_t> g_movieMciOpen;  // the simple player has a movie open
extern int32_t g_movieRect[4];                // x, y, width, height in game pixels
extern int32_t g_movieVolume;                 // 0..256
extern std::string g_movieFileName;

extern const FolderCommands g_movieCommands;

int CmdMovie();
int CmdMovieStop();
int CmdMovieStatus();

// The client rectangle each player puts a movie at, from the movie's game rectangle, window 0's
// game size and the display state.
struct MovieDisplay {
    int gameWidth, gameHeight;
    int offsetX, offsetY;          // g_presentOffset
    int displayWidth, displayHeight;
    int clientWidth, clientHeight;
    int scaleMode;                 // g_screenScaleMode
};
PlatformRect StreamMovieRect(const int32_t movie[4], const MovieDisplay& display);
PlatformRect SimpleMovieRect(const int32_t movie[4], const MovieDisplay& display);
// Hundredths of a decibel for a movie volume 0..256 under each law.
int32_t StreamMovieVolume(int32_t volume);
int32_t SimpleMovieVolume(int32_t volume);

// Once a frame, from the frame loop: shows the due frame of the open movie and posts its
// completion to window 0.
void StepMovie();
// The frame loop's pacing while a movie covers window 0: the time its step due at `natural`
// (NowMs), in a loop of `periodUs`, best comes instead (MoviePlayerTick); otherwise `natural`.
uint32_t MovieTick(uint32_t natural, int64_t periodUs);
// Closes the open movie (#57 and the shutdown).
void ReleaseMovie();

int InitMovies();
void ShutdownMovies();
