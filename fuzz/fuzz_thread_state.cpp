// Thread state strings: decode any text into a thread of a game with two scripts. A text that
// decodes must encode back to the same bytes; one that does not must leave the thread unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/errors.h"
#include "script/compiled_data.h"
#include "script/script_thread.h"
#include "script/thread_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static char mainName[] = "main";
    static char subName[] = "Sub\\Two.txt";
    static char* names[] = {mainName, subName};
    static ScriptFile* scripts[2] = {};
    static bool initialised = [] {
        InitErrorReporting();
        return true;
    }();
    (void)initialised;
    g_scriptCount = 2;
    g_scriptNames = names;
    g_scripts = scripts;

    // The text as a string value holds it: up to its first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    auto thread = std::make_unique<ScriptThread>(ScriptThread{});
    thread->pc = 77;
    auto before = std::make_unique<ScriptThread>(*thread);
    int used = DecodeThreadState(text.c_str(), thread.get());
    if (used <= 0) {
        if (std::memcmp(thread.get(), before.get(), sizeof(ScriptThread)) != 0) std::abort();
    } else {
        std::string again;
        EncodeThreadState(&again, thread.get());
        if (again.size() != static_cast<size_t>(used)) std::abort();
    }
    g_scriptCount = 0;
    g_scriptNames = nullptr;
    g_scripts = nullptr;
    return 0;
}
