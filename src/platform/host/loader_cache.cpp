// The reader of the dynamic loader's cache (/etc/ld.so.cache): the path it gives for a library's
// run-time name, where FindLibraryFile looks last.
#include "platform/host/loader_cache.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace {

uint32_t ReadU32(std::string_view bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The NUL-terminated string at `at`; empty when it does not end inside `bytes`.
std::string_view StringAt(std::string_view bytes, uint64_t at) {
    if (at >= bytes.size()) return {};
    const size_t end = bytes.find('\0', at);
    return end == std::string_view::npos ? std::string_view() : bytes.substr(at, end - at);
}

// The kind of library the cache's entries give in their flags: an ELF library of the C library
// (3), and on a 64-bit x86 the x86-64 mark, as the loader asks for.
#if defined(__x86_64__) && !defined(__ILP32__)
constexpr int32_t CACHE_ENTRY_KIND = 0x0303;
constexpr int32_t CACHE_KIND_MASK = 0xFFFF;
#else
constexpr int32_t CACHE_ENTRY_KIND = 0x0003;
constexpr int32_t CACHE_KIND_MASK = 0x00FF;
#endif

// The loader's cache is a few hundred kilobytes; anything past this is not one.
constexpr size_t LOADER_CACHE_LIMIT = 64u << 20;

}  // namespace

std::string LoaderCachePath(const char* soname) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(OpenRegularFile("/etc/ld.so.cache"), std::fclose);
    struct stat info;
    if (!file || fstat(fileno(file.get()), &info) != 0 || static_cast<uint64_t>(info.st_size) > LOADER_CACHE_LIMIT) {
        return {};
    }
    std::string cache(static_cast<size_t>(info.st_size), '\0');
    cache.resize(std::fread(cache.data(), 1, cache.size(), file.get()));
    return CachedLibraryPath(cache, soname);
}

std::string CachedLibraryPath(std::string_view cache, std::string_view soname) {
    // The older format's header ("ld.so-1.7.0", its entry count at 12, 12-byte entries) may come
    // first; the current format follows it, aligned to 8 bytes. Only the current one is read.
    if (soname.empty()) return {};
    constexpr std::string_view OLD_MAGIC("ld.so-1.7.0");
    constexpr std::string_view MAGIC("glibc-ld.so.cache1.1");
    constexpr size_t HEADER = 48, ENTRY = 24;
    uint64_t start = 0;
    if (cache.substr(0, OLD_MAGIC.size()) == OLD_MAGIC) {
        if (cache.size() < 16) return {};
        start = (16 + uint64_t{ReadU32(cache, 12)} * 12 + 7) & ~uint64_t{7};
    }
    if (start + HEADER > cache.size() || cache.substr(start, MAGIC.size()) != MAGIC) return {};
    const uint64_t count = ReadU32(cache, start + 20);
    // A table that does not fit makes the whole cache unusable, as for the loader.
    if (start + HEADER + count * ENTRY > cache.size()) return {};
    // Names and paths are offsets from the current format's header.
    const std::string_view part = cache.substr(start);
    for (uint64_t i = 0; i < count; ++i) {
        const size_t entry = HEADER + i * ENTRY;
        const int32_t flags = static_cast<int32_t>(ReadU32(part, entry));
        if ((flags & CACHE_KIND_MASK) != CACHE_ENTRY_KIND) continue;
        if (StringAt(part, ReadU32(part, entry + 4)) != soname) continue;
        const std::string_view path = StringAt(part, ReadU32(part, entry + 8));
        if (!path.empty()) return std::string(path);
    }
    return {};
}
