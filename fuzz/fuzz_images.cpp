// The image decoders over arbitrary bytes: every input goes through the BMP, PNG, JPEG and GIF
// decoders, so each format's seeds reach its own decoder and the others' rejection paths.
#include <cstddef>
#include <cstdint>

#include "core/engine.h"
#include "images/gif.h"
#include "images/image_decode.h"
#include "shell/modules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = [] {
        InitModules(g_engineModules);
        return true;
    }();
    (void)initialised;
    for (auto decode : {DecodeBmp, DecodePng, DecodeJpeg, DecodeGif}) {
        DecodedImage image;
        decode(data, size, "fuzz", &image);
        FreeDecodedImage(&image);
        g_quitRequested.store(false);
    }
    return 0;
}
