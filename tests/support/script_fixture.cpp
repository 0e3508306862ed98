/*
 * Connects the qzasm assembler to the script machine for tests. It assembles and writes compiled
 * sets, installs the canonical command table, builds a command table that declares outputs as
 * numbers, and runs hand-made code. RunCodeOnSystemThread builds the thread trees and the command
 * table on first use, then parses a one-entry script name list and the script image before
 * pointing the SYSTEM thread at script 0.
 */
#include "support/script_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/tree.h"
#include "qzasm/command_list.h"
#include "script/commands.h"
#include "script/compiled_data.h"
#include "script/script_file.h"
#include "script/script_thread.h"

CompiledSet AssembleOrFail(const std::vector<SourceFile>& sources) {
    CompiledSet set;
    std::string error;
    // ADD_FAILURE is not fatal, so the caller still gets the set back and the test goes on.
    if (AssembleScripts(sources, &set, &error) != 0) ADD_FAILURE() << error;
    return set;
}

void WriteCompiledSetTo(const CompiledSet& set, const std::filesystem::path& folder) {
    std::string error;
    EXPECT_EQ(WriteCompiledSet(set, folder.string(), &error), 0) << error;
}

void LoadCanonicalCommands() {
    std::string image = MakeQzcImage(CanonicalCommands());
    // ASSERT_EQ in a void helper only returns from the helper on failure; the calling test keeps
    // running.
    ASSERT_EQ(ParseCommandTable(reinterpret_cast<const uint8_t*>(image.data()), image.size()), 0);
}

std::string QzcDeclaringOutputsAsNumbers() {
    static const struct {
        const char* command;
        const char* argument;
    } kOutputs[] = {
        {"layerinfo", "result"},     {"clipget", "var"},        {"readtext", "var"},
        {"countfields", "result"},   {"msgbox", "answer"},      {"msgbox", "result"},
        {"fileinfo", "result"},      {"textstyleinfo", "result"}, {"labelexists", "result"},
        {"loaddata", "var"},         {"math", "target"},        {"arraycompute", "ints"},
        {"arraycompute", "floats"},  {"regread", "result"},     {"savedata", "var"},
        {"soundinfo", "result"},     {"threadinfo", "result"},  {"msgwindowinfo", "result"},
        {"arrayedit", "a"},          {"arrayedit", "b"},        {"varinfo", "a"},
        {"varinfo", "result"},       {"framearchiveinfo", "result"}, {"flashinfo", "result"},
        {"movieinfo", "result"},
    };
    std::vector<CommandEntry> commands = CanonicalCommands();
    for (const auto& output : kOutputs) {
        const int number = FindCommand(output.command);
        bool found = false;
        // Every argument of that command with the wanted name gets type 0, which declares it a
        // number; found records whether any matched.
        for (ArgDecl& arg : number < 0 ? commands[0].args : commands[static_cast<size_t>(number)].args) {
            if (arg.name != output.argument) continue;
            arg.type = 0;
            found = true;
        }
        EXPECT_TRUE(found) << output.command << " " << output.argument;
    }
    return MakeQzcImage(commands);
}

ScriptThread* RunCodeOnSystemThread(const ScriptCode& code) {
    // The trees and the command table live across calls, so each is built only when
    // g_threadTreeRoot or g_commandCount shows it is missing.
    if (!g_threadTreeRoot) BuildSystemTrees();
    if (g_commandCount == 0) LoadCanonicalCommands();
    std::string list = MakeQztListImage({{0, "test.qzs"}});
    EXPECT_EQ(ParseScriptNameList(reinterpret_cast<const uint8_t*>(list.data()), list.size()), 0);
    std::string image = MakeScriptImage(code);
    ScriptFile* script = ParseScriptImage(reinterpret_cast<const uint8_t*>(image.data()), image.size(), "test");
    EXPECT_NE(script, nullptr);
    if (!script) return nullptr;
    // Script 0 is the single entry of the name list parsed above; the SYSTEM thread is attached to
    // it and starts at instruction 0.
    g_scripts[0] = script;
    TreeNode* node = FindChildNode(g_threadTreeRoot, "SYSTEM", 6, NodeKind::LEAF);
    auto* thread = static_cast<ScriptThread*>(node->payload);
    AttachThreadToScript(thread, 0);
    thread->pc = 0;
    return thread;
}
