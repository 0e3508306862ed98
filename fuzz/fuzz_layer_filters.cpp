// The layer filters, resizing and rotation over random sizes, rectangles (in and out of the layer,
// corners out of order), modes, values and targets (the layer itself, another layer with or
// without a picture, another node holding the same object). Only asks for no crash and no access
// outside a buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/engine.h"
#include "core/tree.h"
#include "layers/layer.h"
#include "layers/layer_filters.h"
#include "platform/platform.h"
#include "shell/modules.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int16_t Short() { return static_cast<int16_t>(Byte() | Byte() << 8); }
    int32_t Int() { return static_cast<int32_t>(Byte() | Byte() << 8 | Byte() << 16 | static_cast<uint32_t>(Byte()) << 24); }
};

TreeNode* Leaf(const char* path) {
    TreeNode* node = CreateNamedNode(g_layerTreeRoot, path, false, 1);
    NewLayerObject(node);
    return node;
}

void SetPicture(LayerObject* o, int w, int h, uint32_t seed) {
    std::free(o->pixels);
    o->width = w;
    o->height = h;
    o->pixels = AllocLayerPixels(nullptr, w, h, nullptr);
    for (int i = 0; i < 4 * w * h; ++i) {
        seed = seed * 1103515245u + 12345u;
        o->pixels[i] = static_cast<uint8_t>(seed >> 16);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TreeNode* source = nullptr;
    static TreeNode* other = nullptr;
    static TreeNode* alias = nullptr;
    if (!source) {
        InitModules(g_engineModules);
        BuildLayerTree(64, 64);
        source = Leaf("W0/s");
        other = Leaf("W0/a");
        alias = CreateNamedNode(g_layerTreeRoot, "W0/same", false, 1);
    }
    Reader in{data, size};
    const uint8_t op = in.Byte() % 4, mode = in.Byte(), flags = in.Byte();
    const int w = 1 + in.Byte() % 48, h = 1 + in.Byte() % 48;
    LayerObject* s = LayerOf(source);
    SetPicture(s, w, h, in.Byte());
    if (flags & 2) {
        SetPicture(LayerOf(other), flags & 4 ? w : 1 + in.Byte() % 9, flags & 8 ? h : 1 + in.Byte() % 9, 7);
    } else {
        std::free(LayerOf(other)->pixels);
        LayerOf(other)->pixels = nullptr;
    }
    LayerOf(other)->keepBufferOnShrink = (flags >> 4) & 1;
    alias->payload = s;  // another node holding the source's object
    ++s->refCount;
    TreeNode* into = flags & 32 ? alias : other;
    const uint8_t intoOther = flags & 1;
    const int64_t x0 = in.Short(), y0 = in.Short(), x1 = in.Short(), y1 = in.Short();
    const int32_t value = in.Int();
    switch (op) {
    case 0: ApplyLayerFilter(mode % 32, source, into, x0, y0, x1, y1, value, intoOther, in.Byte() % 5); break;
    case 1: {
        // Target sizes up to 160 pixels, or just past the widest layer.
        const int64_t tw = (in.Byte() & 0x80 ? 8193 : 1 + in.Byte() % 160) * 100 + in.Byte() % 100;
        const int64_t th = (1 + in.Byte() % 160) * 100;
        ResizeLayer(source, into, x0 * 10, y0 * 10, x1 * 10, y1 * 10, tw, th, intoOther, mode);
        break;
    }
    case 2: RotateLayer(source, into, value, intoOther, mode % 16); break;
    default: RotateLayerSmooth(source, into, value, intoOther, 0); break;
    }
    alias->payload = nullptr;
    --s->refCount;
    g_recordedMessageBoxes.clear();
    g_quitRequested.store(false);
    return 0;
}
