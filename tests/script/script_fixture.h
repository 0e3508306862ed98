// Fixture for script tests: every error code the variables and evaluator report has the text
// "E<code>", so a test reads back which code was reported last.
#pragma once

#include <cstdlib>
#include <string>

#include "core/engine.h"
#include "core/errors.h"
#include "support/engine_fixture.h"
#include "support/qze_writer.h"

class ScriptTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::vector<std::pair<int, std::string>> texts;
        for (int code : {101100, 101110, 101140, 101150, 107010, 108010, 160010, 900030}) {
            texts.emplace_back(code, "E" + std::to_string(code) + " %d");
        }
        std::string image = MakeQzeImage(texts);
        ParseErrorTexts(reinterpret_cast<const uint8_t*>(image.data()), image.size());
        g_errorText[0] = '\0';
    }
    // The code reported since the last call (0 = none), and whether it set the quit request.
    int TakeReport(bool* ended = nullptr) {
        int code = g_errorText[0] == 'E' ? std::atoi(g_errorText + 1) : 0;
        if (ended) *ended = g_quitRequested.load();
        g_errorText[0] = '\0';
        g_quitRequested.store(false);
        return code;
    }
};
