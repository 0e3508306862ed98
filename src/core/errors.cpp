/*
 * Keeps the error-text table, composes each report's text, hands the run's single dialog to the
 * frame thread and writes the info log. LoadErrorTexts copies the qze.qzb image through
 * ParseErrorTexts, whose records point into that copy; LookUpErrorText picks a text by code,
 * built-in texts first. ReportErrorArgs, under s_reportMutex, builds the position header, the
 * unformatted template and the formatted g_errorText, applies the end flag, and either shows the
 * dialog after releasing the lock or queues it for ShowQueuedErrorDialog. InitErrorReporting must
 * run first: it fixes the frame thread.
 */
#include "core/errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "core/files.h"
#include "core/sjis.h"
#include "platform/platform.h"

// Taken by WriteInfoLogArgs around each log write.
std::recursive_mutex g_engineLock;
// Set by any report with end flag 1; cleared only by InitErrorReporting.
std::atomic<bool> g_quitRequested{false};

uint32_t g_errorCount = 0;
int32_t g_errorCodes[MAX_ERROR_RECORDS];
const char* g_errorTexts[MAX_ERROR_RECORDS];
char g_errorTemplate[ERROR_TEXT_SIZE];
char g_errorText[ERROR_TEXT_SIZE];
const char* g_errorFile = nullptr;
int g_errorLine = 1;
uint8_t g_errorDialogShown = 0;
uint8_t g_debugMode = 0;
std::atomic<uint8_t> g_logHeaderPending{1};
const char* g_errorDialogCaption = "TAVREN Debug Info.";
bool (*g_scriptPositionSource)(const char** file, int* line) = nullptr;

namespace {

// Texts the engine holds itself, written here in UTF-8 and kept in Shift-JIS from start-up on.
struct BuiltInText {
    int code;
    const char* utf8;
};
// Checked before the game's table, so these codes always show this text even when qze.qzb has its
// own.
const BuiltInText kBuiltInTexts[] = {
    {ERR_LICENSE_NOTICE,
     "■ライセンスについて\n"
     "\n"
     "●Ogg\n"
     "Ogg Vorbis is decoded with libogg and libvorbis, "
     "Copyright (c) 1994-2020 Xiph.Org Foundation. Used under the BSD licence: redistribution "
     "must keep this notice; the names of the Foundation and its contributors may not endorse "
     "products without permission; provided as is, with no warranty.\n"
     "\n"
     "●libpng\n"
     "Copyright (c) 1995-2022 The PNG Reference Library Authors. Used under the PNG Reference "
     "Library License v2: provided as is, with no warranty; altered versions must be marked.\n"
     "\n"
     "●zlib\n"
     "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler. Used under the zlib licence: "
     "provided as is, with no warranty; its origin must not be misrepresented.\n"
     "\n"
     "This software is based in part on the work of the Independent JPEG Group."},
    {ERR_OUT_OF_MEMORY, "メモリ不足です。"},
    {ERR_FILE_READ, "[%s]ファイルを\n読み込めませんでした。"},
    {ERR_FILE_READ_NO_MEMORY, "メモリ不足のため[%s]ファイルを\n読み込めませんでした。"},
    {ERR_FILE_MISSING, "[%s]ファイルが\n存在しません。"},
    {ERR_PACK_DAMAGED_ENTRY, "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s"},
    {ERR_PACK_TOO_MANY_FOLDERS, "フォルダの数が多すぎます。"},
    {ERR_PACK_FOLDERS_TOO_DEEP, "フォルダの階層が深すぎます。"},
    {ERR_PACK_FORMAT, "パックファイル仕様が現在の仕様と一致しません。\n\n[%s]"},
    {ERR_PACK_TOO_MANY_PACKS, "パックファイルを同時に扱えるのは %d 個までです。"},
    {ERR_PACK_TOO_MANY_ENTRIES, "パックファイル内に含まれるファイルが、合計 %d 個を超えました。"},
    {ERR_PACK_DUPLICATE_ENTRY, "パックファイル内のファイル\n[%s]が\n重複しています。"},
    {ERR_INFLATE_NO_MEMORY, "メモリ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {ERR_INTERNAL_INFLATE_BUFFER, "[内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {ERR_INTERNAL_PACK_OPEN, "[内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。"},
};
constexpr size_t BUILT_IN_COUNT = sizeof kBuiltInTexts / sizeof kBuiltInTexts[0];

// Used only for codes the game's table lacks; also exported in UTF-8 through
// g_engineOwnErrorTexts.
constexpr EngineErrorText kOwnTexts[] = {
    {ERR_PATH_TOO_LONG, "オブジェクト名[%s]が長すぎます。"},
    {ERR_STATE_TOO_LONG, "%s コマンドのスレッド状態文字列が %d バイトあり、4095 バイトを超えるため取得できません。"},
    {ERR_COMPILED_FILE_MALFORMED, "[内部エラー]\n\nコンパイル済みデータ[%s]が壊れています。"},
    {ERR_SCRIPT_PAST_END, "[内部エラー]\n\nスクリプト[%s]の命令 %d は存在しません。"},
    {ERR_START_LABEL_MISSING, "[内部エラー]\n\nラベル[%s]から開始できません。"},
    {ERR_ARG_TYPE_REFUSED, "[内部エラー]\n\nコマンド定義[%s]のコマンド[%s]の引数[%s]の型は使えません。"},
    {ERR_MOVIE_NO_FILE, "ムービーファイルが指定されていません。"},
    // Reported without the name (the player may not know it), so the text names none.
    {ERR_MOVIE_OPEN, "ムービーファイルを再生できませんでした。"},
    // Reported by the start-up before the game's table is loaded, so only these texts can show.
    {ERR_PROJECT_TITLE_LENGTH, "[内部エラー]\n\nプロジェクト設定[qzbin\\qzcfg.qzb]のタイトルの長さが正しくありません。"},
    {ERR_PROJECT_VALUE_RANGE, "[内部エラー]\n\nプロジェクト設定[qzbin\\qzcfg.qzb]の値が範囲外です。"},
};
constexpr size_t OWN_COUNT = sizeof kOwnTexts / sizeof kOwnTexts[0];

const char* const kInternalErrorUtf8 =
    "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。";
// Joined as before-name, source name, after-name, line number, after-line to form the position
// header.
const char* const kHeaderBeforeNameUtf8 = "[対象ファイル]\n";
const char* const kHeaderAfterNameUtf8 = "\n\n[場所]\n";
const char* const kHeaderAfterLineUtf8 = " 行目\n\n[内容]\n\n";
const char* const kLogStampUtf8 = "//■";

struct SjisTexts {
    std::string builtIn[BUILT_IN_COUNT];
    std::string own[OWN_COUNT];
    std::string internalError;
    std::string headerBeforeName, headerAfterName, headerAfterLine;
    std::string logStamp;
};

// Converted once, on the first call, into a function-local static whose initialisation C++ makes
// thread-safe; the c_str() pointers handed out stay valid for the rest of the program.
const SjisTexts& Texts() {
    static const SjisTexts texts = [] {
        SjisTexts t;
        for (size_t k = 0; k < BUILT_IN_COUNT; ++k) t.builtIn[k] = Utf8ToCp932(kBuiltInTexts[k].utf8);
        for (size_t k = 0; k < OWN_COUNT; ++k) t.own[k] = Utf8ToCp932(kOwnTexts[k].utf8);
        t.internalError = Utf8ToCp932(kInternalErrorUtf8);
        t.headerBeforeName = Utf8ToCp932(kHeaderBeforeNameUtf8);
        t.headerAfterName = Utf8ToCp932(kHeaderAfterNameUtf8);
        t.headerAfterLine = Utf8ToCp932(kHeaderAfterLineUtf8);
        t.logStamp = Utf8ToCp932(kLogStampUtf8);
        return t;
    }();
    return texts;
}

std::vector<char> s_errorImage;  // the kept qze.qzb image; texts point into it
std::mutex s_reportMutex;        // serialises composition of reports from different threads
std::thread::id s_frameThread;
std::string s_queuedDialogText;  // a report's dialog waiting for the frame thread
bool s_dialogQueued = false;

// Little-endian, assembled byte by byte, so the pointer needs no alignment.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Appends text to a bounded buffer of ERROR_TEXT_SIZE bytes at *length, never splitting a
// character.
void AppendBounded(char* buffer, size_t* length, std::string_view text) {
    // Requires *length of at most 1023; the buffer ends with a NUL after every call. Example: at
    // 1020 bytes the room is 3, so a 5-byte text adds at most 3 bytes.
    size_t room = ERROR_TEXT_SIZE - 1 - *length;
    size_t n = SjisClampLength(text.data(), text.size(), room);
    std::memcpy(buffer + *length, text.data(), n);
    *length += n;
    buffer[*length] = '\0';
}

}  // namespace

const std::span<const EngineErrorText> g_engineOwnErrorTexts = kOwnTexts;

void InitErrorReporting() {
    // Converts the built-in texts now rather than during the first report.
    Texts();
    std::lock_guard<std::mutex> lock(s_reportMutex);
    // The image and every text pointer into it are reset together.
    s_errorImage.clear();
    g_errorCount = 0;
    for (uint32_t k = 0; k < MAX_ERROR_RECORDS; ++k) {
        g_errorCodes[k] = 0;
        g_errorTexts[k] = "";
    }
    g_errorTemplate[0] = '\0';
    g_errorText[0] = '\0';
    g_errorFile = nullptr;
    g_errorLine = 1;
    g_errorDialogShown = 0;
    g_logHeaderPending = 1;
    g_errorDialogCaption = "TAVREN Debug Info.";
    g_errorDialogText.clear();
    g_scriptPositionSource = nullptr;
    // The caller is the frame thread until SetFrameThread names another.
    s_frameThread = std::this_thread::get_id();
    s_queuedDialogText.clear();
    s_dialogQueued = false;
    g_quitRequested.store(false);
}

// Returns every piece of state to its start values, the end flag and the one-dialog mark included.
void ShutdownErrorReporting() { InitErrorReporting(); }

int ParseErrorTexts(const uint8_t* image, size_t size) {
    std::lock_guard<std::mutex> lock(s_reportMutex);
    for (uint32_t k = 0; k < MAX_ERROR_RECORDS; ++k) {
        g_errorCodes[k] = 0;
        g_errorTexts[k] = "";
    }
    g_errorCount = 0;
    // Keep a copy with a NUL after it, so a last text without its NUL ends at the image's end.
    s_errorImage.assign(image, image + size);
    s_errorImage.push_back('\0');
    // Layout: a 16-byte header whose bytes 8 to 11 hold the record count, then records of a 4-byte
    // little-endian code and a NUL-ended text. A count above 256 is cut to 256; a null image of
    // size 0 leaves the table empty.
    if (size < 16) return 0;
    uint32_t declared = ReadU32(image + 8);
    uint32_t count = declared < MAX_ERROR_RECORDS ? declared : MAX_ERROR_RECORDS;
    size_t at = 16;
    // Example: size 24 and a count of 2: record 0 takes its code from bytes 16 to 19 and its text
    // from byte 20; if that text is "ab", the next record starts at 23, and 27 > 24 stops the loop
    // with one record.
    for (uint32_t k = 0; k < count; ++k) {
        if (at + 4 > size) break;
        int32_t code = static_cast<int32_t>(ReadU32(image + at));
        at += 4;
        if (at >= size) break;  // a record without any text byte
        const char* text = s_errorImage.data() + at;
        // Bounded by the image, so a text without its NUL ends at the copy's extra NUL.
        size_t length = strnlen(text, size - at);
        // Duplicate codes are all kept; lookups find the first.
        g_errorCodes[g_errorCount] = code;
        g_errorTexts[g_errorCount] = text;
        ++g_errorCount;
        at += length + 1;
    }
    return 0;
}

int LoadErrorTexts() {
    // Emptied first so that, if loading fails, lookups fall back to built-in, own and internal
    // texts.
    ParseErrorTexts(nullptr, 0);  // every text slot empty until the file is read
    LoadedFile file{};
    if (OpenDataFile(&file, "qzbin\\qze.qzb", 1, 1) != 0) return -1;
    ParseErrorTexts(file.data, file.size);
    // The table keeps its own copy, so the loaded buffer can be freed.
    std::free(file.data);
    return 0;
}

const char* LookUpErrorText(int code) {
    // Reads the table without locking; ReportErrorArgs calls it under the report lock.
    const char* found = nullptr;
    for (uint32_t k = 0; k < g_errorCount; ++k) {
        if (g_errorCodes[k] == code) {
            found = g_errorTexts[k];
            break;
        }
    }
    const SjisTexts& texts = Texts();
    // Example: 104060 found in the table still returns the built-in text; 100245, absent from it,
    // returns the engine's own.
    for (size_t k = 0; k < BUILT_IN_COUNT; ++k) {
        if (kBuiltInTexts[k].code == code) return texts.builtIn[k].c_str();
    }
    if (found) return found;
    // A game's table holds only the original codes; the engine's own ones still say what failed.
    for (size_t k = 0; k < OWN_COUNT; ++k) {
        if (kOwnTexts[k].code == code) return texts.own[k].c_str();
    }
    return texts.internalError.c_str();
}

void ReportErrorArgs(int code, uint8_t endFlag, bool withPosition, const FormatArg* args, size_t count) {
    std::string dialogText;
    bool show = false;
    {
        std::lock_guard<std::mutex> lock(s_reportMutex);
        const SjisTexts& texts = Texts();
        // Cleared first, so a report without position makes LastErrorPosition return false even
        // after an earlier positioned one.
        g_errorFile = nullptr;
        g_errorLine = 1;
        const char* text = LookUpErrorText(code);

        // The position header carries the source name as plain text, never as a format.
        char header[ERROR_TEXT_SIZE];
        size_t headerLength = 0;
        header[0] = '\0';
        const char* file = nullptr;
        int line = 1;
        // The header is built only when a position was asked for and the source is set, succeeds
        // and names a file.
        if (withPosition && g_scriptPositionSource && g_scriptPositionSource(&file, &line) && file) {
            char lineText[16];
            std::snprintf(lineText, sizeof lineText, "%d", line);
            AppendBounded(header, &headerLength, texts.headerBeforeName);
            AppendBounded(header, &headerLength, file);
            AppendBounded(header, &headerLength, texts.headerAfterName);
            AppendBounded(header, &headerLength, lineText);
            AppendBounded(header, &headerLength, texts.headerAfterLine);
            g_errorFile = file;
            g_errorLine = line;
        }
        size_t templateLength = 0;
        g_errorTemplate[0] = '\0';
        AppendBounded(g_errorTemplate, &templateLength, std::string_view(header, headerLength));
        AppendBounded(g_errorTemplate, &templateLength, text);

        // Only the value 1 requests quitting.
        if (endFlag == 1) g_quitRequested.store(true);

        // The header is copied raw and the text formatted after it into the remaining room, so a %
        // in a source name is never read as a conversion; the header holds at most 1023 bytes,
        // leaving at least 1.
        std::memcpy(g_errorText, header, headerLength);
        FormatArgs(g_errorText + headerLength, ERROR_TEXT_SIZE - headerLength, text, args, count);

        // Only the first report of a run gets a dialog; later reports still update the texts and
        // position.
        if (!g_errorDialogShown) {
            // The run's one dialog is taken here, under the lock, whichever thread shows it.
            g_errorDialogShown = 1;
            if (s_frameThread == std::this_thread::get_id()) {
                dialogText = g_errorText;
                show = true;
            } else {
                // Another thread: the frame thread shows the dialog at its next pass.
                s_queuedDialogText = g_errorText;
                s_dialogQueued = true;
            }
        }
    }
    // Shown after the lock is released, because InitErrorDialog and LaunchEditor take this
    // non-recursive mutex through LastErrorPosition.
    if (show) ShowErrorDialog(dialogText.c_str());
}

void ReportErrorAt(int code, uint8_t endFlag) { ReportErrorArgs(code, endFlag, true, nullptr, 0); }

void ReportError(int code, uint8_t endFlag) { ReportErrorArgs(code, endFlag, false, nullptr, 0); }

void SetFrameThread() {
    std::lock_guard<std::mutex> lock(s_reportMutex);
    s_frameThread = std::this_thread::get_id();
}

bool IsFrameThread() {
    std::lock_guard<std::mutex> lock(s_reportMutex);
    return s_frameThread == std::this_thread::get_id();
}

bool LastErrorPosition(std::string* file, int* line) {
    std::lock_guard<std::mutex> lock(s_reportMutex);
    file->assign(g_errorFile ? g_errorFile : "");
    *line = g_errorLine;
    return g_errorFile != nullptr;
}

void ShowQueuedErrorDialog() {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(s_reportMutex);
        // Only the frame thread shows it; a call from another thread leaves it queued.
        if (!s_dialogQueued || s_frameThread != std::this_thread::get_id()) return;
        text.swap(s_queuedDialogText);
        s_dialogQueued = false;  // g_errorDialogShown stays set: the dialog was taken for this text
    }
    // Outside the lock for the same reason as in ReportErrorArgs.
    ShowErrorDialog(text.c_str());
}

void WriteInfoLogArgs(const char* category, std::string_view format, const FormatArg* args, size_t count) {
    std::lock_guard<std::recursive_mutex> lock(g_engineLock);
    // Other categories return before the file is touched.
    if (category && *category && std::strcmp(category, "ERR") != 0 && std::strcmp(category, "ACT") != 0) return;
    // Opened and closed for each line, appending in binary so line ends are written as given.
    FILE* file = std::fopen("info.txt", "ab");
    if (!file) return;
    char line[LOG_LINE_SIZE];
    size_t length = FormatArgs(line, sizeof line, format, args, count);
    // The exchange gives the header to exactly one line, and only once the file has opened, so a
    // failed open leaves it pending for the next line.
    if (g_logHeaderPending.exchange(0)) {
        LocalTime now = GetLocalTimeNow();
        std::string separator = "//" + std::string(76, '-') + "\n";
        char stamp[128];
        // The year prints modulo 100 as two digits; each separator is "//" and 76 dashes.
        FormatText(stamp, sizeof stamp, "%s%02d/%02d/%02d time=%02d:%02d:%02d\n", Texts().logStamp, now.year % 100,
                   now.month, now.day, now.hour, now.minute, now.second);
        std::fputs(separator.c_str(), file);
        std::fputs(stamp, file);
        std::fputs(separator.c_str(), file);
    }
    // Writes the formatted length, then a bare line feed.
    std::fwrite(line, 1, length, file);
    std::fputc('\n', file);
    std::fclose(file);
}

void ErrorBoxArgs(const char* title, std::string_view format, const FormatArg* args, size_t count) {
    char text[ERROR_TEXT_SIZE];
    // Formats into a 1024-byte stack buffer; the box offers only OK.
    FormatArgs(text, sizeof text, format, args, count);
    ShowMessageBox(title, text, MSGBOX_OK | MSGBOX_SYSTEMMODAL);
}
