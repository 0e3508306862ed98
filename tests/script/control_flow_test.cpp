// Jumps, calls and returns, IF and LOOP blocks, run as compiled scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "qzasm/formats.h"
#include "script/args.h"
#include "script/compiled_data.h"
#include "script/control_flow.h"
#include "script/evaluator.h"
#include "script/script_file.h"
#include "script/script_thread.h"
#include "script_game.h"

namespace {
// Ends a script: the thread waits there for good.
const std::string HALT = "*halt\n    wait 1\n    jump \"halt\"\n";

using ControlFlowTest = ScriptGameTest;

TEST_F(ControlFlowTest, IfChains) {
    const char* const body =
        "global int r\n"
        "*SYSTEM_START\n"
        "    if a == 1\n"
        "        r = 10\n"
        "    elseif a == 2\n"
        "        r = 20\n"
        "        if a > 1\n"
        "            r += 1\n"
        "        else\n"
        "            r += 2\n"
        "        endif\n"
        "    elseif a == 3\n"
        "        r = 30\n"
        "    else\n"
        "        r = 40\n"
        "    endif\n";
    const int expected[] = {40, 10, 21, 30, 40};
    for (int a = 0; a <= 4; ++a) {
        Restart();
        ASSERT_TRUE(Load("global int a = " + std::to_string(a) + "\n" + body + HALT));
        Pass();
        EXPECT_EQ(Int(1001), expected[a]) << "a = " << a;
        EXPECT_EQ(ThreadRecord("SYSTEM")->ifDepth, 0);
        EXPECT_EQ(TakeReport(), 0);
    }
}

TEST_F(ControlFlowTest, IfBreakAndRetest) {
    ASSERT_TRUE(Load(("global int n\n"
                      "global int m\n"
                      "global int k\n"
                      "*SYSTEM_START\n"
                      "    loop 3\n"
                      "        if 1\n"
                      "            if 1\n"
                      "                n += 1\n"
                      "                ifbreak 2\n"  // both levels: the outer IF-end is next
                      "                n += 100\n"
                      "            endif\n"
                      "            n += 1000\n"
                      "        endif\n"
                      "    endloop\n"
                      "    if m < 3\n"
                      "        m += 1\n"
                      "        ifretest\n"  // the IF tests its condition anew
                      "    endif\n"
                      "    if 1\n"
                      "        loop 5\n"
                      "            k += 1\n"
                      "            ifbreak 1\n"  // also leaves the loop opened inside the IF
                      "        endloop\n"
                      "    endif\n" +
                      HALT)));
    Pass();
    EXPECT_EQ(Int(1000), 3);
    EXPECT_EQ(Int(1001), 3);
    EXPECT_EQ(Int(1002), 1);
    const ScriptThread* t = ThreadRecord("SYSTEM");
    EXPECT_EQ(t->ifDepth, 0);
    EXPECT_EQ(t->loopDepth, 0);
    EXPECT_EQ(TakeReport(), 0);
}

TEST_F(ControlFlowTest, LoopsCountBreakAndContinue) {
    ASSERT_TRUE(Load(("global int c[4]\n"
                      "global int k\n"
                      "global int odd\n"
                      "global int outer\n"
                      "global int inner\n"
                      "*SYSTEM_START\n"
                      "    loop 3\n"
                      "        c[0] += 1\n"
                      "    endloop\n"
                      "    loop 0\n"
                      "        c[1] += 1\n"
                      "    endloop\n"
                      "    loop -5\n"
                      "        c[2] += 1\n"
                      "    endloop\n"
                      "    loop -1\n"
                      "        c[3] += 1\n"
                      "        if c[3] == 7\n"
                      "            break\n"
                      "        endif\n"
                      "    endloop\n"
                      "    loop 5\n"
                      "        k += 1\n"
                      "        if k % 2 == 0\n"
                      "            continue\n"
                      "        endif\n"
                      "        odd += 1\n"
                      "    endloop\n"
                      "    loop 3\n"
                      "        outer += 1\n"
                      "        loop 3\n"
                      "            inner += 1\n"
                      "            break 2\n"
                      "        endloop\n"
                      "        outer += 100\n"
                      "    endloop\n" +
                      HALT)));
    Pass();
    EXPECT_EQ(Int(1000, 0), 3);
    EXPECT_EQ(Int(1000, 1), 0);
    EXPECT_EQ(Int(1000, 2), 1);
    EXPECT_EQ(Int(1000, 3), 7);
    EXPECT_EQ(Int(1001), 5);
    EXPECT_EQ(Int(1002), 3);
    EXPECT_EQ(Int(1003), 1);
    EXPECT_EQ(Int(1004), 1);
    const ScriptThread* t = ThreadRecord("SYSTEM");
    EXPECT_EQ(t->ifDepth, 0);
    EXPECT_EQ(t->loopDepth, 0);
    EXPECT_EQ(TakeReport(), 0);
}

TEST_F(ControlFlowTest, LoopCounterCountsPasses) {
    ASSERT_TRUE(Load(("*SYSTEM_START\n"
                      "    loop 3\n"
                      "        wait 1\n"
                      "    endloop\n" +
                      HALT)));
    const ScriptThread* t = ThreadRecord("SYSTEM");
    for (int pass = 1; pass <= 3; ++pass) {
        Pass();
        ASSERT_EQ(t->loopDepth, 1);
        EXPECT_EQ(t->loopCounter[0], pass);
        EXPECT_EQ(t->loopCount[0], 3);
    }
    Pass();
    EXPECT_EQ(t->loopDepth, 0);
}

TEST_F(ControlFlowTest, JumpsAcrossScriptsAndIntoBlocks) {
    ASSERT_TRUE(Load({{"main.qzs", "global int trail\n"
                                   "*SYSTEM_START\n"
                                   "    trail = 1\n"
                                   "    jump \"other\"\n"
                                   "*back\n"
                                   "    trail = trail * 10 + 3\n"
                                   "    jump \"inside\"\n"
                                   "    if 0\n"
                                   "*inside\n"  // a label inside an IF stands at IF depth 1
                                   "        trail = trail * 10 + 5\n"
                                   "    endif\n" +
                                       HALT},
                      {"sub.qzs", "local str name\n"
                                  "*other\n"
                                  "    trail = trail * 10 + 2\n"
                                  "    name = \"ba\" + \"ck\"\n"  // a label named at run time
                                  "    jump name\n"}}));
    Pass();
    const ScriptThread* t = ThreadRecord("SYSTEM");
    EXPECT_EQ(Int(1000), 1235);
    EXPECT_EQ(t->scriptNo, 0);
    EXPECT_EQ(t->ifDepth, 0);
    EXPECT_EQ(TakeReport(), 0);
}

TEST_F(ControlFlowTest, ScriptThatCannotBeLoaded) {
    // A jump, a call and a thread start into a script whose file is gone report it and stop;
    // no thread is left pointing at nothing.
    const char* const commands[] = {"jump \"gone\"", "call \"gone\"", "thread \"w\", label=\"gone\""};
    for (const char* command : commands) {
        Restart();
        CompiledSet set = AssembleOrFail({{"main.qzs", "*SYSTEM_START\n    " + std::string(command) + "\n" + HALT},
                                          {"sub.qzs", "*gone\n    wait 1\n"}});
        WriteCompiledSetTo(set, "qzbin");
        WriteFile("qzbin/qze.qzb", CodeTexts());
        std::filesystem::remove(m_dir / "qzbin" / "qzt00001.qzb");
        ASSERT_EQ(LoadCompiledData(), 0);
        Pass();
        // The missing-file text is the engine's own; it names the file.
        EXPECT_NE(std::string(g_errorText).find("[qzbin\\qzt00001.qzb]"), std::string::npos) << g_errorText;
        EXPECT_TRUE(g_quitRequested.load());
        TakeReport();
        EXPECT_EQ(ThreadRecord("SYSTEM")->scriptNo, 0) << command;
        EXPECT_EQ(Thread("w"), nullptr) << command;
    }
}

TEST_F(ControlFlowTest, JumpToAMissingLabel) {
    ASSERT_TRUE(Load(("global str name = \"nowhere\"\n"
                      "*SYSTEM_START\n"
                      "    jump name\n" +
                      HALT)));
    Pass();
    std::string text;
    EXPECT_EQ(TakeReport(&text), 108180);
    EXPECT_NE(text.find("nowhere"), std::string::npos) << text;
}

TEST_F(ControlFlowTest, CallsPassParametersAndReturnValues) {
    ASSERT_TRUE(Load({{"main.qzs", "global int after\n"
                                   "*SYSTEM_START\n"
                                   "    if 1\n"
                                   "        loop 2\n"
                                   "            call \"sub\", p1=7, f2=2.5, s3=\"text\"\n"
                                   "            after += 1\n"
                                   "            wait 1\n"
                                   "        endloop\n"
                                   "    endif\n" +
                                       HALT},
                      {"sub.qzs", "*sub\n"
                                  "    wait 1\n"
                                  "    loop 1\n"
                                  "        if 1\n"
                                  "            return r1=8, f2=1.5, s3=\"back\"\n"
                                  "        endif\n"
                                  "    endloop\n"}}));
    ScriptThread* t = ThreadRecord("SYSTEM");
    // Slots past the given ones are cleared: values as an earlier call and return leave them, with
    // the marks of the slots they filled.
    t->paramInt[1][5] = 99;
    t->paramSlotsUsed[1] = 5;
    t->returnInt[0][4] = 99;
    t->returnSlotsUsed[0] = 4;
    Pass();
    ASSERT_EQ(t->callDepth, 1);
    EXPECT_EQ(t->scriptNo, 1);
    EXPECT_EQ(t->paramInt[1][1], 7);
    EXPECT_EQ(t->paramFloat[1][2], 2.5);
    ASSERT_NE(t->paramString[1][3], nullptr);
    EXPECT_STREQ(t->paramString[1][3], "text");
    EXPECT_EQ(t->paramInt[1][5], 0);
    EXPECT_EQ(t->callSavedIfDepth[0], 1);
    EXPECT_EQ(t->callSavedLoopDepth[0], 1);

    Pass();  // the subroutine returns from inside its own IF and LOOP
    EXPECT_EQ(t->callDepth, 0);
    EXPECT_EQ(t->scriptNo, 0);
    EXPECT_EQ(t->ifDepth, 1);
    EXPECT_EQ(t->loopDepth, 1);
    EXPECT_EQ(Int(1000), 1);
    EXPECT_EQ(t->returnInt[0][1], 8);
    EXPECT_EQ(t->returnFloat[0][2], 1.5);
    ASSERT_NE(t->returnString[0][3], nullptr);
    EXPECT_STREQ(t->returnString[0][3], "back");
    EXPECT_EQ(t->returnInt[0][4], 0);

    Pass(4);
    EXPECT_EQ(Int(1000), 2);
    EXPECT_EQ(t->ifDepth, 0);
    EXPECT_EQ(t->loopDepth, 0);
    EXPECT_EQ(TakeReport(), 0);
}

// A call's label bound at load time is not evaluated, yet the evaluator is left as its evaluation
// leaves it: the same state as the call whose label is looked up by name. The label is the only
// argument, so its evaluation is the call's last; the wait after the return keeps the first
// slot's double half, which only the label's evaluation sets. "sub9" has the smallest CRC of the
// labels, so it is label 0, which binds too.
TEST_F(ControlFlowTest, BoundCallLabelLeavesWhatItsEvaluationLeaves) {
    struct Leftover {
        int64_t int0;
        double float0;
        uint16_t string0;
        LastVarRef ref;
        uint8_t mode;
    };
    auto run = [&](bool bound) {
        Restart();
        EXPECT_TRUE(Load("*SYSTEM_START\n    call \"sub9\"\n" + HALT + "*sub9\n    return\n"));
        ScriptFile* script = g_scripts[0];
        ArgumentRecord& label = script->argRecords[0][0];
        EXPECT_EQ(FindLabel("sub9", 4), 0);
        EXPECT_EQ(BoundCallLabel(label), 0);
        if (!bound) label.kind = label.op = 0;
        g_valueStack.ints[0] = 7;
        g_valueStack.floats[0] = 3.5;
        g_valueStack.strings[0] = 5;
        g_lastVarRef = {};
        g_lastVarRef.variable = 1000;
        g_lastVarRef.indexCount = 2;
        g_lastVarRef.indices[0] = 4;
        g_lastVarRef.sigil = 1;
        g_lastVarRef.reference = 1;
        g_evalMode = EVAL_FLOAT;
        Pass();
        EXPECT_EQ(ThreadRecord("SYSTEM")->callDepth, 0);
        EXPECT_EQ(TakeReport(), 0);
        return Leftover{g_valueStack.ints[0], g_valueStack.floats[0], g_valueStack.strings[0], g_lastVarRef, g_evalMode};
    };
    const Leftover named = run(false);
    const Leftover bound = run(true);
    EXPECT_EQ(named.float0, 0.0);
    EXPECT_EQ(bound.int0, named.int0);
    EXPECT_EQ(std::memcmp(&bound.float0, &named.float0, sizeof bound.float0), 0);
    EXPECT_EQ(bound.string0, named.string0);
    EXPECT_EQ(bound.ref.variable, named.ref.variable);
    EXPECT_EQ(bound.ref.element, named.ref.element);
    EXPECT_EQ(bound.ref.reference, named.ref.reference);
    EXPECT_EQ(bound.ref.sigil, named.ref.sigil);
    EXPECT_EQ(bound.ref.indexCount, named.ref.indexCount);
    EXPECT_EQ(bound.ref.indices[0], named.ref.indices[0]);
    EXPECT_EQ(bound.mode, named.mode);
}

// A call whose label is bound at load time and whose values are translated numbers fills its
// level without the argument fetch; the same call with its label looked up by name takes the
// fetch. Both must leave the same parameter slots (after an earlier call that filled more of them
// with other types), the same evaluator state and the same report. The callee returns at once, so
// what the call's evaluations leave is what the wait after it does not overwrite: the first
// slot's double half and the last variable. The label record may come first (as qzasm writes
// it), between the values or last: each field of the evaluator state comes from the last record
// that writes it.
TEST_F(ControlFlowTest, CallWithBoundLabelActsAsTheFetch) {
    struct Leftover {
        int64_t ints[CALL_SLOTS];
        double floats[CALL_SLOTS];
        std::string strings[CALL_SLOTS];
        double float0;
        LastVarRef ref;
        int depth;
        std::string report;
        bool installed;  // the loader gave the second call the handler without the fetch
    };
    // labelAt: the place the label record is moved to among the second call's records.
    auto run = [&](const std::string& values, bool bound, int labelAt) {
        Restart();
        EXPECT_TRUE(Load("global int a[4]\nglobal int b[2][3]\nglobal int x\n*SYSTEM_START\n    a[3] = 30\n"
                         "    b[1][2] = 12\n    x = 2\n"
                         "    call \"sub9\", p1=-1, f2=2.5, s3=\"text\", p4=4, p5=5, f6=6.5\n"
                         "    call \"sub9\"" + values + "\n" + HALT + "*sub9\n    return\n"));
        ScriptFile* script = g_scripts[0];
        const int sub = FindLabel("sub9", 4);
        Leftover out{};
        uint32_t second = 0;
        for (uint32_t i = 0; i < script->count; ++i) {
            const CommandHandler handler = script->handlers[1][i];
            if ((handler == CmdCall || handler == CmdCallNumbers) && BoundCallLabel(script->argRecords[i][0]) == sub) second = i;
        }
        ArgumentRecord* records = script->argRecords[second];
        const CompiledExpr** compiled = script->compiled.data() + (records - script->records.data());
        for (int p = 0; p < labelAt && p + 1 < script->argCounts[second]; ++p) {
            std::swap(records[p], records[p + 1]);
            std::swap(compiled[p], compiled[p + 1]);
        }
        BindScriptLabels(script);
        CommandHandler& handler = script->handlers[1][second];
        out.installed = handler == CmdCallNumbers;
        if (!bound) {
            for (int p = 0; p < script->argCounts[second]; ++p) {
                if (records[p].id == 0) records[p].kind = records[p].op = 0;
            }
            handler = CmdCall;
        }
        Pass();
        const ScriptThread* t = ThreadRecord("SYSTEM");
        out.depth = t->callDepth;
        for (int k = 1; k < CALL_SLOTS; ++k) {
            out.ints[k] = t->paramInt[1][k];
            out.floats[k] = t->paramFloat[1][k];
            out.strings[k] = t->paramString[1][k] ? t->paramString[1][k] : "(null)";
        }
        out.float0 = g_valueStack.floats[0];
        out.ref = g_lastVarRef;
        TakeReport(&out.report);
        return out;
    };
    const struct {
        const char* values;
        bool installed;
    } cases[] = {
        {"", true},                                    // no values: every slot cleared
        {", p1=x, p2=x * 2 + 1, p3=a[3]", true},       // the slots of the earlier call's other types stay
        {", p1=a[3] > 1, p3=7", true},                 // two values fill slots 1 and 2 only
        {", p1=x > 1, p2=5", true},                    // a comparison's truth outlives a literal after it
        {", p1=x > 1, p2=a[1]", true},                 // ... not a subscript, which clears it
        {", p1=b[1][2], p2=x, p3=7", true},            // the second index outlives later values
        {", p3=a[x + 3], p1=5", true},                 // an index outside the array: the fetch's report
        {", p1=x, p2=a[x + 3], p3=7", true},           // ... half-way through the values
        {", p1=param[1] + 1, p2=result[2]", true},     // the caller's own slots
        {", p1=param[11], p2=3", true},                // a call slot past the declared ones
        {", p1=1, f2=x", false},                       // a float value: the fetch alone
        {", p1=1, s2=\"t\"", false},                   // a string value: the fetch alone
    };
    for (const auto& [values, installed] : cases) {
        for (int labelAt : {0, 1, 3}) {
            const std::string name = std::string(values) + " label at " + std::to_string(labelAt);
            const Leftover named = run(values, false, labelAt);
            const Leftover bound = run(values, true, labelAt);
            EXPECT_EQ(bound.installed, installed) << name;
            for (int k = 1; k < CALL_SLOTS; ++k) {
                EXPECT_EQ(bound.ints[k], named.ints[k]) << name << " slot " << k;
                EXPECT_EQ(bound.floats[k], named.floats[k]) << name << " slot " << k;
                EXPECT_EQ(bound.strings[k], named.strings[k]) << name << " slot " << k;
            }
            EXPECT_EQ(std::memcmp(&bound.float0, &named.float0, sizeof bound.float0), 0) << name;
            EXPECT_EQ(bound.ref.variable, named.ref.variable) << name;
            EXPECT_EQ(bound.ref.element, named.ref.element) << name;
            EXPECT_EQ(bound.ref.reference, named.ref.reference) << name;
            EXPECT_EQ(bound.ref.sigil, named.ref.sigil) << name;
            EXPECT_EQ(bound.ref.indexCount, named.ref.indexCount) << name;
            EXPECT_EQ(bound.ref.indices[0], named.ref.indices[0]) << name;
            EXPECT_EQ(bound.ref.indices[1], named.ref.indices[1]) << name;
            EXPECT_EQ(bound.depth, named.depth) << name;
            EXPECT_EQ(bound.report, named.report) << name;
        }
    }
    // The values themselves.
    const Leftover full = run(", p1=x, p2=x * 2 + 1, p3=a[3]", true, 0);
    EXPECT_EQ(full.ints[1], 2);
    EXPECT_EQ(full.ints[2], 5);
    EXPECT_EQ(full.ints[3], 30);
    EXPECT_EQ(full.ref.variable, 1000u);
    EXPECT_EQ(full.ref.element, 3);
    EXPECT_EQ(full.ints[4], 0);
    EXPECT_EQ(full.floats[6], 0.0);
    const Leftover partial = run(", p1=a[3] > 1, p3=7", true, 0);
    EXPECT_EQ(partial.ints[1], 1);
    EXPECT_EQ(partial.float0, 1.0);     // the comparison's truth in the first slot
    EXPECT_EQ(partial.ints[2], 0);      // slot 2 keeps the earlier call's float and no integer
    EXPECT_EQ(partial.floats[2], 2.5);
    EXPECT_EQ(partial.ints[3], 0);
    EXPECT_EQ(partial.strings[3], "");
    EXPECT_EQ(run(", p1=x > 1, p2=5", true, 0).float0, 1.0);
    EXPECT_EQ(run(", p1=x > 1, p2=5", true, 3).float0, 0.0);  // the label, last, clears it
    EXPECT_EQ(run(", p1=b[1][2], p2=x, p3=7", true, 0).ref.indices[1], 2);
    EXPECT_EQ(run(", p3=a[x + 3], p1=5", true, 0).report, "E107010");
}

TEST_F(ControlFlowTest, RecursiveCallsReadTheirOwnLevels) {
    ASSERT_TRUE(Load("global int total\n*SYSTEM_START\n"
                     "    call \"sum\", p1=10, p2=0\n"
                     "    total = result[1]\n" +
                     HALT +
                     "*sum\n"
                     "    if param[1] == 0\n"
                     "        return r1=param[2], r2=-1\n"
                     "    endif\n"
                     "    call \"sum\", p1=param[1] - 1, p2=param[2] + param[1]\n"
                     "    return r1=result[1], r2=param[1] * 10 + result[2]\n"));
    Pass();
    EXPECT_EQ(TakeReport(), 0);
    EXPECT_EQ(Int(1000), 55);
    const ScriptThread* t = ThreadRecord("SYSTEM");
    EXPECT_EQ(t->callDepth, 0);
    EXPECT_EQ(t->returnInt[0][2], 10 * 10 + 9 * 10 + 8 * 10 + 7 * 10 + 6 * 10 + 5 * 10 + 4 * 10 + 3 * 10 + 2 * 10 + 10 - 1);
    EXPECT_EQ(t->paramInt[11][1], 0);
    EXPECT_EQ(t->paramInt[11][2], 55);
}

// A return of numbers alone clears the slots a return of more values with other types filled.
TEST_F(ControlFlowTest, NumberReturnClearsAnEarlierReturnsSlots) {
    ASSERT_TRUE(Load("*SYSTEM_START\n    call \"back\", p1=0\n    call \"back\", p1=1\n" + HALT +
                     "*back\n"
                     "    if param[1] == 0\n"
                     "        return r1=1, f2=2.5, s3=\"text\", r4=4\n"
                     "    endif\n"
                     "    return r1=7\n"));
    Pass();
    EXPECT_EQ(TakeReport(), 0);
    const ScriptThread* t = ThreadRecord("SYSTEM");
    EXPECT_EQ(t->returnInt[0][1], 7);
    EXPECT_EQ(t->returnFloat[0][2], 0.0);
    ASSERT_NE(t->returnString[0][3], nullptr);
    EXPECT_STREQ(t->returnString[0][3], "");
    EXPECT_EQ(t->returnInt[0][4], 0);
}

TEST_F(ControlFlowTest, ReturnWithoutCall) {
    ASSERT_TRUE(Load("*SYSTEM_START\n"
                     "    thread \"worker\", label=\"work\"\n"
                     "    wait 1\n"
                     "    wait 1\n"
                     "    return\n" +
                     HALT + "*work\n    wait 1\n    return\n"));
    Pass();
    EXPECT_NE(Thread("worker"), nullptr);
    Pass();  // the worker's return ends it
    EXPECT_EQ(Thread("worker"), nullptr);
    EXPECT_EQ(TakeReport(), 0);
    Pass();  // the SYSTEM thread cannot end
    std::string text;
    EXPECT_EQ(TakeReport(&text), 101300);
    EXPECT_EQ(text, "E101300 return return call");
}

TEST_F(ControlFlowTest, DepthLimits) {
    // Each level of the recursion opens a call and an IF, and two more IF levels or two loops: the
    // calls reach 64 at level 63, the IF levels at level 22, the loops at level 32.
    struct Case {
        const char* open;
        const char* close;
        int limit;
        int reached;
        const char* report;
    };
    const Case cases[] = {
        {"", "", 63, 63, ""},
        {"", "", 64, 63, "E101600 call call 64"},
        {"if 1\nif 1\n", "endif\nendif\n", 21, 21, ""},
        {"if 1\nif 1\n", "endif\nendif\n", 23, 22, "E101600 if if 64"},
        {"loop 1\nloop 1\n", "endloop\nendloop\n", 31, 31, ""},
        {"loop 1\nloop 1\n", "endloop\nendloop\n", 33, 32, "E101600 loop loop 64"},
    };
    for (const Case& c : cases) {
        Restart();
        std::string script = "global int depth\n*SYSTEM_START\n    call \"down\"\n" + HALT + "*down\n    depth += 1\n" +
                             c.open + "    if depth < " + std::to_string(c.limit) + "\n        call \"down\"\n    endif\n" +
                             c.close + "    return\n";
        ASSERT_TRUE(Load(script));
        Pass();
        std::string text;
        TakeReport(&text);
        EXPECT_EQ(text, c.report) << c.limit;
        EXPECT_EQ(Int(1000), c.reached) << c.limit;
        if (c.report[0] == '\0') {
            const ScriptThread* t = ThreadRecord("SYSTEM");
            EXPECT_EQ(t->callDepth, 0);
            EXPECT_EQ(t->ifDepth, 0);
            EXPECT_EQ(t->loopDepth, 0);
        }
    }
}

TEST_F(ControlFlowTest, BlockEndsWithoutTheirBlocks) {
    // qzasm writes these commands only inside their blocks, so the code is built by hand: the
    // command (with a level count when one is given), then a wait.
    struct Case {
        uint8_t command;
        int levels;  // -1: no argument
        const char* report;
    };
    const Case cases[] = {
        {34, -1, "E101300 endif endif if"},     {31, -1, "E101300 else else if"},
        {11, -1, "E101300 else else if"},       {32, -1, "E101300 ifbreak ifbreak if"},
        {33, -1, "E101300 ifretest ifretest if"}, {42, -1, "E101300 break break loop"},
        {43, -1, "E101300 continue continue loop"}, {44, -1, "E108120"},
        {32, 0, ""},                            {42, -2, ""},
    };
    for (const Case& c : cases) {
        Restart();
        ScriptCode code;
        Instruction command{c.command, {}, 1};
        if (c.levels != -1) {
            std::string expr = ExprInt(c.levels);
            command.args.push_back({0, 1, 0, static_cast<uint32_t>(expr.size()), 0});
            code.exprData += expr;
        }
        std::string frames = ExprInt(1);
        code.code = {command, Instruction{87, {{0, 1, 0, static_cast<uint32_t>(frames.size()), static_cast<uint32_t>(code.exprData.size())}}, 2}};
        code.exprData += frames;
        ASSERT_NE(RunCodeOnSystemThread(code), nullptr);
        Pass();
        std::string text;
        TakeReport(&text);
        EXPECT_EQ(text, c.report) << int{c.command};
    }
}

TEST_F(ControlFlowTest, LabelExists) {
    ASSERT_TRUE(Load(("global int found[3] = 7\n"
                      "global float f = 7.0\n"
                      "*SYSTEM_START\n"
                      "    labelexists \"halt\", found[0], 1\n"
                      "    labelexists \"nowhere\", found[1], 1\n"
                      "    labelexists \"halt\", found[2]\n"  // without id 2 nothing is stored
                      "    labelexists \"SYSTEM_START\", f, 1\n" +
                      HALT)));
    Pass();
    EXPECT_EQ(Int(1000, 0), 1);
    EXPECT_EQ(Int(1000, 1), 0);
    EXPECT_EQ(Int(1000, 2), 7);
    EXPECT_EQ(Float(1001), 1.0);
    EXPECT_EQ(TakeReport(), 0);

    Restart();
    ASSERT_TRUE(Load("global str s\n*SYSTEM_START\n    labelexists \"halt\", s, 1\n" + HALT));
    Pass();
    EXPECT_EQ(TakeReport(), 101140);
}
}  // namespace
