// Shared libraries that the engine loads when it first needs them rather than links (SDL2,
// FFmpeg, libdbus, liblzma, FreeType, fontconfig, libepoxy and vorbisfile): a run that never
// needs one never maps it, nor the libraries it pulls in. Each user keeps an X-macro list of the
// functions it calls and fills a table of pointers from it.
#pragma once

#include <atomic>
#include <cstddef>

// A soname that OpenLibrary refuses as if it were not installed, so that a test meets a host
// without it; null (none) in a normal run.
extern std::atomic<const char*> g_refusedLibrary;

// Opens the library by its run-time name (as the linker would record it) for the rest of the
// process: threads it starts may outlive any one user. Its functions are bound on their first
// call, as for a linked library. Null when it cannot be loaded, which is said on standard error.
void* OpenLibrary(const char* soname);

// The address of `name` in `library` (opened as `soname`); null when it lacks it, which is said
// on standard error.
void* LibraryFunction(void* library, const char* soname, const char* name);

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
