#include "gpu/device.h"

#include "gpu/epoxy_library.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/files.h"
#include "gpu/draw.h"
#include "gpu/effect.h"
#include "gpu/textures.h"
#include "images/image_decode.h"
#include "layers/layer.h"
#include "platform/platform.h"
#include "platform/window.h"

std::atomic<uint8_t> g_gpuDrawing;
int32_t g_d3dScaleFilter;
int32_t g_smoothScaling;
uint8_t g_skipHardwareVp;
uint8_t g_texture16Bit;
int32_t g_textureFormat;
uint8_t g_textureDither;
int32_t g_tileWidthLimit;
int32_t g_tileHeightLimit;

std::atomic<uint8_t> g_deviceResetPending;
int32_t g_maxTextureSize[2];
uint8_t g_refuseGpuDevice;
GpuHost g_gpuHost;
uint32_t g_whiteTexture, g_blackTexture;

namespace {

// The device's objects, each 0 (or EGL_NO_...) while it does not exist.
EGLDisplay s_display = EGL_NO_DISPLAY;
EGLContext s_context = EGL_NO_CONTEXT;
GLuint s_renderTarget;    // framebuffer object of the back buffer's size
GLuint s_backBuffer;      // its colour renderbuffer
GLuint s_readbackBuffer;  // pixel-pack buffer of the back buffer's bytes
int32_t s_backBufferSize[2];
bool s_robust;      // the context reports a reset of the graphics card (glGetGraphicsResetStatus)
bool s_capsLogged;  // the renderer and its limits are logged on the first device only
bool s_modesLogged; // the display modes are logged on the first device only

constexpr const char* WHITE_PICTURE = "cgsys\\white.png";
constexpr const char* BLACK_PICTURE = "cgsys\\black.png";

void Log(const char* utf8) { WriteInfoLog("", Utf8ToCp932(utf8)); }

void LogAndBox(const char* title, const char* utf8) {
    const std::string text = Utf8ToCp932(utf8);
    WriteInfoLog("", "%s", text);
    ErrorBox(title ? Utf8ToCp932(title).c_str() : nullptr, "%s", text);
}

// The display of the default EGL platform without a window: surfaceless, else the first device.
// It stays initialised for the process: terminating it unloads the driver, which loses what the
// driver set up once per process, and the next device would load it again.
EGLDisplay OpenDisplay() {
    static EGLDisplay opened = EGL_NO_DISPLAY;
    if (g_refuseGpuDevice == REFUSE_DISPLAY || !LoadEpoxy() || !g_epoxy.epoxy_has_egl()) return EGL_NO_DISPLAY;
    if (opened != EGL_NO_DISPLAY) return opened;
    EGLDisplay display = EGL_NO_DISPLAY;
    if (g_epoxy.epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        display = g_epoxy.eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (display == EGL_NO_DISPLAY && g_epoxy.epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration")) {
        EGLDeviceEXT device;
        EGLint count = 0;
        if (g_epoxy.eglQueryDevicesEXT(1, &device, &count) && count > 0) {
            display = g_epoxy.eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
        }
    }
    if (display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
    if (!g_epoxy.eglInitialize(display, nullptr, nullptr)) return EGL_NO_DISPLAY;
    if (!g_epoxy.epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")) return EGL_NO_DISPLAY;
    opened = display;
    return display;
}

// A context of the API and version, current on this thread; EGL_NO_CONTEXT when the driver
// offers none (or one of a lower version). Where the driver can tell of a reset of the graphics
// card, the context is asked to lose itself on one and say so (s_robust), so that the frame's
// check re-creates the device.
EGLContext CreateContext(bool es) {
    if (g_refuseGpuDevice == REFUSE_CONTEXT || !g_epoxy.eglBindAPI(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) return EGL_NO_CONTEXT;
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!g_epoxy.epoxy_has_egl_extension(s_display, "EGL_KHR_no_config_context")) {
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, es ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        if (!g_epoxy.eglChooseConfig(s_display, wanted, &config, 1, &count) || count < 1) return EGL_NO_CONTEXT;
    }
    // The version (and profile), then the reset notification, which is cut off again where the
    // driver refuses it.
    EGLint attributes[9] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, es ? 0 : 3};
    int end = 4;
    if (!es) {
        attributes[end++] = EGL_CONTEXT_OPENGL_PROFILE_MASK;
        attributes[end++] = EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT;
    }
    // OpenGL ES has its own name for it in the extension; OpenGL has only EGL 1.5's.
    attributes[end] = es ? EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT : EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY;
    attributes[end + 1] = EGL_LOSE_CONTEXT_ON_RESET;
    attributes[end + 2] = EGL_NONE;
    EGLContext context = EGL_NO_CONTEXT;
    s_robust = g_epoxy.epoxy_has_egl_extension(s_display, "EGL_EXT_create_context_robustness");
    if (s_robust) context = g_epoxy.eglCreateContext(s_display, config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        s_robust = false;
        attributes[end] = EGL_NONE;
        context = g_epoxy.eglCreateContext(s_display, config, EGL_NO_CONTEXT, attributes);
    }
    if (context == EGL_NO_CONTEXT) return EGL_NO_CONTEXT;
    ReleaseWindowGlContext();
    if (!g_epoxy.eglMakeCurrent(s_display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) ||
        g_epoxy.epoxy_is_desktop_gl() == es || g_epoxy.epoxy_gl_version() < (es ? 30 : 33)) {
        g_epoxy.eglMakeCurrent(s_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        g_epoxy.eglDestroyContext(s_display, context);
        return EGL_NO_CONTEXT;
    }
    return context;
}

// The render target and its read-back buffer; false after GL errors.
bool CreateRenderTarget(int32_t width, int32_t height) {
    const bool made = CreateColourTarget(width, height, &s_renderTarget, &s_backBuffer);
    g_epoxy.glGenBuffers(1, &s_readbackBuffer);
    g_epoxy.glBindBuffer(GL_PIXEL_PACK_BUFFER, s_readbackBuffer);
    g_epoxy.glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(width) * height * 4, nullptr, GL_STREAM_READ);
    g_epoxy.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return made && g_epoxy.glGetError() == GL_NO_ERROR;
}

void LogUnreadable(const char* name) { WriteInfoLog("", Utf8ToCp932("%s を読み込めませんでした。"), name); }

// Whether both system pictures are there, asked before the driver is loaded: without them the
// device would be made only to be released again. A missing one is logged as an unreadable one.
bool SystemPicturesFound() {
    for (const char* name : {WHITE_PICTURE, BLACK_PICTURE}) {
        LoadedFile file{};
        if (FindDataFile(&file, name) <= 0) {
            LogUnreadable(name);
            return false;
        }
    }
    return true;
}

// A system texture: the PNG file decoded, pixels of the key colour made transparent black. -1 when
// the file cannot be read, which is only logged: the device's failures end in processor drawing,
// never in the end of the program. A picture that makes no texture, a damaged one included, shows
// `failure` and gives 0: the device works without that fade target.
int LoadSystemTexture(const char* name, GLuint* texture, const char* failure) {
    LoadedFile file{};
    if (OpenDataFile(&file, name, 0, 1) != 0) {
        LogUnreadable(name);
        return -1;
    }
    DecodedImage image;
    const int decoded = DecodePngQuietly(file.data, file.size, name, &image);
    std::free(file.data);
    if (decoded == 0 && image.pixels) {
        uint32_t* pixel = reinterpret_cast<uint32_t*>(image.pixels);
        for (int64_t i = 0, n = int64_t{image.width} * image.height; i < n; ++i) {
            if (pixel[i] == g_keyColour) pixel[i] = 0;
        }
        *texture = CreateDeviceTexture(image.width, image.height, image.pixels);
    }
    FreeDecodedImage(&image);
    if (!*texture) LogAndBox("", failure);
    return 0;
}

// The display modes of window 0's monitor, once per run, under the names of the pixel formats the
// modes are listed for: 32-bit modes as X8R8G8B8 and 16-bit ones as R5G6B5; the other formats have
// no modes of their own on this host.
void LogDisplayModes() {
    s_modesLogged = true;
    const std::vector<DesktopMode> modes = g_gpuHost.displayModes ? g_gpuHost.displayModes() : std::vector<DesktopMode>{};
    static constexpr struct {
        const char* name;
        int32_t bits;
    } FORMATS[] = {{"X8R8G8B8", 32}, {"A8R8G8B8", 0}, {"A2B10G10R10", 0}, {"X1R5G5B5", 0}, {"A1R5G5B5", 0}, {"R5G6B5", 16}};
    for (const auto& format : FORMATS) {
        int index = 0;
        for (const DesktopMode& mode : modes) {
            if (format.bits == 0 || mode.bitsPerPixel != format.bits) continue;
            WriteInfoLog("", "[%3d]%4dx%4d (%dHz) %s", index++, mode.width, mode.height, mode.refreshRate, format.name);
        }
    }
    Log("ディスプレイモード取得完了");
}

// The free texture memory in MB as the driver tells it (GL_NVX_gpu_memory_info, else
// GL_ATI_meminfo, both in KB); -1 when it offers neither.
int FreeTextureMemoryMb() {
    GLint kilobytes[4] = {-1, -1, -1, -1};
    if (g_epoxy.epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
        g_epoxy.glGetIntegerv(GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, kilobytes);
    } else if (g_epoxy.epoxy_has_gl_extension("GL_ATI_meminfo")) {
        g_epoxy.glGetIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, kilobytes);
    }
    return kilobytes[0] < 0 ? -1 : kilobytes[0] >> 10;
}

void DeleteTexture(GLuint* texture) {
    if (*texture) g_epoxy.glDeleteTextures(1, texture);
    *texture = 0;
}

// What processor drawing needs for the rest of the run.
void FallBackToProcessor() {
    g_d3dScaleFilter = 0;
    g_smoothScaling = 1;
    g_gpuDrawing = 0;
}

}  // namespace

void InitGpuDevice() {
    g_deviceResetPending = 0;
    g_maxTextureSize[0] = g_maxTextureSize[1] = 256;
    g_refuseGpuDevice = 0;
    g_gpuHost = {};
    s_capsLogged = s_modesLogged = false;
    g_gpuEffectFault = 0;
    ConnectTexturesToLayers();
    ConnectDrawingToLayers();
    // Only this thread's EGL state is read first: in engine-thread mode the window thread asks
    // while the engine thread may be re-creating the device. Without graphics-card drawing (which
    // a host without EGL falls back to), or before a device loaded libepoxy, no context of ours
    // can be current and EGL is not asked at all.
    g_releaseDeviceGlContext = [] {
        if (g_gpuDrawing && EpoxyLoaded() && g_epoxy.epoxy_has_egl() && g_epoxy.eglGetCurrentContext() != EGL_NO_CONTEXT) UnbindGpuDevice();
    };
}

void ShutdownGpuDevice() { ReleaseDirect3D(); }

void ClearGlErrors() {
    while (g_epoxy.glGetError() != GL_NO_ERROR) {
    }
}

bool CreateColourTarget(int32_t width, int32_t height, uint32_t* framebuffer, uint32_t* renderbuffer) {
    ClearGlErrors();
    g_epoxy.glGenRenderbuffers(1, renderbuffer);
    g_epoxy.glBindRenderbuffer(GL_RENDERBUFFER, *renderbuffer);
    g_epoxy.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    g_epoxy.glGenFramebuffers(1, framebuffer);
    g_epoxy.glBindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
    g_epoxy.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, *renderbuffer);
    return g_epoxy.glGetError() == GL_NO_ERROR && g_epoxy.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool GpuRenderTarget(uint32_t* framebuffer, int32_t* width, int32_t* height) {
    if (!BindGpuDevice() || !s_renderTarget) return false;
    if (framebuffer) *framebuffer = s_renderTarget;
    if (width) *width = s_backBufferSize[0];
    if (height) *height = s_backBufferSize[1];
    return true;
}

bool BindGpuDevice() {
    if (s_context == EGL_NO_CONTEXT) return false;
    if (g_epoxy.eglGetCurrentContext() == s_context) return true;
    ReleaseWindowGlContext();
    return g_epoxy.eglMakeCurrent(s_display, EGL_NO_SURFACE, EGL_NO_SURFACE, s_context);
}

void UnbindGpuDevice() {
    if (s_context != EGL_NO_CONTEXT && g_epoxy.eglGetCurrentContext() == s_context) {
        g_epoxy.eglMakeCurrent(s_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

int InitDirect3D() {
    Log("Direct3D初期化開始");
    if (!SystemPicturesFound() || CreateD3DDevice() != 0) return 1;
    Log("Direct3D初期化完了");
    if (LogDeviceCaps() != 0) return 1;
    Log("VGA情報取得完了");
    if (SetupDeviceStates() != 0) {
        ReleaseDirect3D();
        return 1;
    }
    Log("Direct3D設定初期化完了");
    if (CreateVertexLayout() != 0) {
        Log("CreateVertexDeclaration Error.");
        ErrorBox("", "%s", Utf8ToCp932("CreateVertexDeclaration エラー."));
        return -2;
    }
    if (CreateShaderEffect() != 0) return -2;
    Log("PixelShader初期化完了");
    return 0;
}

int CreateD3DDevice() {
    s_display = OpenDisplay();
    if (s_display == EGL_NO_DISPLAY) {
        LogAndBox(nullptr, "[DX]オブジェクトを生成できませんでした。");
        return -1;
    }
    Log("[DX]オブジェクトを生成しました。");
    if (!s_modesLogged) LogDisplayModes();
    if (!g_skipHardwareVp) s_context = CreateContext(false);
    if (s_context != EGL_NO_CONTEXT) {
        Log("[DX]ハードウェアの理想の状態で初期化成功しました。");
    } else {
        Log("[DX]ハードウェアの理想の状態で初期化できませんでした。");
        s_context = CreateContext(true);
        if (s_context == EGL_NO_CONTEXT) {
            Log("[DX]ハードウェアの２番目に理想の状態で初期化できませんでした。");
            ErrorBox(nullptr, "%s", Utf8ToCp932("[Direct3Dエラー]頂点処理ソフトウェアエミュレーションに失敗しました。"));
            Log("[DX]頂点処理ソフトウェアエミュレーションに失敗しました。");
            s_display = EGL_NO_DISPLAY;
            return -1;
        }
        Log("[DX]ハードウェアの２番目に理想の状態で初期化成功しました。");
    }
    int32_t width = 1, height = 1;
    if (g_gpuHost.backBufferSize) g_gpuHost.backBufferSize(&width, &height);
    s_backBufferSize[0] = width > 0 ? width : 1;
    s_backBufferSize[1] = height > 0 ? height : 1;
    if (!CreateRenderTarget(s_backBufferSize[0], s_backBufferSize[1])) {
        LogAndBox("エラー", "オフスクリーンサーフェスを生成できませんでした。");
        return -1;
    }
    WriteInfoLog("", Utf8ToCp932("オフスクリーンサーフェス(L) %dx%d 生成しました."), s_backBufferSize[0], s_backBufferSize[1]);
    return 0;
}

int ShaderVersionCode(const char* version, bool es) {
    if (!version) return 0;
    // "OpenGL ES GLSL ES 3.20 ..." on OpenGL ES, "4.50 ..." on desktop OpenGL.
    const char* digits = version;
    while (*digits && (*digits < '0' || *digits > '9')) ++digits;
    char* end = nullptr;
    const long major = std::strtol(digits, &end, 10);
    if (end == digits || *end != '.') return 0;
    const long minor = std::strtol(end + 1, nullptr, 10);
    const long code = major * 100 + minor;
    return code >= (es ? 300 : 330) ? 20 : 0;
}

int LogDeviceCaps() {
    if (s_capsLogged) return 0;
    s_capsLogged = true;
    const bool es = !g_epoxy.epoxy_is_desktop_gl();
    const int freeMemory = FreeTextureMemoryMb();
    if (freeMemory >= 0) {
        WriteInfoLog("", Utf8ToCp932("■Texture Mem Free = %d MB"), freeMemory);
    } else {
        Log("■Texture Mem Free = 不明");
    }
    const auto text = [](GLenum name) {
        const GLubyte* value = g_epoxy.glGetString(name);
        return value ? reinterpret_cast<const char*>(value) : "";
    };
    WriteInfoLog("", "GL_VENDOR = %s", text(GL_VENDOR));
    WriteInfoLog("", "GL_RENDERER = %s", text(GL_RENDERER));
    WriteInfoLog("", "GL_VERSION = %s", text(GL_VERSION));
    WriteInfoLog("", "GL_SHADING_LANGUAGE_VERSION = %s", text(GL_SHADING_LANGUAGE_VERSION));
    GLint size = 0, units = 0, renderbuffer = 0;
    g_epoxy.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    g_epoxy.glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    g_epoxy.glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    const int pixelShader = ShaderVersionCode(text(GL_SHADING_LANGUAGE_VERSION), es);
    WriteInfoLog("", Utf8ToCp932("■PixelShaderVersion = %d"), pixelShader);
    WriteInfoLog("", "MaxSimultaneousTextures = %d", units);
    WriteInfoLog("", "MaxTextureWidth = %d", size);
    WriteInfoLog("", "MaxTextureHeight = %d", size);
    WriteInfoLog("", "MaxRenderbufferSize = %d", renderbuffer);
    g_maxTextureSize[0] = g_maxTextureSize[1] = size;
    if (pixelShader < 20) {
        const std::string title = Utf8ToCp932("環境チェック");
        ErrorBox(title.c_str(), "%s",
                 Utf8ToCp932("ビデオカードにピクセルシェーダ 2.0以降 が実装されていません。\r\n"
                             "ビデオカードが推奨スペック(※DirectX9.0 に対応したAGP/PCI-E接続ビデオカード、もしくはチップセット)を\r\n"
                             "満たしていない可能性があります。\r\n\r\n"
                             "[エンジン設定.exe]を起動して頂き、ゲーム画面の描画方法の項目を【 CPU(バイリニア) 】にセットして\r\n"
                             "起動し直していただければ動作いたします。"));
        return 1;
    }
    return 0;
}

int SetupDeviceStates() {
    // The fixed states; the ones OpenGL's defaults already hold are set all the same, so that a
    // driver that refuses one says so in the log.
    struct State {
        void (*apply)();
        const char* failure;
    };
    static constexpr State STATES[] = {
        {[] { g_epoxy.glDisable(GL_CULL_FACE); }, "D3DRS_CULLMODE Error."},
        {[] { g_epoxy.glDisable(GL_DEPTH_TEST); }, "D3DRS_ZENABLE Error."},
        {[] { g_epoxy.glDepthMask(GL_FALSE); }, "D3DRS_ZWRITEENABLE Error."},
        {[] { g_epoxy.glDepthFunc(GL_NEVER); }, "D3DRS_ZFUNC Error."},
        {[] { g_epoxy.glEnable(GL_BLEND); }, "D3DRS_ALPHABLENDENABLE Error."},
        {[] { g_epoxy.glDisable(GL_DITHER); }, "D3DRS_DITHERENABLE Error."},
        {[] { g_epoxy.glBindFramebuffer(GL_FRAMEBUFFER, s_renderTarget); }, "GetBackBuffer Error."},
    };
    ClearGlErrors();
    for (const State& state : STATES) {
        state.apply();
        if (g_epoxy.glGetError() != GL_NO_ERROR) WriteInfoLog("", "%s", state.failure);
    }
    g_epoxy.glViewport(0, 0, s_backBufferSize[0], s_backBufferSize[1]);
    // Every texture clamps at its edges (CreateDeviceTexture), in place of the sampler states.
    Log("デバイス設定完了");
    if (LoadSystemTexture(WHITE_PICTURE, &g_whiteTexture, "WHITETEXBUF ERROR.") != 0) return -1;
    if (LoadSystemTexture(BLACK_PICTURE, &g_blackTexture, "BLACKTEXBUF ERROR.") != 0) return -1;
    return 0;
}

uint32_t TextureInternalFormat(int32_t format) {
    switch (format) {
    case 0: case 21: return GL_RGBA8;
    case 26: return GL_RGBA4;
    default: return 0;
    }
}

uint32_t TexelType(TexelLayout layout) { return layout == TexelLayout::FOUR_BITS ? GL_UNSIGNED_SHORT_4_4_4_4 : GL_UNSIGNED_BYTE; }

uint32_t CreateDeviceTexture(int32_t width, int32_t height, const uint8_t* pixels, TexelLayout layout) {
    const GLenum format = TextureInternalFormat(g_textureFormat);
    if (!format || width < 1 || height < 1 || width > g_maxTextureSize[0] || height > g_maxTextureSize[1]) return 0;
    ClearGlErrors();
    GLuint texture = 0;
    g_epoxy.glGenTextures(1, &texture);
    g_epoxy.glBindTexture(GL_TEXTURE_2D, texture);
    g_epoxy.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    g_epoxy.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_epoxy.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The bytes are uploaded as they lie (B, G, R, A; four-bit values in the same order), which
    // OpenGL ES takes too; sampling swaps red and blue back.
    g_epoxy.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
    g_epoxy.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    g_epoxy.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    g_epoxy.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, GL_RGBA, TexelType(layout), pixels);
    if (g_epoxy.glGetError() != GL_NO_ERROR) {
        g_epoxy.glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

int ReleaseDirect3D() {
    ReleaseEffect();
    if (s_context != EGL_NO_CONTEXT) {
        // A lost context cannot be made current: its objects go with it.
        if (BindGpuDevice()) {
            DeleteTexture(&g_whiteTexture);
            DeleteTexture(&g_blackTexture);
            if (s_renderTarget) g_epoxy.glDeleteFramebuffers(1, &s_renderTarget);
            if (s_backBuffer) g_epoxy.glDeleteRenderbuffers(1, &s_backBuffer);
            if (s_readbackBuffer) g_epoxy.glDeleteBuffers(1, &s_readbackBuffer);
            g_epoxy.eglMakeCurrent(s_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        g_epoxy.eglDestroyContext(s_display, s_context);
    }
    // The context took every layer texture with it.
    ForgetLayerTextures();
    g_whiteTexture = g_blackTexture = 0;
    s_renderTarget = s_backBuffer = s_readbackBuffer = 0;
    s_context = EGL_NO_CONTEXT;
    s_display = EGL_NO_DISPLAY;
    return 0;
}

int ResetD3DDevice() {
    ReleaseDirect3D();
    if (InitDirect3D() != 0) {
        ReleaseDirect3D();
        FallBackToProcessor();
        LogAndBox("", "GPU描画が出来ませんでした。CPU描画に移行します。");
        return -1;
    }
    Log("DeviceReset End.");
    if (g_gpuHost.rootLayer) ForEachLayerTexture(g_gpuHost.rootLayer());
    return 0;
}

int ServiceDeviceReset() {
    const bool requested = g_deviceResetPending.exchange(0) != 0;
    if (!g_gpuDrawing) return 0;
    // Lost: the context can no longer be made current, or the graphics card was reset under it.
    const bool lost = s_context != EGL_NO_CONTEXT && (!BindGpuDevice() || (s_robust && g_epoxy.glGetGraphicsResetStatus() != GL_NO_ERROR));
    if (!requested && !lost) return 0;
    Log("-------------------- Direct3D (L)初期化します.");
    return ResetD3DDevice();
}

void StartGpuDevice() {
    if (!g_gpuDrawing) return;
    if (InitDirect3D() != 0) {
        ReleaseDirect3D();
        FallBackToProcessor();
        return;
    }
    UnbindGpuDevice();
}
