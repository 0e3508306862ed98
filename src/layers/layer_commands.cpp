#include "layers/layer_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/engine.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/sjis.h"
#include "layers/compositor.h"
#include "layers/layer.h"
#include "layers/layer_operate.h"
#include "platform/platform.h"
#include "script/args.h"
#include "script/commands.h"
#include "script/math_commands.h"
#include "script/value_operators.h"
#include "script/variables.h"

namespace {

const CommandSlot LAYER_COMMANDS[] = {
    // Argument letters: see CommandSlot.
    {CMD_LAYER, CmdLayerCreate, "snnnnnnn--nnn-nnnnnnnnnnnnsnnsss-nsnn"},
    // #2: paths, the value P, the text, the rectangle and sizes, then the operations; of those, only
    // the resize and rotation modes, the fills and the font slot read their values.
    {CMD_LAYER_OPERATE, CmdLayerOperate, "sss-fs" "nnnnnnnnnnnn" "-nnnnnn" "------------------" "nnnn" "------"},
    {CMD_LAYER_DELETE, CmdLayerDelete, "s"},
    {CMD_LAYER_QUERY, CmdLayerQuery, "s-------------nnn--onn"},
    {CMD_FRAME_ARCHIVE, CmdFrameArchive, "ssn"},
    {CMD_FRAME_ARCHIVE_FREE, CmdFrameArchiveFree, ""},
    {CMD_FRAME_ARCHIVE_INFO, CmdFrameArchiveInfo, "o----"},
};

}  // namespace

const FolderCommands g_layerCommands = {"layers", LAYER_COMMANDS};

namespace {

const char* LayerCommandName() { return CommandName(CMD_LAYER); }

// Width, height and order key: -1 stands for an absent argument.
int64_t SizeArg(int id) { return HasArg(id) ? NumberArg(id) : -1; }

// Marks a changed layer's area dirty: a group's own rectangle travels up, a leaf's area is
// invalidated in every ancestor.
void MarkLayerDirty(TreeNode* node) {
    if (node->isGroup) {
        PropagateDirtyRect(node);
    } else {
        InvalidateToRoot(node);
    }
}

void CopyLayerPath(char* out, const char* text) { SjisCopyBounded(out, LAYER_PATH_SIZE, text, std::strlen(text)); }

// The node of a normalised path: its group is resolved first (a missing group is reported and
// gives false), then the node itself, null when it does not exist.
bool LookUpLayer(const char* path, int kind, TreeNode** node) {
    TreeNode* group = ResolveGroupPath(path, g_layerTreeRoot);
    if (!group) return false;
    *node = FindLayerInGroup(group, path, kind);
    return true;
}

// Step 5 of #1: makes the missing node of the path. 1 when created, 0 when the command ends
// quietly, -1 after a report.
int CreateMissingLayer(const char* path, int isGroup, int64_t width, int64_t height, int64_t key, TreeNode** node) {
    const char* name = LayerCommandName();
    if (isGroup) {
        if (HasArg(29) || HasArg(30)) {
            ReportErrorAtF(ERR_LAYER_IMAGE_FOR_GROUP, 1, name);
            return -1;
        }
        if (width == -1 || height == -1 || key == -1) return 0;
        if (!CreateBlankLayer(path, width, height, key)) return -1;
        return LookUpLayer(path, 1, node) && *node ? 1 : -1;
    }
    if (!HasArg(29) && !HasArg(30)) {
        if (g_optionFlags[1] == 0) return 0;
        ReportErrorAtF(ERR_LAYER_MISSING, 1, name, path);
        return -1;
    }
    if (key == -1) {
        ReportErrorAtF(ERR_LAYER_NO_ORDER_KEY, 1, name);
        return -1;
    }
    LayerObject* shared = nullptr;
    if (!HasArg(29)) {
        if (StringArg(30)[0] == '\0') return -1;
        char sharedPath[OBJECT_PATH_SIZE];
        TreeNode* source = nullptr;
        if (LayerPathArg(30, sharedPath) < 0 || !LookUpLayer(sharedPath, 0, &source)) return -1;
        if (!source || !LayerOf(source)) {
            ReportErrorAtF(ERR_LAYER_PICTURE_MISSING, 1, name, sharedPath);
            return -1;
        }
        shared = LayerOf(source);
    }
    *node = CreateNamedNode(g_layerTreeRoot, path, false, key);
    if (!*node) return -1;
    if (shared) {
        ShareLayerObject(*node, shared);
    } else if (!NewLayerObject(*node)) {
        FreeLayerNode(*node);
        return -1;
    }
    return 1;
}

// Argument 31: the alpha of every pixel becomes the blue of the source layer's pixel at the same
// place. 0, or -1 when the sizes differ (the run ends).
int CopyAlphaFromLayer(LayerObject* object) {
    char path[OBJECT_PATH_SIZE];
    if (LayerPathArg(31, path) < 0) return -1;
    TreeNode* sourceNode = FindLayerByPath(g_layerTreeRoot, path, 0);
    const LayerObject* source = LayerOf(sourceNode);
    if (!source) return 0;
    if (source->width != object->width || source->height != object->height) {
        ErrorBox(nullptr, "%s", Utf8ToCp932("レイヤ画像とマスクレイヤ画像のサイズが異なります。"));
        g_quitRequested.store(true);
        return -1;
    }
    if (!source->pixels || !object->pixels || object->width < 1 || object->height < 1) return 0;
    const uint64_t count = static_cast<uint64_t>(object->width) * static_cast<uint64_t>(object->height);
    for (uint64_t i = 0; i < count; ++i) object->pixels[4 * i + 3] = source->pixels[4 * i];
    object->hasAlpha = 1;
    return 0;
}

// Steps 10 and 11 of #1: a group's new size clears its picture and recomposes its children into
// it; a leaf's new size (only with an image file) crops or extends the loaded picture with opaque
// black. 0, or -1 after a report.
int ResizeLayer(TreeNode* node, LayerObject* object, int64_t width, int64_t height) {
    if (node->isGroup) {
        PropagateDirtyRect(node);
        const int64_t newWidth = width != -1 ? static_cast<int32_t>(width) : object->width;
        const int64_t newHeight = height != -1 ? static_cast<int32_t>(height) : object->height;
        if (SizeGroupPicture(object, newWidth, newHeight) != 0) return -1;
        if (newWidth <= 0 || newHeight <= 0) return 0;
        PropagateDirtyRect(node);
        ComposeLayerNow(node);
        return 0;
    }
    if (!HasArg(29)) {
        ReportErrorAtF(ERR_LAYER_SIZE_WITHOUT_IMAGE, 1, LayerCommandName());
        return -1;
    }
    if (width == -1 || height == -1) {
        ReportErrorAtF(ERR_LAYER_SIZE_HALF_GIVEN, 1, LayerCommandName());
        return -1;
    }
    InvalidateToRoot(node);
    uint8_t* pixels = AllocLayerPixels(nullptr, width, height, nullptr);
    if (!pixels) return -1;
    const uint32_t black = 0xFF000000u;
    for (int64_t i = 0; i < width * height; ++i) std::memcpy(pixels + 4 * i, &black, 4);
    if (object->pixels && object->width > 0 && object->height > 0) {
        const int64_t rowBytes = 4 * std::min<int64_t>(width, object->width);
        const int64_t rows = std::min<int64_t>(height, object->height);
        for (int64_t y = 0; y < rows; ++y) {
            std::memcpy(pixels + 4 * width * y, object->pixels + 4 * int64_t{object->width} * y, rowBytes);
        }
    }
    std::free(object->pixels);
    object->pixels = pixels;
    object->width = static_cast<int32_t>(width);
    object->height = static_cast<int32_t>(height);
    InvalidateToRoot(node);
    return 0;
}

// Stores a value into a field when it differs; true when it did.
template <class T>
bool Store(T* field, int64_t value) {
    const T converted = static_cast<T>(value);
    if (*field == converted) return false;
    *field = converted;
    return true;
}

// Arguments 14 to 28 in order: the GPU transform and angles, the aux values, the second layer,
// the fade and the keep-buffer flag. True when any changed.
bool ApplyGpuArguments(LayerObject* object) {
    bool changed = false;
    static const int kTransformIds[6] = {14, 15, 16, 17, 21, 22};
    for (int id = 14; id <= 28; ++id) {
        if (!HasArg(id)) continue;
        if (id == 26) {  // the one string among them
            CopyLayerPath(object->secondLayerPath, StringArg(26));
            changed = true;
            continue;
        }
        const int op = ArgOperator(id);
        const int64_t v = NumberArg(id);
        if (id <= 17 || id == 21 || id == 22) {
            int slot = 0;
            while (kTransformIds[slot] != id) ++slot;
            changed |= Store(&object->gpuTransform[slot], ApplyValueOperator(op, object->gpuTransform[slot], v));
        } else if (id <= 20) {
            float* angle = &object->gpuAngles[id - 18];
            const float result = static_cast<float>(ApplyValueOperator(op, static_cast<int64_t>(std::trunc(*angle)), v));
            changed |= *angle != result;
            *angle = result;
        } else if (id == 23) {
            changed |= Store(&object->auxLevel, ApplyValueOperatorClamped(op, object->auxLevel, v, 0, 256));
        } else if (id == 24) {
            changed |= Store(&object->auxColour, ApplyValueOperatorClamped(op, object->auxColour, v, 0, 0x1000000));
        } else if (id == 25) {
            changed |= Store(&object->auxFlag, v);
        } else if (id == 27) {
            changed |= Store(&object->fadeValue, ApplyValueOperatorClamped(op, object->fadeValue, v, 0, 256));
        } else {
            changed |= Store(&object->keepBufferOnShrink, ApplyValueOperatorClamped(op, object->keepBufferOnShrink, v, 0, 1));
        }
    }
    return changed;
}

}  // namespace

int LayerPathArg(int id, char* out) { return NormalizeObjectPath(out, StringArg(id), g_layerBasePath, 0); }

TreeNode* FindNamedLayer(int command, const char* text) {
    char path[OBJECT_PATH_SIZE];
    if (NormalizeObjectPath(path, text, g_layerBasePath, 0) < 0) return nullptr;
    TreeNode* group = ResolveGroupPath(path, g_layerTreeRoot);
    if (!group) return nullptr;
    TreeNode* node = FindLayerInGroup(group, path, 0);
    if (!LayerOf(node)) {
        ReportErrorAtF(ERR_LAYER_PICTURE_MISSING, 1, CommandName(static_cast<uint32_t>(command)), path);
        return nullptr;
    }
    return node;
}

TreeNode* FindPictureLayer(const char* text, bool* failed) {
    char path[OBJECT_PATH_SIZE];
    *failed = NormalizeObjectPath(path, text, g_layerBasePath, 0) < 0;
    return *failed ? nullptr : FindLayerByPath(g_layerTreeRoot, path, 2);
}

int CmdLayerCreate() {
    if (FetchCommandArgs(CMD_LAYER) != 0) return -1;
    char path[OBJECT_PATH_SIZE];
    const int isGroup = LayerPathArg(0, path);
    if (isGroup < 0) return -1;
    TreeNode* node = nullptr;
    if (!LookUpLayer(path, isGroup, &node)) return -1;
    const int64_t width = SizeArg(5);
    const int64_t height = SizeArg(6);
    bool changed = false;

    int64_t key = -1;
    if (SizeArg(7) != -1) {
        key = ApplyValueOperatorMin(ArgOperator(7), node ? node->orderKey : 1, NumberArg(7), 1);
        if (node) changed |= ReinsertNodeByOrder(node, key) != 0;
    }
    if (!node) {
        int created = CreateMissingLayer(path, isGroup, width, height, key, &node);
        if (created <= 0) return created;
    }
    // Argument 11 = 1 puts the layer on the graphics card while it draws.
    const bool toGpu = HasArg(11) && NumberArg(11) == 1 && g_layerServices.gpuDrawing && g_layerServices.gpuDrawing();
    LayerObject* object = LayerOf(node);
    if (!object) {
        // A node without a layer record has nothing to change; only a picture asked onto the
        // graphics card is refused aloud.
        if (!toGpu) return 0;
        ErrorBox("Error", "%s", Utf8ToCp932("CG_TEX エラー."));
        return -1;
    }

    if (HasArg(29)) {
        if (isGroup) {
            ReportErrorAtF(ERR_LAYER_IMAGE_FOR_GROUP, 1, LayerCommandName());
            return -1;
        }
        InvalidateToRoot(node);
        if (LoadImageIntoLayer(object, StringArg(29)) != 0) {
            g_quitRequested.store(true);
            return -1;
        }
        changed = true;
    }
    if (HasArg(31) && StringArg(31)[0] != '\0' && CopyAlphaFromLayer(object) != 0) return -1;
    if (HasArg(34)) CopyLayerPath(object->maskPath, StringArg(34));

    // Visible, opacity, x and y: the old area is dirty before a different value is stored.
    for (int id = 1; id <= 4; ++id) {
        if (!HasArg(id)) continue;
        int64_t current = id == 1 ? object->visible : id == 2 ? object->opacity : id == 3 ? object->x : object->y;
        int64_t value = id == 1   ? static_cast<uint8_t>(NumberArg(1))
                        : id == 2 ? static_cast<int16_t>(ApplyValueOperatorClamped(ArgOperator(2), current, NumberArg(2), 0, 256))
                                  : static_cast<int32_t>(ApplyValueOperator(ArgOperator(id), current, NumberArg(id)));
        if (value == current) continue;
        MarkLayerDirty(node);
        if (id == 1) object->visible = static_cast<uint8_t>(value);
        if (id == 2) object->opacity = static_cast<int16_t>(value);
        if (id == 3) object->x = value;
        if (id == 4) object->y = value;
        changed = true;
    }
    if ((width != -1 || height != -1) && ResizeLayer(node, object, width, height) != 0) return -1;

    if (HasArg(33)) {
        changed |= Store(&object->ruleThreshold, ApplyValueOperatorClamped(ArgOperator(33), object->ruleThreshold, NumberArg(33), 0, 256));
    }
    if (HasArg(35)) changed |= Store(&object->ruleSoftness, NumberArg(35));
    // Stored as given; the compositor bounds the mode and the opacity when it picks a kernel.
    if (HasArg(36)) changed |= Store(&object->blendMode, NumberArg(36));

    if (toGpu) {
        const int levels = HasArg(10) ? static_cast<uint8_t>(NumberArg(10) - 1) : 0;
        object->onGpu = 1;
        if (!g_layerServices.pasteSprite || g_layerServices.pasteSprite(object, levels, 512, 256) != 0) return -1;
        changed = true;
    }
    if (HasArg(12)) {
        if (NumberArg(12) == 1) g_gpuSceneLayer = object;
        if (NumberArg(12) == 0) g_gpuSceneLayer = nullptr;
    }
    changed |= ApplyGpuArguments(object);
    if (HasArg(13) && g_layerServices.captureScreenToLayer) g_layerServices.captureScreenToLayer(node);

    if (changed) {
        g_redrawRequest = 1;
        MarkLayerDirty(node);
    }
    return 0;
}

int CmdLayerDelete() {
    if (FetchCommandArgs(CMD_LAYER_DELETE) != 0) return -1;
    char path[OBJECT_PATH_SIZE];
    const int isGroup = LayerPathArg(0, path);
    if (isGroup < 0) return -1;
    TreeNode* node = FindLayerByPath(g_layerTreeRoot, path, isGroup);
    if (!node || !LayerOf(node)) return 0;
    InvalidateToRoot(node);
    if (isGroup) {
        FreeLayerSubtree(node);
    } else {
        FreeLayerNode(node);
    }
    return 0;
}

namespace {

// The point of selectors 14 to 16 in the layer's own coordinates; false when it lies outside the
// window's game area or outside the layer.
bool WindowPointInLayer(int selector, const TreeNode* node, const LayerObject* object, int64_t* px, int64_t* py) {
    int64_t index = NumberArg(selector);
    index = index < 0 ? 0 : index > 3 ? 3 : index;
    int x = 0, y = 0, gameWidth = 0, gameHeight = 0;
    if (!g_layerServices.windowPoint ||
        !g_layerServices.windowPoint(static_cast<int>(index), &x, &y, &gameWidth, &gameHeight)) {
        return false;
    }
    int64_t wx = HasArg(20) ? NumberArg(20) : x;
    int64_t wy = HasArg(21) ? NumberArg(21) : y;
    if (wx < 0 || wy < 0 || wx >= gameWidth || wy >= gameHeight) return false;
    for (const TreeNode* n = node; n && n != g_layerTreeRoot; n = n->parent) {
        if (const LayerObject* o = LayerOf(n)) {
            wx -= o->x;
            wy -= o->y;
        }
    }
    *px = wx;
    *py = wy;
    return wx >= 0 && wy >= 0 && wx < object->width && wy < object->height && object->pixels;
}

const uint8_t* PixelAt(const LayerObject* object, int64_t x, int64_t y) {
    return object->pixels + 4 * (y * object->width + x);
}

int64_t Rgb(const uint8_t* p) { return int64_t{p[2]} << 16 | int64_t{p[1]} << 8 | p[0]; }

// Selector 18: one edge of the box of pixels whose alpha is not 0; -1 when there is none.
int64_t OpaqueBoxEdge(const LayerObject* object, int64_t edge) {
    if (edge < 1 || edge > 4) return 0;
    int64_t box[4];
    if (!FindVisibleBox(object, box)) return -1;
    const int64_t edges[4] = {box[1], box[3], box[0], box[2]};
    return edges[edge - 1];
}

}  // namespace

int CmdLayerQuery() {
    if (FetchCommandArgs(CMD_LAYER_QUERY) != 0) return -1;
    char path[OBJECT_PATH_SIZE];
    const int isGroup = LayerPathArg(0, path);
    if (isGroup < 0) return -1;
    const ArgVarRef ref = VarRefArg(19);
    const bool target = ref.present;
    const uint32_t var = static_cast<uint32_t>(ref.variable);
    const int64_t elem = ref.element;
    TreeNode* node = FindLayerByPath(g_layerTreeRoot, path, isGroup);
    const LayerObject* object = LayerOf(node);
    if (!object) {
        if (target) StoreNumberDirect(var, elem, 0, true);
        return 0;
    }
    static const int kSelectors[] = {1, 2, 3, 8, 9, 10, 4, 5, 6, 11, 12, 13, 14, 15, 16, 17, 18};
    int selector = 0;
    for (int id : kSelectors) {
        if (HasArg(id)) {
            selector = id;
            break;
        }
    }
    if (selector == 17 && (!HasArg(20) || !HasArg(21))) {
        const char* argName = g_commands && CMD_LAYER_QUERY < g_commandCount ? g_commands[CMD_LAYER_QUERY].argNames[17] : "";
        ReportErrorAtF(ERR_LAYER_POINT_MISSING, 1, CommandName(CMD_LAYER_QUERY), argName ? argName : "");
        return -1;
    }
    if (!target) return 0;
    if (selector == 9) {
        StoreStringVar(var, elem, object->maskPath);
        return 0;
    }
    int64_t value = 0, x = 0, y = 0;
    switch (selector) {
    case 1: value = 1; break;
    case 2: value = object->visible; break;
    case 3: value = object->opacity; break;
    case 4: value = object->x; break;
    case 5: value = object->y; break;
    case 6: value = node->orderKey; break;
    case 8: value = object->ruleThreshold; break;
    case 10: value = object->ruleSoftness; break;
    case 11: value = object->blendMode; break;
    case 12: value = object->width; break;
    case 13:
        value = object->height;
        // A debugging aid of the original kept as it was: a tall layer shows its height.
        if (value > 10000) ErrorBox("", "qzSetVal = %d", value);
        break;
    case 14:
    case 15:
    case 16: {
        if (!WindowPointInLayer(selector, node, object, &x, &y)) {
            value = -1;
            break;
        }
        const uint8_t* p = PixelAt(object, x, y);
        value = selector == 14 ? Rgb(p) : selector == 15 ? p[3] : static_cast<int32_t>(static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(Rgb(p)));
        break;
    }
    case 17:
        x = NumberArg(20);
        y = NumberArg(21);
        value = object->pixels && x >= 0 && y >= 0 && x < object->width && y < object->height ? Rgb(PixelAt(object, x, y)) : -1;
        break;
    case 18: value = OpaqueBoxEdge(object, HasArg(20) ? NumberArg(20) : 0); break;
    default: value = 0; break;
    }
    StoreVarInt(var, elem, value);
    return 0;
}

