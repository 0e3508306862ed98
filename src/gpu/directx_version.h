// The graphics interface's major version, stated in the system report and to scripts: inferred
// from the file versions of the system libraries each release brought, asked of a provider. It
// says what the system offers, whatever the drawing setting and whether a device was made.
#pragma once

#include <cstdint>
#include <functional>

// The version as this run knows it: -1 until first asked (DirectXVersion), then 0 to 9. The
// start-up sets it to -1; tests may set a version of their own.
extern int32_t g_directXVersion;
// The version, asked of the host (HostDirectXVersion) on the first call of a run and kept. Asking
// loads the EGL library and its vendors' (some twenty libraries, about as long as the rest of an
// empty game's start, and no faster on a thread of its own beside it: the loading contends with
// the start-up for the process's address space), so it is asked only where a value is needed:
// the system report and the script's system variable. A game drawn by the processor that never
// asks does not load them. Any thread; the first call waits for the answer.
int32_t DirectXVersion();

// A file version a.b.c.d as one number, a in the top 16 bits and d in the lowest.
constexpr uint64_t MakeVersion64(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return uint64_t{a} << 48 | uint64_t{b} << 32 | uint64_t{c} << 16 | d;
}
// 1 when x is the greater version, -1 when it is the smaller, 0 when they are equal.
int CompareVersion64(uint64_t x, uint64_t y);

// Answers the file version of a system library ("ddraw.dll"); false when it has none readable.
using FileVersionProvider = std::function<bool(const char* library, uint64_t* version)>;

// The major version 0 to 9 by the rule table: every rule whose library's version reaches its
// threshold sets the result, the last one that holds wins, and a readable d3d9.dll gives 9 at once.
int GetDirectXVersion(const FileVersionProvider& provider);

// Whether the host has what the graphics-card device needs, asked of EGL's client side: the EGL
// library loads and a vendor of it offers a display without a window (Mesa's surfaceless
// platform or EGL devices). The driver itself is not loaded: that costs tens of milliseconds,
// more than an empty game's whole run, so the OpenGL version it offers is not asked.
bool HostOffersGraphicsDevice();

// This host's answer: there are no such libraries, so the provider stands for the graphics-card
// device's needs: d3d9.dll is there exactly when HostOffersGraphicsDevice (9), else nothing is (0).
int HostDirectXVersion();
