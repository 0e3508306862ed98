// The engine's own layer over the operating system. The engine reaches the system only through
// these functions. Two backends: "headless" (deterministic, no display or sound card; every test
// uses it) and "sdl" (a real window, input, audio and dialogs through SDL2).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class PlatformBackend { HEADLESS, SDL };

extern PlatformBackend g_platformBackend;

// Chooses the backend from TAVREN_PLATFORM ("headless" or "sdl"); without it, sdl when a display
// is available, else headless. The headless backend starts on the fake clock.
int InitPlatform();
void ShutdownPlatform();

// ---- Clock: a u32 millisecond clock that wraps after 49.7 days ----
uint32_t NowMs();
// Sleeps on the real clock; on the fake clock advances it instead.
void SleepMs(uint32_t ms);
void UseFakeClock(uint32_t startMs);
void UseRealClock();
bool IsFakeClock();
void AdvanceFakeClock(uint32_t ms);
// Milliseconds from `earlier` to `later`, correct across the wrap of the clock.
inline int32_t ClockDiff(uint32_t later, uint32_t earlier) {
    return static_cast<int32_t>(later - earlier);
}

struct LocalTime {
    int year;    // e.g. 2026
    int month;   // 1..12
    int day;     // 1..31
    int hour;    // 0..23
    int minute;  // 0..59
    int second;  // 0..60
    int weekday; // 0 = Sunday
    int millisecond;
};
LocalTime GetLocalTimeNow();
// Fixes the local time that GetLocalTimeNow reports (tests); null goes back to the real time.
void SetFakeLocalTime(const LocalTime* time);

// ---- Text encoding: the engine's text is code page 932; the system's is UTF-8 ----
// Bytes that do not convert are passed through unchanged, so no text is ever lost.
std::string Cp932ToUtf8(std::string_view text);
std::string Utf8ToCp932(std::string_view text);

// ---- Paths ----
// Resolves an engine path ("\"-separated Shift-JIS, any ASCII case, optional drive prefix) to a
// native UTF-8 path. Each component that does not exist with its exact name is matched without
// regard to ASCII case against the entries of its folder. A relative path stays relative to the
// working folder. Components that match nothing are kept as given (for files about to be made).
std::string ResolveEnginePath(std::string_view enginePath);

// ---- Message boxes ----
// Button sets, default-button and icon flags keep the values of the original system's calls.
enum : uint32_t {
    MSGBOX_OK = 0x0,
    MSGBOX_OKCANCEL = 0x1,
    MSGBOX_YESNOCANCEL = 0x3,
    MSGBOX_YESNO = 0x4,
    MSGBOX_BUTTONS_MASK = 0xF,
    MSGBOX_ICONERROR = 0x10,
    MSGBOX_ICONQUESTION = 0x20,
    MSGBOX_ICONWARNING = 0x30,
    MSGBOX_ICONINFORMATION = 0x40,
    MSGBOX_ICON_MASK = 0xF0,
    MSGBOX_DEFBUTTON2 = 0x100,
    MSGBOX_DEFBUTTON3 = 0x200,
    MSGBOX_DEFBUTTON_MASK = 0xF00,
    MSGBOX_SYSTEMMODAL = 0x1000,
};
enum : int { ANSWER_OK = 1, ANSWER_CANCEL = 2, ANSWER_YES = 6, ANSWER_NO = 7 };

// Shows a message box (caption and text in Shift-JIS; a null caption gives "Error") and returns
// the button pressed. Headless: one line "message box: CAPTION: TEXT" on standard error (UTF-8,
// line breaks written as "\n"), answered with the next queued answer or the default button.
int ShowMessageBox(const char* caption, const char* text, uint32_t type);

// Headless record of every message box, and answers queued for the next boxes (tests).
struct RecordedMessageBox {
    std::string caption;  // Shift-JIS, as given
    std::string text;
    uint32_t type;
    int answer;
};
extern std::vector<RecordedMessageBox> g_recordedMessageBoxes;
void QueueMessageBoxAnswer(int answer);
void ClearMessageBoxRecords();

// ---- Files and folders (engine paths, resolved as above) ----
// fopen of the resolved path; null when it cannot be opened.
FILE* OpenEngineFile(std::string_view enginePath, const char* mode);

struct FolderEntry {
    std::string name;  // Shift-JIS
    bool isFolder;
};
// The entries of a folder except "." and "..", sorted by name. Returns 0, or -1 when the folder
// cannot be read.
int ListEngineFolder(std::string_view enginePath, std::vector<FolderEntry>* entries);
