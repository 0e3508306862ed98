/*
 * Pins the state text layout on its own, with no script loaded. WriteThreadState must reproduce a
 * hand-written sample byte for byte. A thread filled to 63 levels of IF, call and LOOP must read
 * back through ReadThreadState equal to the original. Malformed texts, and every prefix shorter
 * than the sample, must give -1. After an eight-byte magic, each number is written as letters a to
 * p, one per nibble, high nibble first, so "ab" is 1 and "aaaabaaa" is 0x1000.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "script/script_thread.h"
#include "script/thread_state.h"

namespace {
// Value-initialized, so every field a test leaves alone is zero, which the whole-record byte
// comparisons rely on.
std::unique_ptr<ScriptThread> NewThread() { return std::make_unique<ScriptThread>(ScriptThread{}); }

// The eight bytes each state text must begin with; changing any one of them is refused.
const std::string MAGIC("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

// One IF level, no call, one LOOP level, pc 7, script "main", written out by hand from the layout.
const std::string SAMPLE = MAGIC +
                           "ab" "aa" "aaaaaaaf" "aaaaaaaj"                           // IF: depth 1; loop depth 0, pc 5, end 9
                           "ac"                                                      // stateByteA 2
                           "aa"                                                      // no call
                           "ab" "ab" "aaaaaaad" "aaaaaaai" "aaaaaaac" "pppppppp"     // LOOP: if 1, body 3, exit 8, counter 2, count -1
                           "aa"                                                      // stateByteB
                           "aaaabaaa"                                                // messageMark1 0x1000
                           "aaaaaaah"                                                // pc 7
                           "aaaaaaae" "main";
}  // namespace

// Sets exactly the fields SAMPLE describes and leaves the rest zero; with call depth 0 the call
// section is just its depth, "aa".
TEST(ThreadState, WritesTheDocumentedLayout) {
    auto t = NewThread();
    t->ifDepth = 1;
    t->ifPc[0] = 5;
    t->ifEnd[0] = 9;
    t->stateByteA = 2;
    t->loopDepth = 1;
    t->loopSavedIfDepth[0] = 1;
    t->loopBodyStart[0] = 3;
    t->loopExit[0] = 8;
    t->loopCounter[0] = 2;
    t->loopCount[0] = -1;
    t->messageMark1 = 0x1000;
    t->pc = 7;
    std::string out;
    WriteThreadState(&out, *t, "main");
    EXPECT_EQ(out, SAMPLE);
}

TEST(ThreadState, RoundTripsEveryCarriedField) {
    auto t = NewThread();
    t->ifDepth = 63;
    t->callDepth = 63;
    t->loopDepth = 63;
    for (int k = 0; k < 63; ++k) {
        t->ifSavedLoopDepth[k] = static_cast<uint8_t>(k);
        t->ifPc[k] = 0xDEAD0000u + k;
        t->ifEnd[k] = 0xFFFFFFFFu - k;
        t->callSavedIfDepth[k] = static_cast<uint8_t>(63 - k);
        t->callSavedLoopDepth[k] = static_cast<uint8_t>(k / 2);
        t->returnPc[k] = 1000u * k;
        t->returnScript[k] = static_cast<uint16_t>(k * 3);
        t->loopSavedIfDepth[k] = static_cast<uint8_t>(k % 7);
        t->loopBodyStart[k] = 11u * k;
        t->loopExit[k] = 13u * k;
        t->loopCounter[k] = -static_cast<int64_t>(k) - 5;
        t->loopCount[k] = 0x100000000LL + k;  // only the low 32 bits travel
    }
    t->stateByteA = 0xA5;
    t->stateByteB = 0x5A;
    t->messageMark1 = 0x89ABCDEF;
    t->pc = 123456;
    std::string text;
    WriteThreadState(&text, *t, "scripts\\sub.txt");
    EXPECT_GT(text.size(), 4095u);  // deep stacks give more than a string value can carry

    auto back = NewThread();
    std::string_view name;
    uint32_t returnScripts[64];
    // The result is the count of bytes read; name points into text, and the return script numbers
    // also come back through returnScripts.
    ASSERT_EQ(ReadThreadState(text, back.get(), &name, returnScripts), static_cast<int>(text.size()));
    EXPECT_EQ(name, "scripts\\sub.txt");
    // loopCount travelled as its low 32 bits, so 0x100000000 + k comes back as k; the original is
    // trimmed the same way before the whole records are compared.
    for (int k = 0; k < 63; ++k) t->loopCount[k] = k;
    for (int k = 0; k < 63; ++k) EXPECT_EQ(returnScripts[k], k * 3u);
    EXPECT_EQ(std::memcmp(back.get(), t.get(), sizeof(ScriptThread)), 0);
}

TEST(ThreadState, RefusesMalformedTexts) {
    auto t = NewThread();
    std::string_view name;
    uint32_t returnScripts[64];
    EXPECT_EQ(ReadThreadState(SAMPLE, t.get(), &name, returnScripts), static_cast<int>(SAMPLE.size()));
    EXPECT_EQ(name, "main");
    // Trailing bytes are not read.
    EXPECT_EQ(ReadThreadState(SAMPLE + "xyz", t.get(), &name, returnScripts), static_cast<int>(SAMPLE.size()));

    std::string badMagic = SAMPLE;
    // badMagic breaks the last magic byte; position 12 is the first letter of the IF level's pc,
    // where q lies outside a to p and upper case is not accepted.
    badMagic[7] = 9;
    std::string badLetter = SAMPLE;
    badLetter[12] = 'q';
    std::string upperLetter = SAMPLE;
    upperLetter[12] = 'A';
    // Depths above 63 are refused: IF depth 64, call depth 255 and a saved loop depth of 64;
    // longName claims five name bytes with four present, and hugeName claims a length no text
    // could hold.
    std::string deepIf = MAGIC + "ea";  // depth 64
    std::string deepCall = MAGIC + "aa" "aa" "pp";
    std::string deepSaved = MAGIC + "ab" "ea" "aaaaaaaa" "aaaaaaaa";  // saved loop depth 64
    std::string longName = SAMPLE.substr(0, SAMPLE.size() - 12) + "aaaaaaaf" "main";
    std::string hugeName = SAMPLE.substr(0, SAMPLE.size() - 12) + "pppppppp" "main";
    const std::string cases[] = {"", MAGIC, MAGIC.substr(0, 7), badMagic, badLetter, upperLetter,
                                 deepIf, deepCall, deepSaved, longName, hugeName};
    for (const std::string& text : cases) EXPECT_EQ(ReadThreadState(text, t.get(), &name, returnScripts), -1) << text;
    // Every shorter prefix is refused.
    for (size_t n = 0; n < SAMPLE.size(); ++n) {
        EXPECT_EQ(ReadThreadState(SAMPLE.substr(0, n), t.get(), &name, returnScripts), -1) << n;
    }
}
