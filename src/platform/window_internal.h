// Shared between the platform's window code and its SDL2 backend; not part of the interface.
#pragma once

#include <SDL2/SDL.h>

#include <string>

#include "platform/window.h"

struct PlatformWindow {
    int id = 0;
    WindowProcedure procedure = nullptr;
    uint32_t style = 0;
    PlatformRect outer{};  // outer rectangle in screen coordinates
    int clientWidth = 0, clientHeight = 0;
    bool visible = false, iconic = false, maximized = false;
    PlatformRect restoreRect{};  // outer rectangle before maximising
    PresentedFrame presented;
    SDL_Window* sdl = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;  // the presented image, uploaded
    int textureWidth = 0, textureHeight = 0;
    SDL_Texture* canvas = nullptr;   // the client area, kept between presents
    int canvasWidth = 0, canvasHeight = 0;
};

// The record of a live window, or null. Valid until the next call that creates or destroys one.
PlatformWindow* FindPlatformWindow(int window);
// The id of the first window made that still exists, 0 when none.
int FirstPlatformWindow();
// The id of the window an SDL window id belongs to, 0 when none.
int FindWindowBySdlId(uint32_t sdlId);
// Queues a message without taking the queue's input effects into account yet.
void QueueWindowMessage(const WindowMessage& message);
void SetActivePlatformWindow(int window);

// ---- The SDL2 backend (window_sdl.cpp) ----
int InitSdlVideo();
void ShutdownSdlVideo();
int CreateSdlWindow(PlatformWindow& window, const char* title);
void DestroySdlWindow(PlatformWindow& window);
void ShowSdlWindow(PlatformWindow& window, ShowCommand command);
void SetSdlWindowTitle(PlatformWindow& window, const char* title);
void MoveSdlWindow(PlatformWindow& window, int x, int y, int outerWidth, int outerHeight);
void RefreshSdlWindowRect(PlatformWindow& window);
void GetSdlFrameSize(PlatformWindow& window, int* width, int* height);
void RaiseSdlWindow(PlatformWindow& window);
int GetSdlWorkArea(PlatformRect* area);
void GetSdlScreenSize(int* width, int* height);
int GetSdlWindowMonitor(PlatformWindow& window, int* index, PlatformRect* bounds);
void GetSdlCursorScreenPos(int* x, int* y);
void ShowSdlCursor(bool show);
// Draws the clipped source rectangle of an image onto the clipped destination of the client area.
int PresentSdlPixels(PlatformWindow& window, const uint8_t* bgra, int width, int height, const PlatformRect& source,
                     const PlatformRect& dest);
// Translates every waiting SDL event into window messages on the queue.
void PumpSdlEvents();
// The Windows virtual-key code of an SDL scancode, 0 when it has none.
uint8_t VirtualKeyOfScancode(int scancode);
// Posts the key message of a virtual key going down or up (WM_SYSKEYDOWN for F10 and Alt, and
// while Alt is held).
void PostKeyMessage(int window, uint8_t vk, bool down);
// Adds a name to the drop being collected for a window; PostCollectedDrop posts it.
void CollectDroppedFile(int window, const char* utf8Name);
void PostCollectedDrop(int window);
