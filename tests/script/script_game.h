// Fixture for tests that run whole scripts: compiles them with qzasm into the working folder's
// "qzbin", loads them as the engine does at start-up and runs script passes. Every error text is
// "E<code>" followed by its arguments, so a test reads back what was reported last.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "core/tree.h"
#include "qzasm/command_list.h"
#include "script/compiled_data.h"
#include "script/scheduler.h"
#include "script/script_thread.h"
#include "script/variables.h"
#include "support/engine_fixture.h"
#include "support/qze_writer.h"
#include "support/script_fixture.h"

class ScriptGameTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Restart();
    }

    // A fresh engine with the test's error texts.
    void Restart() {
        ResetEngineForTest();
        BuildSystemTrees();
        std::string texts = CodeTexts();
        ParseErrorTexts(reinterpret_cast<const uint8_t*>(texts.data()), texts.size());
    }

    static std::string CodeTexts() {
        std::vector<std::pair<int, std::string>> texts;
        for (const ErrorText& text : ErrorTexts()) texts.emplace_back(text.code, "E" + std::to_string(text.code) + " %s %s %s");
        return MakeQzeImage(texts);
    }

    // Compiles and loads the scripts (the first is script 0); false when that fails.
    bool Load(const std::vector<SourceFile>& sources) {
        CompiledSet set = AssembleOrFail(sources);
        if (set.files.empty()) return false;
        WriteCompiledSetTo(set, "qzbin");
        WriteFile("qzbin/qze.qzb", CodeTexts());
        return LoadCompiledData() == 0;
    }
    bool Load(const std::string& script) { return Load({{"main.qzs", script}}); }

    void Pass(int count = 1) {
        for (int k = 0; k < count; ++k) {
            ++g_frameCounter;
            RunScriptThreads(g_threadTreeRoot);
        }
    }

    // The code of the last report (0 = none); *text gets its text from "E<code>" on, without
    // trailing spaces. Clears the report and the quit request.
    int TakeReport(std::string* text = nullptr) {
        const char* start = g_errorText;
        while (*start && !(start[0] == 'E' && start[1] >= '0' && start[1] <= '9')) ++start;
        std::string found = start;
        while (!found.empty() && found.back() == ' ') found.pop_back();
        if (text) *text = found;
        g_errorText[0] = '\0';
        g_quitRequested.store(false);
        return found.empty() ? 0 : std::atoi(found.c_str() + 1);
    }

    static TreeNode* Thread(const char* name) {
        return FindChildNode(g_threadTreeRoot, name, std::strlen(name), NodeKind::LEAF);
    }
    static ScriptThread* ThreadRecord(const char* name) {
        TreeNode* node = Thread(name);
        return node ? static_cast<ScriptThread*>(node->payload) : nullptr;
    }

    // Script variables are numbered from 1000 in the order they are declared.
    static int64_t Int(uint32_t n, int64_t element = 0) { return FetchVarInt(n, element); }
    static double Float(uint32_t n, int64_t element = 0) { return FetchVarFloat(n, element); }
    static std::string Text(uint32_t n, int64_t element = 0) {
        const char* text = FetchVarString(n, element);
        return text ? text : "(null)";
    }
};
