// Window tests that run scripts compiled with qzasm through the real frame on the headless
// platform, and read back the report each pass made.
#pragma once

#include <functional>
#include <string>

#include "core/errors.h"
#include "core/format.h"
#include "core/tree.h"
#include "desktop/window_fixture.h"
#include "layers/layer.h"
#include "layers/layer_commands.h"
#include "script/compiled_data.h"
#include "support/script_fixture.h"

// Window 0 with the object trees, its layer tree and the script timers, running scripts compiled
// with qzasm through the real frame.
class ScriptWindowTest : public WindowTest {
protected:
    static constexpr uint32_t N = 1000;  // the script's "n"
    static constexpr uint32_t S = 1001;  // the script's "s"

    void SetUp() override {
        WindowTest::SetUp();
        StartScripts();
    }
    // The object trees, window 0's layer tree and the script timers, as start-up makes them (the
    // trees made before are freed: a test may move to another platform and make them again).
    void StartScripts() {
        DestroySystemTrees();
        BuildSystemTrees();
        main->rootLayer = BuildLayerTree(640, 480);
        StartScriptTimers();
    }
    // A fresh engine running `lines` for one pass; the end of the report it made ("" for none).
    // Each further Pass() runs the script on after its next "wait 1".
    std::string Run(const std::string& lines, const std::function<void()>& prepare = [] {}) {
        ResetEngineForTest();
        MakeMainWindow();
        prepare();
        StartScripts();
        return Load(lines, "global int n = -7\nglobal str s = \"x\"\n");
    }
    // Loads `lines` into the engine as it stands; the first pass's report.
    std::string Load(const std::string& lines, const std::string& globals = "") {
        CompiledSet set = AssembleOrFail({{"main.qzs", globals + "*SYSTEM_START\n" + lines + "\n    wait frames=100000\n"}});
        WriteCompiledSetTo(set, "qzbin");
        EXPECT_EQ(LoadCompiledData(), 0);
        return PassReport();
    }
    std::string PassReport() {
        g_errorText[0] = '\0';
        Pass();
        const std::string text = g_errorText;
        const size_t body = text.rfind("\n\n");
        return body == std::string::npos ? text : text.substr(body + 2);
    }
    // The text `code` reports with these arguments.
    template <class... Args>
    static std::string Expected(int code, Args... args) {
        char text[1024];
        FormatText(text, sizeof text, LookUpErrorText(code), args...);
        return text;
    }
};

// Paints the picture of the layer a script names with a pattern (byte i holds i * 7 + seed); the
// layer, or null when it has no picture.
inline LayerObject* PaintLayer(const char* path, uint8_t seed) {
    bool failed = false;
    LayerObject* layer = LayerOf(FindPictureLayer(path, &failed));
    if (!layer || !layer->pixels) return nullptr;
    for (int i = 0; i < layer->width * layer->height * 4; ++i) layer->pixels[i] = static_cast<uint8_t>(i * 7 + seed);
    return layer;
}
