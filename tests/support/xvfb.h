// A virtual X server for tests and benchmarks of the sdl backend: started on a free display
// number, stopped by its own process id.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/golden.h"
#include "support/wait_limit.h"

class XvfbServer {
public:
    explicit XvfbServer(int width = 1024, int height = 768) : m_width(width), m_height(height) {}
    ~XvfbServer() { Stop(); }
    // Starts Xvfb with one screen of the size given (1024 × 768 unless told) and sets DISPLAY
    // (nothing when it runs already); false when it cannot start, and a failure of the test when it
    // runs but does not serve.
    bool Start();
    // Starts openbox on the server, as a player's desktop has a window manager: frames, focus,
    // maximising and full-screen requests then go through it. False when it cannot start (and a
    // failure of the test when it runs but does not start managing windows). `config`: an openbox
    // configuration file to start with instead of the desktop's (keys bound to actions).
    bool StartWindowManager(const std::string& config = "");
    // Kills the window manager as a crash ends it: what it wrote on the root window stays.
    void KillWindowManager();
    void Stop();
    const std::string& Display() const { return m_display; }
    pid_t Pid() const { return m_pid; }

private:
    int m_width, m_height;
    pid_t m_pid = -1;
    pid_t m_windowManagerPid = -1;
    std::string m_display;
    std::string m_previousDisplay;
    bool m_hadDisplay = false;
};

// Starts the server and moves the engine onto the sdl backend in it (windows and platform made
// again); false when Xvfb cannot start. Leak checks are off until LeaveSdlOnXvfb: what the X,
// D-Bus and GL libraries keep for the life of the process is not the engine's.
bool StartSdlOnXvfb(XvfbServer* server);
// Resets the engine (leaving SDL before the server goes away) and turns leak checks on again.
void LeaveSdlOnXvfb();

// Runs a program (argv[0] searched on PATH) and returns its exit status, -1 when it cannot run;
// its standard output goes to `output` when given.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// The screen's root window (as xwininfo gives ids): a picture of it is what the screen shows.
std::string RootWindowId();

// A picture of an X window taken with xwd (written to `path`): its pixels as BGRA with alpha 255.
// Empty when xwd fails or gives pixels of other than 24 or 32 bits.
GoldenPicture TakeWindowPicture(const std::string& windowId, const std::string& path);

// Runs frames as the main loop does until `done` holds or `seconds` have passed; false then.
bool RunFramesUntil(const std::function<bool()>& done, int seconds = STATE_WAIT_SECONDS);
