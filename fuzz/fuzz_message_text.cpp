// Message text: any bytes queued as message text between control codes, typed into a small
// layer with any cell size, pen and line height. Typing must end, never read past the queued
// text and never write outside the layer's picture.
//
// Input: byte 0 cell width, byte 1 cell height (both -8..247), byte 2 pen x, byte 3 pen y, byte 4
// flags (bit 0 values printable only, bit 1 blend over, bit 2 aliased); then runs, each a length
// byte n and n bytes of text, followed by one control code byte taken as it stands.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/engine.h"
#include "core/errors.h"
#include "core/tree.h"
#include "layers/layer.h"
#include "platform/platform.h"
#include "shell/modules.h"
#include "text/message_text.h"

namespace {
constexpr int WIDTH = 64, HEIGHT = 48;
TreeNode* s_layer = nullptr;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = [] {
        setenv("TAVREN_PLATFORM", "headless", 1);
        if (InitModules(g_engineModules) != 0) std::abort();
        BuildLayerTree(640, 480);
        s_layer = CreateNamedNode(g_layerTreeRoot, "W0/msg", false, 1);
        LayerObject* object = NewLayerObject(s_layer);
        object->width = WIDTH;
        object->height = HEIGHT;
        object->pixels = AllocLayerPixels(nullptr, WIDTH, HEIGHT, nullptr);
        return true;
    }();
    (void)initialised;
    if (size < 5) return 0;
    LayerObject* object = LayerOf(s_layer);
    // The picture and its spare row and pixel: the spare part must stay untouched.
    const size_t bytes = static_cast<size_t>(WIDTH) * HEIGHT * 4;
    std::memset(object->pixels, 0, bytes + WIDTH * 4 + 4);
    std::memset(object->pixels + bytes, 0xA5, WIDTH * 4 + 4);

    MessageState& m = *g_messageState;
    m.clearPending = 1;
    ClearMessageText();
    m.targetLayer = s_layer;
    m.charWidth = static_cast<int8_t>(data[0]) + 8;
    m.lineHeight = static_cast<int8_t>(data[1]) + 8;
    m.penX = data[2] - 16;
    m.penY = data[3] - 16;
    m.blendOver = (data[4] >> 1) & 1;
    m.drawMode = (data[4] & 4) ? 0 : 1;
    const bool printable = data[4] & 1;
    g_errorText[0] = '\0';
    for (size_t at = 5; at < size;) {
        const size_t length = data[at++];
        const size_t n = std::min(length, size - at);
        if (AppendMessageText(reinterpret_cast<const char*>(data + at), static_cast<int32_t>(n), printable) != 0) break;
        at += n;
        if (at < size && !AppendMessageCode(static_cast<char>(data[at++]), true)) break;
    }
    g_showAllText = 1;
    // Every pass either types to the end, stops at a click (consumed here) or reports a bad code.
    for (int pass = 0; pass < 2 * MESSAGE_BUFFER_SIZE && m.codeIndex < m.codeCount; ++pass) {
        TypeMessageChars();
        if (m.waitingForClick) {
            m.waitingForClick = 0;
            m.codeIndex += 1;
        } else if (m.codeIndex < m.codeCount) {
            break;  // an unknown code was reported
        }
    }
    if (m.byteIndex > m.byteCount) std::abort();
    for (size_t i = bytes; i < bytes + WIDTH * 4 + 4; ++i) {
        if (object->pixels[i] != 0xA5) std::abort();
    }
    ClearMessageBoxRecords();
    g_quitRequested.store(false);
    return 0;
}
