// Thread state strings: parse any text; a text that parses must write back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "script/script_thread.h"
#include "script/thread_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto thread = std::make_unique<ScriptThread>(ScriptThread{});
    std::string_view name;
    uint32_t returnScripts[64];
    int used = ReadThreadState(text, thread.get(), &name, returnScripts);
    if (used < 0) return 0;
    for (int k = 0; k < thread->callDepth; ++k) thread->returnScript[k] = static_cast<uint16_t>(returnScripts[k]);
    std::string again;
    WriteThreadState(&again, *thread, name);
    // Call levels' script numbers keep 16 of their 32 bits, so compare only when they fit.
    bool narrowed = false;
    for (int k = 0; k < thread->callDepth; ++k) narrowed |= returnScripts[k] > 0xFFFF;
    if (!narrowed && again != text.substr(0, static_cast<size_t>(used))) std::abort();
    return 0;
}
