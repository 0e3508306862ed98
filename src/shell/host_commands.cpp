/*
 * Implements the script commands for ending the program, clipboard text, reading and counting
 * comma-separated text files, and message and input boxes, plus the table that binds command
 * numbers to these and to handlers defined elsewhere. Each handler first fetches its arguments
 * with FetchCommandArgs and returns -1 when that fails. Results go to script variables named by
 * output arguments, and nothing is stored when the script gave none. Both text-file commands load
 * the file and run ScanTextFields over it: one stores each field in successive elements, the other
 * counts them. Text fields and the input answer are cut to MAX_TEXT bytes without splitting a
 * double-byte character.
 */
#include "shell/host_commands.h"

#include <cstdlib>
#include <string>

#include "core/engine.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/sjis.h"
#include "desktop/input.h"
#include "platform/platform.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/variables.h"
#include "shell/frame.h"
#include "shell/lifecycle.h"

namespace {

constexpr size_t MAX_TEXT = 4095;         // bytes of every engine string, without the NUL
constexpr size_t CLIPBOARD_EXAMINED = 1024;  // bytes of clipboard text that #6 looks at

// Without an output argument the value is dropped.
void StoreNumberResult(const ArgVarRef& out, int64_t value) {
    if (out.present) StoreVarInt(static_cast<uint32_t>(out.variable), out.element, value);
}

// Loads the file a text command names; false after the loader's report.
bool LoadTextFile(LoadedFile* file) {
    *file = {};
    return OpenDataFile(file, PreparedNameArg(0).c_str(), 1, 1) == 0;
}

}  // namespace

// Lowercases ASCII letters and turns "/" into "\", so "Data/Img.PNG" becomes "data\img.png".
std::string PreparedNameArg(int id) {
    std::string name = StringArg(id);
    LowerCaseAscii(name.data());
    SlashesToBackslashes(name.data());
    return name;
}

int CmdEnd() {
    if (FetchCommandArgs(CMD_END) != 0) return -1;
    // Only the low byte is kept: 257 becomes 1.
    if (HasArg(0)) g_restartOnExit = static_cast<uint8_t>(NumberArg(0) & 0xFF);
    g_quitRequested.store(true);
    return 0;
}

int CmdClipboardSetText() {
    if (FetchCommandArgs(CMD_CLIPBOARD_SET_TEXT) != 0) return -1;
    // Id 0 only has to be present; the text comes from id 1.
    if (HasArg(0) && HasArg(1)) SetClipboardText(StringArg(1));
    return 0;
}

int CmdClipboardGetText() {
    if (FetchCommandArgs(CMD_CLIPBOARD_GET_TEXT) != 0) return -1;
    if (!HasArg(0)) return 0;
    std::string text;
    // A failed clipboard read stores nothing.
    if (!GetClipboardText(&text)) return -1;
    // The first 1024 bytes without control bytes; a double-byte character that starts inside
    // them is kept whole.
    std::string cleaned;
    const size_t examined = std::min(text.size(), CLIPBOARD_EXAMINED);
    for (size_t i = 0; i < examined;) {
        // The size is measured against the whole text, so a lead byte at offset 1023 still takes
        // its trail byte at 1024.
        const size_t size = SjisCharSize(text.data(), i, text.size());
        // Single bytes below 32 are dropped, so "a\r\nb" becomes "ab".
        if (size == 2 || static_cast<uint8_t>(text[i]) >= 32) cleaned.append(text, i, size);
        i += size;
    }
    const ArgVarRef out = VarRefArg(1);
    if (out.present) StoreStringVar(static_cast<uint32_t>(out.variable), out.element, cleaned.c_str());
    return 0;
}

// Reports each comma-ended field and a "\r" marker after every non-empty line. Quoted commas do
// not split, quote characters stay in the text, and leading spaces or tabs are skipped. For "a,
// b\r\n" the calls are "a", "b", "\r"; for "x\n" only "\r" is reported.
void ScanTextFields(const uint8_t* data, size_t size, const std::function<void(std::string_view field)>& onField) {
    const auto text = [&](size_t from, size_t to) {
        return std::string_view(reinterpret_cast<const char*>(data) + from, to - from);
    };
    size_t i = 0, start = 0;
    bool doubleQuote = false, singleQuote = false, fieldHasText = false, lineEmpty = true, commaSeen = false;
    while (i < size) {
        const uint8_t c = data[i];
        if (c == '\r' || c == '\n') {
            if (commaSeen) onField(text(start, i));
            commaSeen = false;
            if (!lineEmpty) onField("\r");
            i += c == '\r' && i + 1 < size && data[i + 1] == '\n' ? 2 : 1;
            start = i;
            doubleQuote = fieldHasText = false;
            lineEmpty = true;
        } else if (c == ',' && !doubleQuote && !singleQuote) {
            onField(text(start, i));
            start = ++i;
            commaSeen = true;
            fieldHasText = false;
        } else if (c == '"' || c == '\'') {
            (c == '"' ? doubleQuote : singleQuote) ^= true;
            ++i;
        } else if (!fieldHasText && (c == ' ' || c == '\t')) {
            start = ++i;
        } else {
            // A lead byte with no trail byte ends the scan, and nothing pending is reported.
            if (IsSjisLead(c) && i + 1 >= size) break;
            i += IsSjisLead(c) ? 2 : 1;
            fieldHasText = true;
            lineEmpty = false;
        }
    }
}

int CmdReadTextFile() {
    if (FetchCommandArgs(CMD_READ_TEXT_FILE) != 0) return -1;
    LoadedFile file;
    if (!LoadTextFile(&file)) return -1;
    const ArgVarRef out = VarRefArg(1);
    if (out.present) {
        // Elements start at 0, and each "\r" marker takes an element like a field.
        int64_t element = 0;
        std::string field;
        ScanTextFields(file.data, file.size, [&](std::string_view text) {
            // A field holds at most what an engine string holds, cut between characters.
            field.assign(text.substr(0, SjisClampLength(text.data(), text.size(), MAX_TEXT)));
            StoreStringVar(static_cast<uint32_t>(out.variable), element++, field.c_str());
        });
    }
    std::free(file.data);
    return 0;
}

int CmdCountTextFields() {
    if (FetchCommandArgs(CMD_COUNT_TEXT_FIELDS) != 0) return -1;
    if (!HasArg(1)) return 0;
    LoadedFile file;
    if (!LoadTextFile(&file)) return -1;
    int64_t count = 0;
    // The count includes the "\r" markers, so it equals the number of elements the read command
    // fills.
    ScanTextFields(file.data, file.size, [&](std::string_view) { ++count; });
    std::free(file.data);
    StoreNumberResult(VarRefArg(2), count);
    return 0;
}

int CmdMessageBox() {
    if (FetchCommandArgs(CMD_MESSAGE_BOX) != 0) return -1;
    uint32_t buttons = MSGBOX_OK;
    if (HasArg(13)) buttons = MSGBOX_OKCANCEL;
    if (HasArg(14)) buttons = MSGBOX_YESNO;
    if (HasArg(15)) buttons = MSGBOX_YESNOCANCEL;
    const int64_t defaultButton = NumberArg(18);
    // Any default other than 2 or 3 leaves the first button as the default.
    const uint32_t defaultFlag = defaultButton == 2   ? uint32_t{MSGBOX_DEFBUTTON2}
                                 : defaultButton == 3 ? uint32_t{MSGBOX_DEFBUTTON3}
                                                      : 0u;
    static const uint32_t kIcons[] = {0, MSGBOX_ICONINFORMATION, MSGBOX_ICONQUESTION, MSGBOX_ICONWARNING,
                                      MSGBOX_ICONERROR};
    const int64_t icon = NumberArg(19);
    // Icons 1 to 4 index the table; any other value gives no icon.
    const uint32_t iconFlag = icon >= 1 && icon <= 4 ? kIcons[icon] : 0;

    // The cursor is made visible before any box opens.
    RequestCursorShow();
    ApplyCursorRequest();
    const ArgVarRef result = VarRefArg(11);
    if (!HasArg(16)) {
        const int answer = ShowMessageBox(StringArg(0), StringArg(1), buttons | defaultFlag | iconFlag);
        // OK boxes map OK to 1 and Cancel to 2; Yes/No boxes map Yes to 1, No to 2 and Cancel to
        // 3. Any other answer leaves the variable unchanged.
        const bool okSets = buttons == MSGBOX_OK || buttons == MSGBOX_OKCANCEL;
        const int value = answer == ANSWER_OK && okSets     ? 1
                          : answer == ANSWER_CANCEL && okSets ? 2
                          : answer == ANSWER_YES && !okSets   ? 1
                          : answer == ANSWER_NO && !okSets    ? 2
                          : answer == ANSWER_CANCEL           ? 3
                                                              : 0;
        if (value != 0) StoreNumberResult(result, value);
        return 0;
    }

    // The input dialog ends through OK; one that was cancelled or could not be shown stores
    // nothing and says why in the log.
    const int32_t limit = static_cast<int32_t>(NumberArg(17) & 0xFFFFFFFF);
    std::string answer, failure;
    int shown;
    {
        // The dialog waits for the player: the close box may open meanwhile.
        FrameLockReleased wait;
        shown = RunInputDialog({StringArg(0), StringArg(1), StringArg(9), &g_quitRequested}, &answer, &failure);
    }
    if (shown != 0) {
        WriteInfoLog(nullptr, "Input dialog: %s", failure);
        return -1;
    }
    // A limit of 0 or less means MAX_TEXT; a limit of 10 keeps at most 10 bytes, dropping a
    // double-byte character that would cross it.
    const size_t maxBytes = limit > 0 ? std::min<size_t>(static_cast<size_t>(limit), MAX_TEXT) : MAX_TEXT;
    answer.resize(SjisClampLength(answer.data(), answer.size(), maxBytes));
    StoreNumberResult(result, 1);
    const ArgVarRef text = VarRefArg(10);
    if (text.present) StoreStringVar(static_cast<uint32_t>(text.variable), text.element, answer.c_str());
    return 0;
}

namespace {
// Argument letters: see CommandSlot.
const CommandSlot SHELL_COMMANDS[] = {
    {CMD_CLIPBOARD_SET_TEXT, CmdClipboardSetText, "-s"},
    {CMD_CLIPBOARD_GET_TEXT, CmdClipboardGetText, "-o"},
    {CMD_READ_TEXT_FILE, CmdReadTextFile, "so"},
    {CMD_COUNT_TEXT_FIELDS, CmdCountTextFields, "s-o"},
    {CMD_MESSAGE_BOX, CmdMessageBox, "ss-------soo-----nnn"},
    {CMD_END, CmdEnd, "n"},
    {CMD_FILE_OPERATION, CmdFileOperation, "sss-----snsnnnnn"},
    {CMD_FILE_QUERY, CmdFileQuery, "ssss---o"},
    {CMD_FRAME_RATE, CmdFrameRate, "nn"},
    {CMD_INPUT, CmdInputEnable, "n-n"},
    {CMD_REGISTRY_READ, CmdRegistryRead, "sso"},
};
}  // namespace

// Each letter's position is the argument id the handler reads: the message box's "soo" sits at ids
// 9 to 11 and "nnn" at ids 17 to 19.
const FolderCommands g_shellCommands = {"shell", SHELL_COMMANDS};
