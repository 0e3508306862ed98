// A virtual X server for tests and benchmarks of the sdl backend: started on a free display
// number, stopped by its own process id.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/golden.h"

class XvfbServer {
public:
    ~XvfbServer() { Stop(); }
    // Starts Xvfb with one 1024 × 768 screen and sets DISPLAY; false when it cannot start.
    bool Start();
    void Stop();
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
    std::string m_previousDisplay;
    bool m_hadDisplay = false;
};

// Moves the engine onto the sdl backend on the server's display (platform and windows started
// anew); what the X, D-Bus and GL libraries keep for the life of the process is not counted as a
// leak until LeaveSdlPlatform resets the engine onto the headless backend.
void UseSdlPlatform();
void LeaveSdlPlatform();

// Runs a program (argv[0] searched on PATH) and returns its exit status, -1 when it cannot run;
// its standard output goes to `output` when given.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// A picture of an X window taken with xwd (written to `path`): its pixels as BGRA with alpha 255.
// Empty when xwd fails or gives another format than 32 bits per pixel.
GoldenPicture TakeWindowPicture(const std::string& windowId, const std::string& path);
