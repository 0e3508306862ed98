// Fixture for script tests: every error code the variables and evaluator report has the text
// "E<code>", so a test reads back which code was reported last.
#pragma once

#include <cstdlib>
#include <string>

#include "core/engine.h"
#include "core/errors.h"
#include "script/variables.h"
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
    // Variables 1000..1004 for evaluator tests: int 7, int[2][3][4] (element 12 is 77, 23 is 99,
    // the rest 0), double 2.5, string "ab", int[5] {10, 11, 42, 13, 14}.
    void DeclareEvaluatorVariables() {
        ASSERT_EQ(InitVariables(1100), 0);
        uint32_t box[] = {2, 3, 4};
        uint32_t five[] = {5};
        ASSERT_EQ(DeclareIntVar(1000, 0, nullptr, 7), 0);
        ASSERT_EQ(DeclareIntVar(1001, 3, box, 0), 0);
        ASSERT_EQ(DeclareFloatVar(1002, 0, nullptr, 2.5), 0);
        ASSERT_EQ(DeclareStringVar(1003, 0, nullptr, "ab", 2), 0);
        ASSERT_EQ(DeclareIntVar(1004, 1, five, 0), 0);
        for (int k = 0; k < 5; ++k) StoreVarInt(1004, k, 10 + k);
        StoreVarInt(1004, 2, 42);
        StoreVarInt(1001, 23, 99);
        StoreVarInt(1001, 12, 77);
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
