// What plays a Flash movie for the Flash commands. The commands keep the state scripts see
// (file, placement, the kept value, the frame count); a host shows the movie and answers what only
// a player knows. A host holds at most one movie.
#pragma once

#include <cstdint>
#include <string>

// What a host answers when asked for a root variable.
enum class FlashVariable {
    NO_PLAYER,  // no movie is playing in a player (none held, or the host has no player)
    ABSENT,     // the movie has no root variable of that name
    FOUND,      // its text is given
};

struct FlashHost {
    // Opens the movie file (an engine path relative to the game folder) in a child area of
    // window 0 at x, y, width, height (client pixels) and starts it: its total frame count, or -1
    // when the movie could not be opened (nothing is then held).
    int32_t (*open)(const char* path, const int32_t rect[4]);
    // Closes the movie held; nothing when none is.
    void (*close)();
    // Whether the movie held is playing (false when none is).
    bool (*playing)();
    // The movie's current frame (0 when none is held).
    int32_t (*currentFrame)();
    // The text of the movie's root variable `name`.
    FlashVariable (*rootVariable)(const char* name, std::string* text);
};

// No Flash player exists on Linux: this host shows nothing. Its open tells the player once a run,
// in a message box, that Flash content cannot be shown, and answers the frame count from the
// file's header (0 when the header cannot be read, with a line in info.txt); its movie never
// plays and stands at its last frame, and it has no player to ask for variables.
extern const FlashHost g_unavailableFlashHost;
// The host the commands use: the unavailable one unless a test sets another.
extern const FlashHost* g_flashHost;
// Whether the unavailable host has shown its message box in this run.
extern bool g_flashUnavailableShown;

// The frame count in the header of a Flash file on disk (an engine path); 0 after a line in
// info.txt naming the file and why its header could not be read.
int32_t ReadFlashFrameCount(const char* path);
