/*
 * Draws the layer tree on the graphics-card device and reads the result back into the scene
 * layer's pixels or into a captured layer. RenderSceneD3D binds the device's render target, clears
 * it to opaque black and walks window 0's root layer tree (DrawLayerTreeD3D). Each visible on-GPU
 * layer is drawn tile by tile as rotated quads through the effect (DrawLayerD3D). A layer's blend
 * mode picks the blend set-up, and its rule or second layer picks the pass, whose texture unit 1
 * carries the rule, second-layer, white or black texture. ConnectDrawingToLayers hands the layer
 * module the drawing check and the screen capture.
 */
#include "gpu/draw.h"

#include "gpu/epoxy_library.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/tree.h"
#include "gpu/device.h"
#include "gpu/effect.h"
#include "layers/compositor.h"
#include "layers/layer.h"
#include "platform/platform.h"

// Texture filters copied into every layer's effect values by DrawLayerD3D.
int32_t g_magFilter;
int32_t g_minFilter;
int32_t g_mipFilter;

namespace {

// π/180 to single-precision digits; angles arrive in hundredths of a degree, so 9000 is 90° and
// about 1.5708 radians.
constexpr double DEGREES_TO_RADIANS = 0.0174532924;

// The scene layer size whose mismatch was last shown in the box; -1 for none.
int32_t s_refusedSceneSize[2] = {-1, -1};

// The blend set-up of a mode: the modes without one of their own draw as mode 0, so that what
// they look like does not depend on the layer drawn before.
int SetupOf(uint8_t mode) {
    // For example mode 4 or 98 gets set-up 0 (plain alpha blending), while mode 9 keeps set-up 9.
    switch (mode) {
    case 1: case 2: case 3: case 5: case 6: case 7: case 9: return mode;
    default: return 0;
    }
}

// The source and destination factors and the equation handed to glBlendFunc and glBlendEquation.
struct Blend {
    GLenum source, destination, equation;
};

// Set-ups 6 and 7 keep the per-channel maximum or minimum of source and destination, where OpenGL
// ignores the factors; set-up 2 subtracts in reverse, giving destination × (1 − source colour).
Blend BlendOf(int setup) {
    switch (setup) {
    case 1: return {GL_SRC_ALPHA, GL_ONE, GL_FUNC_ADD};
    case 2: return {GL_ZERO, GL_ONE_MINUS_SRC_COLOR, GL_FUNC_REVERSE_SUBTRACT};
    case 3: return {GL_ZERO, GL_SRC_COLOR, GL_FUNC_ADD};
    case 5: return {GL_ONE_MINUS_DST_COLOR, GL_ONE, GL_FUNC_ADD};
    case 6: return {GL_ONE, GL_ONE, GL_MAX};
    case 7: return {GL_ONE, GL_ONE, GL_MIN};
    case 9: return {GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_FUNC_ADD};
    default: return {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD};
    }
}

// The diffuse colour carries the opacity in every channel for these modes, else opaque black.
bool OpacityInDiffuse(uint8_t mode) {
    // Modes 98 and 100 have no blend set-up of their own, yet still carry the opacity here.
    switch (mode) {
    case 0: case 1: case 2: case 3: case 5: case 6: case 7: case 9: case 98: case 100: return true;
    default: return false;
    }
}

// The fraction of an edge in 1/65536, the remainder taking the sign of the edge.
double EdgeFraction(double edge) { return std::fmod(std::trunc(edge * 65536.0), 65536.0) / 65536.0; }

// The x and y columns of the row-vector rotation roll, then pitch, then yaw (single precision).
struct Rotation {
    // Only the four terms that move x and y are kept, because quads are drawn flat.
    float m11, m12, m21, m22;
};

// With only roll at 9000 (angles[2]), sr = 1 and cp = cy = 1, so m12 = 1 and m21 = −1, and a point
// (1, 0) turns to (0, 1).
Rotation RotationOf(const float angles[3]) {
    const auto radians = [](float hundredths) { return static_cast<float>(hundredths / 100.0 * DEGREES_TO_RADIANS); };
    const float yaw = radians(angles[0]), pitch = radians(angles[1]), roll = radians(angles[2]);
    const float sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
    const float sr = std::sin(roll), cr = std::cos(roll);
    return {sr * sp * sy + cr * cy, sr * cp, cr * sp * sy - sr * cy, cr * cp};
}

// The layer named by a rule or second-layer path, null for an empty path or no such layer; -1
// when the path does not normalise.
int FindPathLayer(const char* text, const LayerObject** layer) {
    *layer = nullptr;
    // No path is not an error: the layer stays null and the pass falls back accordingly.
    if (!text || text[0] == '\0') return 0;
    char path[OBJECT_PATH_SIZE];
    // Only a path that fails to normalise fails the draw; a normalised path naming no layer leaves
    // it null.
    if (NormalizeObjectPath(path, text, g_layerBasePath, 0) < 0) return -1;
    *layer = LayerOf(FindLayerByPath(g_layerTreeRoot, path, 0));
    return 0;
}

// Errors are cleared first so the check sees only these two calls; the unit selected last stays
// active.
bool BindTexture(int unit, uint32_t texture) {
    ClearGlErrors();
    g_epoxy.glActiveTexture(GL_TEXTURE0 + unit);
    g_epoxy.glBindTexture(GL_TEXTURE_2D, texture);
    return g_epoxy.glGetError() == GL_NO_ERROR;
}

// Reads the framebuffer's top-left pixels into a buffer of width x height (rows of 4 * width
// bytes): as much as the framebuffer holds, straight into the buffer, the rest zero.
void ReadFramebuffer(GLuint framebuffer, int32_t framebufferWidth, int32_t framebufferHeight, uint8_t* pixels,
                     int32_t width, int32_t height) {
    // For a framebuffer of 640 x 480 and a buffer of 800 x 600, 640 x 480 pixels are read, the 160
    // pixels right of each of the first 480 rows are zeroed, then rows 480 to 599.
    const int32_t readWidth = std::clamp(framebufferWidth, 0, width), readHeight = std::clamp(framebufferHeight, 0, height);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    ClearGlErrors();
    g_epoxy.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // With no pack buffer bound, glReadPixels writes into the client memory at `pixels` instead of
    // treating it as a buffer offset.
    g_epoxy.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    g_epoxy.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Rows of readWidth pixels land at a stride of width pixels; the length is reset to 0
    // afterwards so later reads pack tightly again.
    g_epoxy.glPixelStorei(GL_PACK_ROW_LENGTH, width);
    g_epoxy.glReadPixels(0, 0, readWidth, readHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    g_epoxy.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (g_epoxy.glGetError() != GL_NO_ERROR) {
        WriteInfoLog("", "GetRenderTargetData Error.");
        // After any read error the whole buffer is zeroed rather than left partly filled.
        std::memset(pixels, 0, rowBytes * height);
        return;
    }
    // The `readWidth < width` test skips the padding when the rows were read at full width.
    for (int32_t y = 0; y < readHeight && readWidth < width; ++y) {
        std::memset(pixels + rowBytes * y + static_cast<size_t>(readWidth) * 4, 0, (static_cast<size_t>(width) - readWidth) * 4);
    }
    std::memset(pixels + rowBytes * readHeight, 0, rowBytes * (height - readHeight));
}

// Clears to opaque black; a failure is only logged under the given text, and drawing goes on.
void ClearTarget(const char* failure) {
    ClearGlErrors();
    g_epoxy.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    g_epoxy.glClear(GL_COLOR_BUFFER_BIT);
    if (g_epoxy.glGetError() != GL_NO_ERROR) WriteInfoLog("", "%s", std::string(failure));
}

// Zero by zero when the host offers no game size, which callers treat as no size.
void GameSize(int32_t* width, int32_t* height) {
    *width = *height = 0;
    if (g_gpuHost.gameSize) g_gpuHost.gameSize(width, height);
}

}  // namespace

// Returns 0 also when nothing is drawn (no layer, no first texture, no device); -1 at the first
// tile whose textures cannot be bound or whose quad fails, leaving later tiles undrawn.
int DrawLayerD3D(const LayerObject* layer, const LayerObject* rule, const LayerObject* second, int32_t targetWidth,
                 int32_t targetHeight) {
    if (!layer || !layer->textures[0] || !BindGpuDevice()) return 0;
    const int opacity = std::clamp<int>(layer->opacity, 0, 255);
    // Positions are in hundredths of a pixel, moved back half a pixel: 1000 gives 9.5. Scales are
    // in 1/10000, so 10000 is 1.0.
    const double x = layer->gpuTransform[0] / 100.0 - 0.5, y = layer->gpuTransform[1] / 100.0 - 0.5;
    const double scaleX = layer->gpuTransform[2] / 10000.0, scaleY = layer->gpuTransform[3] / 10000.0;
    const float centreX = static_cast<float>(layer->gpuTransform[4] / 100.0);
    const float centreY = static_cast<float>(layer->gpuTransform[5] / 100.0);
    // Opacity 128 gives 0x80808080; 255 gives 0xFFFFFFFF.
    const uint32_t diffuse = OpacityInDiffuse(layer->blendMode) ? 0x01010101u * static_cast<uint32_t>(opacity) : 0xFF000000u;
    // A rule with softness 0 does not make a rule pass: the layer then cross-fades when it has a
    // second layer, else draws plain.
    const EffectPass pass = rule && layer->ruleSoftness > 0 ? EffectPass::RULE : second ? EffectPass::CROSS_FADE : EffectPass::STAGES;

    EffectValues values{};
    values.setup = SetupOf(layer->blendMode);
    values.factor = static_cast<float>(opacity / 255.0);
    // The clamped opacity over 255 is the blend factor, while the raw opacity over 256 gives
    // alphaVal, so 255 gives 1.0 against about 0.996.
    values.alphaVal = static_cast<float>(layer->opacity / 256.0);
    values.magFilter = g_magFilter;
    values.minFilter = g_minFilter;
    if (pass == EffectPass::RULE) {
        // Threshold 128 and softness 64 give 128 × (4 + 128) / 65536 ≈ 0.258.
        values.fadeVal = static_cast<float>(layer->ruleThreshold * (256.0 / layer->ruleSoftness + 128.0) / 65536.0);
        values.fadeVal2 = static_cast<float>(layer->ruleSoftness);
    } else if (pass == EffectPass::CROSS_FADE) {
        values.fadeVal = static_cast<float>(layer->fadeValue / 256.0);
    }
    // Set-ups 3 and 5 take the white and black textures on unit 1; rule and cross-fade passes
    // replace this per tile below.
    uint32_t stageOneTexture = values.setup == 3 ? g_whiteTexture : values.setup == 5 ? g_blackTexture : 0;
    const Blend blend = BlendOf(values.setup);
    g_epoxy.glBlendFunc(blend.source, blend.destination);
    g_epoxy.glBlendEquation(blend.equation);
    const Rotation rotation = RotationOf(layer->gpuAngles);

    // Tiles are laid out row by row from the layer's origin; each tile starts where the one before
    // ended, so scaled tiles meet without gaps.
    double top = y;
    for (int r = 0; r < layer->gpuTileRows; ++r) {
        const int32_t tileHeight = layer->gpuTileHeights[r];
        const double bottom = top + scaleY * tileHeight;
        double left = x;
        for (int c = 0; c < layer->gpuTileColumns; ++c) {
            const int32_t tileWidth = layer->gpuTileWidths[c];
            const double right = left + scaleX * tileWidth;
            // The rule and second layer are indexed with the same tile number, so their textures
            // are read in the layer's tiling.
            const int k = r * layer->gpuTileColumns + c;
            // Texture coordinates span 0 to 1 across the tile, shifted by a quarter of the edge's
            // sub-pixel fraction over the tile size: an edge at 9.5 on a 256-wide tile shifts by
            // 0.5 / 256 / 4 ≈ 0.00049.
            const float uL = static_cast<float>(EdgeFraction(left) / tileWidth / 4);
            const float uR = static_cast<float>(EdgeFraction(right) / tileWidth / 4);
            const float vT = static_cast<float>(EdgeFraction(top) / tileHeight / 4);
            const float vB = static_cast<float>(EdgeFraction(bottom) / tileHeight / 4);
            LayerVertex corners[4] = {};
            // Corners go bottom-left, bottom-right, top-left, top-right, each turned about the
            // centre point.
            const double positions[4][2] = {{left, bottom}, {right, bottom}, {left, top}, {right, top}};
            const float coordinates[4][2] = {{uL, 1 + vB}, {1 + uR, 1 + vB}, {uL, vT}, {1 + uR, vT}};
            for (int i = 0; i < 4; ++i) {
                const float px = static_cast<float>(positions[i][0]) - centreX;
                const float py = static_cast<float>(positions[i][1]) - centreY;
                corners[i].x = px * rotation.m11 + py * rotation.m21 + centreX;
                corners[i].y = px * rotation.m12 + py * rotation.m22 + centreY;
                corners[i].rhw = 1.0f;
                corners[i].diffuse = diffuse;
                corners[i].tex[0][0] = coordinates[i][0];
                corners[i].tex[0][1] = coordinates[i][1];
            }
            if (pass == EffectPass::RULE) stageOneTexture = rule->textures[k];
            if (pass == EffectPass::CROSS_FADE) stageOneTexture = second->textures[k];
            // Unit 1 is bound before unit 0, so unit 0 is the active unit when the quad is drawn.
            if (!BindTexture(1, stageOneTexture) || !BindTexture(0, layer->textures[k])) {
                WriteInfoLog("", "SetTexture Error.");
                return -1;
            }
            if (!DrawEffectQuad(pass, values, corners, targetWidth, targetHeight)) {
                WriteInfoLog("", "DrawPrimitiveUP E2.");
                return -1;
            }
            left = right;
        }
        top = bottom;
    }
    return 0;
}

// Child groups are drawn first and then also considered as layers themselves; the results of
// recursion and of DrawLayerD3D are ignored, and -1 comes only from a path that fails to
// normalise, which stops the remaining children.
int DrawLayerTreeD3D(TreeNode* group) {
    const LayerObject* object = LayerOf(group);
    if (!object || !object->pixels) return 0;
    int32_t width = 0, height = 0;
    if (!GpuRenderTarget(nullptr, &width, &height)) return 0;
    for (TreeNode* child = group->firstChild; child; child = child->nextSibling) {
        if (child->isGroup) DrawLayerTreeD3D(child);
        // A child without a picture is passed over like a hidden one: one empty layer (made a frame
        // before its picture) must not hide every layer after it.
        const LayerObject* layer = LayerOf(child);
        if (!layer || !layer->onGpu || !layer->visible || layer->opacity == 0 || !layer->pixels) continue;
        const LayerObject *rule = nullptr, *second = nullptr;
        if (FindPathLayer(layer->maskPath, &rule) != 0 || FindPathLayer(layer->secondLayerPath, &second) != 0) return -1;
        DrawLayerD3D(layer, rule, second, width, height);
    }
    return 0;
}

// Without a device or render target the failure is logged and `pixels` is left untouched.
void ReadBackRenderTarget(uint8_t* pixels, int32_t width, int32_t height) {
    uint32_t framebuffer = 0;
    int32_t targetWidth = 0, targetHeight = 0;
    if (!BindGpuDevice()) {
        WriteInfoLog("", "QZ_D3DDevice Error.");
        return;
    }
    if (!GpuRenderTarget(&framebuffer, &targetWidth, &targetHeight)) {
        WriteInfoLog("", "QZ_BACKBUFFER Error.");
        return;
    }
    ReadFramebuffer(framebuffer, targetWidth, targetHeight, pixels, width, height);
}

bool RenderSceneD3D() {
    LayerObject* scene = g_gpuSceneLayer;
    uint32_t framebuffer = 0;
    int32_t width = 0, height = 0;
    // True only when the scene layer received the read-back; without a scene layer, GPU drawing or
    // a device it returns false unlogged.
    if (!scene || !g_gpuDrawing || !BindGpuDevice() || !GpuRenderTarget(&framebuffer, &width, &height)) return false;
    ClearGlErrors();
    g_epoxy.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    g_epoxy.glViewport(0, 0, width, height);
    if (g_epoxy.glGetError() != GL_NO_ERROR) WriteInfoLog("", "D3D BeginScene Error.");
    ClearTarget("D3D Clear Error.");
    if (g_gpuHost.rootLayer) DrawLayerTreeD3D(g_gpuHost.rootLayer());

    int32_t gameWidth = 0, gameHeight = 0;
    GameSize(&gameWidth, &gameHeight);
    if (scene->pixels && scene->width == gameWidth && scene->height == gameHeight) {
        // Cleared on success, so a later mismatch of the same size shows the box again.
        s_refusedSceneSize[0] = s_refusedSceneSize[1] = -1;
        ReadFramebuffer(framebuffer, width, height, scene->pixels, gameWidth, gameHeight);
        return true;
    }
    // The box once for each size, so that a wrong scene layer does not stop the game on every frame.
    if (s_refusedSceneSize[0] != scene->width || s_refusedSceneSize[1] != scene->height) {
        s_refusedSceneSize[0] = scene->width;
        s_refusedSceneSize[1] = scene->height;
        const std::string text = Utf8ToCp932("転送先バッファとオフスクリーンバッファのサイズが異なります。");
        WriteInfoLog("", "%s", text);
        ErrorBox("", "%s", text);
    }
    return false;
}

void CaptureScreenToLayer(TreeNode* node) {
    LayerObject* layer = LayerOf(node);
    int32_t width = 0, height = 0;
    GameSize(&width, &height);
    // Without a layer or game size the capture is skipped unlogged.
    if (!layer || width < 1 || height < 1) return;
    if (!g_gpuDrawing || !BindGpuDevice()) {
        WriteInfoLog("", "QZ_D3DDevice Error.");
        return;
    }
    // The picture's buffer first: a size it cannot take is reported and nothing is drawn.
    uint8_t* pixels = AllocLayerPixels(nullptr, width, height, nullptr);
    if (!pixels) return;
    // The layer alone, on a cleared target of the game size of its own: the back buffer may be of
    // another size and holds the last scene.
    GLuint target = 0, colour = 0;
    if (CreateColourTarget(width, height, &target, &colour)) {
        g_epoxy.glViewport(0, 0, width, height);
        ClearTarget("GETSS D3D Clear Error.");
        DrawLayerD3D(layer, nullptr, nullptr, width, height);
        ReadFramebuffer(target, width, height, pixels, width, height);
        InvalidateToRoot(node);
        std::free(layer->pixels);
        layer->pixels = pixels;
        layer->width = width;
        layer->height = height;
        InvalidateToRoot(node);
    } else {
        WriteInfoLog("", "QZ_OffSuf_LAYER Error.");
        std::free(pixels);
    }
    // Both names are deleted on either path, as CreateColourTarget makes them even when it fails.
    g_epoxy.glDeleteFramebuffers(1, &target);
    g_epoxy.glDeleteRenderbuffers(1, &colour);
    uint32_t backBuffer = 0;
    int32_t backWidth = 0, backHeight = 0;
    // CreateColourTarget left its own framebuffer bound, so the back buffer and its viewport are
    // restored for the next frame.
    if (GpuRenderTarget(&backBuffer, &backWidth, &backHeight)) {
        g_epoxy.glBindFramebuffer(GL_FRAMEBUFFER, backBuffer);
        g_epoxy.glViewport(0, 0, backWidth, backHeight);
    }
}

void ConnectDrawingToLayers() {
    s_refusedSceneSize[0] = s_refusedSceneSize[1] = -1;
    // The check binds the device as a side effect, making the context current on the asking
    // thread.
    g_layerServices.gpuDrawing = [] { return g_gpuDrawing != 0 && BindGpuDevice(); };
    g_layerServices.captureScreenToLayer = CaptureScreenToLayer;
}
