/*
 * Registers the text folder's script commands, each with its handler and argument signature, and
 * carries them out on the shared message state in g_messageState. Every handler first fetches its
 * arguments and then reads them by index, so argument ids here must match the positions in the
 * signature strings. Style commands write per-slot arrays, and a write to slot 0 is copied into
 * the message state too. Window commands set the message target, keys and endings and append
 * control codes. The append and end commands add text or codes to the message queue after checking
 * its limits.
 */
#include "text/text_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/error_codes.h"
#include "core/errors.h"
#include "core/tree.h"
#include "layers/layer.h"
#include "layers/layer_commands.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/evaluator.h"
#include "script/scheduler.h"
#include "script/value_operators.h"
#include "script/values.h"
#include "script/variables.h"
#include "text/fonts.h"
#include "text/message_text.h"

namespace {

// Each entry pairs a command number with its handler and, where present, the signature that
// FetchCommandArgs reads; the message-end entry has no signature.
constexpr CommandSlot TEXT_COMMANDS[] = {
    {CMD_TEXT_STYLE, CmdTextStyleSet, "nnsnnnnnnn"},
    {CMD_TEXT_STYLE_QUERY, CmdTextStyleQuery, "nn-------n-n---so"},
    {CMD_MESSAGE_END, CmdMessageEnd},
    {CMD_MESSAGE_WINDOW, CmdMessageWindowSet, "snnnnnnnnnnnnnnnnnnn"},
    {CMD_MESSAGE_WINDOW_QUERY, CmdMessageWindowQuery, "--------o"},
    {CMD_MESSAGE_VALUE, CmdMessageAppendValue, "-r"},
    {CMD_MESSAGE_TEXT, CmdMessageAppendText, "-s"},
};

// A 1-based font number of argument `id`: 1..the font count, else reported.
bool FontNumberInRange(uint32_t command, int id, int64_t value) {
    if (value < 1) {
        ReportErrorAtF(ERR_ARG_MINIMUM, 1, CommandName(command), CommandArgName(command, id), value, 1);
        return false;
    }
    // With 3 fonts loaded, a value of 4 is reported together with the count 3.
    if (value > GetFontCount()) {
        ReportErrorAtF(ERR_FONT_INDEX_ABOVE_COUNT, 1, CommandName(command), CommandArgName(command, id), value,
                       GetFontCount());
        return false;
    }
    return true;
}

// A style value combined with the message state's current one by the argument's operator, then
// kept in 0..high: an add only above, a subtract only below, a multiply or divide on both sides.
// A plain set is taken as it stands; a division by 0 and an unknown operator keep the value.
int64_t StyleValue(int id, int64_t current, int64_t high) {
    const int op = ArgOperator(id);
    const int64_t argument = NumberArg(id);
    const int64_t value = ApplyValueOperator(op, current, argument);
    switch (op) {
    // With high 0xFFFFFF, a result of 0x1000100 becomes 0xFFFFFF here, while a negative result
    // passes through unchanged.
    case 1: return std::min(value, high);
    case 2: return std::max<int64_t>(value, 0);
    case 3: return std::clamp<int64_t>(value, 0, high);
    // A zero argument returns the current value itself, whatever ApplyValueOperator gave.
    case 4: return argument == 0 ? current : std::clamp<int64_t>(value, 0, high);
    default: return value;
    }
}

// A message key code: 0 and codes outside the key tables name no key.
int32_t KeyCode(int64_t value) { return value <= 0 || value >= NO_KEY ? NO_KEY : static_cast<int32_t>(value); }

// The old target loses its mark only once a new target is found, so a failed lookup leaves the
// message state and its target consistent.
int SetMessageTarget() {
    MessageState& m = *g_messageState;
    char path[OBJECT_PATH_SIZE];
    // A failed path read returns before any lookup, so the target is left as it was.
    if (LayerPathArg(0, path) < 0) return -1;
    TreeNode* group = ResolveGroupPath(path, g_layerTreeRoot);
    if (!group) return -1;  // a missing group on the path was reported
    TreeNode* node = FindLayerInGroup(group, path, 0);
    if (!LayerOf(node)) {
        ReportErrorAtF(ERR_LAYER_PICTURE_MISSING, 1, CommandName(CMD_MESSAGE_WINDOW), path);
        return -1;
    }
    if (LayerObject* old = LayerOf(m.targetLayer)) old->isMessageTarget = 0;
    m.targetLayer = node;
    // Marking the new layer after clearing the old one also works when both are the same node,
    // which ends up marked.
    LayerOf(node)->isMessageTarget = 1;
    return 0;
}

// The text of #86's value: an integer in decimal, a float as "%f" (up to about 320 characters),
// a string as it stands, nothing for any other evaluator kind.
std::string ValueText(int id) {
    const RawExpr raw = RawArg(id);
    if (!raw.expr) return {};
    switch (raw.kind) {
    case 1: return std::to_string(RawArgAsNumber(id));
    case 2: {
        const double value = RawArgAsFloat(id);
        // The first snprintf only measures: 1.5 gives "1.500000", 8 characters. The second writes
        // those characters plus the terminator into the string's own storage.
        std::string text(static_cast<size_t>(std::snprintf(nullptr, 0, "%f", value)), '\0');
        std::snprintf(text.data(), text.size() + 1, "%f", value);
        return text;
    }
    case 3: {
        std::string text(STRING_VALUE_SIZE, '\0');
        // The evaluator returns how many bytes it wrote, and resize trims the buffer to that
        // length.
        text.resize(StringEvaluators[3](text.data(), STRING_VALUE_SIZE, raw.expr, raw.length));
        return text;
    }
    default: return {};
    }
}

}  // namespace

const FolderCommands g_textCommands = {"text", TEXT_COMMANDS};

int CmdTextStyleSet() {
    if (FetchCommandArgs(CMD_TEXT_STYLE) != 0) return -1;
    MessageState& m = *g_messageState;
    const int64_t slot = NumberArg(0);
    // The valid slots are 0..FONT_SLOTS-1. A bad slot is reported before any slot is selected.
    if (slot < 0 || slot >= FONT_SLOTS) {
        ReportErrorAtF(ERR_ARG_RANGE, 1, CommandName(CMD_TEXT_STYLE), CommandArgName(CMD_TEXT_STYLE, 0), slot, 0,
                       FONT_SLOTS - 1);
        return -1;
    }
    const int s = static_cast<int>(slot);
    const bool messageSlot = s == 0;
    // The font number is checked before SelectFontSlot, so an out-of-range number leaves every
    // slot unchanged.
    if (HasArg(1) && !FontNumberInRange(CMD_TEXT_STYLE, 1, NumberArg(1))) return -1;
    SelectFontSlot(s);
    // Script font numbers start at 1 and the font index starts at 0, so font 1 selects index 0.
    if (HasArg(1)) SetSlotFont(NumberArg(1) - 1);
    if (HasArg(2)) SelectFontByName(StringArg(2));
    if (HasArg(3)) {
        g_slotDrawMode[s] = static_cast<uint8_t>(NumberArg(3));
        if (messageSlot) m.drawMode = g_slotDrawMode[s];
    }
    if (HasArg(4)) {
        // Whatever slot is being set, the operator combines with the message state's current value
        // and not with the slot's own.
        g_slotTopColour[s] = static_cast<uint32_t>(StyleValue(4, m.topColour, 0xFFFFFF));
        if (messageSlot) m.topColour = g_slotTopColour[s];
    }
    if (HasArg(5)) {
        g_slotBottomColour[s] = static_cast<uint32_t>(StyleValue(5, m.bottomColour, 0xFFFFFF));
        if (messageSlot) m.bottomColour = g_slotBottomColour[s];
    }
    if (HasArg(6)) {
        g_slotBlendOver[s] = static_cast<uint8_t>(StyleValue(6, m.blendOver, 1));
        if (messageSlot) m.blendOver = g_slotBlendOver[s];
    }
    if (HasArg(7)) {
        g_slotCharWidth[s] = static_cast<int32_t>(StyleValue(7, m.charWidth, MAX_GLYPH_WIDTH));
        if (messageSlot) m.charWidth = g_slotCharWidth[s];
    }
    if (HasArg(8)) {
        g_slotCharHeight[s] = static_cast<int32_t>(StyleValue(8, m.lineHeight, MAX_GLYPH_WIDTH));
        if (messageSlot) m.lineHeight = g_slotCharHeight[s];
    }
    if (HasArg(9)) {
        g_slotBold[s] = static_cast<int32_t>(StyleValue(9, m.bold, 1));
        if (messageSlot) m.bold = static_cast<uint8_t>(g_slotBold[s]);
    }
    // Slot 0 is selected again so later font calls act on the message slot.
    SelectFontSlot(0);
    return 0;
}

int CmdTextStyleQuery() {
    if (FetchCommandArgs(CMD_TEXT_STYLE_QUERY) != 0) return -1;
    // Argument 16 is the variable that receives the result. Without it the query does nothing and
    // succeeds.
    const ArgVarRef out = VarRefArg(16);
    if (!out.present) return 0;
    const MessageState& m = *g_messageState;
    const auto store = [&](int64_t value) { StoreVarInt(static_cast<uint32_t>(out.variable), out.element, value); };
    // Only one value is stored, from the first selector present in the order of these checks.
    if (HasArg(2)) return store(m.drawMode), 0;
    if (HasArg(3)) return store(m.topColour), 0;
    if (HasArg(4)) return store(m.bottomColour), 0;
    if (HasArg(5)) return store(m.blendOver), 0;
    if (HasArg(6)) return store(m.charWidth), 0;
    if (HasArg(7)) return store(m.lineHeight), 0;
    if (HasArg(8)) return store(m.bold), 0;
    if (NumberArg(9) == 1) return store(GetFontCount()), 0;
    if (HasArg(10)) return store(0), 0;
    if (HasArg(12) || HasArg(13)) {
        // Without a text to measure there is nothing to measure: 0.
        const char* text = StringArg(15);
        int advance = 0, height = 0;
        // The text is measured with the message state's width, bold and draw mode. Argument 12
        // asks for the advance and 13 for the height.
        if (text[0] != '\0') RenderGlyph(text, m.charWidth, m.bold, m.drawMode, &advance, &height);
        return store(HasArg(12) ? advance : height), 0;
    }
    if (NumberArg(1) == 1 || NumberArg(11) == 1) {
        // With no font given, the current slot's font index is turned into a 1-based number, so
        // both paths pass the same range check.
        const int64_t number = HasArg(0) ? NumberArg(0) : GetSlotFontIndex() + 1;
        if (!FontNumberInRange(CMD_TEXT_STYLE_QUERY, 0, number)) return -1;
        const int index = static_cast<int>(number - 1);
        if (NumberArg(1) == 1) {
            StoreStringVar(static_cast<uint32_t>(out.variable), out.element, GetFontName(index));
        } else {
            store(GetFontNonJapanese(index));
        }
        return 0;
    }
    // If no selector matched, the variable receives 0.
    store(0);
    return 0;
}

int CmdMessageEnd() {
    ScriptThread* thread = g_currentThread;
    MessageState& m = *g_messageState;
    // The position words of the instruction: the first two words of its first argument record.
    uint32_t marks[2] = {0, 0};
    // The marks are copied only when the instruction has an argument record. Otherwise both marks
    // are 0.
    if (thread->argCounts[g_currentPc] > 0) std::memcpy(marks, thread->argRecords[g_currentPc], sizeof marks);
    thread->messageMark1 = marks[0];
    thread->messageMark2 = marks[1];
    const bool typed = m.messageMode != 0;
    // Counts the end code plus each ending that is on in typed mode. For example, with newline and
    // click-stop on it needs 3 codes. Checking first means a full queue receives none of them.
    const int needed = 1 + (typed ? (m.endWithClickStop != 0) + (m.endWithNewline != 0) + (m.endWithPageClear != 0) : 0);
    if (m.codeCount + needed > MESSAGE_CODE_LIMIT) {
        ReportErrorAt(ERR_MESSAGE_QUEUE_FULL, 1);
        return -1;
    }
    if (typed) {
        if (m.endWithClickStop) AppendMessageCode(CODE_CLICK, false);
        if (m.endWithNewline) AppendMessageCode(CODE_NEWLINE, true);
        if (m.endWithPageClear) AppendMessageCode(CODE_PAGE, false);
    } else {
        // Outside typed mode no ending codes are queued; the pending clear is set instead.
        m.clearPending = 1;
    }
    AppendMessageCode(CODE_END, false);
    thread->messageBusy = 1;
    return -1;
}

int CmdMessageWindowSet() {
    if (FetchCommandArgs(CMD_MESSAGE_WINDOW) != 0) return -1;
    MessageState& m = *g_messageState;
    // The target is resolved first, and if that fails no other argument of the command takes
    // effect.
    if (HasArg(0) && SetMessageTarget() != 0) return -1;
    if (HasArg(1)) m.messageMode = static_cast<uint8_t>(NumberArg(1));
    // Advance key k comes from argument 2+k and skip key k from argument 6+k.
    for (int k = 0; k < MESSAGE_KEYS; ++k) {
        if (HasArg(2 + k)) g_advanceKeys[k] = KeyCode(NumberArg(2 + k));
        if (HasArg(6 + k)) g_skipKeys[k] = KeyCode(NumberArg(6 + k));
    }
    // The delay is kept in 0..MAX_CHAR_DELAY, so -5 becomes 0.
    if (HasArg(10)) m.charDelayMs = static_cast<int32_t>(std::clamp<int64_t>(NumberArg(10), 0, MAX_CHAR_DELAY));
    if (NumberArg(15) == 1) {
        if (!AppendMessageCode(CODE_CLICK, true)) return -1;
        // In typed mode, once the click code is queued, the command returns before arguments
        // 11..19 are read.
        if (m.messageMode != 0) return -1;
    }
    static constexpr struct {
        int id;
        char code;
    } CONTROLS[] = {{11, 'R'}, {12, 'P'}, {13, 'r'}, {14, 'p'}};
    for (const auto& control : CONTROLS) {
        if (NumberArg(control.id) == 1 && !AppendMessageCode(control.code, true)) return -1;
    }
    if (NumberArg(16) == 1) {
        m.clearPending = 1;
        ClearMessageText();
    }
    if (HasArg(17)) m.endWithNewline = static_cast<int32_t>(NumberArg(17));
    if (HasArg(18)) m.endWithPageClear = static_cast<int32_t>(NumberArg(18));
    if (HasArg(19)) m.endWithClickStop = static_cast<int32_t>(NumberArg(19));
    return 0;
}

int CmdMessageWindowQuery() {
    if (FetchCommandArgs(CMD_MESSAGE_WINDOW_QUERY) != 0) return -1;
    const ArgVarRef out = VarRefArg(8);
    if (!out.present) return 0;
    const MessageState& m = *g_messageState;
    // Entry k-1 answers argument k. Only the first argument present from 1 to 7 is stored.
    const int64_t values[] = {m.messageMode,    m.penX,           m.penY,           m.waitingForClick,
                              m.endWithNewline, m.endWithPageClear, m.endWithClickStop};
    for (int id = 1; id <= 7; ++id) {
        if (HasArg(id)) {
            StoreVarInt(static_cast<uint32_t>(out.variable), out.element, values[id - 1]);
            break;
        }
    }
    return 0;
}

int CmdMessageAppendValue() {
    if (FetchCommandArgs(CMD_MESSAGE_VALUE) != 0) return -1;
    const std::string text = ValueText(1);
    // The queue's total must stay below MESSAGE_TEXT_LIMIT. This check comes before the length
    // cap, so an over-long value in a nearly full queue is reported as a full queue.
    if (g_messageState->byteCount + static_cast<int64_t>(text.size()) >= MESSAGE_TEXT_LIMIT) {
        ReportErrorAt(ERR_MESSAGE_QUEUE_FULL, 1);
        return -1;
    }
    // A single value may be at most 1024 bytes long.
    if (text.size() > 1024) {
        ReportErrorAt(ERR_MESSAGE_VALUE_TOO_LONG, 1);
        return -1;
    }
    return AppendMessageText(text.data(), static_cast<int32_t>(text.size()), true);
}

int CmdMessageAppendText() {
    if (FetchCommandArgs(CMD_MESSAGE_TEXT) != 0) return -1;
    const char* text = StringArg(1);
    return AppendMessageText(text, static_cast<int32_t>(std::strlen(text)), false);
}
