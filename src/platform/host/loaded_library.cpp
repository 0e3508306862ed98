/*
 * Loads shared libraries on demand and binds their functions, keeping a process-wide,
 * mutex-guarded set of run-time names that could not be used. A test may name one library to
 * refuse, which OpenLibrary and FindLibraryFile then treat as absent. LibraryBinding redirects
 * reports of missing functions on its thread into its own list and chains to any enclosing
 * binding. When it is destroyed it prints one line per library and marks that library unusable.
 */
#include "platform/host/loaded_library.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/loader_cache.h"

namespace {

// The pointer is kept as given and compared by content, so the string must stay alive; null
// refuses nothing.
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

}  // namespace

void* OpenLibrary(const char* soname) {
    if (Refused(soname)) {
        std::fprintf(stderr, "tavren: %s: cannot open shared object file: refused\n", soname);
        MarkUnusable(soname);
        return nullptr;
    }
    // RTLD_LOCAL keeps the library's symbols out of the global namespace, so libraries loaded
    // later do not bind to them.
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
        // Inside a LibraryBinding the miss is collected for its summary line. Neither path marks
        // the library unusable here; the binding's destructor does.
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
    // A name with a slash is checked as a path directly, with no search.
    if (std::strchr(soname, '/')) return IsRegularFile(soname) ? soname : std::string();
    // The program's own handle gives the loader's search list; asking maps nothing.
    void* program = dlopen(nullptr, RTLD_LAZY);
    if (!program) return {};
    std::vector<std::string> folders;
    Dl_serinfo size;
    // Two queries: the first gives the buffer size the search list needs, and the second fills a
    // block of that size whose header must first be seeded with the first answer.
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
    // The cache is consulted only after every search folder has missed.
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
    // The thread's slot goes back to the enclosing binding, or to null, before this list is
    // reported, so it never points at an object being destroyed.
    t_lacking = m_outer;
    // One line for each library that lacks functions: the first few names and how many more.
    constexpr size_t NAMED = 3;
    // Entries are grouped by runs of the same library name. A library whose misses are not
    // adjacent gets one line per run.
    for (size_t i = 0; i < m_lacking.size();) {
        const char* soname = m_lacking[i].first;
        std::string names;
        size_t count = 0;
        for (; i < m_lacking.size() && std::strcmp(m_lacking[i].first, soname) == 0; ++i, ++count) {
            if (count < NAMED) names += (count ? ", " : "") + std::string(m_lacking[i].second);
        }
        // For example, five missing functions give three names followed by " and 2 more".
        if (count > NAMED) names += " and " + std::to_string(count - NAMED) + " more";
        std::fprintf(stderr, "tavren: %s cannot be used: it lacks %s\n", soname, names.c_str());
        MarkUnusable(soname);
    }
}
