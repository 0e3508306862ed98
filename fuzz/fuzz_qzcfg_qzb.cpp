// Project settings (qzcfg.qzb): apply any image; refusals report through the error dialog, which
// shows only the first one of the run.
#include <cstddef>
#include <cstdint>

#include "core/errors.h"
#include "platform/platform.h"
#include "shell/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = [] {
        InitPlatform();
        InitErrorReporting();
        return true;
    }();
    (void)initialised;
    InitSettings();
    ApplyProjectSettings(data, size);
    return 0;
}
