// Every argument of every installed command, declared in qzc.qzb as each of the three value
// types: a declaration the handler does not honour is refused when the command list loads, with a
// report naming the command and the argument; every other one runs without a crash, a hang, a
// typed-access refusal or a value left in the argument slots by an earlier instruction, and an
// output finds the element it names whether it is declared as a number or as a string.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "core/tree.h"
#include "platform/platform.h"
#include "qzasm/command_list.h"
#include "qzasm/formats.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/commands.h"
#include "script/scheduler.h"
#include "script/script_thread.h"
#include "script/variables.h"
#include "support/engine_fixture.h"
#include "support/qze_writer.h"
#include "support/script_fixture.h"
#include "script_game.h"

namespace {

const uint8_t* Bytes(const std::string& image) { return reinterpret_cast<const uint8_t*>(image.data()); }

const char* const TYPE_NAMES[] = {"number", "string", "raw"};
const std::string STALE_EXPR = ExprInt(1000000000);

// An output argument ('o') carries the element n[3] of the integer array n (variable 1000).
constexpr uint16_t OUTPUT_VAR = 1000;
constexpr int32_t OUTPUT_ELEMENT = 3;
bool IsOutput(int command, int id) { return AcceptedArgTypes(command, id) == (1 << ARG_NUMBER | 1 << ARG_STRING); }

// The slots of the argument a run carries, as the handler left them.
struct SeenSlots {
    bool fetched = false;
    int64_t number = 0;
    std::string text;
    bool expression = false;
    int32_t variable = 0, element = 0;
    uint8_t reference = 0;
};
CommandHandler s_handler;
int s_command, s_id;
SeenSlots s_seen;

// Runs the installed handler and notes what its fetch left at the argument's position.
int RecordingHandler() {
    s_seen = {};
    const int result = s_handler();
    if (const int p = g_argCommand == s_command ? ArgPosition(s_id) : 0) {
        s_seen = {true, g_argInt[p], g_argStr[p] ? g_argStr[p] : "", g_argExpr[p] != nullptr,
                  g_argVar[p], g_argElem[p], g_argIsRef[p]};
    }
    return result;
}

class ArgDeclarationsTest : public EngineTest {
public:
    // A fresh engine whose error texts are "E<code>" and the report's arguments.
    static void Restart() {
        ResetEngineForTest();
        std::vector<std::pair<int, std::string>> texts;
        for (const ErrorText& text : ErrorTexts()) texts.emplace_back(text.code, "E" + std::to_string(text.code) + " %s %s %s");
        std::string qze = MakeQzeImage(texts);
        ParseErrorTexts(Bytes(qze), qze.size());
    }

    void ClearReports() {
        ClearMessageBoxRecords();
        g_errorText[0] = '\0';
        g_errorDialogShown = 0;
        g_quitRequested.store(false);
    }

    // Loads the canonical list with argument `id` of `command` declared as `type`.
    int LoadDeclaring(int command, int id, uint8_t type) {
        std::vector<CommandEntry> commands = CanonicalCommands();
        commands[command].args[id].type = type;
        std::string qzc = MakeQzcImage(commands);
        return ParseCommandTable(Bytes(qzc), qzc.size());
    }

    // Position 1 of the argument arrays as an earlier instruction leaves it: every slot filled.
    static void FillStaleSlots() {
        g_argInt[1] = 1000000000;
        if (!g_argStr[1]) g_argStr[1] = static_cast<char*>(std::malloc(4096));
        std::strcpy(g_argStr[1], "stale");
        g_argExpr[1] = Bytes(STALE_EXPR);
        g_argLen[1] = static_cast<uint32_t>(STALE_EXPR.size());
        g_argVar[1] = 1234;
        g_argElem[1] = 5;
        g_argIsRef[1] = 1;
    }

    // Runs `command` carrying only argument `id` (the value 1, the text "1", or for an output the
    // element n[3]), then a one-frame wait, for one pass of the SYSTEM thread; the handler's slots
    // are noted in s_seen.
    void Run(int command, int id, uint8_t type) {
        ScriptCode code;
        std::string value = IsOutput(command, id)  ? ExprVariable('V', OUTPUT_VAR) + ExprInt(OUTPUT_ELEMENT) + ExprRecord(')')
                            : type == ARG_STRING ? ExprString("1")
                                                 : ExprInt(1);
        code.exprData = value;
        std::string frames = ExprInt(1);
        code.exprData += frames;
        code.code = {{static_cast<uint8_t>(command), {{static_cast<uint8_t>(id), 1, 0, static_cast<uint32_t>(value.size()), 0}}, 1},
                     {CMD_WAIT, {{0, 1, 0, static_cast<uint32_t>(frames.size()), static_cast<uint32_t>(value.size())}}, 2}};
        // The script loader binds the handlers, so the recorder is installed before it runs.
        s_handler = g_commandTable[command];
        s_command = command;
        s_id = id;
        g_commandTable[command] = RecordingHandler;
        ScriptThread* thread = RunCodeOnSystemThread(code);
        g_commandTable[command] = s_handler;
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(InitVariables(OUTPUT_VAR + 1), 0);
        const uint32_t dims[] = {8};
        ASSERT_EQ(DeclareIntVar(OUTPUT_VAR, 1, dims, 0), 0);
        thread->waitFrames = 0;
        thread->wakeTime = 0;
        thread->messageBusy = 0;
        FillStaleSlots();
        g_argCommand = -1;
        ++g_frameCounter;
        RunScriptThreads(g_threadTreeRoot);
    }
};

// IF, ELSE-IF, LOOP and the assignment read their records by position, in a layout the script
// loader checks; their handlers honour only the canonical declarations, whose runs their own tests
// cover.
bool ReadsRecordsByPosition(int command) {
    return command == CMD_IF || command == CMD_ELSE || command == CMD_LOOP || command == CMD_ASSIGN;
}

// Declares each argument of `command` as each type, loads the list and runs what it accepts.
void CheckEveryDeclaration(ArgDeclarationsTest* test, int command) {
    const CommandEntry& canonical = CanonicalCommands()[command];
    for (int id = 0; id < static_cast<int>(canonical.args.size()); ++id) {
        for (uint8_t type = 0; type < 3; ++type) {
            SCOPED_TRACE(canonical.name + " " + canonical.args[id].name + " as " + TYPE_NAMES[type]);
            test->ClearReports();
            const bool honoured = AcceptedArgTypes(command, id) >> type & 1;
            ASSERT_EQ(test->LoadDeclaring(command, id, type), honoured ? 0 : -1);
            if (!honoured) {
                const std::string report = "E901080 qzbin\\qzc.qzb " + canonical.name + " " + canonical.args[id].name;
                EXPECT_NE(std::strstr(g_errorText, report.c_str()), nullptr) << g_errorText;
                EXPECT_EQ(g_commandCount, 0u);  // nothing of the refused list is kept
                continue;
            }
            if (ReadsRecordsByPosition(command)) {
                EXPECT_EQ(type, canonical.args[id].type);
                continue;
            }
            test->Run(command, id, type);
            // Reports of the command's own checks may come; a refused typed read may not.
            EXPECT_EQ(std::strstr(g_errorText, "E901050"), nullptr) << g_errorText;
            if (!s_seen.fetched) continue;  // the command does not fetch its arguments
            EXPECT_EQ(s_seen.expression, type == ARG_RAW) << "expression slot";
            if (IsOutput(command, id)) {
                // Declared as a number or as a string, the handler finds the element it names.
                EXPECT_EQ(s_seen.variable, OUTPUT_VAR) << "variable slot";
                EXPECT_EQ(s_seen.element, OUTPUT_ELEMENT) << "variable slot";
                continue;
            }
            EXPECT_EQ(s_seen.number, type == ARG_NUMBER ? 1 : 0) << "number slot";
            EXPECT_TRUE(type == ARG_STRING || s_seen.text.empty()) << "string slot";
            EXPECT_TRUE(type != ARG_RAW || (s_seen.variable == 0 && s_seen.element == 0 && s_seen.reference == 0))
                << "variable slot";
        }
    }
}

TEST_F(ArgDeclarationsTest, EachDeclarationIsRefusedAtLoadOrRunsCleanly) {
    for (int command = 0; command < COMMAND_SLOTS; ++command) {
        Restart();  // what one command's runs leave behind does not reach the next command
        if (g_commandTable[command] != CmdUnknown) CheckEveryDeclaration(this, command);
    }
}

// Switches and selectors whose value no handler reads may be declared as any type.
TEST_F(ArgDeclarationsTest, SwitchesTestedOnlyForPresenceTakeAnyDeclaration) {
    static const struct {
        const char* command;
        const char* argument;
    } kSwitches[] = {
        {"layerop", "unused3"},  {"layerop", "resize"},    {"layerop", "saturation"}, {"layerop", "paste"},
        {"layerop", "swapall"},  {"clipset", "set"},       {"clipget", "get"},        {"countfields", "count"},
        {"msgbox", "okcancel"},  {"msgbox", "input"},      {"fileop", "mkdir"},       {"fileop", "run"},
        {"fileinfo", "exists"},  {"fileinfo", "program"},  {"soundinfo", "volume"},   {"soundinfo", "bytespersec2"},
        {"framearchiveinfo", "count"}, {"arrayedit", "remove"},  {"flashinfo", "playing"},
        {"flashinfo", "frames"},       {"movieinfo", "playing"},   {"movieinfo", "volume"},
    };
    for (const auto& sw : kSwitches) {
        const int command = FindCommand(sw.command);
        ASSERT_GE(command, 0) << sw.command;
        const std::vector<ArgDecl>& args = CanonicalCommands()[command].args;
        const auto arg = std::find_if(args.begin(), args.end(), [&](const ArgDecl& a) { return a.name == sw.argument; });
        ASSERT_NE(arg, args.end()) << sw.command << " " << sw.argument;
        for (uint8_t type = 0; type < 3; ++type) {
            EXPECT_EQ(LoadDeclaring(command, static_cast<int>(arg - args.begin()), type), 0)
                << sw.command << " " << sw.argument << " as " << TYPE_NAMES[type];
        }
    }
}

using NumberDeclarationsTest = ScriptGameTest;

TEST_F(NumberDeclarationsTest, FloatingPointArgumentsDeclaredAsNumbersArriveAsTheirIntegerValue) {
    ASSERT_TRUE(Load("global float f = -1\n"
                     "global float g = -1\n"
                     "global float h = -1\n"
                     "*SYSTEM_START\n"
                     "    math f, x=7/2, sin=1\n"
                     "    math g, x=9.5, sqrt=1\n"
                     "    thread \"worker\", label=\"idle\", f1=2.5\n"
                     "    call \"sub\", f1=3.5\n"
                     "*halt\n    wait 1\n    jump \"halt\"\n"
                     "*sub\n    h = paramf[1]\n    return\n"
                     "*idle\n    wait 1\n    jump \"idle\"\n"));
    // The same compiled scripts under a command list that declares those arguments as numbers:
    // the fetch evaluates them as integers, which the handlers take converted.
    std::vector<CommandEntry> commands = CanonicalCommands();
    commands[CMD_MATH_FUNCTION].args[1].type = ARG_NUMBER;
    commands[CMD_THREAD_START].args[14].type = ARG_NUMBER;
    commands[CMD_CALL].args[11].type = ARG_NUMBER;
    WriteFile("qzbin/qzc.qzb", MakeQzcImage(commands));
    Restart();
    ASSERT_EQ(LoadCompiledData(), 0);
    Pass();
    EXPECT_EQ(TakeReport(), 0);
    EXPECT_DOUBLE_EQ(Float(1000), std::sin(3.0));
    EXPECT_DOUBLE_EQ(Float(1001), 3.0);
    EXPECT_DOUBLE_EQ(Float(1002), 3.0);
    ASSERT_NE(ThreadRecord("worker"), nullptr);
    EXPECT_EQ(ThreadRecord("worker")->threadArgFloat[1], 2.0);
}

// A command list that declares every output variable as a number, as another compiler may write
// it, is taken, and the commands store into the elements their outputs name.
TEST_F(NumberDeclarationsTest, OutputsDeclaredAsNumbersReceiveTheResults) {
    WriteFile("table.csv", "a,b\n");
    ASSERT_TRUE(Load("global int found = -1\n"
                     "global float root\n"
                     "global str text = \"abc\"\n"
                     "global str cut\n"
                     "global int info[3]\n"
                     "global str cells[4]\n"
                     "global int saved = 42\n"
                     "global int loaded\n"
                     "*SYSTEM_START\n"
                     "    labelexists \"SYSTEM_START\", found, query=1\n"
                     "    math root, x=16, sqrt=1\n"
                     "    arrayedit text, cut, substr=1, start=2, count=1\n"
                     "    varinfo text, info[0], length=1\n"
                     "    threadinfo result=info[1], exists=1\n"
                     "    countfields \"table.csv\", count=1, result=info[2]\n"
                     "    readtext \"table.csv\", cells\n"
                     "    savedata \"outputs\", slot=1, var=&saved\n"
                     "    loaddata \"outputs\", 1, loaded\n"
                     "*halt\n    wait 1\n    jump \"halt\"\n"));
    WriteFile("qzbin/qzc.qzb", QzcDeclaringOutputsAsNumbers());
    Restart();
    ASSERT_EQ(LoadCompiledData(), 0) << g_errorText;
    Pass();
    EXPECT_EQ(TakeReport(), 0);
    EXPECT_EQ(Int(1000), 1);
    EXPECT_DOUBLE_EQ(Float(1001), 4.0);
    EXPECT_EQ(Text(1003), "b");
    EXPECT_EQ(Int(1004, 0), 3);
    EXPECT_EQ(Int(1004, 1), 1);
    EXPECT_EQ(Int(1004, 2), 3);
    EXPECT_EQ(Text(1005, 0), "a");
    EXPECT_EQ(Text(1005, 1), "b");
    EXPECT_EQ(Int(1007), 42);
}

}  // namespace
