#include "movie/movie_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "core/error_codes.h"
#include "core/errors.h"
#include "core/files.h"
#include "desktop/input.h"
#include "desktop/present.h"
#include "desktop/window.h"
#include "movie/movie_player.h"
#include "platform/platform.h"
#include "platform/sound.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/value_operators.h"
#include "script/variables.h"
#include "sound/sound_ops.h"

uint8_t g_movieDirectShow;
std::atomic<uint8_t> g_moviePlaying;
std::atomic<uint32_t> g_movieMciOpen;
int32_t g_movieRect[4];
int32_t g_movieVolume;
std::string g_movieFileName;

namespace {

constexpr CommandSlot MOVIE_COMMANDS[] = {
    // Argument letters: see CommandSlot.
    {CMD_MOVIE, CmdMovie, "snnnnnn"},
    {CMD_MOVIE_STOP, CmdMovieStop, ""},
    {CMD_MOVIE_STATUS, CmdMovieStatus, "------o"},
};

enum : int { A_FILE = 0, A_PLAY = 1, A_X = 2, A_VOLUME = 6 };
constexpr int STATUS_TARGET = 6;

// The open movie. The player itself is used only by the thread that runs the frames (the
// commands, the frame loop's step, the shutdown); the window procedure's completion message, on
// the window thread, only clears the flags and asks that thread to close the stream player. The
// pointer and the flags are under s_movieLock, which is never held while a frame is presented
// (presenting may wait for the window thread).
std::mutex s_movieLock;
MoviePlayer* s_player;
bool s_playerStream;   // opened by the stream player
bool s_playerEnded;    // the open movie has played to its end
bool s_endPosted;
bool s_closeAsked;     // the completion closes the stream player at the next step
// The stream player's movie is on the window: from its play until it is halted, closed or
// completed. Choosing another file clears the playing flag but leaves the movie running to its
// end, still over the window (read by the window thread too).
std::atomic<bool> s_streamShows;
// The stream player's movie rectangle in game pixels as it was played, and where on the window it
// was last placed: a full-screen switch while it shows moves it with the game's picture.
int32_t s_streamRect[4];
PlatformRect s_streamDest;

// Whether the window showed a movie at the last step (the frames' thread's own): when it stops,
// or another movie takes its place, the game's picture is presented whole again.
bool s_movieShown;
uint64_t s_shownSerial;
uint64_t s_playerSerial;  // counts the players opened, so a new one is told from the one before

MovieDisplay CurrentDisplay() {
    const WindowObject* main = g_windows[0];
    return MovieDisplay{main ? main->gameWidth : 0, main ? main->gameHeight : 0, g_presentOffset[0].load(),
                        g_presentOffset[1].load(), g_displaySize[0], g_displaySize[1], g_clientSize[0],
                        g_clientSize[1], g_screenScaleMode};
}

// x, y, width, height as a rectangle; a movie with a game size of 0 is scaled by 1.
PlatformRect Placed(const int32_t movie[4], const MovieDisplay& d, int offsetX, int offsetY, int width, int height) {
    const int64_t gw = d.gameWidth > 0 ? d.gameWidth : 1, gh = d.gameHeight > 0 ? d.gameHeight : 1;
    const int64_t w = d.gameWidth > 0 ? int64_t{movie[2]} * width / gw : movie[2];
    const int64_t h = d.gameHeight > 0 ? int64_t{movie[3]} * height / gh : movie[3];
    const int64_t x = int64_t{offsetX} + movie[0], y = int64_t{offsetY} + movie[1];
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return PlatformRect{clamp(x), clamp(y), clamp(x + w), clamp(y + h)};
}

void ApplyVolume() {
    if (!s_player) return;
    SetMoviePlayerVolume(s_player, s_playerStream ? StreamMovieVolume(g_movieVolume) : SimpleMovieVolume(g_movieVolume));
}

// Takes the open movie out of the state (the caller holds the lock) for the caller to close,
// after releasing the lock where it can: closing waits for the decoding thread (never for the
// window thread, so the movie that a new one replaces is closed under the lock).
MoviePlayer* TakeOpenMovie() {
    MoviePlayer* player = s_player;
    s_player = nullptr;
    s_playerEnded = s_endPosted = s_closeAsked = false;
    s_streamShows = false;
    return player;
}

// Opens g_movieFileName for the chosen player and places it at `rect` of window 0. 0, or -1 when
// the file cannot be opened or decoded (the reason is logged). The caller holds the lock.
int OpenMovie(bool stream, const PlatformRect& rect) {
    CloseMoviePlayer(TakeOpenMovie());
    FILE* file = g_movieFileName.empty() ? nullptr : OpenEngineFile(g_movieFileName);
    if (!file) return -1;
    std::string why;
    if (OpenMoviePlayer(file, &s_player, &why) != 0) {
        WriteInfoLog("", "movie %s: %s", g_movieFileName.c_str(), why.c_str());
        return -1;
    }
    s_playerStream = stream;
    s_playerSerial += 1;
    PlaceMoviePlayer(s_player, g_windows[0] ? g_windows[0]->hwnd.load() : 0, rect);
    ApplyVolume();
    return 0;
}

// Argument 1 = 1: starts the chosen file from its beginning. 0, or the code to report.
int PlayMovie() {
    const MovieDisplay display = CurrentDisplay();
    if (g_movieDirectShow == 1) {
        if (g_movieFileName.empty()) return ERR_MOVIE_NO_FILE;
        std::copy(std::begin(g_movieRect), std::end(g_movieRect), std::begin(s_streamRect));
        s_streamDest = StreamMovieRect(s_streamRect, display);
        if (OpenMovie(true, s_streamDest) != 0) return ERR_MOVIE_OPEN;
        g_moviePlaying = 1;
        s_streamShows = true;
        return 0;
    }
    const PlatformRect rect = SimpleMovieRect(g_movieRect, display);
    WriteInfoLog("", "movie placement lx=%d, ly=%d, sx=%d, sy=%d", rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top);
    // A movie that cannot be opened is reported and leaves the flags clear, so a script that
    // waits for the playing flag to drop does not wait for ever.
    g_movieMciOpen = 0;
    if (OpenMovie(false, rect) != 0) return ERR_MOVIE_OPEN;
    g_movieMciOpen = 1;
    g_moviePlaying = 1;
    return 0;
}

// #56 under the movie lock: 0, or the code to report about `path`.
int RunMovieCommand(std::string* path) {
    std::lock_guard<std::mutex> lock(s_movieLock);
    for (int id = A_X; id < A_X + 4; ++id) {
        if (HasArg(id)) {
            g_movieRect[id - A_X] =
                static_cast<int32_t>(ApplyValueOperator(ArgOperator(id), g_movieRect[id - A_X], NumberArg(id)));
        }
    }
    if (HasArg(A_FILE)) {
        std::vector<char> name(StringArg(A_FILE), StringArg(A_FILE) + std::strlen(StringArg(A_FILE)) + 1);
        LowerCaseAscii(name.data());
        SlashesToBackslashes(name.data());
        const WindowObject* main = g_windows[0];
        if (!HasArg(A_X)) g_movieRect[0] = 0;
        if (!HasArg(A_X + 1)) g_movieRect[1] = 0;
        if (!HasArg(A_X + 2)) g_movieRect[2] = main ? main->gameWidth : 0;
        if (!HasArg(A_X + 3)) g_movieRect[3] = main ? main->gameHeight : 0;
        *path = name.data();
        // A loose file: packs are not searched.
        FILE* file = OpenEngineFile(*path);
        if (!file) return ERR_FILE_MISSING;
        std::fclose(file);
        g_movieFileName = *path;
        g_moviePlaying = 0;
    }
    if (HasArg(A_VOLUME)) {
        g_movieVolume = static_cast<int32_t>(NumberArg(A_VOLUME));
        ApplyVolume();
    }
    if (HasArg(A_PLAY)) {
        const int64_t play = NumberArg(A_PLAY);
        *path = g_movieFileName;
        if (play == 1) return PlayMovie();
        if (play == 0) {
            if (s_player) HaltMoviePlayer(s_player);
            g_moviePlaying = 0;
            s_streamShows = false;
        }
    }
    return 0;
}

bool CoversWindow() { return g_movieDirectShow == 0 ? g_movieMciOpen.load() != 0 : s_streamShows.load(); }

// The playing flag, not the movie on the window: once another file is chosen, the one still
// showing no longer holds the game in its window.
bool PlaysThroughStreamPlayer() { return g_movieDirectShow == 1 && g_moviePlaying.load() != 0; }

// Window 0's whole frame was presented again (on the frames' thread): the movie over it shows its
// frame again.
void RepaintMovie() {
    if (s_player && CoversWindow()) RepaintMoviePlayer(s_player);
}

// The window procedure's completion messages. A message that a newer movie overtook finds the
// open movie not ended and changes nothing.
void OnMovieNotification(uint32_t message, uint64_t wParam) {
    std::lock_guard<std::mutex> lock(s_movieLock);
    if (!s_player || !s_playerEnded) return;
    if (message == WM_MOVIE_EVENT && s_playerStream) {
        s_closeAsked = true;
        g_moviePlaying = 0;
        s_streamShows = false;
    } else if (message == WM_MOVIE_NOTIFY && !s_playerStream && g_movieMciOpen && wParam == MOVIE_NOTIFY_SUCCESSFUL) {
        g_moviePlaying = 0;
    }
}

}  // namespace

const FolderCommands g_movieCommands = {"movie", MOVIE_COMMANDS};

PlatformRect StreamMovieRect(const int32_t movie[4], const MovieDisplay& d) {
    return Placed(movie, d, d.offsetX, d.offsetY, d.displayWidth, d.displayHeight);
}

PlatformRect SimpleMovieRect(const int32_t movie[4], const MovieDisplay& d) {
    if (d.scaleMode != 2 || d.gameWidth <= 0 || d.gameHeight <= 0) return StreamMovieRect(movie, d);
    // The game picture fitted into the client area with its aspect ratio kept, and centred.
    const int64_t gw = d.gameWidth, gh = d.gameHeight, cw = d.clientWidth, ch = d.clientHeight;
    int64_t w = cw, h = cw * gh / gw;
    if (ch <= cw * gh / gw) {
        h = ch;
        w = ch * gw / gh;
    }
    return Placed(movie, d, static_cast<int>((cw - w) / 2), static_cast<int>((ch - h) / 2), static_cast<int>(w),
                  static_cast<int>(h));
}

int32_t StreamMovieVolume(int32_t volume) { return SoundLevelToHundredths(volume); }

int32_t SimpleMovieVolume(int32_t volume) {
    // The simple player's scale runs linearly from 0 to 1000 (full level).
    const int64_t level = int64_t{volume} * 1000 / 256;
    if (level <= 0) return SOUND_VOLUME_SILENT;
    const double h = std::trunc(2000 * std::log10(static_cast<double>(level) / 1000));
    return static_cast<int32_t>(std::clamp(h, -10000.0, 0.0));
}

int CmdMovie() {
    if (FetchCommandArgs(CMD_MOVIE) != 0) return -1;
    std::string path;
    // Reported outside the movie lock, which the window procedure takes.
    switch (RunMovieCommand(&path)) {
        case 0: return 0;
        case ERR_FILE_MISSING: ReportErrorAtF(ERR_FILE_MISSING, 1, path.c_str()); return -1;
        case ERR_MOVIE_NO_FILE: ReportErrorAt(ERR_MOVIE_NO_FILE, 0); return -1;
        default: ReportErrorAt(ERR_MOVIE_OPEN, 0); return -1;
    }
}

int CmdMovieStop() {
    if (FetchCommandArgs(CMD_MOVIE_STOP) != 0) return -1;
    MoviePlayer* closing;
    {
        std::lock_guard<std::mutex> lock(s_movieLock);
        closing = TakeOpenMovie();
        g_movieFileName.clear();
        g_moviePlaying = 0;
        g_movieVolume = 256;
        g_movieMciOpen = 0;
    }
    CloseMoviePlayer(closing);
    return 0;
}

int CmdMovieStatus() {
    if (FetchCommandArgs(CMD_MOVIE_STATUS) != 0) return -1;
    const ArgVarRef target = VarRefArg(STATUS_TARGET);
    if (!target.present) return 0;
    for (int selector = 0; selector <= 5; ++selector) {
        if (!HasArg(selector)) continue;
        const int64_t value = selector == 0 ? g_moviePlaying.load() : selector == 5 ? g_movieVolume : g_movieRect[selector - 1];
        StoreVarInt(static_cast<uint32_t>(target.variable), target.element, value);
        return 0;
    }
    return 0;
}

void StepMovie() {
    MoviePlayer* closing = nullptr;
    MoviePlayer* player;
    {
        std::lock_guard<std::mutex> lock(s_movieLock);
        if (s_closeAsked) closing = TakeOpenMovie();
        player = s_endPosted ? nullptr : s_player;
    }
    CloseMoviePlayer(closing);
    // The game's picture comes back whole where a movie was, and black beside it where the movie
    // reached past it: when no movie covers the window any more, and before another movie's first
    // frame.
    const bool shown = CoversWindow() && s_player;
    // The stream player's movie follows the game's picture to its place at the window's size now
    // (full screen switched while a movie chosen over another still shows).
    bool moved = false;
    if (player && s_playerStream && g_windows[0]) {
        const PlatformRect dest = StreamMovieRect(s_streamRect, CurrentDisplay());
        moved = dest.left != s_streamDest.left || dest.top != s_streamDest.top || dest.right != s_streamDest.right ||
                dest.bottom != s_streamDest.bottom;
        if (moved) {
            s_streamDest = dest;
            PlaceMoviePlayer(player, g_windows[0]->hwnd, dest);
        }
    }
    if (g_windows[0] && (moved || (s_movieShown && (!shown || s_playerSerial != s_shownSerial)))) {
        PaintBands(g_windows[0]);
        RepaintWindowNow(g_windows[0]);
    }
    s_movieShown = shown;
    s_shownSerial = s_playerSerial;
    if (!player) return;
    if (StepMoviePlayer(player, g_screenSize[3]) != MovieStep::ENDED) return;
    std::lock_guard<std::mutex> lock(s_movieLock);
    if (s_player != player) return;
    s_playerEnded = s_endPosted = true;
    if (!g_windows[0]) return;
    if (s_playerStream) {
        PostWindowMessage(g_windows[0]->hwnd, WM_MOVIE_EVENT, 0, 0);
    } else {
        PostWindowMessage(g_windows[0]->hwnd, WM_MOVIE_NOTIFY, MOVIE_NOTIFY_SUCCESSFUL, 0);
    }
}

uint32_t MovieTick(uint32_t natural, int64_t periodUs) {
    std::lock_guard<std::mutex> lock(s_movieLock);
    if (!s_player || s_endPosted || !CoversWindow()) return natural;
    return MoviePlayerTick(s_player, natural, periodUs);
}

void ReleaseMovie() {
    MoviePlayer* closing;
    {
        std::lock_guard<std::mutex> lock(s_movieLock);
        closing = TakeOpenMovie();
        g_movieMciOpen = 0;
        g_moviePlaying = 0;
    }
    CloseMoviePlayer(closing);
    s_movieShown = false;
}

namespace {

// A message box holds the frames (on the thread that holds them): the open movie waits.
void HoldMovie(bool held) {
    std::lock_guard<std::mutex> lock(s_movieLock);
    if (!s_player) return;
    if (held) {
        PauseMoviePlayer(s_player);
    } else {
        ResumeMoviePlayer(s_player);
    }
}

}  // namespace

int InitMovies() {
    ShutdownMovies();
    g_movieCoversWindow = CoversWindow;
    g_moviePlaysThroughStreamPlayer = PlaysThroughStreamPlayer;
    g_movieNotification = OnMovieNotification;
    g_movieRepaint = RepaintMovie;
    g_movieHold = HoldMovie;
    return 0;
}

void ShutdownMovies() {
    ReleaseMovie();
    g_movieCoversWindow = nullptr;
    g_moviePlaysThroughStreamPlayer = nullptr;
    g_movieNotification = nullptr;
    g_movieRepaint = nullptr;
    g_movieHold = nullptr;
    g_movieRect[0] = g_movieRect[1] = g_movieRect[2] = g_movieRect[3] = 0;
    g_movieVolume = 256;
    g_movieFileName.clear();
}
