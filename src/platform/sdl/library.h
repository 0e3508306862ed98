// SDL2, loaded when it is first needed: by the sdl backend's start or the sdl sound output's
// open. A headless run never maps it (nor the fifty-odd libraries SDL2 pulls in, whose loading
// cost more than the rest of an empty game's run). Every SDL function the engine calls
// is listed here and called through g_sdl.
#pragma once

#include <SDL2/SDL.h>

#define TAVREN_SDL_FUNCTIONS(X) \
    X(SDL_CloseAudioDevice) \
    X(SDL_CreateColorCursor) \
    X(SDL_CreateRenderer) \
    X(SDL_CreateRGBSurfaceWithFormatFrom) \
    X(SDL_CreateSystemCursor) \
    X(SDL_CreateTexture) \
    X(SDL_CreateWindow) \
    X(SDL_DestroyRenderer) \
    X(SDL_DestroyTexture) \
    X(SDL_DestroyWindow) \
    X(SDL_DisableScreenSaver) \
    X(SDL_EnableScreenSaver) \
    X(SDL_EventState) \
    X(SDL_FlashWindow) \
    X(SDL_FreeCursor) \
    X(SDL_FreeSurface) \
    X(SDL_GetAudioDeviceName) \
    X(SDL_GetAudioDeviceSpec) \
    X(SDL_GetClipboardText) \
    X(SDL_GetCurrentVideoDriver) \
    X(SDL_GetDesktopDisplayMode) \
    X(SDL_GetDisplayBounds) \
    X(SDL_GetDisplayMode) \
    X(SDL_GetDisplayName) \
    X(SDL_GetDisplayUsableBounds) \
    X(SDL_GL_GetCurrentContext) \
    X(SDL_GL_GetCurrentWindow) \
    X(SDL_GL_GetProcAddress) \
    X(SDL_GL_MakeCurrent) \
    X(SDL_GetGlobalMouseState) \
    X(SDL_GetHint) \
    X(SDL_GetNumAudioDevices) \
    X(SDL_GetNumDisplayModes) \
    X(SDL_GetNumVideoDisplays) \
    X(SDL_GetRendererInfo) \
    X(SDL_GetRendererOutputSize) \
    X(SDL_GetWindowBordersSize) \
    X(SDL_GetWindowData) \
    X(SDL_GetWindowDisplayIndex) \
    X(SDL_GetWindowFlags) \
    X(SDL_GetWindowFromID) \
    X(SDL_GetWindowPosition) \
    X(SDL_GetWindowSize) \
    X(SDL_HasClipboardText) \
    X(SDL_HideWindow) \
    X(SDL_AddEventWatch) \
    X(SDL_DelEventWatch) \
    X(SDL_InitSubSystem) \
    X(SDL_LockTexture) \
    X(SDL_MaximizeWindow) \
    X(SDL_MinimizeWindow) \
    X(SDL_NumJoysticks) \
    X(SDL_OpenAudioDevice) \
    X(SDL_PauseAudioDevice) \
    X(SDL_PeepEvents) \
    X(SDL_PollEvent) \
    X(SDL_PumpEvents) \
    X(SDL_QuitSubSystem) \
    X(SDL_RaiseWindow) \
    X(SDL_RenderClear) \
    X(SDL_RenderCopy) \
    X(SDL_RenderFillRect) \
    X(SDL_RenderPresent) \
    X(SDL_RenderSetClipRect) \
    X(SDL_RenderTargetSupported) \
    X(SDL_ResetHint) \
    X(SDL_RestoreWindow) \
    X(SDL_SetClipboardText) \
    X(SDL_SetCursor) \
    X(SDL_SetEventFilter) \
    X(SDL_SetHint) \
    X(SDL_SetRenderDrawColor) \
    X(SDL_SetRenderTarget) \
    X(SDL_SetTextureBlendMode) \
    X(SDL_SetWindowAlwaysOnTop) \
    X(SDL_SetWindowData) \
    X(SDL_SetWindowDisplayMode) \
    X(SDL_SetWindowFullscreen) \
    X(SDL_SetWindowMaximumSize) \
    X(SDL_SetWindowMinimumSize) \
    X(SDL_SetWindowModalFor) \
    X(SDL_SetWindowPosition) \
    X(SDL_SetWindowResizable) \
    X(SDL_SetWindowSize) \
    X(SDL_SetWindowTitle) \
    X(SDL_ShowCursor) \
    X(SDL_ShowWindow) \
    X(SDL_UnlockTexture) \
    X(SDL_UpdateTexture) \
    X(SDL_WarpMouseGlobal) \
    X(SDL_WasInit) \
    X(SDL_free)

struct SdlLibrary {
#define TAVREN_SDL_MEMBER(name) decltype(&::name) name = nullptr;
    TAVREN_SDL_FUNCTIONS(TAVREN_SDL_MEMBER)
#undef TAVREN_SDL_MEMBER
};

// The library's run-time name.
constexpr const char* SDL_LIBRARY_NAME = "libSDL2-2.0.so.0";

// Filled by the first LoadSdl that succeeds; read only after a LoadSdl has returned true on the
// calling thread or on a thread that started it (or under a lock taken after the load).
extern SdlLibrary g_sdl;

// Loads SDL2 once (any thread). true when g_sdl is filled; false when SDL2 cannot be loaded,
// which is said once on standard error.
bool LoadSdl();
