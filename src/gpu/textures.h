// Layer pictures as graphics-card textures. A picture is cut into a grid of tiles whose sides are
// powers of two (8192 down to 16), capped by the device, the user settings and the caller; each
// tile is one texture of the device, owned by the layer's record (`textures`, row by row), and
// tiles that reach past the picture are padded with the key colour.
#pragma once

#include <cstdint>

struct LayerObject;
struct TreeNode;

constexpr int UPLOAD_CREATE = 0;  // new textures for the destination
constexpr int UPLOAD_REFILL = 1;  // the destination's textures refilled
constexpr int MAX_TILES_PER_AXIS = 31;

// The tile sizes of one axis of `length` pixels into sizes[32]: for each tile the smallest size of
// the table not below what remains (16 at least, 8192 at most), capped by each cap above 0.
// Returns the count, or -1 when a 32nd tile would be needed (*rest: what remains after it).
int ChooseTileSizes(int32_t length, int32_t deviceCap, int32_t settingsCap, int32_t callerCap, int32_t* sizes,
                    int32_t* rest);

// Converts width x height B, G, R, A pixels in place into 16-bit values of four bits a channel
// (TexelLayout::FOUR_BITS, in the first half of the buffer), each channel to its nearest level,
// with the error diffused to the neighbours when `dither`; key-coloured pixels become
// transparent black. The conversion of 16-bit textures, as g_textureDither asks.
void PackTo16Bit(uint8_t* pixels, int32_t width, int32_t height, bool dither);

// Uploads a layer's own picture into new textures (g_pasteSprite filled from the layer). 0, or -1
// after logging "QZ_PASTESPRITE Error.".
int PasteSprite(LayerObject* layer, int levels, int32_t maxTileWidth, int32_t maxTileHeight);
// Pastes the source layer's picture into the destination's existing textures (the layer operation
// command); 0 or -1 as PasteSprite.
int PasteSpriteIntoLayer(TreeNode* source, TreeNode* destination);
// Executes the request in g_pasteSprite: UPLOAD_CREATE makes the destination's textures anew,
// UPLOAD_REFILL refills those it has whose size the tiling gives again. The source must hold at
// least width x height pixels. Refuses a layer needing more than 31 tiles across or down or more
// than LAYER_TEXTURE_COUNT tiles in all with the overflow boxes. 0 or -1.
int UploadLayerTextures(int mode);
// Frees the layer's textures on the device and clears them.
void ReleaseLayerTextures(LayerObject* layer);
// Clears the texture names of every layer that holds some without asking the device: its context
// is going, and all its objects with it.
void ForgetLayerTextures();
// Uploads the textures of every on-GPU layer below the group again (after the device was made
// anew); on-GPU layers without pixels are passed over. -1 at the first upload that failed (logged
// with the layer's name), else 0.
int ForEachLayerTexture(TreeNode* group);

// Points the layers' texture services and the layer operation's sprite paste here.
void ConnectTexturesToLayers();
