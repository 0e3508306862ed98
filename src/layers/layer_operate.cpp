#include "layers/layer_operate.h"

#include <cstring>
#include <string>

#include "core/error_codes.h"
#include "core/errors.h"
#include "core/sjis.h"
#include "core/tree.h"
#include "layers/compositor.h"
#include "layers/layer.h"
#include "layers/layer_commands.h"
#include "layers/layer_filters.h"
#include "layers/layer_transforms.h"
#include "script/args.h"
#include "script/commands.h"

LayerOperations g_layerOperations;

namespace {

const char* Name() { return CommandName(CMD_LAYER_OPERATE); }
const char* ArgName(int id) { return CommandArgName(CMD_LAYER_OPERATE, id); }

// The command works in 32 bits: a 64-bit value keeps its low 32 bits.
int32_t Low32(int64_t value) { return static_cast<int32_t>(value); }
int32_t Arg32(int id) { return Low32(NumberArg(id)); }

int32_t ClampInto(int32_t value, int64_t low, int64_t high) {
    if (value > high) value = static_cast<int32_t>(high);
    if (value < low) value = static_cast<int32_t>(low);
    return value;
}

// The operations that read or write outside the target take the rectangle as given.
bool RectangleUnclamped() {
    for (int id : {18, 19, 20, 21, 22, 28, 29, 30, 31, 32, 34}) {
        if (HasArg(id)) return true;
    }
    return false;
}

bool RectangleGiven() { return HasArg(6) || HasArg(7) || HasArg(8) || HasArg(9); }

// Layer A or B: the leaf of the path, made (with no picture, order key 1) when missing. 0, or -1
// after a report.
int ResolveOtherLayer(const std::string& given, TreeNode** node) {
    char path[OBJECT_PATH_SIZE];
    const int kind = NormalizeObjectPath(path, given.c_str(), g_layerBasePath, 0);
    if (kind < 0) return -1;
    if (kind == 1) {
        ReportErrorAtF(ERR_LAYER_OTHER_IS_GROUP, 1, Name(), path);
        return -1;
    }
    TreeNode* group = ResolveGroupPath(path, g_layerTreeRoot);
    if (!group) return -1;
    *node = FindLayerInGroup(group, path, 0);
    if (!*node) {
        *node = CreateNamedNode(g_layerTreeRoot, path, false, 1);
        if (!*node) return -1;
        if (!NewLayerObject(*node)) {
            FreeLayerNode(*node);
            return -1;
        }
    }
    InvalidateToRoot(*node);
    return 0;
}

// What one instruction works with.
struct Operands {
    TreeNode* target = nullptr;
    TreeNode* a = nullptr;
    TreeNode* b = nullptr;
    uint8_t n = 0;                      // 0, 1 with layer A, 2 with layer B
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels, inclusive
    int32_t hx0 = 0, hy0 = 0, hx1 = 0, hy1 = 0, hw = 0, hh = 0;  // hundredths of a pixel
    int64_t p = 0;
    std::string text;
};

// The pixel rectangle and the hundredths values of the target's size.
void BuildRectangles(Operands* o) {
    const LayerObject* t = LayerOf(o->target);
    const int64_t w = t->width, h = t->height;
    const bool clamp = !RectangleUnclamped();
    int32_t* corners[4] = {&o->x0, &o->y0, &o->x1, &o->y1};
    const int64_t defaults[4] = {0, 0, w - 1, h - 1};
    for (int i = 0; i < 4; ++i) {
        *corners[i] = HasArg(6 + i) ? Arg32(6 + i) : Low32(defaults[i]);
        if (clamp && HasArg(6 + i)) *corners[i] = ClampInto(*corners[i], 0, (i % 2 ? h : w) - 1);
    }
    int32_t* hundredths[4] = {&o->hx0, &o->hy0, &o->hx1, &o->hy1};
    for (int i = 0; i < 4; ++i) {
        *hundredths[i] = Low32(100 * int64_t{*corners[i]});
        if (!HasArg(12 + i)) continue;
        *hundredths[i] = Arg32(12 + i);
        if (clamp) *hundredths[i] = ClampInto(*hundredths[i], 0, 100 * (i % 2 ? h : w) - 100);
    }
    o->hw = HasArg(16) ? Arg32(16) : Low32(100 * int64_t{Arg32(10)});
    o->hh = HasArg(17) ? Arg32(17) : Low32(100 * int64_t{Arg32(11)});
}

// A check of P: its low 32 bits, unsigned, within low..high.
bool ValueInRange(const Operands& o, uint32_t low, uint32_t high) {
    const uint32_t v = static_cast<uint32_t>(o.p);
    if (v >= low && v <= high) return true;
    ReportErrorAtF(ERR_ARG_RANGE, 1, Name(), ArgName(4), o.p, low, high);
    return false;
}

// A size check of the resizes: `checked` within 1..8192, reported with argument id's own value.
bool SizeInRange(int id, int64_t checked) {
    if (checked >= 1 && checked <= MAX_LAYER_WIDTH) return true;
    ReportErrorAtF(ERR_ARG_RANGE, 1, Name(), ArgName(id), Arg32(id), 1, MAX_LAYER_WIDTH);
    return false;
}

// The refusal of one operation by its own argument.
int Refuse(int code, int id) {
    ReportErrorAtF(code, 1, Name(), ArgName(id));
    return -1;
}

// The filter rows: the argument, the check of P (high 0: none), the code reported when a
// rectangle is given (0: a rectangle is allowed), whether layer A is needed, the filter and its
// fill mode.
struct FilterRow {
    int id;
    uint32_t high;
    int rectangleError;
    bool needsOther;
    int code;
    uint8_t fillMode;
};
constexpr FilterRow FILTER_ROWS[] = {
    {25, 256, 0, false, 20, 0},      {26, 0xFFFFFF, 0, false, 7, 0}, {27, 0xFFFFFF, 0, false, 29, 0},
    {35, 256, 0, false, 1, 0},       {36, 256, 0, false, 13, 0},     {37, 1, 0, false, 28, 0},
    {38, 1, 0, false, 6, 0},         {39, 256, ERR_LAYER_MOSAIC_WITH_RECT, false, 14, 0},
    {40, 256, 0, false, 2, 0},       {41, 256, ERR_LAYER_SCATTER_WITH_RECT, false, 5, 0},
    {42, 1, 0, false, 18, 0},        {43, 0, 0, false, 15, 1},       {44, 0, 0, false, 15, 2},
    {45, 0, 0, false, 15, 3},        {48, 0, 0, true, 3, 0},         {49, 0, 0, true, 4, 0},
};

int RunFilter(const FilterRow& row, const Operands& o) {
    if (row.high != 0 && !ValueInRange(o, 0, row.high)) return -1;
    if (row.rectangleError != 0 && RectangleGiven()) return Refuse(row.rectangleError, row.id);
    if (row.needsOther && o.n == 0) return Refuse(ERR_LAYER_COPY_WITHOUT_OTHER, row.id);
    if (row.fillMode != 0 && NumberArg(row.id) >= 2 && LayerOf(o.a)) LayerOf(o.a)->hasAlpha = 1;
    if (!g_layerOperations.filter) return CmdUnknown();
    return g_layerOperations.filter(row.code, o.target, o.a, o.x0, o.y0, o.x1, o.y1, Low32(o.p), o.n, row.fillMode);
}

int RunResize(int id, const Operands& o) {
    if (id == 19 ? !SizeInRange(10, o.hw / 100) || !SizeInRange(11, o.hh / 100)
                 : !SizeInRange(10, Arg32(10)) || !SizeInRange(11, Arg32(11))) {
        return -1;
    }
    const uint8_t mode = static_cast<uint8_t>(id == 18 ? 10 : 10 * (id - 17) + NumberArg(id));
    if (!g_layerOperations.resize) return CmdUnknown();
    return g_layerOperations.resize(o.target, o.a, o.hx0, o.hy0, o.hx1, o.hy1, o.hw, o.hh, o.n, mode);
}

int RunRotate(int id, const Operands& o) {
    if (RectangleGiven()) return Refuse(ERR_LAYER_ROTATE_WITH_RECT, id);
    auto rotate = id == 23 ? g_layerOperations.rotate : g_layerOperations.rotateSmooth;
    if (!rotate) return CmdUnknown();
    return rotate(o.target, o.a, Low32(o.p), o.n, static_cast<uint8_t>(10 + NumberArg(id)));
}

// Rows 28 to 32: the target over, faded with or compared with layer A.
int RunBlend(int id, const Operands& o) {
    if (o.n == 0) return Refuse(ERR_LAYER_BLEND_WITHOUT_OTHER, id);
    using Pair = int (*)(TreeNode*, TreeNode*, int32_t, int32_t);
    const LayerOperations& ops = g_layerOperations;
    if (id == 30) {
        // The fade writes into layer B: without it there is nothing to write into.
        if (o.n < 2) return Refuse(ERR_LAYER_BLEND_WITHOUT_OTHER, id);
        if (!ops.crossFade) return CmdUnknown();
        return ops.crossFade(o.target, o.a, o.b, o.x0, o.y0, Low32(o.p));
    }
    const Pair pair = id == 28 ? ops.pasteOver : id == 29 ? ops.pasteOverScaled : id == 31 ? ops.keepChanged : ops.keepEqual;
    if (!pair) return CmdUnknown();
    return pair(o.target, o.a, o.x0, o.y0);
}

// Argument 47: the text drawn character by character from (x0, y0) in the current slot's style.
int StampText(Operands* o) {
    if (!HasArg(5)) return -1;
    if (!g_layerOperations.drawGlyph) return CmdUnknown();
    const char* text = o->text.c_str();
    const size_t length = o->text.size();
    int32_t penX = o->x0;
    for (size_t i = 0; i < length;) {
        const size_t size = SjisCharSize(text, i, length);
        char character[3] = {};
        std::memcpy(character, text + i, size);
        penX += g_layerOperations.drawGlyph(character, Low32(o->p), penX, o->y0, o->target);
        i += size;
    }
    o->x0 = HasArg(6) ? Arg32(6) : 0;
    return 0;
}

// Argument 46: the font slot, one of the eight.
int SelectSlot() {
    const int64_t slot = NumberArg(46);
    if (slot < 0 || slot > 7) {
        ReportErrorAtF(ERR_ARG_RANGE, 1, Name(), ArgName(46), slot, 0, 7);
        return -1;
    }
    if (g_layerOperations.selectFontSlot) g_layerOperations.selectFontSlot(static_cast<int>(slot));
    return 0;
}

constexpr int GO_ON = 1;

// The row of argument id: 0 or -1 when it ran (or failed), GO_ON for the two rows after which
// the tests go on.
int RunRow(int id, Operands* o) {
    const LayerOperations& ops = g_layerOperations;
    for (const FilterRow& row : FILTER_ROWS) {
        if (row.id == id) return RunFilter(row, *o);
    }
    switch (id) {
    case 18: case 19: case 20: case 21: case 22: return RunResize(id, *o);
    case 23: case 24: return RunRotate(id, *o);
    case 28: case 29: case 30: case 31: case 32: return RunBlend(id, *o);
    case 46: return SelectSlot() == 0 ? GO_ON : -1;
    case 47: return StampText(o) == 0 ? GO_ON : -1;
    case 33:
        if (!ValueInRange(*o, 0, 15)) return -1;
        if (!ops.trim) return CmdUnknown();
        return ops.trim(o->target, o->a, o->n, Low32(o->p));
    case 34:
        if (!ops.extend) return CmdUnknown();
        return ops.extend(o->target, o->a, o->n, o->x0, o->x1, o->y0, o->y1);
    case 50: case 51:
        if (RectangleGiven()) return Refuse(ERR_LAYER_SWAP_WITH_RECT, id);
        if (o->n == 0) return Refuse(ERR_LAYER_SWAP_WITHOUT_OTHER, id);
        if (!ops.swap) return CmdUnknown();
        return ops.swap(o->target, o->a, id - 49);
    case 52:
        // The request goes to the GPU drawing; a failed paste does not stop the script.
        if (ops.pasteSprite) ops.pasteSprite(o->target, o->a);
        g_redrawRequest = 1;
        return 0;
    default: return GO_ON;
    }
}

// The operation arguments in the order they are tested.
constexpr int ROW_ORDER[] = {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 35, 36, 37, 38, 39, 40, 41, 42,
                             43, 44, 45, 46, 47, 28, 29, 30, 31, 32, 33, 34, 48, 49, 50, 51, 52};

}  // namespace

void InitLayerOperations() {
    g_layerOperations = {};
    g_layerOperations.resize = ResizeLayer;
    g_layerOperations.rotate = RotateLayer;
    g_layerOperations.rotateSmooth = RotateLayerSmooth;
    g_layerOperations.filter = ApplyLayerFilter;
    g_layerOperations.pasteOver = PasteLayerOver;
    g_layerOperations.pasteOverScaled = PasteLayerOverScaled;
    g_layerOperations.crossFade = CrossFadeLayers;
    g_layerOperations.keepChanged = KeepChangedPixels;
    g_layerOperations.keepEqual = KeepEqualPixels;
    g_layerOperations.trim = TrimLayer;
    g_layerOperations.extend = ExtendLayerCanvas;
    g_layerOperations.pasteSprite = PasteSpriteRequest;
    g_layerOperations.swap = SwapLayers;
}

int CmdLayerOperate() {
    if (FetchCommandArgs(CMD_LAYER_OPERATE) != 0) return -1;
    Operands o;
    char path[OBJECT_PATH_SIZE];
    const int kind = LayerPathArg(0, path);
    if (kind < 0) return -1;
    o.target = FindLayerByPath(g_layerTreeRoot, path, kind);
    LayerObject* target = LayerOf(o.target);
    if (!target) return 0;
    if (o.target->isGroup) {
        // The operation works on the group's picture as it is composed now.
        target->fullRedraw = 1;
        target->hasDirtyRect = 1;
        const int64_t rect[4] = {0, 0, int64_t{target->width} - 1, int64_t{target->height} - 1};
        std::memcpy(target->dirtyRect, rect, sizeof rect);
        ComposeLayerNow(o.target);
    }
    // Paths and text are copied now: evaluating P may run string expressions.
    const std::string aPath = StringArg(1), bPath = StringArg(2);
    o.text = StringArg(5);
    o.n = HasArg(2) ? 2 : HasArg(1) ? 1 : 0;
    if (o.n > 0 && ResolveOtherLayer(aPath, &o.a) != 0) return -1;
    if (o.n == 2 && ResolveOtherLayer(bPath, &o.b) != 0) return -1;
    BuildRectangles(&o);
    o.p = HasArg(4) ? RawArgAsNumber(4) : 0;

    for (int id : ROW_ORDER) {
        if (!HasArg(id)) continue;
        const int result = RunRow(id, &o);
        if (result != GO_ON) return result == 0 ? 0 : -1;
    }
    if (g_layerOperations.selectFontSlot) g_layerOperations.selectFontSlot(0);
    return 0;
}
