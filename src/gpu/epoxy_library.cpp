#include "gpu/epoxy_library.h"

#include <atomic>

#include "platform/host/loaded_library.h"

EpoxyLibrary g_epoxy;

namespace {

// The library's run-time name, as the linker would record it.
constexpr const char* EPOXY_LIBRARY_NAME[] = {"libepoxy.so.0"};

std::atomic<bool> s_loaded;

// Sets `entry` to libepoxy's pointer variable `name`; false when the library lacks it.
template <typename Function>
bool BindEntryPoint(void* library, const char* name, EpoxyEntryPoint<Function>& entry) {
    entry.pointer = static_cast<Function*>(LibraryFunction(library, EPOXY_LIBRARY_NAME[0], name));
    return entry.pointer != nullptr;
}

}  // namespace

bool LoadEpoxy() {
    // Initialised once, by the first caller; others wait for it.
    static const bool loaded = [] {
        const bool bound = LoadLibraryTable(EPOXY_LIBRARY_NAME, g_epoxy, [](void* const* libraries, EpoxyLibrary& functions) {
            bool complete = true;
#define TAVREN_EPOXY_LOOKUP(name) complete &= BindFunction(libraries[0], EPOXY_LIBRARY_NAME[0], #name, functions.name);
            TAVREN_EPOXY_FUNCTIONS(TAVREN_EPOXY_LOOKUP)
#undef TAVREN_EPOXY_LOOKUP
#define TAVREN_EPOXY_ENTRY_LOOKUP(name) complete &= BindEntryPoint(libraries[0], "epoxy_" #name, functions.name);
            TAVREN_EPOXY_ENTRY_POINTS(TAVREN_EPOXY_ENTRY_LOOKUP)
#undef TAVREN_EPOXY_ENTRY_LOOKUP
            return complete;
        });
        s_loaded.store(bound, std::memory_order_release);
        return bound;
    }();
    return loaded;
}

bool EpoxyLoaded() { return s_loaded.load(std::memory_order_acquire); }
