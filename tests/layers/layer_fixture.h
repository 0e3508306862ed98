// Fixture for layer tests: the script-game fixture with the layer tree built as start-up builds
// it (window 0 of 640 × 480), and helpers to reach layers by path.
#pragma once

#include <cstring>
#include <string>

#include "layers/layer.h"
#include "script/script_game.h"

class LayerTest : public ScriptGameTest {
protected:
    void SetUp() override {
        ScriptGameTest::SetUp();
        m_root = BuildLayerTree(640, 480);
        ASSERT_NE(m_root, nullptr);
    }

    // The node of a path as scripts write it ("a" is the leaf W0/a, "g/" the group W0/g).
    static TreeNode* Node(const char* name) {
        char path[OBJECT_PATH_SIZE];
        int kind = NormalizeObjectPath(path, name, g_layerBasePath, 0);
        return kind < 0 ? nullptr : FindLayerByPath(g_layerTreeRoot, path, kind);
    }
    static LayerObject* Layer(const char* name) { return LayerOf(Node(name)); }
    static uint32_t Pixel(const LayerObject* layer, int x, int y) {
        uint32_t p;
        std::memcpy(&p, layer->pixels + 4 * (y * layer->width + x), 4);
        return p;
    }
    // The names of a group's children in drawing order, joined by spaces.
    static std::string Children(const TreeNode* group) {
        std::string names;
        for (const TreeNode* c = group->firstChild; c; c = c->nextSibling) {
            if (!names.empty()) names += ' ';
            names.append(c->name, c->nameLength);
        }
        return names;
    }

    // TakeReport, and also the two memory codes whose texts are built in (not "E<code>").
    int TakeCode() {
        const std::string text = g_errorText;
        int code = TakeReport();
        if (code != 0 || text.empty()) return code;
        if (text == LookUpErrorText(100010)) return 100010;
        const std::string noMemory = LookUpErrorText(104030);
        return text.compare(0, noMemory.find('%'), noMemory, 0, noMemory.find('%')) == 0 ? 104030 : -1;
    }

    TreeNode* m_root = nullptr;  // "W0"
};
