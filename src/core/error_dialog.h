// The error dialog: the first report of a run with its text, an End button and, in debug mode,
// an Edit button that opens the reported script at its line in the author's editor.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

// The part of `path` after its last "\" or "/" (never inside a double-byte character) into *out;
// returns 1. An empty path, one without a separator or one that ends with a separator gives ""
// and 0.
int FileNameFromPath(std::string* out, std::string_view path);
// Sets a window's text (here: the dialog's text) with every line feed turned into CR LF, as a
// multi-line edit control needs it.
void SetWindowTextCrLf(std::string* window, std::string_view text);
// The dialog as it opens: caption, text and the Edit button by debug mode and report position.
ErrorDialogView InitErrorDialog();
// The editor's parameters for the script at `scriptPath` and `line`, by the editor program's file
// name (compared without regard to ASCII case): a double quote for %c, the path for %s, the line
// for %d.
std::string FormatEditorParameters(std::string_view programName, std::string_view scriptPath, int line);
// Opens the script of the last report at its line in the program that the desktop associates with
// the script's type. Returns 0 when it was started, -1 when there is no position, no associated
// program, or it could not be started.
int LaunchEditor();
// Makes the cursor visible before the dialog opens; the input module fills it (null: skipped).
extern void (*g_showCursorForDialog)();
