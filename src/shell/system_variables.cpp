/*
 * Answers the script machine's reads and writes of numbered system variables. Each getter switches
 * on the number and an element e, pulling values from the clock, the memory status, settings
 * globals, window records, the current thread's call slots, the message state and the key tables.
 * Numbers with nothing behind them read 0, 0.0 or an empty text. The setters accept only key
 * counters, window requests, the dropped-file count and a few texts; they report every other
 * number as read-only. InitSystemVariables installs the five public functions into
 * g_systemVariables, the table the script machine calls through.
 */
#include "shell/system_variables.h"

#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/pack.h"
#include "core/sjis.h"
#include "core/tree.h"
#include "desktop/input.h"
#include "desktop/window.h"
#include "gpu/directx_version.h"
#include "text/message_text.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/compiled_data.h"
#include "script/save_data.h"
#include "script/scheduler.h"
#include "script/system_variables.h"
#include "script/values.h"
#include "shell/lifecycle.h"
#include "shell/settings.h"
#include "text/message_text.h"

namespace {

constexpr double PI = 3.141592653589793;

// Key codes of the pseudo-key groups: four direction slots at 256 + 36g and 32 numbered slots at
// 260 + 36g, with numbered slot e at group e / 32 (truncating) and place e mod 32.
// Any group is accepted; the arithmetic wraps as the counters' tables are bounded apart.
int64_t DirectionKey(int64_t group, int slot) { return WrapAdd(256 + slot, WrapMul(36, group)); }
// Example: e = 40 gives 260 + 8 + 36 = 304, place 8 of group 1. Direction slot 1 of group 2 is 256
// + 1 + 72 = 329.
int64_t NumberedKey(int64_t e) { return WrapAdd(260 + e % 32, WrapMul(36, e / 32)); }

// Every key table access below passes through this test, so out-of-range or negative codes read 0
// and writes to them are dropped.
bool IsKeyCode(int64_t code) { return code >= 0 && code < KEY_CODE_COUNT; }

// A counter of a key table; a code outside the table reads 0.
int64_t KeyCounter(const int64_t* table, int64_t code) { return IsKeyCode(code) ? table[code] : 0; }

void SetPressCount(int64_t code, int64_t value) {
    if (IsKeyCode(code)) g_keyPressCount[code] = value;
}

// Call slots 0..10 of the current thread; null without a thread or outside the slots.
bool CallSlot(int64_t e) { return g_currentThread && e >= 0 && e < CALL_SLOTS; }
// Called only after CallSlot has passed, which requires a current thread.
int CallLevel() { return CallSlotLevel(*g_currentThread); }

int32_t MouseOf(int window, bool y) {
    // Window indices here are 0 to 3. A window that has no record reads mouse position 0.
    const WindowObject* object = g_windows[window];
    if (!object) return 0;
    return y ? object->mouseY.load() : object->mouseX.load();
}

// Copies text into a 4096-byte value buffer, cut on a character boundary.
void CopyValue(char* out, const char* text, size_t length) { SjisCopyBounded(out, STRING_VALUE_SIZE, text, length); }
// A null text leaves out untouched; the string getter has already made it empty.
void CopyValue(char* out, const char* text) {
    if (text) CopyValue(out, text, std::strlen(text));
}

// Replaces a fixed buffer's text, cut on a character boundary to what it holds.
void ReplaceText(char* buffer, size_t capacity, const char* text) {
    SjisCopyBounded(buffer, capacity, text, std::strlen(text));
}

int64_t LocalTimeField(const LocalTime& t, int64_t field) {
    switch (field) {
        case 0: return t.year;
        case 1: return t.month;
        case 2: return t.day;
        case 3: return t.weekday;
        case 4: return t.hour;
        case 5: return t.minute;
        case 6: return t.second;
        case 7: return t.millisecond;
        default: return 0;
    }
}

int64_t MemoryValue(uint32_t number) {
    MemoryStatus memory = GetMemoryStatus();
    // The figures are 32-bit; larger amounts read as the largest one.
    auto clamp32 = [](uint64_t v) { return static_cast<int64_t>(v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v); };
    // Number 5 gives the total, 6 the load percent, and any other number (7 from the getter) the
    // available amount; 8 GiB of total memory reads 4294967295.
    if (number == 5) return clamp32(memory.totalBytes);
    if (number == 6) return memory.loadPercent;
    return clamp32(memory.availableBytes);
}

int ReportNotWritable() {
    ReportErrorAt(ERR_SYSTEM_VAR_READ_ONLY, 1);
    return -1;
}

}  // namespace

void InitSystemVariables() {
    g_systemVariables = {GetSystemVarInt, GetSystemVarFloat, GetSystemVarString, SetSystemVarInt, SetSystemVarString};
}

// Example: with the key up, value -3 stores -3 but value 5 stores 0. With the key down, value 5
// stores 5 but -3 stores 0.
void StoreKeyCounter(int64_t code, int64_t value) {
    if (!IsKeyCode(code)) return;
    // A counter keeps the sign of the key's state: positive while down, negative while up.
    if (g_keyDown[code] == 0) {
        g_keyStates[code] = value < 0 ? value : 0;
    } else {
        g_keyStates[code] = value > 0 ? value : 0;
    }
}

int64_t GetSystemVarInt(uint32_t number, int64_t e) {
    // 95 and up are the key tables; the numbers below take one switch.
    if (number >= 95) {
        // 95 to 223 are the held counters of key-map positions 0 to 128, looked up through
        // g_keyMap.
        if (number <= 223) return KeyCounter(g_keyStates, g_keyMap[number - 95]);
        // 224 to 227 are direction slots 0 to 3 of group e; 228 is numbered slot e.
        if (number >= 224 && number <= 227) return KeyCounter(g_keyStates, DirectionKey(e, static_cast<int>(number - 224)));
        if (number == 228) return KeyCounter(g_keyStates, NumberedKey(e));
        // 357 is the press count of key position 128, as 223 is its held counter.
        if (number >= 229 && number <= 357) return KeyCounter(g_keyPressCount, g_keyMap[number - 229]);
        if (number >= 358 && number <= 361) {
            return KeyCounter(g_keyPressCount, DirectionKey(e, static_cast<int>(number - 358)));
        }
        if (number == 362) return KeyCounter(g_keyPressCount, NumberedKey(e));
        // 363 to 490 give the mapped key codes themselves (positions 0 to 127), and 491 to 495
        // give the computed pseudo-key codes; none of these reads a counter table.
        if (number >= 363 && number <= 490) return g_keyMap[number - 363];
        if (number >= 491 && number <= 494) return DirectionKey(e, static_cast<int>(number - 491));
        if (number == 495) return NumberedKey(e);
        // Numbers from 496 up read 0.
        return 0;
    }
    switch (number) {
        case 0:
            // e from 0 to 7 picks year, month, day, weekday, hour, minute, second or millisecond
            // of the current time. e from 8 to 15 picks the same fields of g_startTime; for
            // example e = 12 gives the start hour.
            if (e >= 0 && e <= 7) return LocalTimeField(GetLocalTimeNow(), e);
            if (e >= 8 && e <= 15) return LocalTimeField(g_startTime, e - 8);
            return 0;
        case 1: return e >= 0 && e <= SCRIPT_TIMERS ? ScriptTimerValue(static_cast<int>(e)) : 0;
        case 2: return g_osVersion;
        case 3: return DirectXVersion();
        case 4: return g_soundEnabled;
        case 5:
        case 6:
        case 7: return MemoryValue(number);
        case 9: return g_folderNotWritable;
        case 11: return g_debugMode;
        case 13: return g_commandLineCount;
        case 15: return GetDroppedFileCount();
        case 32: {
            if (!g_currentThread) return 0;
            int depth = g_currentThread->loopDepth;
            // The innermost loop's counter, stored at index depth - 1. Outside a loop, or past
            // MAX_NEST, it reads 0.
            return depth > 0 && depth <= MAX_NEST ? g_currentThread->loopCounter[depth - 1] : 0;
        }
        case 33: return 999;
        // Slot e of the current call level's parameters; the result, float and string cases follow
        // the same pattern.
        case SYSVAR_PARAM_INT: return CallSlot(e) ? g_currentThread->paramInt[CallLevel()][e] : 0;
        case SYSVAR_RESULT_INT: return CallSlot(e) ? g_currentThread->returnInt[CallLevel()][e] : 0;
        case 42: return CallSlot(e) ? g_currentThread->threadArgInt[e] : 0;
        case 60: return 550;
        case 61: return g_gpuDrawing;
        // Indices follow the screen array as the report prints it: 2 is the bit depth, 0 the width
        // and 1 the height.
        case 62: return g_screenSize[2];
        case 63: return g_screenSize[0];
        case 64: return g_screenSize[1];
        case 65: return g_maximizeRequest.load();
        case 66: return g_minimizeRequest.load();
        case 67: return g_closeRequest.load();
        case 68: return g_captionDoubleClickRequest.load();
        case 69: return g_userSettingFlag;
        case 72: return g_scriptIndexValue;
        case 74: return g_threadTreeRoot ? g_threadTreeRoot->childCount : 0;
        case 80: return static_cast<int64_t>(g_menuCommand.load());
        case 81:
        // 81 and 82 both read window 0's X. 83 to 85 map to windows 1 to 3; for example 84 gives
        // window 2. Y follows the same pattern from 86.
        case 82: return MouseOf(0, false);
        case 83:
        case 84:
        case 85: return MouseOf(static_cast<int>(number - 82), false);
        case 86:
        case 87: return MouseOf(0, true);
        case 88:
        case 89:
        case 90: return MouseOf(static_cast<int>(number - 87), true);
        // Reads the held counter of raw key code e without going through g_keyMap. Codes below 1
        // read 0.
        case 92: return e >= 1 ? KeyCounter(g_keyStates, e) : 0;
        case 93: return g_lastKeyDown.load();
        case 94: return g_lastMouseButton.load();
        default: return 0;
    }
}

double GetSystemVarFloat(uint32_t number, int64_t e) {
    switch (number) {
        case 10: return PI;
        case 35: return CallSlot(e) ? g_currentThread->paramFloat[CallLevel()][e] : 0.0;
        case 39: return CallSlot(e) ? g_currentThread->returnFloat[CallLevel()][e] : 0.0;
        case 43: return CallSlot(e) ? g_currentThread->threadArgFloat[e] : 0.0;
        default: return 0.0;
    }
}

void GetSystemVarString(uint32_t number, int64_t e, char* out) {
    // Cleared first, so unlisted numbers and failed lookups leave an empty text.
    out[0] = '\0';
    switch (number) {
        case 12:
            if (e >= 0 && e < COMMAND_LINE_ENTRIES) {
                CopyValue(out, g_commandLine[e].data(), g_commandLine[e].size());
            }
            break;
        case 14: {
            std::string name;
            // The range check runs before the narrowing cast, so e = 2^32 is rejected rather than
            // read as name 0.
            if (e < 0 || e > UINT32_MAX || !GetDroppedFile(static_cast<uint32_t>(e), &name)) {
                ReportErrorAt(ERR_INDEX_OUT_OF_RANGE, 1);
                break;
            }
            CopyValue(out, name.data(), name.size());
            break;
        }
        case 36:
            if (CallSlot(e)) CopyValue(out, g_currentThread->paramString[CallLevel()][e]);
            break;
        case 40:
            if (CallSlot(e)) CopyValue(out, g_currentThread->returnString[CallLevel()][e]);
            break;
        case 44:
            if (CallSlot(e)) CopyValue(out, g_currentThread->threadArgString[e]);
            break;
        case 55: CopyValue(out, g_programDir.data(), g_programDir.size()); break;
        case 56: CopyValue(out, g_gameDir); break;
        case 57: CopyValue(out, g_saveFolder); break;
        case 58: CopyValue(out, g_appDataDir); break;
        case 59: CopyValue(out, g_documentsDir); break;
        case 70:
            // strnlen stops at the buffer size, so a text that fills the buffer without a NUL is
            // read only within the buffer.
            if (g_messageState) CopyValue(out, g_messageState->textBytes, strnlen(g_messageState->textBytes, MESSAGE_BUFFER_SIZE));
            break;
        case 71:
            if (g_messageState) CopyValue(out, g_messageState->codes, strnlen(g_messageState->codes, MESSAGE_BUFFER_SIZE));
            break;
        case 73:
            if (g_currentThread && g_currentThreadNode) {
                // The node name is copied with its stored length rather than up to a NUL.
                CopyValue(out, g_currentThreadNode->name, g_currentThreadNode->nameLength);
            }
            break;
        case 75:
            // The text is the low byte of e as a single character: 65 and 321 both give "A", and a
            // low byte of 0 gives an empty text.
            out[0] = static_cast<char>(static_cast<uint8_t>(e));
            out[1] = '\0';
            break;
        case 76: CopyValue(out, g_layerBasePath); break;
        case 77: CopyValue(out, g_soundBasePath); break;
        case 78: CopyValue(out, g_threadBasePath); break;
        case 79: CopyValue(out, g_menuBasePath); break;
        default: break;
    }
}

int SetSystemVarInt(uint32_t number, int64_t e, int64_t value) {
    if (number >= 95 && number <= 223) {
        // Held counters go through StoreKeyCounter's sign rule; the press counts below are written
        // as given.
        StoreKeyCounter(g_keyMap[number - 95], value);
    } else if (number >= 224 && number <= 227) {
        StoreKeyCounter(DirectionKey(e, static_cast<int>(number - 224)), value);
    } else if (number == 228) {
        StoreKeyCounter(NumberedKey(e), value);
    } else if (number >= 229 && number <= 357) {
        SetPressCount(g_keyMap[number - 229], value);
    } else if (number >= 358 && number <= 361) {
        SetPressCount(DirectionKey(e, static_cast<int>(number - 358)), value);
    } else if (number == 362) {
        SetPressCount(NumberedKey(e), value);
    } else {
        switch (number) {
            // SetDroppedFileCount clamps the count to the number of names held. A negative value
            // becomes a large unsigned one and so clamps to the full list.
            case 15: SetDroppedFileCount(static_cast<uint32_t>(value)); break;
            // Values are cut to their low byte, so 257 stores 1.
            case 65: g_maximizeRequest.store(static_cast<uint8_t>(value)); break;
            case 66: g_minimizeRequest.store(static_cast<uint8_t>(value)); break;
            case 67: g_closeRequest.store(static_cast<uint8_t>(value)); break;
            case 68: g_captionDoubleClickRequest.store(static_cast<uint8_t>(value)); break;
            case 80: g_menuCommand.store(static_cast<uint64_t>(value)); break;
            case 92:
                if (e >= 1) StoreKeyCounter(e, value);
                break;
            case 93: g_lastKeyDown.store(static_cast<int32_t>(value)); break;
            case 94: g_lastMouseButton.store(static_cast<int32_t>(value)); break;
            // Any other number is rejected with a report, including ones that can be read, such as
            // 2 or 9.
            default: return ReportNotWritable();
        }
    }
    return 0;
}

// The element is ignored. Of the readable texts, only 70, 71, 76 and 79 can be written; 77 and 78
// are reported as read-only.
int SetSystemVarString(uint32_t number, int64_t, const char* text) {
    switch (number) {
        case 70:
            // Without a message state the write is dropped, yet the call still returns 0.
            if (g_messageState) ReplaceText(g_messageState->textBytes, MESSAGE_BUFFER_SIZE, text);
            return 0;
        case 71:
            if (g_messageState) ReplaceText(g_messageState->codes, MESSAGE_BUFFER_SIZE, text);
            return 0;
        case 76: ReplaceText(g_layerBasePath, OBJECT_PATH_SIZE, text); return 0;
        case 79: ReplaceText(g_menuBasePath, OBJECT_PATH_SIZE, text); return 0;
        default: return ReportNotWritable();
    }
}
