#include "platform/loaded_library.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace {

std::atomic<const char*> s_refused{nullptr};
std::mutex s_unusableMutex;
std::set<std::string> s_unusable;  // run-time names a loader could not use

// The functions that the libraries of the loader binding on this thread lack, by library.
thread_local std::vector<std::pair<const char*, const char*>>* t_lacking = nullptr;

void MarkUnusable(const char* soname) {
    std::lock_guard<std::mutex> lock(s_unusableMutex);
    s_unusable.insert(soname);
}

bool Refused(const char* soname) {
    const char* refused = s_refused.load();
    return refused && std::strcmp(refused, soname) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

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

// The path the system's loader cache gives for `soname`; empty without one.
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

}  // namespace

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

void* OpenLibrary(const char* soname) {
    if (Refused(soname)) {
        std::fprintf(stderr, "tavren: %s: cannot open shared object file: refused\n", soname);
        MarkUnusable(soname);
        return nullptr;
    }
    void* library = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "tavren: %s\n", dlerror());
        MarkUnusable(soname);
    }
    return library;
}

void* LibraryFunction(void* library, const char* soname, const char* name) {
    void* function = dlsym(library, name);
    if (!function) {
        if (t_lacking) {
            t_lacking->emplace_back(soname, name);
        } else {
            std::fprintf(stderr, "tavren: %s lacks %s\n", soname, name);
        }
    }
    return function;
}

std::string FindLibraryFile(const char* soname) {
    if (Refused(soname)) return {};
    if (std::strchr(soname, '/')) return IsRegularFile(soname) ? soname : std::string();
    // The program's own handle gives the loader's search list; asking maps nothing.
    void* program = dlopen(nullptr, RTLD_LAZY);
    if (!program) return {};
    std::vector<std::string> folders;
    Dl_serinfo size;
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0) {
        std::vector<char> block(size.dls_size);
        auto* list = reinterpret_cast<Dl_serinfo*>(block.data());
        *list = size;
        if (dlinfo(program, RTLD_DI_SERINFO, list) == 0) {
            for (unsigned i = 0; i < list->dls_cnt; ++i) folders.emplace_back(list->dls_serpath[i].dls_name);
        }
    }
    dlclose(program);
    for (const std::string& folder : folders) {
        std::string path = folder + "/" + soname;
        if (IsRegularFile(path)) return path;
    }
    std::string cached = LoaderCachePath(soname);
    return !cached.empty() && IsRegularFile(cached) ? cached : std::string();
}

void RefuseLibrary(const char* soname) { s_refused.store(soname); }

bool LibraryUnusable(const char* soname) {
    std::lock_guard<std::mutex> lock(s_unusableMutex);
    return s_unusable.count(soname) != 0;
}

LibraryBinding::LibraryBinding() : m_outer(t_lacking) { t_lacking = &m_lacking; }

LibraryBinding::~LibraryBinding() {
    t_lacking = m_outer;
    // One line for each library that lacks functions: the first few names and how many more.
    constexpr size_t NAMED = 3;
    for (size_t i = 0; i < m_lacking.size();) {
        const char* soname = m_lacking[i].first;
        std::string names;
        size_t count = 0;
        for (; i < m_lacking.size() && std::strcmp(m_lacking[i].first, soname) == 0; ++i, ++count) {
            if (count < NAMED) names += (count ? ", " : "") + std::string(m_lacking[i].second);
        }
        if (count > NAMED) names += " and " + std::to_string(count - NAMED) + " more";
        std::fprintf(stderr, "tavren: %s cannot be used: it lacks %s\n", soname, names.c_str());
        MarkUnusable(soname);
    }
}
