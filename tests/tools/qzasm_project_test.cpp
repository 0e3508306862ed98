// The project settings that qzasm writes from a script's "project" line.
#include <gtest/gtest.h>

#include <string>

#include "core/engine.h"
#include "core/errors.h"
#include "platform/platform.h"
#include "qzasm/assembler.h"
#include "qzasm/formats.h"
#include "shell/settings.h"
#include "support/engine_fixture.h"
#include "support/script_fixture.h"

namespace {

using QzasmProjectTest = EngineTest;

// Without a project line the assembler still writes qzcfg.qzb, equal to the image
// MakeProjectSettingsImage builds from an empty list. The project line may sit in any script of
// the set, here the second one. Each key should then arrive in its engine global after
// ApplyProjectSettings reads the image back.
TEST_F(QzasmProjectTest, ProjectLineFillsTheSettingsFile) {
    CompiledSet plain = AssembleOrFail({{"main.qzs", "*SYSTEM_START\nwait 1\n"}});
    ASSERT_NE(plain.Find("qzcfg.qzb"), nullptr);
    EXPECT_EQ(*plain.Find("qzcfg.qzb"), MakeProjectSettingsImage({}));

    CompiledSet set = AssembleOrFail(
        {{"main.qzs", "*SYSTEM_START\nwait 1\n"},
         {"b.qzs", "project width=800, height=600, title=\"デモ\", sound=0, framed=0, resizable=1, debug=1, "
                   "enginethread=1, shown=0\n"}});
    const std::string* image = set.Find("qzcfg.qzb");
    ASSERT_NE(image, nullptr);
    // ApplyProjectSettings returns 0 on success, and only after this call do the g_ globals hold
    // the values from the image.
    ASSERT_EQ(ApplyProjectSettings(reinterpret_cast<const uint8_t*>(image->data()), image->size()), 0);
    EXPECT_EQ(g_mainGameWidth, 800);
    EXPECT_EQ(g_mainGameHeight, 600);
    // The title is compared with its Utf8ToCp932 conversion, so the global holds the title in that
    // code page, not in the script's UTF-8.
    EXPECT_EQ(std::string(g_gameTitle), Utf8ToCp932("デモ"));
    EXPECT_EQ(g_soundEnabled, 0);
    EXPECT_EQ(g_framedWindow, 0);
    EXPECT_EQ(g_resizableWindow, 1);
    EXPECT_EQ(g_debugMode, 1);
    EXPECT_EQ(g_engineThreadMode, 1);
    EXPECT_EQ(g_mainShown, 0);
}

// Each case must fail with -1, but only the start of the message is compared, so anything the
// assembler appends after it does not fail the test.
TEST_F(QzasmProjectTest, BadProjectLinesAreRefused) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"project colour=1", "main.qzs:1: unknown project setting colour"},
        {"project width=\"wide\"", "main.qzs:1: project setting width takes a number"},
        {"project width=-1", "main.qzs:1: project setting width takes a number"},
        {"project title=5", "main.qzs:1: the title is a text of at most 128 bytes"},
        {"project width 640", "main.qzs:1: expected '='"},
    };
    for (const Case& c : cases) {
        CompiledSet set;
        std::string error;
        EXPECT_EQ(AssembleScripts({{"main.qzs", c.text}}, &set, &error), -1) << c.text;
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << error;
    }
}

}  // namespace
