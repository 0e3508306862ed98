// User settings (qzcfg.dat): apply any image of any length.
#include <cstddef>
#include <cstdint>

#include "shell/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InitSettings();
    ApplyUserSettings(data, size);
    return 0;
}
