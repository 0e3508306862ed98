// Error-text tables (qze.qzb): parse any image, then look up and format every loaded text.
#include <cstddef>
#include <cstdint>

#include "core/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = [] {
        InitErrorReporting();
        return true;
    }();
    (void)initialised;
    ParseErrorTexts(data, size);
    char out[ERROR_TEXT_SIZE];
    for (uint32_t k = 0; k < g_errorCount; ++k) {
        const char* text = LookUpErrorText(g_errorCodes[k]);
        FormatText(out, sizeof out, text, "arg", int64_t{-1}, 2.5);
        FormatText(out, sizeof out, text);
    }
    return 0;
}
