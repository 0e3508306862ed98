// Error reporting by six-digit code, the error-text table, the info log and formatted message
// boxes. Texts from data files and scripts are only ever arguments of the formatter, never its
// format, except the error texts themselves, whose conversions the typed formatter fills safely.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error_codes.h"
#include "core/format.h"

constexpr size_t ERROR_TEXT_SIZE = 1024;  // composed and formatted texts: at most 1023 bytes
constexpr size_t LOG_LINE_SIZE = 2048;
constexpr uint32_t MAX_ERROR_RECORDS = 256;

// The texts of the engine's own codes (UTF-8; each names the file or the command it is about), and
// of the codes the start-up reports before the game's table is loaded: a report takes them when
// the table lacks the code, and qzasm writes them into its tables.
struct EngineErrorText {
    int code;
    const char* utf8;
};
extern const std::span<const EngineErrorText> g_engineOwnErrorTexts;

// The table loaded from qze.qzb: codes and texts (pointers into the kept image).
extern uint32_t g_errorCount;
extern int32_t g_errorCodes[MAX_ERROR_RECORDS];
extern const char* g_errorTexts[MAX_ERROR_RECORDS];

extern char g_errorTemplate[ERROR_TEXT_SIZE];  // position header and unformatted text
extern char g_errorText[ERROR_TEXT_SIZE];      // the final text handed to the dialog
// Written under the report lock: other threads read them through LastErrorPosition.
extern const char* g_errorFile;                // script source name of the last report, or null
extern int g_errorLine;                        // its line, 1 when the report had no position
extern uint8_t g_errorDialogShown;             // set under the report lock when a dialog is taken
extern uint8_t g_debugMode;                    // the project's debug mode (the settings set it)
// Set when the next log line starts a run's header. Atomic: the engine sets it when reporting
// starts while another thread (the tray's note) may be writing the log.
extern std::atomic<uint8_t> g_logHeaderPending;
extern const char* g_errorDialogCaption;       // "TAVREN Debug Info." unless set otherwise
extern std::string g_errorDialogText;          // the text the error dialog shows

// Filled by the scheduler: the source name and line of the instruction being executed, false
// when no script thread is current or no script names are loaded.
extern bool (*g_scriptPositionSource)(const char** file, int* line);

void InitErrorReporting();
void ShutdownErrorReporting();

// Takes a copy of a qze.qzb image as the error table; records that run past the image are not
// used. Returns 0.
int ParseErrorTexts(const uint8_t* image, size_t size);
// Loads "qzbin\qze.qzb" through the file layer (reporting why it could not) and parses it.
// Returns 0, or -1 when the file cannot be loaded.
int LoadErrorTexts();
// The text for a code: a built-in text, else the first record of the table, else the engine's own
// text of the code, else the internal-error text. Never null.
const char* LookUpErrorText(int code);

void ReportErrorArgs(int code, uint8_t endFlag, bool withPosition, const FormatArg* args, size_t count);

template <class... A>
void ReportErrorAtF(int code, uint8_t endFlag, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        ReportErrorArgs(code, endFlag, true, nullptr, 0);
    } else {
        const FormatArg list[] = {MakeFormatArg(args)...};
        ReportErrorArgs(code, endFlag, true, list, sizeof...(A));
    }
}
template <class... A>
void ReportErrorF(int code, uint8_t endFlag, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        ReportErrorArgs(code, endFlag, false, nullptr, 0);
    } else {
        const FormatArg list[] = {MakeFormatArg(args)...};
        ReportErrorArgs(code, endFlag, false, list, sizeof...(A));
    }
}
void ReportErrorAt(int code, uint8_t endFlag);
void ReportError(int code, uint8_t endFlag);

// Marks the calling thread as the one that runs the frames. A report made on any other thread
// composes its text and applies its end flag; its dialog waits for ShowQueuedErrorDialog.
void SetFrameThread();
bool IsFrameThread();
// Shows the dialog of a report queued by another thread; called by the frame thread each pass.
void ShowQueuedErrorDialog();

// A copy of the last report's source name and line, taken under the report lock; false (and ""
// and 1) when it had no position.
bool LastErrorPosition(std::string* file, int* line);

// Shows the error dialog with `text`. The caller has taken the run's one dialog: it set
// g_errorDialogShown under the report lock, so no other report can take it in between.
void ShowErrorDialog(const char* text);
// Shows the licence notice (error 100000, with the end flag) in the error dialog captioned
// "License Information".
void ReportLicenseNotice();

// Appends one formatted line to "info.txt" in the working folder when the category is null, "",
// "ERR" or "ACT"; the first line of a run is preceded by a time-stamp header.
void WriteInfoLogArgs(const char* category, std::string_view format, const FormatArg* args, size_t count);
template <class... A>
void WriteInfoLog(const char* category, std::string_view format, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        WriteInfoLogArgs(category, format, nullptr, 0);
    } else {
        const FormatArg list[] = {MakeFormatArg(args)...};
        WriteInfoLogArgs(category, format, list, sizeof...(A));
    }
}

// A formatted system-modal message box; a null title gives the default caption.
void ErrorBoxArgs(const char* title, std::string_view format, const FormatArg* args, size_t count);
template <class... A>
void ErrorBox(const char* title, std::string_view format, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        ErrorBoxArgs(title, format, nullptr, 0);
    } else {
        const FormatArg list[] = {MakeFormatArg(args)...};
        ErrorBoxArgs(title, format, list, sizeof...(A));
    }
}
