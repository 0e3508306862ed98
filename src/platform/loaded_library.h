// Shared libraries that the engine loads when it first needs them rather than links (SDL2,
// FFmpeg): a run that never needs one never maps it, nor the libraries it pulls in. Each user
// keeps an X-macro list of the functions it calls and fills a table of pointers from it.
#pragma once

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
