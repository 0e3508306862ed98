// The real tavren program started as a child on a game folder, and waits for what it does.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/wait_limit.h"

// The tavren program of the build tree the running test or benchmark program belongs to.
std::filesystem::path TavrenPath();

// tavren started on a game folder with the environment of this process and `extra` variables;
// the process id, or -1.
pid_t SpawnTavren(const std::filesystem::path& program, const std::filesystem::path& game,
                  const std::vector<std::string>& extra);

// tavren started on the folder "game" in `dir` with the sdl backend on this process's X server,
// its instance lock in `dir`/locks. What the X and D-Bus libraries keep for the life of the
// process is not the engine's: no leak check in a sanitizer build.
pid_t SpawnTavrenOnDesktop(const std::filesystem::path& program, const std::filesystem::path& dir);

// Waits up to `ms` for the process to end: its wait status, or -1 (then it is killed).
int WaitForEnd(pid_t pid, int ms);

// Polls `ready` every 10 ms for up to `seconds`.
bool PollUntil(const std::function<bool()>& ready, int seconds = STATE_WAIT_SECONDS);
