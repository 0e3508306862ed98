// The movie player: one movie file decoded by FFmpeg's libraries on a thread of its own. The
// video's pictures are queued as decoded and converted to BGRA at the rectangle's size only when
// presented, straight into the window's pixels, at each frame's time; the sound is resampled to
// 16-bit stereo at the mixer's rate and played through one streaming buffer of our mixer. The
// video follows the movie's clock: it runs on the wall clock, drawn gently toward that buffer's
// play position (which moves in steps of the sound output's blocks) and never back; a movie
// without sound, or past its sound's end, runs on NowMs alone. The clock's 0 is the first time
// stamp of the streams played: a sound that starts later is preceded by silence.
//
// The player does not run by itself: StepMoviePlayer, called once a frame by the thread that
// presents, tops up the sound and shows the frame that is due. On the fake clock a step waits
// for the decoding thread whenever the frame or the sound it needs is not decoded yet, so a
// headless run shows the same frames at the same clock times every time; on the real clock only
// the first step waits (for the first picture, a moment at most), and a frame decoded too late is
// dropped. MoviePlayerTick tells the loop that steps the player where its steps best fall.
//
// All calls but OpenMoviePlayer take the player from one thread at a time (the caller's lock).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/window.h"

struct MoviePlayer;

// Opens the movie in `file` (the player owns and closes it, also on failure) and starts decoding.
// 0, or -1 with the reason in *error when FFmpeg's libraries cannot be loaded (the first open
// loads them), the container or a stream cannot be read, or the file has no video FFmpeg can
// decode.
int OpenMoviePlayer(FILE* file, MoviePlayer** out, std::string* error);
// Stops the decoding thread and frees everything; null is ignored.
void CloseMoviePlayer(MoviePlayer* player);

// The client rectangle of `window` that the frames are shown at; frames presented from now on are
// converted to its size (up to 4096 a side).
void PlaceMoviePlayer(MoviePlayer* player, int window, const PlatformRect& dest);
// The sound's attenuation in hundredths of a decibel (-10000 silence .. 0).
void SetMoviePlayerVolume(MoviePlayer* player, int32_t hundredths);
// Presents the frame last shown again (after the window's picture was presented over it); nothing
// before the first frame.
void RepaintMoviePlayer(MoviePlayer* player);
// Halts the movie where it is: no more frames are shown and the sound stops.
void HaltMoviePlayer(MoviePlayer* player);

// Holds a playing movie while the frames that step it are held: its sound stops where it is and
// its clock stands still. Resumed, it plays on from there.
void PauseMoviePlayer(MoviePlayer* player);
void ResumeMoviePlayer(MoviePlayer* player);

enum class MovieStep { PLAYING, ENDED, HALTED };
// Advances the movie to its clock: presents the frame that will be due at the display's next
// refresh (`refreshHz` a second, 60 when not positive; later frames due before then are passed
// over) and tops up the sound. ENDED from the step that finds the last frame's time over and the
// sound played out (and on every step after it); a damaged file ends where its data stops. The
// first step starts the clock at 0 and shows the first frame: on the real clock it first waits,
// up to half a second, for the first picture and the start of the sound.
MovieStep StepMoviePlayer(MoviePlayer* player, int32_t refreshHz);
// Where a loop that steps the movie every `periodUs` best places its step that would come at
// `natural` (NowMs), for a movie whose frames last a whole number of periods: moved, by up to
// half a period, to lie midway between two changes of the frame due, so that a step a little
// early or late still shows the frame of its time (one falling at a change would show it a step
// late now and then, held a step short, the one before it a step long). Otherwise `natural`.
uint32_t MoviePlayerTick(MoviePlayer* player, uint32_t natural, int64_t periodUs);

struct MovieStats {
    int64_t shownFrames = 0;        // frames presented
    int64_t droppedFrames = 0;      // frames decoded but passed over (a later one was due)
    int64_t lastFrameMs = -1;       // the time of the last frame presented, from the movie's start
    int64_t clockMs = 0;            // the movie's clock at the last step
};
MovieStats MoviePlayerStats(const MoviePlayer* player);
