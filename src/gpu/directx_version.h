// The graphics interface's major version, stated in the system report and to scripts: inferred
// from the file versions of the system libraries each release brought, asked of a provider. It
// says what the system offers, whatever the drawing setting and whether a device was made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The version as this run knows it: -1 until first asked (DirectXVersion), then 0 to 9. The
// start-up sets it to -1; tests may set a version of their own.
extern int32_t g_directXVersion;
// The version, asked of the host (HostDirectXVersion) on the first call of a run and kept. Asking
// reads a few small files and loads nothing (some 25 microseconds); it is asked where a value is
// needed: the system report and the script's system variable. Any thread; the first call waits
// for the answer.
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

// Whether the host has the files the graphics-card device is made from, inferred from files alone
// as the rule table infers the version, without asking a device: the EGL dispatch library
// (libEGL.so.1) and at least one EGL vendor configured for it whose library is there
// (FindLibraryFile for both). The vendors are configured by description files
// (VendorLibraryPath), found where the dispatch library looks for them (its environment
// variables, else /etc/glvnd/egl_vendor.d and /usr/share/glvnd/egl_vendor.d). Nothing is loaded
// and no device or display is opened: whether a driver works shows only when the device is made.
bool HostOffersGraphicsDevice();

// The library that an EGL vendor description names (its "ICD" object's "library_path", in the
// format whose "file_format_version" is 1.x); empty when the text is not such a description.
std::string VendorLibraryPath(std::string_view description);

// This host's answer: there are no such libraries, so the provider stands for the graphics-card
// device's files: d3d9.dll is there exactly when HostOffersGraphicsDevice (9), else nothing is (0).
int HostDirectXVersion();
