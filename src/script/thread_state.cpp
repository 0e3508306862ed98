/*
 * Serialises a thread's control state as text and reads it back. The text is an eight-byte magic
 * prefix followed by numbers written as letters, two per byte, high byte first. In order, it holds
 * the if, call and loop stacks with their depths, two state bytes, a message mark, the pc, and the
 * script name's length followed by the name as raw bytes. ReadThreadState must take the fields in
 * exactly the order that WriteThreadState writes them.
 */
#include "script/thread_state.h"

#include "script/script_thread.h"

namespace {
constexpr char MAGIC[8] = {1, 2, 3, 4, 5, 6, 7, 8};
// Depths above 63 are refused, so every depth that is read indexes inside the MAX_NEST arrays.
constexpr int MAX_STATE_DEPTH = MAX_NEST - 1;

void PutNumber(std::string* out, uint32_t value, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) {
        uint8_t byte = static_cast<uint8_t>(value >> (8 * k));
        // Each nibble becomes 'a' plus its value: byte 0x3C writes 'd' and then 'm'.
        out->push_back(static_cast<char>('a' + (byte >> 4)));
        out->push_back(static_cast<char>('a' + (byte & 15)));
    }
}

// Reads the letters of the text in order; any fault sticks, so a parse reads on and checks once.
struct LetterReader {
    std::string_view text;
    size_t pos = 0;
    bool failed = false;

    uint32_t Number(int bytes) {
        uint32_t value = 0;
        for (int k = 0; k < bytes; ++k) {
            // A text that is cut short flags the fault and yields 0; every later call fails the
            // same way.
            if (pos + 2 > text.size()) {
                failed = true;
                return 0;
            }
            int high = text[pos] - 'a';
            int low = text[pos + 1] - 'a';
            // Letters outside 'a' to 'p' flag the fault; the byte built from them is masked and
            // the caller discards the result.
            if (high < 0 || high > 15 || low < 0 || low > 15) failed = true;
            value = value << 8 | static_cast<uint32_t>((high << 4 | low) & 0xFF);
            pos += 2;
        }
        return value;
    }
    int8_t Depth() {
        uint32_t depth = Number(1);
        if (depth > MAX_STATE_DEPTH) failed = true;
        // A bad depth reads as 0, so the stack loops that follow take no entries.
        return failed ? 0 : static_cast<int8_t>(depth);
    }
};
}  // namespace

void WriteThreadState(std::string* out, const ScriptThread& t, std::string_view scriptName) {
    out->append(MAGIC, sizeof MAGIC);
    PutNumber(out, static_cast<uint8_t>(t.ifDepth), 1);
    for (int k = 0; k < t.ifDepth; ++k) {
        PutNumber(out, t.ifSavedLoopDepth[k], 1);
        PutNumber(out, t.ifPc[k], 4);
        PutNumber(out, t.ifEnd[k], 4);
    }
    PutNumber(out, t.stateByteA, 1);
    PutNumber(out, static_cast<uint8_t>(t.callDepth), 1);
    for (int k = 0; k < t.callDepth; ++k) {
        PutNumber(out, t.callSavedIfDepth[k], 1);
        PutNumber(out, t.callSavedLoopDepth[k], 1);
        PutNumber(out, t.returnPc[k], 4);
        PutNumber(out, t.returnScript[k], 4);
    }
    PutNumber(out, static_cast<uint8_t>(t.loopDepth), 1);
    for (int k = 0; k < t.loopDepth; ++k) {
        PutNumber(out, t.loopSavedIfDepth[k], 1);
        PutNumber(out, t.loopBodyStart[k], 4);
        PutNumber(out, t.loopExit[k], 4);
        // Only the low 32 bits of the loop counters are kept, and they are sign-extended on
        // reading, so values outside int32 do not survive the round trip.
        PutNumber(out, static_cast<uint32_t>(t.loopCounter[k]), 4);
        PutNumber(out, static_cast<uint32_t>(t.loopCount[k]), 4);
    }
    PutNumber(out, t.stateByteB, 1);
    PutNumber(out, t.messageMark1, 4);
    PutNumber(out, t.pc, 4);
    PutNumber(out, static_cast<uint32_t>(scriptName.size()), 4);
    out->append(scriptName);
}

int ReadThreadState(std::string_view text, ScriptThread* t, std::string_view* scriptName, uint32_t returnScripts[64]) {
    if (text.size() < sizeof MAGIC || text.substr(0, sizeof MAGIC) != std::string_view(MAGIC, sizeof MAGIC)) return -1;
    LetterReader in{text, sizeof MAGIC};
    t->ifDepth = in.Depth();
    // The loop also stops at the first fault, so the later stack entries of the thread keep their
    // previous values.
    for (int k = 0; k < t->ifDepth && !in.failed; ++k) {
        t->ifSavedLoopDepth[k] = static_cast<uint8_t>(in.Depth());
        t->ifPc[k] = in.Number(4);
        t->ifEnd[k] = in.Number(4);
    }
    t->stateByteA = static_cast<uint8_t>(in.Number(1));
    t->callDepth = in.Depth();
    for (int k = 0; k < t->callDepth && !in.failed; ++k) {
        t->callSavedIfDepth[k] = static_cast<uint8_t>(in.Depth());
        t->callSavedLoopDepth[k] = static_cast<uint8_t>(in.Depth());
        t->returnPc[k] = in.Number(4);
        returnScripts[k] = in.Number(4);
        t->returnScript[k] = static_cast<uint16_t>(returnScripts[k]);
    }
    t->loopDepth = in.Depth();
    for (int k = 0; k < t->loopDepth && !in.failed; ++k) {
        t->loopSavedIfDepth[k] = static_cast<uint8_t>(in.Depth());
        t->loopBodyStart[k] = in.Number(4);
        t->loopExit[k] = in.Number(4);
        t->loopCounter[k] = static_cast<int32_t>(in.Number(4));
        t->loopCount[k] = static_cast<int32_t>(in.Number(4));
    }
    t->stateByteB = static_cast<uint8_t>(in.Number(1));
    t->messageMark1 = in.Number(4);
    t->pc = in.Number(4);
    uint32_t nameLength = in.Number(4);
    // Checked once here: any earlier fault, or a name length beyond the text that remains, refuses
    // the whole state.
    if (in.failed || nameLength > text.size() - in.pos) return -1;
    *scriptName = text.substr(in.pos, nameLength);
    // The count of bytes consumed: the magic, the letter fields and the name.
    return static_cast<int>(in.pos + nameLength);
}
