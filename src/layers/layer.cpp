/*
 * Creates, sizes, looks up, swaps and frees the layer objects that hang on the layer tree's nodes.
 * An object is made zeroed with its defaults and two path buffers, attached to one or more nodes
 * through refCount, and freed with the last node that holds it. Freeing first drops the references
 * that g_layerServices and g_gpuSceneLayer hold, so nothing keeps a freed object. Every pixel
 * buffer is sized by LayerPixelBytes and allocated through AllocPixelsWith, so each failure is
 * reported the same way. New groups get a wholly dirty picture, which PropagateDirtyRect then
 * carries to their ancestors.
 */
#include "layers/layer.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/error_codes.h"
#include "core/errors.h"
#include "core/sjis.h"
#include "images/gif.h"
#include "images/image_decode.h"
#include "core/tree.h"
#include "layers/compositor.h"
#include "layers/layer_operate.h"
#include "layers/layer_transforms.h"
#include "platform/platform.h"
#include "script/save_data.h"

// Emptied at start and at shutdown; each entry is tested for null before any call, so an empty
// table skips the other modules.
LayerServices g_layerServices;
uint32_t g_keyColour = KEY_COLOUR;
LayerObject* g_gpuSceneLayer = nullptr;
uint8_t g_redrawRequest = 0;

// The heap's own alignment is what the pixel kernels need.
static_assert(alignof(std::max_align_t) >= 16, "pixel buffers must be 16-byte aligned");

namespace {

// Opacity 256 is full strength and ruleThreshold 256 leaves the rule without effect. presentRect
// starts with x0 and y0 above x1 and y1, so it covers no pixel.
void SetLayerDefaults(LayerObject* object) {
    object->width = 1;
    object->height = 1;
    object->opacity = 256;
    object->ruleThreshold = 256;
    object->visible = 1;
    object->auxLevel = 128;
    object->auxColour = 0x808080;
    for (int k = 0; k < 2; ++k) {
        object->presentRect[k] = EMPTY_RECT_LOW;
        object->presentRect[k + 2] = EMPTY_RECT_HIGH;
    }
}

// A zeroed object with the defaults and its two path buffers; null when memory runs out.
LayerObject* MakeLayerObject() {
    // Every field that the defaults do not set starts at 0, refCount included; AllocLayerObject
    // sets that to 1.
    auto* object = static_cast<LayerObject*>(AllocZeroed(sizeof(LayerObject)));
    if (!object) return nullptr;
    object->maskPath = static_cast<char*>(AllocZeroed(LAYER_PATH_SIZE));
    object->secondLayerPath = static_cast<char*>(AllocZeroed(LAYER_PATH_SIZE));
    // Either path buffer may be null here; FreeLayerObject passes both to std::free, which ignores
    // null.
    if (!object->maskPath || !object->secondLayerPath) {
        FreeLayerObject(object);
        return nullptr;
    }
    SetLayerDefaults(object);
    return object;
}

// Logs the size, shows the memory box, then reports 100010 when a file name is given and 104030
// when not.
void ReportPixelAllocationFailure(int64_t width, int64_t height, uint64_t bytes, const char* fileName) {
    const bool named = fileName && fileName[0] != '\0';
    WriteInfoLog("ERR", Utf8ToCp932("メモリ確保エラーです。[%s](%d, %d)"), named ? fileName : "", width, height);
    ErrorBox("", "X = %d, MEMSIZE = %d", width, bytes);
    if (named) {
        ReportError(ERR_OUT_OF_MEMORY, 1);
    } else {
        ReportErrorF(ERR_FILE_READ_NO_MEMORY, 1, "");
    }
}

}  // namespace

void InitLayers() {
    g_layerServices = {};
    g_keyColour = KEY_COLOUR;
    g_gpuSceneLayer = nullptr;
    g_redrawRequest = 0;
    g_allocPicture = AllocLayerPixels;
    g_pasteSprite = {};
    InitLayerOperations();
    ConnectLayersToSaveData();
}

// The services are emptied before the tree is freed, so FreeLayerNode and FreeLayerObject make no
// callbacks during shutdown.
void ShutdownLayers() {
    // Whatever the other modules kept is gone with them; nothing is called back into them.
    g_layerServices = {};
    g_saveLayerAccess = {};
    FreeLayerSubtree(g_layerTreeRoot);
    g_layerTreeRoot = nullptr;
    g_layerBasePath[0] = '\0';
    g_gpuSceneLayer = nullptr;
    g_redrawRequest = 0;
}

// Replaces any old tree. The root object takes the window size, and "W0" is created with order key
// 1, then looked up by its 2-byte name as a group.
TreeNode* BuildLayerTree(int width, int height) {
    FreeLayerSubtree(g_layerTreeRoot);
    g_layerTreeRoot = static_cast<TreeNode*>(AllocZeroed(sizeof(TreeNode)));
    LayerObject* rootObject = NewLayerObject(g_layerTreeRoot);
    // A failed node allocation makes NewLayerObject return null without a report, so it is
    // reported here; a failed object was already reported by AllocLayerObject.
    if (!g_layerTreeRoot || !rootObject) {
        if (!g_layerTreeRoot) ReportError(ERR_OUT_OF_MEMORY, 1);
        return nullptr;
    }
    rootObject->width = width;
    rootObject->height = height;
    std::strcpy(g_layerBasePath, "W0");
    if (!CreateBlankLayer("W0", width, height, 1)) return nullptr;
    return FindChildNode(g_layerTreeRoot, "W0", 2, NodeKind::GROUP);
}

// Returns 1, not -1, on failure, after reporting 100010.
int AllocLayerObject(TreeNode* node) {
    LayerObject* object = MakeLayerObject();
    if (!object) {
        ReportError(ERR_OUT_OF_MEMORY, 1);
        return 1;
    }
    node->payload = object;
    object->refCount = 1;
    return 0;
}

LayerObject* NewLayerObject(TreeNode* node) {
    if (!node || AllocLayerObject(node) != 0) return nullptr;
    return LayerOf(node);
}

void SetNodeLayerObject(TreeNode* node, LayerObject* object) {
    if (!node || !object) return;
    node->payload = object;
    ++object->refCount;
}

LayerObject* ShareLayerObject(TreeNode* node, LayerObject* object) {
    if (!node) return nullptr;
    SetNodeLayerObject(node, object);
    return object;
}

// Example: 100 × 50 gives 4·100·51 + 4 = 20404 bytes, which is the picture plus one spare row and
// one spare pixel.
uint64_t LayerPixelBytes(int64_t width, int64_t height) {
    // Both factors are bounded before the product, so nothing overflows.
    if (width < 1 || height < 1 || width > MAX_LAYER_WIDTH || height >= static_cast<int64_t>(MAX_LAYER_PIXEL_BYTES)) {
        return 0;
    }
    uint64_t bytes = 4 * static_cast<uint64_t>(width) * (static_cast<uint64_t>(height) + 1) + 4;
    return bytes > MAX_LAYER_PIXEL_BYTES ? 0 : bytes;
}

namespace {

// A buffer for a width × height picture from `allocate(bytes)`; null after the reports that
// AllocLayerPixels describes.
template <typename Allocate>
uint8_t* AllocPixelsWith(int64_t width, int64_t height, const char* fileName, Allocate allocate) {
    // Checked before the size rule so that an over-wide picture gets the size report rather than
    // the memory report.
    if (width > MAX_LAYER_WIDTH) {
        ReportPictureTooLarge(width, height);
        return nullptr;
    }
    const uint64_t bytes = LayerPixelBytes(width, height);
    // A size of 0 from LayerPixelBytes counts as a failed allocation and is reported the same way.
    auto* buffer = bytes == 0 ? nullptr : static_cast<uint8_t*>(allocate(bytes));
    if (!buffer) ReportPixelAllocationFailure(width, height, bytes, fileName);
    return buffer;
}

uint64_t PictureBytes(int64_t width, int64_t height) { return 4 * static_cast<uint64_t>(width) * static_cast<uint64_t>(height); }

}  // namespace

uint8_t* AllocLayerPixels(uint8_t* oldBuffer, int64_t width, int64_t height, const char* fileName) {
    // realloc keeps the old contents up to the new size; when it fails it leaves oldBuffer
    // untouched, so the caller still owns it.
    uint8_t* buffer = AllocPixelsWith(width, height, fileName, [oldBuffer](uint64_t bytes) { return std::realloc(oldBuffer, bytes); });
    if (buffer) {
        const uint64_t picture = PictureBytes(width, height);
        // Only the tail after the picture is cleared. For 100 × 50 the picture is 20000 bytes and
        // the zeroed tail is 404.
        std::memset(buffer + picture, 0, LayerPixelBytes(width, height) - picture);
    }
    return buffer;
}

uint8_t* AllocClearedLayerPixels(uint8_t* oldBuffer, int64_t width, int64_t height) {
    // A reused buffer holds old pixels, so the picture is cleared here; AllocLayerPixels has
    // already cleared the tail.
    if (oldBuffer) {
        uint8_t* buffer = AllocLayerPixels(oldBuffer, width, height, nullptr);
        if (buffer) std::memset(buffer, 0, PictureBytes(width, height));
        return buffer;
    }
    // calloc clears only what it reuses: a large picture's pages come zeroed from the system and
    // are not touched until drawn.
    return AllocPixelsWith(width, height, nullptr, [](uint64_t bytes) { return std::calloc(1, bytes); });
}

// Scans every pixel. top is the first row holding a pixel with nonzero alpha and bottom the last;
// left and right are the extremes over all rows. Example: alpha only at (3,1) and (5,4) gives 3,
// 1, 5, 4.
bool FindVisibleBox(const LayerObject* object, int64_t box[4]) {
    if (!object->pixels || object->width < 1 || object->height < 1) return false;
    int64_t left = -1, top = -1, right = -1, bottom = -1;
    for (int64_t y = 0; y < object->height; ++y) {
        const uint8_t* row = object->pixels + 4 * y * object->width;
        for (int64_t x = 0; x < object->width; ++x) {
            if (row[4 * x + 3] == 0) continue;
            if (top < 0) top = y;
            bottom = y;
            if (left < 0 || x < left) left = x;
            if (x > right) right = x;
        }
    }
    if (top < 0) return false;
    box[0] = left;
    box[1] = top;
    box[2] = right;
    box[3] = bottom;
    return true;
}

// Copies the four bytes of g_keyColour in host byte order; on a little-endian host KEY_COLOUR
// stores 0x80 in B, G and R and keeps alpha 0.
void FillTransparentWithKeyColour(LayerObject* object) {
    if (!object->pixels || object->width < 1 || object->height < 1) return;
    const uint64_t count = static_cast<uint64_t>(object->width) * static_cast<uint64_t>(object->height);
    uint8_t* p = object->pixels;
    for (uint64_t i = 0; i < count; ++i, p += 4) {
        if (p[3] == 0) std::memcpy(p, &g_keyColour, 4);
    }
}

TreeNode* FindLayerInGroup(TreeNode* group, const char* path, int kind) {
    // The node's own name follows the last "/" (never a Shift-JIS trail byte).
    size_t start = 0;
    const size_t n = std::strlen(path);
    // SjisCharSize steps over whole double-byte characters, so a trail byte is never taken for a
    // separator. "W0/bg/sky" yields "sky".
    for (size_t i = 0; i < n; i += SjisCharSize(path, i, n)) {
        if (path[i] == '/') start = i + 1;
    }
    // Kind 0 is a leaf, 1 a group, and any other value either.
    NodeKind nodeKind = kind == 0 ? NodeKind::LEAF : kind == 1 ? NodeKind::GROUP : NodeKind::ANY;
    return FindChildNode(group, path + start, n - start, nodeKind);
}

TreeNode* FindLayerByPath(TreeNode* root, const char* path, int kind) {
    TreeNode* group = ResolveGroupPath(path, root);
    return group ? FindLayerInGroup(group, path, kind) : nullptr;
}

// The width and height are stored as int32_t, truncating the int64 arguments.
int SizeGroupPicture(LayerObject* object, int64_t width, int64_t height) {
    // A group of no size holds no picture; its children are still placed by its position.
    if (width <= 0 || height <= 0) {
        object->width = static_cast<int32_t>(width);
        object->height = static_cast<int32_t>(height);
        return 0;
    }
    uint8_t* pixels = AllocClearedLayerPixels(object->pixels, width, height);
    if (!pixels) return -1;
    object->pixels = pixels;
    object->width = static_cast<int32_t>(width);
    object->height = static_cast<int32_t>(height);
    // A 640 × 480 group becomes dirty from 0, 0 to 639, 479, and its next present covers the whole
    // buffer.
    object->fullRedraw = 1;
    object->hasDirtyRect = 1;
    object->dirtyRect[0] = 0;
    object->dirtyRect[1] = 0;
    object->dirtyRect[2] = width - 1;
    object->dirtyRect[3] = height - 1;
    return 0;
}

LayerObject* CreateBlankLayer(const char* path, int64_t width, int64_t height, int64_t orderKey) {
    // The true argument creates a group node. On any failure the node is freed, and FreeLayerNode
    // accepts a null node.
    TreeNode* node = CreateNamedNode(g_layerTreeRoot, path, true, orderKey);
    LayerObject* object = node ? NewLayerObject(node) : nullptr;
    if (!object) {
        FreeLayerNode(node);
        return nullptr;
    }
    if (SizeGroupPicture(object, width, height) != 0) {
        FreeLayerNode(node);
        return nullptr;
    }
    // Carries the new group's wholly dirty rectangle into every ancestor.
    PropagateDirtyRect(node);
    return object;
}

// Both areas are marked dirty before the swap, while each node still stands in its old place.
int SwapLayers(TreeNode* a, TreeNode* b, int mode) {
    InvalidateToRoot(a);
    InvalidateToRoot(b);
    SwapNodeOrder(a, b);
    std::swap(a->name, b->name);
    std::swap(a->nameLength, b->nameLength);
    // The group bit of the hash follows the node's own kind, never the name: a leaf must not be
    // found by a group lookup, nor a group by a leaf lookup.
    const uint32_t hashA = a->nameHash;
    // Example: a group that takes a leaf's name gets the leaf's hash with GROUP_HASH_BIT set, so
    // it is still found only by a group lookup.
    a->nameHash = (b->nameHash & ~GROUP_HASH_BIT) | (a->isGroup ? GROUP_HASH_BIT : 0);
    b->nameHash = (hashA & ~GROUP_HASH_BIT) | (b->isGroup ? GROUP_HASH_BIT : 0);
    LayerObject* first = LayerOf(a);
    LayerObject* second = LayerOf(b);
    // Any mode other than 1 or 2 swaps only the names and the drawing order.
    if (!first || !second || (mode != 1 && mode != 2)) return 0;
    std::swap(first->x, second->x);
    std::swap(first->y, second->y);
    if (mode == 2) {
        std::swap(first->visible, second->visible);
        std::swap(first->opacity, second->opacity);
        std::swap(first->ruleThreshold, second->ruleThreshold);
        std::swap(first->ruleSoftness, second->ruleSoftness);
        std::swap(first->blendMode, second->blendMode);
    }
    return 0;
}

// The textures are released and the scene pointer is cleared before the memory goes, so neither
// refers to a freed object.
void FreeLayerObject(LayerObject* object) {
    if (!object) return;
    if (g_layerServices.releaseLayerTextures) g_layerServices.releaseLayerTextures(object);
    if (g_gpuSceneLayer == object) g_gpuSceneLayer = nullptr;
    std::free(object->pixels);
    FreeGifFrames(object->gifFrames);
    std::free(object->maskPath);
    std::free(object->secondLayerPath);
    std::free(object);
}

void FreeLayerNode(TreeNode* node) {
    if (!node) return;
    LayerObject* object = LayerOf(node);
    // Each flag is cleared before its callback, so a second free of the same object calls nothing
    // again.
    if (object && object->isWindowRoot) {
        object->isWindowRoot = 0;
        if (g_layerServices.clearWindowRootLayer) g_layerServices.clearWindowRootLayer(node);
    }
    if (object && object->isMessageTarget) {
        object->isMessageTarget = 0;
        if (g_layerServices.clearMessageTarget) g_layerServices.clearMessageTarget();
    }
    UnlinkTreeNode(node);
    // An object whose count is already 0 is left alone; it is freed only when this node held the
    // last reference.
    if (object && object->refCount > 0 && --object->refCount == 0) FreeLayerObject(object);
    std::free(node->name);
    std::free(node);
}

// The next sibling is read first because FreeLayerNode unlinks and frees the child.
void FreeLayerChildren(TreeNode* node) {
    TreeNode* child = node->firstChild;
    while (child) {
        TreeNode* next = child->nextSibling;
        if (child->isGroup) FreeLayerChildren(child);
        FreeLayerNode(child);
        child = next;
    }
}

void FreeLayerSubtree(TreeNode* node) {
    if (!node) return;
    FreeLayerChildren(node);
    FreeLayerNode(node);
}

int AllocWindowFrameLayer(LayerObject** frameLayer, int width, int height) {
    // The old frame layer is freed first; after any failure *frameLayer stays null.
    FreeLayerObject(*frameLayer);
    *frameLayer = nullptr;
    LayerObject* object = MakeLayerObject();
    if (!object) {
        ReportError(ERR_OUT_OF_MEMORY, 1);
        return 1;
    }
    object->width = width;
    object->height = height;
    // AllocLayerPixels has already reported the failure, so this branch only frees the object.
    object->pixels = AllocLayerPixels(nullptr, width, height, nullptr);
    if (!object->pixels) {
        FreeLayerObject(object);
        return 1;
    }
    *frameLayer = object;
    return 0;
}
