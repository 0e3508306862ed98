// The dynamic loader's cache (/etc/ld.so.cache, which names the libraries of /etc/ld.so.conf's
// folders), read for FindLibraryFile (platform/host/loaded_library.h).
#pragma once

#include <string>
#include <string_view>

// The path that a loader's cache (the bytes of an ld.so.cache) gives for `soname`, for this
// machine's kind of library; empty when it names none or is not a cache of the current format.
std::string CachedLibraryPath(std::string_view cache, std::string_view soname);

// The path the system's loader cache gives for `soname`; empty without one.
std::string LoaderCachePath(const char* soname);
