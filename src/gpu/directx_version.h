// The graphics interface's major version, stated in the system report and to scripts: inferred
// from the file versions of the system libraries each release brought, asked of a provider.
#pragma once

#include <cstdint>
#include <functional>

// 0 when none is found; set by the start-up once the graphics-card device was tried.
extern int32_t g_directXVersion;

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

// This host's answer: there are no such libraries, so the provider stands for what the graphics
// card path can do: d3d9.dll is there exactly when the graphics-card device was made (9), else
// nothing is (0).
int HostDirectXVersion(bool deviceMade);
