// The save-file reader and the rewrite over arbitrary file contents: slots 1 to 3 are loaded into
// variables of every type and shape, then a cached record is written into the same file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/engine.h"
#include "fuzz_folder.h"
#include "core/errors.h"
#include "platform/platform.h"
#include "script/save_data.h"
#include "script/variables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = [] {
        setenv("TAVREN_PLATFORM", "headless", 1);
        InitPlatform();
        InitErrorReporting();
        InitVariables(1100);
        EnterFuzzFolder("save");
        return true;
    }();
    (void)initialised;
    uint32_t box[] = {2, 2};
    DeclareIntVar(1000, 0, nullptr, 0);
    DeclareIntVar(1001, 2, box, 0);
    DeclareFloatVar(1002, 0, nullptr, 0);
    DeclareStringVar(1003, 2, box, "", 0);
    FILE* file = std::fopen("save/f.sd", "wb");
    if (!file) std::abort();
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    for (uint32_t slot = 1; slot <= 3; ++slot) {
        LoadSaveSlot(CMD_LOAD_DATA, "f.sd", slot, 1000, 0, 0);
        LoadSaveSlot(CMD_LOAD_DATA, "f.sd", slot, 1001, 0, 1);
        LoadSaveSlot(CMD_LOAD_DATA, "f.sd", slot, 1002, 0, 0);
        LoadSaveSlot(CMD_LOAD_DATA, "f.sd", slot, 1003, 0, 1);
        LoadSaveSlot(CMD_LOAD_DATA, "f.sd", slot, 1003, 3, 0);
    }
    BuildSaveRecord(1, 1003, 0, 1);
    WriteSaveFile(CMD_SAVE_DATA, "f.sd");
    FreeSaveCache(-1);
    ClearMessageBoxRecords();
    g_quitRequested.store(false);
    return 0;
}
