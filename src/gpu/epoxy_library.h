// libepoxy, loaded when the graphics-card device is first made (gpu/device.h), not linked: its
// thousands of entry points are relocated when it is mapped, which cost an empty game's start as
// much again as the rest of its loading. A game that draws on the processor never maps it. Every
// function of libepoxy and every EGL and OpenGL entry point the engine calls is listed here and
// called through g_epoxy.
#pragma once

#include <epoxy/egl.h>
#include <epoxy/gl.h>

// libepoxy's own functions.
#define TAVREN_EPOXY_FUNCTIONS(X) \
    X(epoxy_gl_version) \
    X(epoxy_has_egl) \
    X(epoxy_has_egl_extension) \
    X(epoxy_has_gl_extension) \
    X(epoxy_is_desktop_gl)

// The EGL and OpenGL entry points. libepoxy exports each as a pointer named epoxy_<name>, and its
// headers rename <name> to it, so a member `glClear` is declared and called as `epoxy_glClear`.
#define TAVREN_EPOXY_ENTRY_POINTS(X) \
    X(eglBindAPI) \
    X(eglChooseConfig) \
    X(eglCreateContext) \
    X(eglDestroyContext) \
    X(eglGetCurrentContext) \
    X(eglGetPlatformDisplayEXT) \
    X(eglInitialize) \
    X(eglMakeCurrent) \
    X(eglQueryDevicesEXT) \
    X(glActiveTexture) \
    X(glAttachShader) \
    X(glBindBuffer) \
    X(glBindFramebuffer) \
    X(glBindRenderbuffer) \
    X(glBindSampler) \
    X(glBindTexture) \
    X(glBindVertexArray) \
    X(glBlendEquation) \
    X(glBlendFunc) \
    X(glBufferData) \
    X(glBufferSubData) \
    X(glCheckFramebufferStatus) \
    X(glClear) \
    X(glClearColor) \
    X(glCompileShader) \
    X(glCreateProgram) \
    X(glCreateShader) \
    X(glDeleteBuffers) \
    X(glDeleteFramebuffers) \
    X(glDeleteProgram) \
    X(glDeleteRenderbuffers) \
    X(glDeleteSamplers) \
    X(glDeleteShader) \
    X(glDeleteTextures) \
    X(glDeleteVertexArrays) \
    X(glDepthFunc) \
    X(glDepthMask) \
    X(glDisable) \
    X(glDrawArrays) \
    X(glEnable) \
    X(glEnableVertexAttribArray) \
    X(glFramebufferRenderbuffer) \
    X(glGenBuffers) \
    X(glGenFramebuffers) \
    X(glGenRenderbuffers) \
    X(glGenSamplers) \
    X(glGenTextures) \
    X(glGenVertexArrays) \
    X(glGetError) \
    X(glGetGraphicsResetStatus) \
    X(glGetIntegerv) \
    X(glGetProgramiv) \
    X(glGetShaderInfoLog) \
    X(glGetShaderiv) \
    X(glGetString) \
    X(glGetUniformLocation) \
    X(glLinkProgram) \
    X(glPixelStorei) \
    X(glReadPixels) \
    X(glRenderbufferStorage) \
    X(glSamplerParameteri) \
    X(glShaderSource) \
    X(glTexImage2D) \
    X(glTexParameteri) \
    X(glTexSubImage2D) \
    X(glUniform1f) \
    X(glUniform1i) \
    X(glUniform2f) \
    X(glUseProgram) \
    X(glVertexAttribPointer) \
    X(glViewport)

// One of libepoxy's entry-point pointers, read at each call: libepoxy points it at a resolver
// that puts the driver's function in its place on the first call.
template <typename Function>
struct EpoxyEntryPoint;

template <typename Result, typename... Parameters>
struct EpoxyEntryPoint<Result (*)(Parameters...)> {
    Result (**pointer)(Parameters...) = nullptr;
    Result operator()(Parameters... arguments) const { return (*pointer)(arguments...); }
};

struct EpoxyLibrary {
#define TAVREN_EPOXY_MEMBER(name) decltype(&::name) name = nullptr;
    TAVREN_EPOXY_FUNCTIONS(TAVREN_EPOXY_MEMBER)
#undef TAVREN_EPOXY_MEMBER
#define TAVREN_EPOXY_ENTRY_MEMBER(name) EpoxyEntryPoint<decltype(::name)> name;
    TAVREN_EPOXY_ENTRY_POINTS(TAVREN_EPOXY_ENTRY_MEMBER)
#undef TAVREN_EPOXY_ENTRY_MEMBER
};

// Filled by the first LoadEpoxy that succeeds; read only after a LoadEpoxy has returned true on
// the calling thread or on a thread that started it, or after EpoxyLoaded says so.
extern EpoxyLibrary g_epoxy;

// Loads libepoxy once (any thread). true when g_epoxy is filled; false when libepoxy cannot be
// loaded, which is said once on standard error.
bool LoadEpoxy();

// Whether a LoadEpoxy has filled g_epoxy (any thread; it loads nothing).
bool EpoxyLoaded();
