// State that every part of the engine shares.
#pragma once

#include <atomic>
#include <mutex>

// The one engine-wide lock: the log, the sound request ring, thread end states.
extern std::recursive_mutex g_engineLock;

// The quit request: set by errors with the end flag, the end command, closing the main window and
// the sound thread; read by every loop.
extern std::atomic<bool> g_quitRequested;
