// The frame archive loader and frame decoding over arbitrary file contents: the archive is loaded
// from an in-memory file and every entry (and a frame on each side of them) is shown in one
// picture, which keeps its buffer between frames of one size.
#include <cstddef>
#include <cstdint>

#include "core/engine.h"
#include "core/files.h"
#include "images/frame_archive.h"
#include "images/image_decode.h"
#include "platform/platform.h"
#include "shell/modules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = [] {
        InitModules(g_engineModules);
        return true;
    }();
    (void)initialised;
    g_memoryFiles[0].assign(1, MemoryFile{"a.arc", FILE_TYPE_NONE, std::vector<uint8_t>(data, data + size)});
    if (LoadFrameArchive("a.arc") == 0) {
        DecodedImage picture;
        const int64_t count = FrameArchiveValue(1);
        for (int64_t frame = -1; frame <= count && frame < 16; ++frame) DecodeArchiveFrame(frame, &picture);
        FreeDecodedImage(&picture);
    }
    FreeFrameArchive();
    ClearMessageBoxRecords();
    g_quitRequested.store(false);
    return 0;
}
