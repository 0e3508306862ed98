// The layer operation command #2: it resolves the target layer and the layers A and B that it
// names, builds one pixel rectangle, one rectangle and size in hundredths of a pixel and one value
// from its arguments, and runs exactly one operation on them, the first whose argument is present
// in a fixed order.
//
// The operations belong to other modules; the command reaches them through g_layerOperations.
// The layers module fills the filters, resizing and rotation (layer_filters.h), the transforms
// (layer_transforms.h) and the swap; the text module the glyph entries. An operation whose entry
// is empty (a module that is not part of the engine) is reported as an unknown command, never
// skipped silently.
#pragma once

#include <cstdint>

struct TreeNode;

struct LayerOperations {
    // ResizeLayer, RotateLayer, RotateLayerSmooth and ApplyLayerFilter of layer_filters.h.
    int (*resize)(TreeNode* target, TreeNode* other, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t width,
                  int64_t height, uint8_t intoOther, uint8_t mode);
    int (*rotate)(TreeNode* target, TreeNode* other, int32_t angle, uint8_t intoOther, uint8_t mode);
    int (*rotateSmooth)(TreeNode* target, TreeNode* other, int32_t angle, uint8_t intoOther, uint8_t mode);
    int (*filter)(int32_t code, TreeNode* target, TreeNode* other, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                  int32_t value, uint8_t intoOther, uint8_t fillMode);
    // The transforms of layer_transforms.h.
    int (*pasteOver)(TreeNode* source, TreeNode* destination, int32_t x, int32_t y);
    int (*pasteOverScaled)(TreeNode* source, TreeNode* destination, int32_t x, int32_t y);
    int (*crossFade)(TreeNode* a, TreeNode* b, TreeNode* destination, int32_t x, int32_t y, int32_t factor);
    int (*keepChanged)(TreeNode* source, TreeNode* destination, int32_t x, int32_t y);
    int (*keepEqual)(TreeNode* source, TreeNode* destination, int32_t x, int32_t y);
    int (*trim)(TreeNode* source, TreeNode* other, uint8_t intoOther, int32_t sides);
    int (*extend)(TreeNode* source, TreeNode* other, uint8_t intoOther, int32_t left, int32_t right, int32_t top,
                  int32_t bottom);
    int (*pasteSprite)(TreeNode* source, TreeNode* destination);
    // SwapLayers of layer.h.
    int (*swap)(TreeNode* a, TreeNode* b, int mode);
    // The text-style slot the glyph drawing uses, and one character (one or two Shift-JIS bytes)
    // drawn into the layer in the current slot's style at (x, y), thickened by `thicken`; returns
    // its advance.
    void (*selectFontSlot)(int slot);
    int (*drawGlyph)(const char* character, int32_t thicken, int32_t x, int32_t y, TreeNode* layer);
};
extern LayerOperations g_layerOperations;

// Fills the entries of the layers module and empties the others.
void InitLayerOperations();

int CmdLayerOperate();
