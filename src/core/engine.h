// State that every part of the engine shares.
#pragma once

#include <atomic>
#include <mutex>

// The one engine-wide lock: the log, the sound request ring, thread end states.
extern std::recursive_mutex g_engineLock;

// The quit request: set by errors with the end flag, the end command, closing the main window and
// the sound thread; read by every loop.
extern std::atomic<bool> g_quitRequested;

// The frame lock: held by the thread that runs the frames while it runs one, and by a box the
// engine draws on the window thread while it is open (desktop/message_boxes.h), so the glyphs and
// the layers are never used by two threads at once.
extern std::recursive_mutex g_frameLock;

// Holds the frame lock for a frame, counted per thread so that a wait inside can let it go.
class FrameLockHold {
public:
    FrameLockHold();
    ~FrameLockHold();
    FrameLockHold(const FrameLockHold&) = delete;
    FrameLockHold& operator=(const FrameLockHold&) = delete;
};

// Lets the frame lock go for a wait inside a frame that can last (a game paused as inactive until
// it has the focus again, a script waiting for a program it started, the input dialog) and takes
// it again after, so that a box the window thread opens meanwhile (the close confirmation) shows
// at once instead of after the wait; taken again, it waits for such a box to close. The waiting
// code touches nothing the lock guards. On a thread that holds no frame it does nothing.
class FrameLockReleased {
public:
    FrameLockReleased();
    ~FrameLockReleased();
    FrameLockReleased(const FrameLockReleased&) = delete;
    FrameLockReleased& operator=(const FrameLockReleased&) = delete;

private:
    int m_depth;
};
