// Shared libraries that the engine loads when it first needs them rather than links (SDL2,
// FFmpeg, libdbus, liblzma, FreeType, fontconfig, libepoxy and vorbisfile): a run that never
// needs one never maps it, nor the libraries it pulls in. Each user keeps an X-macro list of the
// functions it calls and fills a table of pointers from it.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Opens the library by its run-time name (as the linker would record it) for the rest of the
// process: threads it starts may outlive any one user. Its functions are bound on their first
// call, as for a linked library. Null when it cannot be loaded (or is refused), which is said on
// standard error.
void* OpenLibrary(const char* soname);

// The address of `name` in `library` (opened as `soname`); null when it lacks it, which is said
// on standard error: at once, or, while a LibraryBinding lives on the thread, in its one line.
void* LibraryFunction(void* library, const char* soname, const char* name);

// The file that OpenLibrary(soname) would map, found without loading it: a name with a '/' is
// taken as it is; any other is looked for in the folders the dynamic loader searches
// (LD_LIBRARY_PATH, the system folders), then in the loader's cache (/etc/ld.so.cache, which
// names the libraries of /etc/ld.so.conf's folders). Empty when no regular file is there, or it
// is refused.
std::string FindLibraryFile(const char* soname);

// Tests: OpenLibrary and FindLibraryFile refuse `soname` from now on, as if it were not installed
// (null: none).
// Set before the loader of that library first runs, in a process of the test's own.
void RefuseLibrary(const char* soname);

// Whether a loader found `soname` missing or lacking functions; what depends on the library
// then names it to the player.
bool LibraryUnusable(const char* soname);

// For the length of a table's binding on this thread: gathers the functions its libraries lack
// and says them in one line per library at the end, instead of a line per function.
class LibraryBinding {
public:
    LibraryBinding();
    ~LibraryBinding();
    LibraryBinding(const LibraryBinding&) = delete;
    LibraryBinding& operator=(const LibraryBinding&) = delete;

private:
    std::vector<std::pair<const char*, const char*>> m_lacking;  // (run-time name, function)
    std::vector<std::pair<const char*, const char*>>* m_outer;   // a binding this one is inside
};

// Sets `slot` to `name` in `library`; false when it lacks it.
template <typename Function>
bool BindFunction(void* library, const char* soname, const char* name, Function*& slot) {
    slot = reinterpret_cast<Function*>(LibraryFunction(library, soname, name));
    return slot != nullptr;
}

// Opens each library of `sonames` and fills `table` through `bind(libraries, functions)`, which
// binds every entry of a fresh table (BindFunction on each, by the library it is in) and says
// whether all were found. false, leaving `table` as it was, when a library cannot be loaded or
// lacks a function.
template <typename Table, size_t N, typename Bind>
bool LoadLibraryTable(const char* const (&sonames)[N], Table& table, Bind bind) {
    void* libraries[N];
    for (size_t i = 0; i < N; ++i) {
        libraries[i] = OpenLibrary(sonames[i]);
        if (!libraries[i]) return false;
    }
    Table functions;
    LibraryBinding binding;
    if (!bind(libraries, functions)) return false;
    table = functions;
    return true;
}

// Defines `bool LOADER()`, the loader of TABLE, a table of functions of the one library SONAME
// listed by the X-macro LIST. The first call opens the library and fills the table; later calls,
// from any thread, wait for it and return its result.
#define TAVREN_LIBRARY_LOADER(LOADER, SONAME, TABLE, LIST)                                                \
    bool LOADER() {                                                                                   \
        static constexpr const char* sonames[] = {SONAME};                                            \
        static const bool loaded = LoadLibraryTable(sonames, TABLE, [](void* const* libraries, decltype(TABLE)& functions) { \
            bool complete = true;                                                                     \
            LIST(TAVREN_BIND_LIBRARY_FUNCTION)                                                        \
            return complete;                                                                          \
        });                                                                                           \
        return loaded;                                                                                \
    }
#define TAVREN_BIND_LIBRARY_FUNCTION(name) complete &= BindFunction(libraries[0], sonames[0], #name, functions.name);
