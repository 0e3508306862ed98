// The thread commands #77, #78 and #79 and the thread state string, run as compiled scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "script/script_thread.h"
#include "script/thread_commands.h"
#include "script_game.h"

namespace {
// Appended after the commands under test, so SYSTEM ends up waiting one pass at a time here
// instead of running on into the labels that follow.
const std::string HALT = "*halt\n    wait 1\n    jump \"halt\"\n";
// A worker that waits for good.
const std::string IDLE = "*idle\n    wait 1\n    jump \"idle\"\n";

using ThreadCommandsTest = ScriptGameTest;

// One pass starts both threads. i1, i2, f1, f2 and s1 land at index 1 and 2 of the argument
// arrays, so threadArgInt[3], never given, stays 0, and the integer 7 given to f2 arrives as 7.0.
TEST_F(ThreadCommandsTest, StartsThreadsWithArguments) {
    ASSERT_TRUE(Load("*SYSTEM_START\n"
                     "    thread \"worker\", label=\"idle\", i1=5, i2=-3, f1=2.5, f2=7, s1=\"hey\"\n"
                     "    thread \"w2\", label=\"idle\", key=20, enable2=0\n" +
                     HALT + IDLE));
    Pass();
    EXPECT_EQ(TakeReport(), 0);
    TreeNode* node = Thread("worker");
    ASSERT_NE(node, nullptr);
    const ScriptThread* t = ThreadRecord("worker");
    // With no key= the order key is 1, while w2 below keeps its key=20 as given.
    EXPECT_EQ(node->orderKey, 1);
    EXPECT_EQ(t->threadArgInt[1], 5);
    EXPECT_EQ(t->threadArgInt[2], -3);
    EXPECT_EQ(t->threadArgInt[3], 0);
    EXPECT_EQ(t->threadArgFloat[1], 2.5);  // floating-point arguments keep their fraction
    EXPECT_EQ(t->threadArgFloat[2], 7.0);
    ASSERT_NE(t->threadArgString[1], nullptr);
    EXPECT_STREQ(t->threadArgString[1], "hey");
    // enable1 and enable2, not given, both come out as 1; w2's enable2=0 is kept.
    EXPECT_EQ(t->enabled1, 1);
    EXPECT_EQ(t->enabled2, 1);
    EXPECT_EQ(Thread("w2")->orderKey, 20);
    EXPECT_EQ(ThreadRecord("w2")->enabled2, 0);
}

// Each case starts w with key 10, lets a pass go by, then names w again with only a key operator.
// Traced from 10: key-=50 gives -40 and key*=-2 gives -20, both raised to 1, as is key/=-2 (-5).
// key/=3 truncates to 3 and key/=0 leaves 10. key= and key+= are not raised, so -7 stays;
// 0x100000005 keeps its low 32 bits, 5; and 10 + 0x7FFFFFFF = 2147483657 wraps to -2147483639.
TEST_F(ThreadCommandsTest, OrderKeysByOperator) {
    struct Case {
        const char* key;
        int64_t expected;
    };
    const Case cases[] = {
        {"key=30", 30},  {"key+=5", 15},  {"key-=50", 1}, {"key-=3", 7},     {"key*=-2", 1},
        {"key*=3", 30},  {"key/=3", 3},   {"key/=0", 10}, {"key/=-2", 1},    {"key=0x100000005", 5},
        {"key=-7", -7},  {"key+=0x7FFFFFFF", -2147483639},
    };
    for (const Case& c : cases) {
        Restart();
        ASSERT_TRUE(Load("*SYSTEM_START\n"
                         "    thread \"w\", label=\"idle\", key=10\n"
                         "    wait 1\n"
                         "    thread \"w\", " +
                         std::string(c.key) + "\n" + HALT + IDLE));
        Pass();
        // pc is read between the two passes; the second thread command carries no label=, so w
        // must keep its place.
        uint32_t pcBefore = ThreadRecord("w")->pc;
        Pass();
        EXPECT_EQ(TakeReport(), 0) << c.key;
        EXPECT_EQ(Thread("w")->orderKey, c.expected) << c.key;
        EXPECT_EQ(ThreadRecord("w")->pc, pcBefore) << c.key;  // moved, not restarted
    }
}

// again=1 sets g_runScriptsAgain, but the key must still be added only once: 10 + 5 = 15, not 20.
TEST_F(ThreadCommandsTest, RunAgainAppliesTheKeyOnce) {
    ASSERT_TRUE(Load("*SYSTEM_START\n"
                     "    thread \"w\", label=\"idle\", key=10\n"
                     "    thread \"w\", key+=5, again=1\n" +
                     HALT + IDLE));
    // Cleared first, so the 1 read afterwards can only come from again=1.
    g_runScriptsAgain = 0;
    Pass();
    EXPECT_EQ(g_runScriptsAgain, 1);
    EXPECT_EQ(Thread("w")->orderKey, 15);
}

// w starts at deep, where it enters an IF and calls idle. In the next pass SYSTEM restarts it with
// i1=4 at inner, a label inside the body of loop 2.
TEST_F(ThreadCommandsTest, RestartAtALabel) {
    ASSERT_TRUE(Load("global int n\n"
                     "*SYSTEM_START\n"
                     "    thread \"w\", label=\"deep\"\n"
                     "    wait 1\n"
                     "    thread \"w\", label=\"inner\", i1=4\n" +
                     HALT +
                     "*deep\n"
                     "    if 1\n"
                     "        call \"idle\"\n"
                     "    endif\n" +
                     "    loop 2\n"
                     "*inner\n"
                     "        n += 1\n"
                     "        wait 1\n"
                     "    endloop\n" +
                     IDLE));
    Pass();
    const ScriptThread* t = ThreadRecord("w");
    // After the first pass w waits inside the call to idle, one IF level down.
    EXPECT_EQ(t->callDepth, 1);
    EXPECT_EQ(t->ifDepth, 1);
    Pass();
    // The restart takes the label's depths and leaves the call.
    EXPECT_EQ(t->callDepth, 0);
    EXPECT_EQ(t->ifDepth, 0);
    // The one LOOP level is the loop that inner sits in.
    EXPECT_EQ(t->loopDepth, 1);
    EXPECT_EQ(t->threadArgInt[1], 4);
    // Int(1000) is n, the first declared global. It counted once: the restarted thread ran n += 1
    // and stopped at the wait in the loop body.
    EXPECT_EQ(Int(1000), 1);
    EXPECT_EQ(TakeReport(), 0);
}

// Each failing start runs on its own and is checked by its full report text. The cases are an
// unknown name with no label, a label that does not exist, a name with nothing after the slash,
// and a name under a group that is not there, reported by its group part.
TEST_F(ThreadCommandsTest, StartErrors) {
    struct Case {
        const char* command;
        const char* report;
    };
    const Case cases[] = {
        {"thread \"nobody\"", "E101400 thread nobody"},
        {"thread \"nobody\", label=\"nowhere\"", "E108180 nowhere"},
        {"thread \"grp/\", label=\"idle\"", "E101293 thread grp"},
        {"thread \"grp/w\", label=\"idle\"", "E100230 grp"},
    };
    for (const Case& c : cases) {
        Restart();
        ASSERT_TRUE(Load("*SYSTEM_START\n    " + std::string(c.command) + "\n" + HALT + IDLE));
        Pass();
        std::string text;
        TakeReport(&text);
        EXPECT_EQ(text, c.report) << c.command;
    }
}

// SYSTEM starts a and b, waits, then ends a by name and goes on to set n = 1. b waits one pass and
// then ends itself with a bare threadend, so its n = 99 never runs.
TEST_F(ThreadCommandsTest, EndingThreads) {
    ASSERT_TRUE(Load("global int n\n"
                     "*SYSTEM_START\n"
                     "    thread \"a\", label=\"idle\"\n"
                     "    thread \"b\", label=\"self\"\n"
                     "    wait 1\n"
                     "    threadend \"a\"\n"
                     "    n = 1\n" +  // the current thread goes on
                     HALT + IDLE +
                     "*self\n"
                     "    wait 1\n"
                     "    threadend\n"
                     "    n = 99\n"));
    Pass();
    EXPECT_NE(Thread("a"), nullptr);
    EXPECT_NE(Thread("b"), nullptr);
    Pass();
    // a is gone after the pass in which SYSTEM ran threadend "a".
    EXPECT_EQ(Thread("a"), nullptr);
    Pass();  // "b" took its first turn in the second pass
    EXPECT_EQ(Thread("b"), nullptr);
    // n is 1, not 99: a thread that ends itself stops before its next line.
    EXPECT_EQ(Int(1000), 1);
    EXPECT_EQ(TakeReport(), 0);

    // Ending SYSTEM is refused with one report, whether by a bare threadend from SYSTEM, by its
    // name or by the colon form. Unknown names and unknown groups are reported as in a failed
    // start.
    struct Case {
        const char* command;
        const char* report;
    };
    const Case cases[] = {
        {"threadend", "E101420 threadend"},
        {"threadend \"SYSTEM\"", "E101420 threadend"},
        {"threadend \":SYSTEM\"", "E101420 threadend"},
        {"threadend \"nobody\"", "E101400 threadend nobody"},
        {"threadend \"x/y\"", "E100230 x"},
    };
    for (const Case& c : cases) {
        Restart();
        ASSERT_TRUE(Load("*SYSTEM_START\n    " + std::string(c.command) + "\n" + HALT));
        Pass();
        std::string text;
        TakeReport(&text);
        EXPECT_EQ(text, c.report) << c.command;
        EXPECT_NE(Thread("SYSTEM"), nullptr);
    }
}

// w is started in sub.qzs and comes to rest on the wait of idle, one IF, LOOP and call level deep.
// In the second pass SYSTEM queries it with each selector into v, f and s.
TEST_F(ThreadCommandsTest, Status) {
    ASSERT_TRUE(Load({{"main.qzs", "global int v[20]\n"
                                   "global float f\n"
                                   "global str s[3]\n"
                                   "*SYSTEM_START\n"
                                   "    thread \"w\", label=\"work\", key=42, enable1=3\n"
                                   "    wait 1\n"
                                   "    threadinfo \"w\", v[0], exists=1\n"
                                   "    threadinfo \"w\", v[1], enable1=1\n"
                                   "    threadinfo \"w\", v[2], enable2=1\n"
                                   "    threadinfo \"w\", v[3], key=1\n"
                                   "    threadinfo \"w\", s[0], script=1\n"
                                   "    threadinfo \"w\", v[4], script=1\n"  // a name only into text
                                   "    threadinfo \"w\", v[5], line=1\n"
                                   "    threadinfo \"w\", v[6], ifdepth=1\n"
                                   "    threadinfo \"w\", v[7], calldepth=1\n"
                                   "    threadinfo \"w\", v[8], loopdepth=1\n"
                                   "    threadinfo \"w\", v[9], scriptno=1\n"
                                   "    threadinfo \"w\", v[10], loopdepth=1, exists=1\n"  // the first present one
                                   "    threadinfo \"none\", v[11], key=1\n"
                                   "    threadinfo \"none\", f, exists=1\n"
                                   "    threadinfo \"none\", s[1], exists=1\n"
                                   "    threadinfo \"\", v[12], line=1\n"  // the current thread
                                   "    threadinfo \"w\", f, exists=1\n"
                                   "    v[13] = 7\n"
                                   "    threadinfo \"w\", v[13], state=1\n" +
                                       HALT},
                      {"sub.qzs", "*work\n"
                                  "    if 1\n"
                                  "        loop 3\n"
                                  "            call \"idle\"\n"
                                  "        endloop\n"
                                  "    endif\n" +
                                      IDLE}}));
    ThreadRecord("SYSTEM")->enabled2 = 1;
    Pass(2);
    EXPECT_EQ(TakeReport(), 0);
    // The line of "w" is that of the wait it ran last (line 8 of sub.qzs); the current thread's
    // is the instruction being executed.
    const int64_t expected[] = {1, 3, 1, 42, 0, 8, 1, 1, 1, 1, 1, 0, 22, 7};
    for (int k = 0; k < 14; ++k) EXPECT_EQ(Int(1000, k), expected[k]) << "v[" << k << "]";
    // script= into text gives the file name; for the missing thread s[1] is empty and no report is
    // made.
    EXPECT_EQ(Text(1002, 0), "sub.qzs");
    EXPECT_EQ(Text(1002, 1), "");
    // f was first set from the missing thread, then from w's exists, so it ends at 1.0.
    EXPECT_EQ(Float(1001), 1.0);
}

// Unlike the missing thread in Status, whose exists into s[1] quietly gave an empty string, an
// existing thread's numeric answer into a string variable is reported.
TEST_F(ThreadCommandsTest, StatusIntoAStringVariable) {
    ASSERT_TRUE(Load("global str s\n"
                     "*SYSTEM_START\n"
                     "    threadinfo \"SYSTEM\", s, exists=1\n" +
                     HALT));
    Pass();
    EXPECT_EQ(TakeReport(), 101140);
}

// w stops on the wait inside pause, called inside loop 3 inside an IF. SYSTEM then takes w's
// state, ends w and starts copy at idle with that state. The state, not the label, decides where
// copy goes on: copy ends up in script 1 at w's pc.
TEST_F(ThreadCommandsTest, StateStringCarriesTheControlState) {
    ASSERT_TRUE(Load({{"main.qzs", "global str state\n"
                                   "global int resumed\n"
                                   "*SYSTEM_START\n"
                                   "    thread \"w\", label=\"work\"\n"
                                   "    wait 1\n"
                                   "    threadinfo \"w\", state, state=1\n"
                                   "    threadend \"w\"\n"
                                   "    thread \"copy\", label=\"idle\", state=state\n" +
                                       HALT + IDLE},
                      {"sub.qzs", "*work\n"
                                  "    if 1\n"
                                  "        loop 3\n"
                                  "            call \"pause\"\n"
                                  "            resumed += 1\n"
                                  "        endloop\n"
                                  "    endif\n"
                                  "    jump \"idle\"\n"
                                  "*pause\n"
                                  "    wait 1\n"
                                  "    return\n"}}));
    Pass();
    const ScriptThread* w = ThreadRecord("w");
    ASSERT_NE(w, nullptr);
    // Kept by value because the next pass ends w.
    const ScriptThread before = *w;
    // The copy is made and takes its first turn in this pass: it goes on where the worker
    // stood, returns, counts the pass and calls again.
    Pass();
    EXPECT_EQ(TakeReport(), 0);
    EXPECT_EQ(Thread("w"), nullptr);
    const ScriptThread* copy = ThreadRecord("copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Int(1001), 1);
    EXPECT_EQ(copy->scriptNo, 1);
    EXPECT_EQ(copy->pc, before.pc);
    EXPECT_EQ(copy->ifDepth, 1);
    EXPECT_EQ(copy->callDepth, 1);
    EXPECT_EQ(copy->loopDepth, 1);
    EXPECT_EQ(copy->returnPc[0], before.returnPc[0]);
    EXPECT_EQ(copy->loopCounter[0], 2);
    EXPECT_EQ(copy->loopExit[0], before.loopExit[0]);
    // Eight more passes let the remaining calls return. resumed reaches 3, the loop ends, and copy
    // jumps to idle with no open level.
    Pass(8);
    EXPECT_EQ(Int(1001), 3);
    EXPECT_EQ(copy->loopDepth, 0);
    EXPECT_EQ(copy->ifDepth, 0);
    EXPECT_EQ(TakeReport(), 0);
}

// The name at the end of SYSTEM's own state is rewritten in other case and must still resolve to
// script 0.
TEST_F(ThreadCommandsTest, DecodingFindsTheScriptWithoutRegardToCase) {
    ASSERT_TRUE(Load({{"Main.qzs", "*SYSTEM_START\n" + HALT}, {"Sub.qzs", IDLE}}));
    ScriptThread* t = ThreadRecord("SYSTEM");
    std::string text;
    ASSERT_GT(EncodeThreadState(&text, t), 0);
    // rfind, because the name is the last field of the state.
    size_t name = text.rfind("Main.qzs");
    ASSERT_NE(name, std::string::npos);
    text.replace(name, 8, "mAIN.QZS");
    // pc is spoiled first, so the 0 read afterwards must come from the decoded state.
    t->pc = 999;
    EXPECT_EQ(DecodeThreadState(text.c_str(), t), static_cast<int>(text.size()));
    EXPECT_EQ(t->scriptNo, 0);
    EXPECT_EQ(t->pc, 0u);
}

// Every refused text must return 0, make a report and leave the thread exactly as it was; each
// accepted text returns its full length. Numbers are letters a to p for nibbles 0 to 15, high
// first, so "ea" is 64 and "pppppppp" has all bits set.
TEST_F(ThreadCommandsTest, MalformedStateStrings) {
    ASSERT_TRUE(Load({{"main.qzs", "*SYSTEM_START\n" + HALT}, {"sub.qzs", IDLE}}));
    ScriptThread* t = ThreadRecord("SYSTEM");
    std::string good;
    EncodeThreadState(&good, t);
    // A thread at pc 0 with no open level: the magic, five one-byte fields (IF depth, a byte,
    // call depth, LOOP depth, a byte), the message mark, the pc, the name length and the name.
    ASSERT_EQ(good.substr(8, 10), "aaaaaaaaaa");
    const std::string magic = good.substr(0, 8);
    const std::string afterCalls = good.substr(14);  // from the LOOP depth on
    const std::string oneCall = magic + "aaaaab" + "aaaa";  // a call level with depths 0
    struct Case {
        std::string text;
        int code;
    };
    // Refused in turn: an empty text, a wrong magic, a text one byte short, an IF depth of 64, and
    // a call level whose saved depth is 64. Also refused: a call back to script 2 when only 0 and
    // 1 exist, a return pc or pc past its script, an unknown name with its own report, and a name
    // length of 5 with four letters given. The last two cases are accepted: SYSTEM at pc 0 of
    // main.qzs, and one call level returning to pc 0 of script 1.
    const Case cases[] = {
        {"", 900000},
        {"abcdefgh", 900000},
        {good.substr(0, good.size() - 1), 900000},
        {magic + "ea" + good.substr(10), 900000},                            // IF depth 64
        {magic + "aaaaab" + "ea" + "aa" + "aaaaaaaa" + "aaaaaaaa" + afterCalls, 900000},  // saved depth 64
        {oneCall + "aaaaaaaa" + "aaaaaaac" + afterCalls, 900000},            // a call from script 2
        {oneCall + "pppppppp" + "aaaaaaaa" + afterCalls, 900000},            // its pc past the end
        {magic + "aaaaaaaaaa" + "aaaaaaaa" + "pppppppp" + "aaaaaaai" + "main.qzs", 900000},  // pc past the end
        {magic + "aaaaaaaaaa" + "aaaaaaaa" + "aaaaaaaa" + "aaaaaaae" + "none", 102130},
        {magic + "aaaaaaaaaa" + "aaaaaaaa" + "aaaaaaaa" + "aaaaaaaf" + "none", 900000},  // name cut short
        {magic + "aaaaaaaaaa" + "aaaaaaaa" + "aaaaaaaa" + "aaaaaaai" + "main.qzs", 0},
        {oneCall + "aaaaaaaa" + "aaaaaaab" + afterCalls, 0},
    };
    // Set so that an untouched thread differs from any decoded one; *t = before resets it for each
    // case.
    t->pc = 5;
    t->ifDepth = 2;
    const ScriptThread before = *t;
    for (const Case& c : cases) {
        *t = before;
        int used = DecodeThreadState(c.text.c_str(), t);
        EXPECT_EQ(TakeReport(), c.code) << c.text;
        if (c.code != 0) {
            EXPECT_EQ(used, 0) << c.text;
            EXPECT_EQ(std::memcmp(t, &before, sizeof before), 0) << c.text;  // unchanged
        } else {
            EXPECT_EQ(used, static_cast<int>(c.text.size())) << c.text;
        }
    }
    // A null text or null thread returns -1 rather than 0.
    EXPECT_EQ(DecodeThreadState(nullptr, t), -1);
    EXPECT_EQ(DecodeThreadState(good.c_str(), nullptr), -1);
    EXPECT_EQ(DecodeThreadState(good.c_str(), t), static_cast<int>(good.size()));
}

TEST_F(ThreadCommandsTest, AStateLongerThanAStringValueIsRefusedWhenTaken) {
    // 60 levels of call, LOOP and IF give a state string of more than 4095 bytes, which an
    // argument could never carry back: the query refuses it instead of storing it.
    ASSERT_TRUE(Load("global int depth\n"
                     "global str state\n"
                     "*SYSTEM_START\n"
                     "    thread \"w\", label=\"work\"\n"
                     "    wait 1\n"
                     "    threadinfo \"w\", state, state=1\n"
                     "    thread \"copy\", label=\"idle\", state=state\n" +
                     HALT + IDLE +
                     "*work\n"
                     "    depth += 1\n"
                     "    loop 1\n"
                     "        if depth < 60\n"
                     "            call \"work\"\n"
                     "        else\n"
                     "            wait 100\n"
                     "        endif\n"
                     "    endloop\n"
                     "    return\n"));
    Pass(2);
    // Depths 1 to 60 each open a LOOP and an IF level, but only the first 59 call further, so the
    // wait 100 is reached 59 calls deep.
    EXPECT_EQ(ThreadRecord("w")->callDepth, 59);
    std::string report;
    // The query reports and leaves state empty, and no copy is started.
    EXPECT_EQ(TakeReport(&report), 102135);
    EXPECT_NE(report.find("threadinfo"), std::string::npos);
    EXPECT_EQ(Text(1001), "");
    EXPECT_EQ(ThreadRecord("copy"), nullptr);
}

// Once this compiled file is removed, a state naming sub.qzs fails to decode: g_errorText names
// the file, and the thread is left byte for byte as it was.
TEST_F(ThreadCommandsTest, AStateNamingAScriptWhoseFileIsMissingChangesNothing) {
    ASSERT_TRUE(Load({{"main.qzs", "*SYSTEM_START\n" + HALT}, {"sub.qzs", IDLE}}));
    std::filesystem::remove(m_dir / "qzbin" / "qzt00001.qzb");
    ScriptThread* t = ThreadRecord("SYSTEM");
    std::string good;
    EncodeThreadState(&good, t);
    // No open levels, pc 0, and a name length of 7 for the seven letters of sub.qzs.
    const std::string text = good.substr(0, 8) + "aaaaaaaaaa" + "aaaaaaaa" + "aaaaaaaa" + "aaaaaaah" + "sub.qzs";
    const ScriptThread before = *t;
    EXPECT_EQ(DecodeThreadState(text.c_str(), t), 0);
    EXPECT_NE(std::string(g_errorText).find("qzt00001.qzb"), std::string::npos);
    EXPECT_EQ(std::memcmp(t, &before, sizeof before), 0);
}

// A text that is not a state string makes the start report, and SYSTEM does not reach n = 1 in
// that pass.
TEST_F(ThreadCommandsTest, MalformedStateStringStopsTheStart) {
    ASSERT_TRUE(Load("global int n\n"
                     "*SYSTEM_START\n"
                     "    thread \"w\", label=\"idle\", state=\"junk\"\n"
                     "    n = 1\n" +
                     HALT + IDLE));
    Pass();
    EXPECT_EQ(TakeReport(), 900000);
    EXPECT_EQ(Int(1000), 0);
}
}  // namespace
