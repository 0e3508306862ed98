// The layer pixel transforms over arbitrary layer sizes, pictures, placements, margins, factors and
// side flags, as scripts hand them to the layer operation command; a layer may lack a picture, and
// the source and destination may be one layer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/engine.h"
#include "fuzz_folder.h"
#include "layers/layer.h"
#include "layers/layer_transforms.h"
#include "platform/platform.h"
#include "shell/modules.h"

namespace {

// Reads the input front to back; past its end every read gives 0.
struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t Byte() { return size ? (--size, *data++) : 0; }
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        return static_cast<int32_t>(v);
    }
};

// Gives the layer a picture of up to 12 × 12 from the input, or none.
void Fill(TreeNode* node, Reader* in) {
    LayerObject* o = LayerOf(node);
    std::free(o->pixels);
    o->pixels = nullptr;
    o->width = in->Byte() % 13;
    o->height = in->Byte() % 13;
    o->opacity = static_cast<int16_t>(in->Byte() * 2 - 100);
    o->hasAlpha = in->Byte() & 1;
    if (o->width == 0 || o->height == 0) {
        o->width = o->height = 1;
        return;
    }
    o->pixels = AllocLayerPixels(nullptr, o->width, o->height, nullptr);
    if (!o->pixels) std::abort();
    for (int i = 0; i < 4 * o->width * o->height; ++i) o->pixels[i] = in->Byte() & 0x81 ? 0xFF : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TreeNode* nodes[3];
    static bool initialised = [] {
        setenv("TAVREN_PLATFORM", "headless", 1);
        if (InitModules(g_engineModules) != 0) std::abort();
        EnterFuzzFolder("layer_transforms");
        BuildLayerTree(64, 64);
        const char* paths[3] = {"W0/a", "W0/b", "W0/c"};
        for (int i = 0; i < 3; ++i) {
            nodes[i] = CreateNamedNode(g_layerTreeRoot, paths[i], false, 1);
            if (!NewLayerObject(nodes[i])) std::abort();
        }
        return true;
    }();
    (void)initialised;
    Reader in{data, size};
    for (TreeNode* node : nodes) Fill(node, &in);
    while (in.size > 0) {
        TreeNode* a = nodes[in.Byte() % 3];
        TreeNode* b = nodes[in.Byte() % 3];
        TreeNode* c = nodes[in.Byte() % 3];
        const int op = in.Byte() % 10;
        const int32_t x = in.Int(), y = in.Int(), z = in.Int(), w = in.Int();
        switch (op) {
        case 0: PasteLayerOver(a, b, x, y); break;
        case 1: PasteLayerOverScaled(a, b, x, y); break;
        case 2: CrossFadeLayers(a, b, c, x, y, z); break;
        case 3: KeepChangedPixels(a, b, x, y); break;
        case 4: KeepEqualPixels(a, b, x, y); break;
        case 5: TrimLayer(a, b, x & 1, y); break;
        // Margins small enough to allocate quickly, or one of them far beyond any canvas (a
        // width of thousands stays small while the height is).
        case 6: ExtendLayerCanvas(a, b, x & 1, y % 40, z % 40, w % 40, x % 40); break;
        case 7: ExtendLayerCanvas(a, b, 0, x, y % 40, z % 40, w % 40); break;
        case 8: ExtendLayerCanvas(a, b, 1, y % 40, z % 40, w % 40, x & 1 ? x | 0x40000000 : x % 4096); break;
        default: PasteSpriteRequest(a, b); break;
        }
    }
    ClearMessageBoxRecords();
    g_quitRequested.store(false);
    return 0;
}
