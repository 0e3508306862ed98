// The layer-picture records of save files over arbitrary file contents: slots 1 to 3 are loaded
// into a layer, which is then saved back into the same file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/engine.h"
#include "fuzz_folder.h"
#include "layers/layer.h"
#include "platform/platform.h"
#include "script/save_data.h"
#include "shell/modules.h"

namespace {
// Loads and saves through the save commands' own steps, as #40 and #69 run them.
void LoadSlot(uint32_t slot) {
    std::vector<uint8_t> raw;
    if (ReadSaveRecord(CMD_LOAD_DATA, "f.sd", slot, RECORD_LAYER, &raw) == 0) {
        g_saveLayerAccess.restore(CMD_LOAD_DATA, "pic", raw.data(), raw.size());
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = [] {
        setenv("TAVREN_PLATFORM", "headless", 1);
        if (InitModules(g_engineModules) != 0) std::abort();
        EnterFuzzFolder("layer");
        BuildLayerTree(64, 64);
        return true;
    }();
    (void)initialised;
    if (!FindLayerByPath(g_layerTreeRoot, "W0/pic", 0)) {
        LayerObject* layer = NewLayerObject(CreateNamedNode(g_layerTreeRoot, "W0/pic", false, 1));
        if (!layer || LoadImageIntoLayer(layer, "") != 0) std::abort();
    }
    FILE* file = std::fopen("save/f.sd", "wb");
    if (!file) std::abort();
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    for (uint32_t slot = 1; slot <= 3; ++slot) LoadSlot(slot);
    std::vector<uint8_t> raw;
    const void* layer = g_saveLayerAccess.find(CMD_SAVE_DATA, "pic");
    if (!layer || g_saveLayerAccess.serialise(layer, &raw) != 0) std::abort();
    CacheSaveRecord(1, RECORD_LAYER, raw);
    WriteSaveFile(CMD_SAVE_DATA, "f.sd");
    FreeSaveCache(-1);
    ClearMessageBoxRecords();
    g_quitRequested.store(false);
    return 0;
}
