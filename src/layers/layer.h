// Layer objects: the payload of every node of the layer tree. A leaf's object holds a picture;
// a group's object holds the composition of its subtree, and its position offsets every child.
// Several nodes may share one object (a shared picture); the object counts them in refCount and
// goes with the last one.
//
// Pixel buffers: B, G, R, A bytes, rows top-down, stride 4 * width; every buffer holds one spare
// row and one spare pixel (zeroed) after the picture, so kernels may read one pixel past a row
// end. All of them come from AllocLayerPixels (or AllocClearedLayerPixels) and go back with
// std::free.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/tree.h"

struct GifFrameTable;
struct LoadedFile;

constexpr int LAYER_PATH_SIZE = 261;
constexpr int32_t MAX_LAYER_WIDTH = 8192;
// Buffers above this size are refused as a failed allocation would be: no picture needs more, and
// a file header that asks for more is damaged.
constexpr uint64_t MAX_LAYER_PIXEL_BYTES = uint64_t{1} << 31;
constexpr uint32_t KEY_COLOUR = 0x00808080u;  // what a transparent pixel holds after a load
constexpr int LAYER_TEXTURE_COUNT = 256;

// The empty present rectangle.
constexpr int64_t EMPTY_RECT_LOW = 999999999;
constexpr int64_t EMPTY_RECT_HIGH = -999999999;

struct LayerObject {
    uint8_t isWindowRoot;      // the root layer of a window: freeing it clears the window's reference
    uint8_t isMessageTarget;   // the message text target: freeing it clears the message state's
    int32_t prevDirtyCount;
    int32_t dirtyCount;
    int64_t presentRect[4];    // x0, y0, x1, y1 inclusive; what the presentation copies this frame
    int64_t dirtyRect[4];      // what the compositor redraws; valid while hasDirtyRect
    uint8_t hasDirtyRect;
    uint8_t fullRedraw;        // the buffer was (re)allocated: the next present covers it all
    char* maskPath;            // LAYER_PATH_SIZE bytes: path of the rule layer, "" for none
    uint64_t refCount;         // nodes whose payload this is
    int64_t x, y;              // top-left in the parent group's coordinates
    int32_t width, height;     // a group's may be <= 0 (set by a script); then it has no picture
    int16_t opacity;           // 0..256 as #1 stores it; the compositor clamps
    int16_t ruleThreshold;     // 0..256; 256: the rule has no effect
    int16_t ruleSoftness;      // 256: a hard edge
    uint8_t hasAlpha;          // blending honours per-pixel alpha
    uint8_t blendMode;         // 0..18 as #1 stores it; the compositor treats others as 0
    uint8_t visible;
    uint8_t* pixels;           // null: no picture
    uint8_t needsCompose;
    uint8_t keepBufferOnShrink;
    GifFrameTable* gifFrames;  // every image of a GIF file (images/gif.h), else null
    uint8_t onGpu;
    uint8_t gpuMipLevels;
    uint8_t gpuTileColumns, gpuTileRows;  // at most 31 each
    int32_t gpuMaxTileWidth, gpuMaxTileHeight;
    int32_t gpuTileWidths[32];
    int32_t gpuTileHeights[32];
    int64_t gpuTransform[6];   // hundredths
    float gpuAngles[3];        // hundredths of a degree
    int32_t auxLevel;
    int32_t auxColour;
    uint8_t auxFlag;
    char* secondLayerPath;     // LAYER_PATH_SIZE bytes: the layer the GPU drawing cross-fades with
    int16_t fadeValue;
    uint32_t textures[LAYER_TEXTURE_COUNT];  // the device's texture names of the tiles, 0 for none
};

// What the layers need of the modules above them, filled by those modules; a null entry is
// skipped (nothing is drawn or presented without them).
struct LayerServices {
    // The GPU drawing: whether it is on, paste a layer as textures (0 or -1), capture the screen
    // into a layer, release a layer's textures.
    bool (*gpuDrawing)();
    int (*pasteSprite)(LayerObject* object, int levels, int a, int b);
    void (*captureScreenToLayer)(TreeNode* node);
    void (*releaseLayerTextures)(LayerObject* object);
    // The windows: clear every window's root-layer reference to a node; the mouse point of window
    // `index` in game pixels and its game size (false when the window does not exist).
    void (*clearWindowRootLayer)(TreeNode* node);
    bool (*windowPoint)(int index, int* x, int* y, int* gameWidth, int* gameHeight);
    // The message text: clear its target layer.
    void (*clearMessageTarget)();
    // The frame pacing: start the frame period anew after a long load.
    void (*resetFrameClock)();
};
extern LayerServices g_layerServices;

extern uint32_t g_keyColour;
// The layer that the GPU drawing renders the scene into, null for none; cleared when it is freed.
extern LayerObject* g_gpuSceneLayer;
// Set when a command changed a layer; the GPU drawing redraws and clears it.
extern uint8_t g_redrawRequest;

// Starts the module and gives the save data its layer-picture records.
void InitLayers();
void ConnectLayersToSaveData();
// Frees the layer tree and every object in it.
void ShutdownLayers();

// Builds the layer tree: the root with a window-sized object and the group "W0" of that size
// (the base path); returns "W0", which becomes window 0's root layer, or null after a report.
TreeNode* BuildLayerTree(int width, int height);

// The node's object (its payload), null for a null node.
inline LayerObject* LayerOf(const TreeNode* node) {
    return node ? static_cast<LayerObject*>(node->payload) : nullptr;
}

// A new object with the defaults attached to the node (refCount 1); 0, or 1 after 100010.
int AllocLayerObject(TreeNode* node);
LayerObject* NewLayerObject(TreeNode* node);
// Attaches an existing object to another node (refCount + 1); nothing for a null node or object.
void SetNodeLayerObject(TreeNode* node, LayerObject* object);
LayerObject* ShareLayerObject(TreeNode* node, LayerObject* object);

// The buffer size of a width × height picture: 4·width·(height + 1) + 4 bytes; 0 when the size
// is not positive or above MAX_LAYER_PIXEL_BYTES.
uint64_t LayerPixelBytes(int64_t width, int64_t height);
// Resizes `oldBuffer` (kept as far as it fits; null makes a new one) to hold a width × height
// picture, 16-byte aligned, the spare row and pixel zeroed. A width above 8192 shows the size box
// and reports 100010; a failed allocation, a size that is not positive or above the cap logs and
// shows the memory box and reports 100010 when fileName is given, 104030 when not. Null then, and
// the old buffer is still the caller's.
uint8_t* AllocLayerPixels(uint8_t* oldBuffer, int64_t width, int64_t height, const char* fileName);
// As AllocLayerPixels without a file name, the whole buffer zeroed.
uint8_t* AllocClearedLayerPixels(uint8_t* oldBuffer, int64_t width, int64_t height);
// The box (left, top, right, bottom, inclusive) of the pixels whose alpha is not 0; false, with
// box untouched, when there is no such pixel or no picture.
bool FindVisibleBox(const LayerObject* object, int64_t box[4]);
// Every pixel whose alpha is 0 becomes the key colour.
void FillTransparentWithKeyColour(LayerObject* object);

// The node at a normalised path below root: kind 0 a leaf, 1 a group, any other either. A missing
// group on the way is reported (100230); a missing last segment is not.
TreeNode* FindLayerByPath(TreeNode* root, const char* path, int kind);
// The child of `group` named by the path's last segment, of the kind as above.
TreeNode* FindLayerInGroup(TreeNode* group, const char* path, int kind);
// A group node for the path with a new object of width × height, its picture transparent black and
// wholly dirty. Null after a report.
LayerObject* CreateBlankLayer(const char* path, int64_t width, int64_t height, int64_t orderKey);
// Gives a group's object a new size and a transparent black picture of that size, wholly dirty;
// a size that is not positive is stored with no picture. 0, or -1 after a report (nothing changed).
int SizeGroupPicture(LayerObject* object, int64_t width, int64_t height);
// Exchanges two layers' names and places in the drawing order; mode 1 also their positions, mode 2
// their positions and display properties. Returns 0.
int SwapLayers(TreeNode* a, TreeNode* b, int mode);
// Frees a node: clears every reference that points at it, unlinks it, drops its object when it was
// the last node holding it. FreeLayerSubtree frees a group's children first.
void FreeLayerNode(TreeNode* node);
void FreeLayerChildren(TreeNode* node);
void FreeLayerSubtree(TreeNode* node);
// Replaces a window's frame layer by a new width × height one; 0, or 1 after a report.
int AllocWindowFrameLayer(LayerObject** frameLayer, int width, int height);
// Frees an object outside the tree (a window's frame layer) with its buffers.
void FreeLayerObject(LayerObject* object);

// Loads an image file into the object (an empty or missing name gives a transparent 1 × 1
// picture); 0, or -1 after a report.
int LoadImageIntoLayer(LayerObject* object, const char* fileName);

