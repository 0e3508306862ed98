// The frame loop: the main thread's message loop, the frame step RunFrame, and the pacing that
// holds frames to the script-chosen rate and skips drawing to catch up.
#pragma once

#include <atomic>
#include <cstdint>

#include "desktop/window.h"

struct WindowObject;

extern int32_t g_fps;
extern int32_t g_frameSkip;
extern uint32_t g_frameStepAcc;  // 16.16 ms; only the fraction carries over
extern uint32_t g_frameBase;
// g_frameTime: desktop/input.h.
extern uint32_t g_lastVblank;  // clock just after the last vertical-blank wait
extern int32_t g_vblankBudget;
extern uint8_t g_skipDrawThisFrame;
extern uint8_t g_skipDrawNextFrame;
extern uint8_t g_firstFrameShown;
extern std::atomic<uint8_t> g_running;
// g_suspended, g_menuStripShown, g_movieCoversWindow, g_popupRequest and g_popupPos: desktop/window.h.
extern int g_exitCode;  // wParam of the WM_QUIT that ended the loop

// What the frame calls in the modules that fill these; a null entry is skipped.
extern int (*g_runScriptThreads)();  // one script pass (the thread tree's); non-zero asks to quit
extern int (*g_redrawWindowLayers)(WindowObject* window);  // compose; non-zero ends the program
extern int (*g_presentWindow)(WindowObject* window);       // present (PresentWindow); non-zero ends the program
extern void (*g_resetDirtyRects)();

int InitFrameLoop();
// Gives the scheduler the shell's window state, message pump, cursor, sizes and frame step
// (start-up, once window 0 exists).
void ConnectSchedulerToShell();
// Gives the layers the windows' root-layer references, their mouse points and the frame clock.
void ConnectLayersToShell();
// Gives the graphics-card device window 0's back-buffer size and root layer.
void ConnectGpuToShell();
void ShutdownFrameLoop();

// One frame; non-zero: end the program.
uint8_t RunFrame();
// Waits for the end of the current period; 1 when the next frame's drawing is skipped.
uint8_t PaceFrame();
// Sets the rate, never below 1 frame per second.
void SetFrameRate(int64_t fps);
void SetFrameSkip(int64_t skip);
// #23: frames per second (id 0) and frame skip (id 1), each when given.
int CmdFrameRate();
// Starts the frame period anew, so that a long load does not count as lateness.
void ResetFrameClock();
// Sets the quit request and asks window 0 to close (close mode 2).
void RequestQuit();
void UpdateMenuStripVisibility();
// Takes and dispatches every waiting message; false after WM_QUIT.
bool DrainMessages();
// The main loop, from the end of start-up until WM_QUIT; returns the exit code.
int RunMainLoop();
