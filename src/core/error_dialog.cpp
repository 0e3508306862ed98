/*
 * Builds and runs the run's error dialog and, behind its Edit button, opens the reported script in
 * the program the desktop associates with it. ShowErrorDialog stores the text, shows the cursor
 * and hands InitErrorDialog's view and PressEdit to the platform dialog. InitErrorDialog and
 * LaunchEditor read the last report's position through LastErrorPosition, which takes the report
 * lock, so both must run outside it. LaunchEditor picks a parameter format by the associated
 * program's file name, fills it and splits it into arguments.
 */
#include "core/error_dialog.h"

#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/pack.h"
#include "core/sjis.h"

std::string g_errorDialogText;

namespace {

// Parameter formats by editor program: %c a double quote, %s the script's path, %d the line.
struct EditorFormat {
    const char* program;
    const char* parameters;
};
// Matched by file name only, without regard to ASCII case; a program not listed gets
// OTHER_EDITOR_PARAMETERS, which passes just the path, unquoted.
const EditorFormat kEditorFormats[] = {
    {"apsaly.exe", " /j%d %s"},        {"EmEditor.exe", " %c%s%c /l %d"}, {"Ginnie.exe", " %c%s%c /r%d"},
    {"GinnieFE.exe", " %c%s%c /r%d"},  {"Jcref.exe", " %c%s%c /r%d"},     {"JmEdit2.exe", " %c%s%c/%d"},
    {"K2Editor.exe", " %s /j%d"},      {"MIW.exe", " %c%s+%d%c"},         {"oseditor2.exe", " /j%d %s"},
    {"otbedit.exe", " %s /r%d"},       {"QXW32.exe", " -J%d %c%s%c"},     {"tepa.exe", " /j%d %c%s%c"},
    {"TeraPad.exe", " /jl=%d %s"},     {"whinny.exe", " %c%s/%d%c"},      {"WZEDITOR.exe", " %s /j%d"},
    {"sakura.exe", " %c%s%c -Y=%d"},   {"hidemaru.exe", " /j%d %c%s%c"},
};
const char* const OTHER_EDITOR_PARAMETERS = " %s";

// Only A to Z are folded, so bytes of double-byte characters must match exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Splits parameters the way a program's start-up splits its command line: blanks separate,
// double quotes group and are removed.
std::vector<std::string> SplitParameters(std::string_view parameters) {
    std::vector<std::string> args;
    std::string current;
    bool have = false;
    bool quoted = false;
    // A quote marks the argument as present, so "" yields an empty argument; quotes inside a word
    // are dropped, so /r"12" gives /r12, and an unclosed quote runs to the end.
    for (char c : parameters) {
        if (c == '"') {
            quoted = !quoted;
            have = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (have) args.push_back(current);
            current.clear();
            have = false;
        } else {
            current.push_back(c);
            have = true;
        }
    }
    if (have) args.push_back(current);
    return args;
}

void PressEdit() { LaunchEditor(); }

}  // namespace

int FileNameFromPath(std::string* out, std::string_view path) {
    out->clear();
    size_t nameStart = 0;
    bool separator = false;
    // Each lead byte skips its trail byte, so a trail byte equal to a backslash is never taken as
    // a separator. Example: "dir\b.exe" sets nameStart to 4 and gives "b.exe".
    for (size_t i = 0; i < path.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(path[i]);
        if (IsSjisLead(c)) {
            ++i;
        } else if (c == '\\' || c == '/') {
            nameStart = i + 1;
            separator = true;
        }
    }
    if (!separator || nameStart >= path.size()) return 0;
    out->assign(path.substr(nameStart));
    return 1;
}

void SetWindowTextCrLf(std::string* window, std::string_view text) {
    window->clear();
    window->reserve(text.size() * 2);
    for (char c : text) {
        if (c == '\n') window->push_back('\r');
        window->push_back(c);
    }
}

ErrorDialogView InitErrorDialog() {
    ErrorDialogView view;
    view.caption = g_errorDialogCaption ? g_errorDialogCaption : "";
    SetWindowTextCrLf(&view.text, g_errorDialogText);
    std::string file;
    int line = 1;
    // Edit is enabled only in debug mode with a recorded position; debug mode without one shows it
    // disabled, and outside debug mode it is absent. The default button is End whenever Edit
    // cannot act.
    if (g_debugMode && LastErrorPosition(&file, &line)) {
        view.edit = EditButton::ENABLED;
        view.defaultButton = ERROR_DIALOG_EDIT;
    } else {
        view.edit = g_debugMode ? EditButton::DISABLED : EditButton::ABSENT;
        view.defaultButton = ERROR_DIALOG_END;
    }
    return view;
}

std::string FormatEditorParameters(std::string_view programName, std::string_view scriptPath, int line) {
    const char* format = OTHER_EDITOR_PARAMETERS;
    for (const EditorFormat& editor : kEditorFormats) {
        if (EqualsIgnoringAsciiCase(programName, editor.program)) {
            format = editor.parameters;
            break;
        }
    }
    std::string parameters;
    // Each %c, %s or %d consumes two format bytes, the ++p below plus the loop's; any other byte,
    // a lone % included, is copied and skips that step. Example: " %c%s%c /r%d" with C:\g\a.txt
    // and 12 gives  "C:\g\a.txt" /r12.
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 'c') {
            parameters.push_back('"');
        } else if (p[0] == '%' && p[1] == 's') {
            parameters.append(scriptPath);
        } else if (p[0] == '%' && p[1] == 'd') {
            parameters.append(std::to_string(line));
        } else {
            parameters.push_back(*p);
            continue;
        }
        ++p;
    }
    return parameters;
}

int LaunchEditor() {
    std::string file;
    int line = 1;
    if (!LastErrorPosition(&file, &line)) return -1;
    std::string scriptPath = ResolveEnginePath(g_programDir + file);
    std::vector<std::string> command = FindAssociatedCommand(scriptPath);
    if (command.empty()) return -1;
    std::string programName;
    // Converted from UTF-8 so FileNameFromPath scans it by Shift-JIS rules; the name alone selects
    // the format.
    FileNameFromPath(&programName, Utf8ToCp932(command[0]));
    // Arguments the association already carries come first, then the editor's parameters.
    std::vector<std::string> args(command.begin() + 1, command.end());
    for (std::string& arg : SplitParameters(FormatEditorParameters(programName, scriptPath, line))) {
        args.push_back(std::move(arg));
    }
    return SpawnProgram(command[0], args, "");
}

void (*g_showCursorForDialog)();

void ShowErrorDialog(const char* text) {
    // A hidden cursor would leave the user no way to press a button.
    if (g_showCursorForDialog) g_showCursorForDialog();
    g_errorDialogText = text ? text : "";
    RunErrorDialog(InitErrorDialog(), PressEdit);
}

void ReportLicenseNotice() {
    // Set before the report; code 100000 has a built-in text the game's table cannot replace, and
    // end flag 1 requests quitting. The report has no position, so debug mode shows Edit disabled.
    g_errorDialogCaption = "License Information";
    ReportError(ERR_LICENSE_NOTICE, 1);
}
