// The graphics-card device: an offscreen OpenGL context made through EGL, independent of any
// window (EGL's surfaceless platform, else the first EGL device), OpenGL 3.3 core or, where the
// driver offers only that, OpenGL ES 3.0; function pointers through libepoxy, which the first
// device loads (gpu/epoxy_library.h). Its render target is a framebuffer object of the back
// buffer's size, read back through a pixel-pack buffer.
//
// The context is current on one thread at a time: every entry below makes it current on the
// calling thread (BindGpuDevice), and the start-up, the re-creation and the engine thread's end
// let it go again (UnbindGpuDevice), so the thread that runs the frames can take it. Failures are
// logged to info.txt; any failure of the device ends in processor drawing for the rest of the
// run, never in a stop of the program.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

struct DesktopMode;
struct TreeNode;

// User settings that the device reads (qzcfg.dat, written by the settings module).
// Layers marked for the graphics card are drawn there. Atomic: the window procedure reads it while
// the frame thread may fall back to the processor.
extern std::atomic<uint8_t> g_gpuDrawing;
extern int32_t g_d3dScaleFilter;
extern int32_t g_smoothScaling;
extern uint8_t g_skipHardwareVp;  // start device creation at the second level (OpenGL ES 3.0)
extern uint8_t g_texture16Bit;
extern int32_t g_textureFormat;   // 21 32-bit, 26 16-bit (RGBA4), 0 without the file: 32-bit
extern uint8_t g_textureDither;
extern int32_t g_tileWidthLimit;  // 0: no limit
extern int32_t g_tileHeightLimit;

// Set by the window and display-mode code (the window procedure) when window 0's size, monitor or
// mode changes; taken by ServiceDeviceReset on the frame thread.
extern std::atomic<uint8_t> g_deviceResetPending;
// Largest texture width and height of the device; 256 x 256 until the device was first asked.
extern int32_t g_maxTextureSize[2];
// The textures of "cgsys\white.png" and "cgsys\black.png", 0 while absent: the fades toward white
// and toward black.
extern uint32_t g_whiteTexture, g_blackTexture;
// Device creation fails as on a host without EGL (REFUSE_DISPLAY) or with a driver that offers
// neither OpenGL 3.3 nor OpenGL ES 3.0 (REFUSE_CONTEXT); 0 makes it (tests).
constexpr uint8_t REFUSE_DISPLAY = 1, REFUSE_CONTEXT = 2;
extern uint8_t g_refuseGpuDevice;

// What the device needs of the windows, filled by the shell at start-up; a null entry gives
// nothing (a back buffer of 1 x 1, no layers to upload again).
struct GpuHost {
    // The back buffer's size: window 0's game size, or its client size in full screen or
    // maximised.
    void (*backBufferSize)(int32_t* width, int32_t* height);
    // Window 0's root layer node.
    TreeNode* (*rootLayer)();
    // Window 0's game size: the size of the scene layer and of a screen capture.
    void (*gameSize)(int32_t* width, int32_t* height);
    // The display modes of window 0's monitor, logged when the first device is made.
    std::vector<DesktopMode> (*displayModes)();
};
extern GpuHost g_gpuHost;

// The module: resets every value above but the settings, and connects the layers to the texture
// upload. The shutdown releases the device.
void InitGpuDevice();
void ShutdownGpuDevice();

// 0 when the device, its states, the vertex layout and the effect are ready; 1 when the device, the
// capability check or the states failed, or at once, before the driver is loaded, when
// "cgsys\white.png" or "cgsys\black.png" is missing; -2 when the vertex layout or the effect
// failed. A caller that gets non-zero releases what was made (ReleaseDirect3D) and draws
// with the processor.
int InitDirect3D();
// The display, the context (falling from OpenGL 3.3 core to OpenGL ES 3.0; robust where the driver
// offers it), the render target and the read-back buffer; the first device of the run logs the
// display modes. 0 or -1, after a box when there is no display, no context or no render target.
int CreateD3DDevice();
// Logs the free texture memory ("不明" where the driver does not tell it), the renderer, its version
// and limits once per run and sets g_maxTextureSize; 1 when the
// shading language stands below pixel shader 2.0, else 0.
int LogDeviceCaps();
// The fixed states and the white and black textures (pixels of the key colour transparent black).
// 0, or -1 when either file cannot be read (logged only). A picture that makes no texture (a
// damaged one too) is shown and logged and leaves its texture 0.
int SetupDeviceStates();
// Re-creates the device and uploads every on-GPU layer under window 0's root again: 0; -1 after
// falling back to processor drawing for the rest of the run.
int ResetD3DDevice();
// Releases the textures of every on-GPU layer, the white and black textures, the render target and
// the context (the EGL display stays for the process). Returns 0.
int ReleaseDirect3D();
// The frame's check: with GPU drawing on, a pending reset request or a lost context (one that can
// no longer be made current, or a robust one that reports a reset) re-creates the device, logged
// first (ResetD3DDevice's result); otherwise the request is dropped and 0 returned.
int ServiceDeviceReset();

// The start-up step: with GPU drawing on, makes the device; without one, releases what was made
// and switches to processor drawing (without the box of a failed re-creation). Lets the context go for the frame thread.
void StartGpuDevice();

// A framebuffer object with a colour renderbuffer (RGBA8) of width x height, left bound; false after
// GL errors or when it is incomplete (the names are made either way, for the caller to delete).
bool CreateColourTarget(int32_t width, int32_t height, uint32_t* framebuffer, uint32_t* renderbuffer);
// The render target (a framebuffer object name) and its size, each pointer may be null; false
// without a device.
bool GpuRenderTarget(uint32_t* framebuffer, int32_t* width, int32_t* height);
// Makes the device's context current on the calling thread; false when there is no device.
bool BindGpuDevice();
// Drops the errors OpenGL recorded so far, so that the next check sees only what follows.
void ClearGlErrors();
// Lets the context go from the calling thread (the thread that runs frames, before it ends).
void UnbindGpuDevice();

// The pixel-shader code that a shading-language version text stands for: 20 for GLSL 3.30 and
// above (GLSL ES 3.00 and above with `es`), 0 below or for a text that is not a version.
int ShaderVersionCode(const char* version, bool es);
// The OpenGL internal format of textures for a g_textureFormat value: GL_RGBA4 for 26, GL_RGBA8
// for 21 and for 0 (no settings file); 0 for any other value.
uint32_t TextureInternalFormat(int32_t format);
// The layout of pixels handed to a texture: B, G, R, A bytes, or 16-bit values of four bits a
// channel, B in the top bits, then G, R and A (PackTo16Bit's).
enum class TexelLayout { BYTES, FOUR_BITS };
// A single-level texture of width x height holding `pixels` (rows top-down) in the format of
// g_textureFormat, clamped at its edges; 0 when it cannot be made.
uint32_t CreateDeviceTexture(int32_t width, int32_t height, const uint8_t* pixels, TexelLayout layout = TexelLayout::BYTES);
// The OpenGL type of pixels of the layout as they are handed over with the format GL_RGBA.
uint32_t TexelType(TexelLayout layout);
