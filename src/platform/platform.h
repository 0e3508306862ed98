// The engine's own layer over the operating system. The engine reaches the system only through
// these functions. Two backends: "headless" (deterministic, no display or sound card; every test
// uses it) and "sdl" (a real window, input, audio and dialogs through SDL2).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Chooses the backend from TAVREN_PLATFORM ("headless" or "sdl"); without it, sdl when a display
// is available, else headless. The headless backend starts on the fake clock.
int InitPlatform();
void ShutdownPlatform();

// ---- Clock: a u32 millisecond clock that wraps after 49.7 days ----
uint32_t NowMs();
// Sleeps on the real clock; on the fake clock advances it instead: the frame loop's pacing, the
// one wait that moves the fake clock.
void SleepMs(uint32_t ms);
// Sleeps on the real clock, also while the fake clock runs, which it leaves alone: for a loop that
// polls (the main thread beside the engine thread), so that a headless run's times do not depend
// on how often the scheduler ran it. On the window thread the backend serves the window system
// meanwhile.
void IdleMs(uint32_t ms);
// Sleeps on the real clock, also while the fake clock runs: for waits on another thread, which
// must neither move the fake clock nor spin.
void SleepRealMs(uint32_t ms);
void UseFakeClock(uint32_t startMs);
void UseRealClock();
bool IsFakeClock();
// Moves the fake clock on; while a thread follows the clock (below), in step with its passes, so
// the caller must hold no lock that a pass takes.
void AdvanceFakeClock(uint32_t ms);
// The clock's follower: one background thread that works in passes between sleeps (the sound
// thread). On the real clock its sleep is a real one, cut short by WakeClockFollower. On the fake
// clock it keeps step with the clock, so that its passes fall at the same clock times in every
// headless run whatever the threads' real timing: no thread moves the clock past the end of its
// sleep before the pass after it is done (the pass ends at the next sleep or at
// StopClockFollower), and a wake has its pass at the current clock time before the waking
// thread goes on.
// The starting thread calls StartClockFollower before the follower runs; the follower calls
// StopClockFollower when it has no more passes to make.
void StartClockFollower();
void StopClockFollower();
// The follower's sleep of `ms` milliseconds of the clock, ended early by a wake.
void SleepClockFollower(uint32_t ms);
// Ends the follower's sleep at once. On the fake clock, returns when the pass is done: the caller
// must hold no lock that the pass takes.
void WakeClockFollower();
// For a thread that waits for the follower's work on the fake clock: moves the clock to the end
// of the follower's sleep and returns when the pass there is done (a pass already under way or
// asked for is waited for instead, without moving the clock). The caller must hold no lock that
// the pass takes. Returns false at once, doing nothing, when no thread follows the fake clock.
bool AdvanceFakeClockToFollower();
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
// The Unicode code point of one code-page-932 character (1 or 2 bytes); 0 when it has none.
uint32_t Cp932CharToCodePoint(std::string_view character);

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

// Shows a message box (caption and text in Shift-JIS; a null caption gives the system's default,
// "エラー") and returns the button pressed, or 0 when it could not be shown (never a button for a
// box the player did not see). Headless: one line "message box: CAPTION: TEXT" on standard error
// (UTF-8, line breaks written as "\n"), answered with the next queued answer or the default
// button.
int ShowMessageBox(const char* caption, const char* text, uint32_t type);

// The buttons' answers of a message box type, in the order of its buttons, and its default one.
std::vector<int> MessageBoxAnswers(uint32_t type);
int DefaultMessageBoxAnswer(uint32_t type);
// Shows a box without waiting for its answer, for a thread that must not wait for the window
// thread (the sound thread as it ends). Where boxes wait for the user (sdl) it is queued and
// shown by the window thread's next ShowPostedMessageBoxes (the main loop's); headless answers
// it at once.
void PostMessageBox(const char* caption, const char* text, uint32_t type);
void ShowPostedMessageBoxes();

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

// ---- Named locks: one holder at a time, released when the holder ends ----
// Each name is a lock file, flock()ed, in $TAVREN_LOCK_DIR, else $XDG_RUNTIME_DIR, else the temp
// folder. The holder's pid is written into the file so that another process can find it.
// Returns a handle >= 0 when this call now holds the lock, LOCK_HELD when another holder has it
// (another process, or another handle of this one), LOCK_FAILED when the file cannot be made.
constexpr int LOCK_HELD = -2;
// The folder that holds the lock files (UTF-8): $TAVREN_LOCK_DIR, else $XDG_RUNTIME_DIR, else the
// user's private subfolder "tavren-<uid>" of the temporary folder (made with mode 0700; a lock
// fails when it is not a folder of this user closed to others).
std::string NamedLockFolder();
constexpr int LOCK_FAILED = -1;
int AcquireNamedLock(std::string_view name);
void ReleaseNamedLock(int handle);
// Asks the holder of the named lock to restore and raise its main window (SIGUSR1 to the pid in
// the lock file). Returns 0 when the request was sent.
int RaiseLockHolder(std::string_view name);
// Makes SIGTERM, SIGINT and SIGHUP ask the program to end in order: the handler sets *quit (and
// the flag EndSignalReceived reads); nothing else happens in it. The loops that wait look at the
// flag at least every WAIT_SLICE_MS.
void InstallEndSignalHandlers(std::atomic<bool>* quit);
bool EndSignalReceived();
// Makes this process take raise requests; TakeRaiseRequest reports (and clears) one that came.
void InstallRaiseHandler();
bool TakeRaiseRequest();

// ---- Host ----
struct DesktopMode {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t refreshRate;
};
struct HostInfo {
    std::string executablePath;  // native path of the running program
    std::string appDataDir;      // native, not created
    std::string documentsDir;
    uint32_t cpuCount;
    uint8_t osVersionCode;       // 255: "any other system"
    DesktopMode desktop;
    uint32_t joystickCount;
};
// The original system's version code of a Windows build number (low 16 bits); 255 for any other
// build. This host has no Windows build: its code is 255.
int32_t GetOsVersionCode(uint32_t buildNumber);
// The host's values; the headless backend answers the injected ones when SetFakeHostInfo was
// given some (tests), else the real ones with a 1920x1080, 32-bit, 60 Hz desktop.
HostInfo QueryHostInfo();
void SetFakeHostInfo(const HostInfo* info);

// ---- Processes ----
// Starts `program` (a native path, passed as the program itself and as argv[0], never through a
// shell) with `args` in the folder `cwd` (empty: the current one), without waiting; the child is
// reaped when it ends. Returns 0 when it started.
int SpawnProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd);
// A started program whose end its starter sees.
struct WatchedProgram {
    int pid = -1;  // -1 once it has ended and been reaped, or was let go
};
constexpr uint32_t NO_TIME_LIMIT = UINT32_MAX;
// Starts a program as SpawnProgram does, keeping it to be watched. Returns 0 when it started.
int StartWatchedProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                        WatchedProgram* out);
// Waits up to `ms` milliseconds of real time, also on the fake clock, as the other program runs in
// real time (NO_TIME_LIMIT: until it ends). True when the program has ended; it is then reaped.
bool WaitForProgramEnd(WatchedProgram* program, uint32_t ms);
// Lets go of a program that may still run, as closing its handle would: it runs on and is reaped
// when it ends, and nothing waits for it.
void ReleaseWatchedProgram(WatchedProgram* program);
// The slice in which the waits that may be stopped look at their stop flag.
constexpr uint32_t WAIT_SLICE_MS = 10;
// Waits without a time limit until the program ends or `stop` is set (the program's starter is
// ending: the quit request); a program still running then is let go with ReleaseWatchedProgram.
// True when it ended.
bool AwaitProgramEnd(WatchedProgram* program, const std::atomic<bool>& stop);
// Makes the native folder `path` the working folder. Returns 0 on success. Its components, as
// given here, are what ResolveEnginePath takes for their case-insensitive matches.
int SetWorkingFolder(const std::string& path);
// Runs a program (argv[0], found on PATH) to its end, never through a shell, and collects what
// it writes to standard output; its standard error is dropped. The exit status (-1 when it ended
// by a signal), or -2 when it could not be started, with errno telling why. With `stop`, the wait
// ends once that flag is set: the program is let go and the result is -3.
constexpr int PROGRAM_NOT_STARTED = -2;
constexpr int PROGRAM_ABANDONED = -3;
int RunProgramForOutput(const std::vector<std::string>& argv, std::string* output,
                        const std::atomic<bool>* stop = nullptr);

// ---- Shared memory: named blocks that processes map at once ----
// The block `name` is the POSIX shm object SharedObjectName(name): "/tavren-<uid>-" +
// $TAVREN_SHM_PREFIX + name, so only the programs of one user, which share it with the programs
// they start, meet under one name (tests give every test its own prefix, so tests running at once
// never meet). An object that another user owns, or that anyone but its owner may read or write,
// is refused. An object outlives the processes that use it: whoever makes one removes a stale one
// first and removes it again when done.
struct SharedBlock {
    uint8_t* data = nullptr;
    size_t size = 0;  // bytes mapped
    int fd = -1;      // the object, kept to learn its size later
};
std::string SharedObjectName(std::string_view name);
// Maps `size` bytes of the named block, creating it when missing (with `exclusive`, only a new
// one: an existing block fails) and growing it to `size`. The memory is reserved at once, so no
// later access to the mapping can fail while the object keeps its size. 0, or -1.
int MapSharedBlock(std::string_view name, size_t size, bool exclusive, SharedBlock* block);
// Maps the whole of an existing named block. 0, or -1 when it is missing or cannot be mapped.
int OpenSharedBlock(std::string_view name, SharedBlock* block);
// The mapped bytes that the object still holds: another process may have cut it since it was
// mapped, and a read past the object's end kills the reader (SIGBUS). 0 when it cannot be told.
size_t SharedBlockBytesHeld(const SharedBlock& block);
void UnmapSharedBlock(SharedBlock* block);
void RemoveSharedBlock(std::string_view name);

// ---- Files ----
// Tells whether a file can be created in the folder of `enginePath`: creates that file exclusively
// (or, when a file of that name exists, a uniquely named sibling) and deletes only what it
// created. Returns 0 when the folder is writable, -1 otherwise.
int ProbeCreateFile(std::string_view enginePath);

// ---- The error dialog ----
// The dialog that shows an error report: its text, an End button that closes it and an optional
// Edit button that opens the reported script in the author's editor while the dialog stays open.
enum : int { ERROR_DIALOG_EDIT = 1033, ERROR_DIALOG_END = 1034 };
enum class EditButton { ABSENT, DISABLED, ENABLED };
struct ErrorDialogView {
    std::string caption;  // Shift-JIS
    std::string text;     // Shift-JIS, line breaks as CR LF (the form a multi-line edit control takes)
    EditButton edit;
    int defaultButton;    // ERROR_DIALOG_EDIT or ERROR_DIALOG_END
};
// Shows the dialog modally until End is pressed; each press of Edit calls onEdit and the dialog
// stays. sdl: drawn by the engine (g_drawnBoxes). Headless, or when no box can be shown: one line "message box: CAPTION: TEXT" on standard error, recorded in
// g_recordedMessageBoxes with the line breaks as LF, the type MSGBOX_OK | MSGBOX_ICONERROR and
// the answer ERROR_DIALOG_END; queued answers of ERROR_DIALOG_EDIT press an enabled Edit button
// before End. Never waits.
void RunErrorDialog(const ErrorDialogView& view, void (*onEdit)());

// The boxes the engine draws itself, in windows of its own over window 0: the desktop fills them
// (it has the glyphs) and the sdl backend shows every message box and the error dialog through
// them; an empty entry answers as a box that is not shown. The message box returns the button
// pressed, 0 when the box was given up because the program is ending, or -1 when it could not be
// shown (its window could not be made; logged, and ShowMessageBox answers 0); the error dialog
// returns 0, or -1 when it could not be shown.
struct DrawnBoxes {
    int (*messageBox)(const char* caption, const char* text, uint32_t type);
    int (*errorDialog)(const ErrorDialogView& view, void (*onEdit)());
};
extern DrawnBoxes g_drawnBoxes;

// ---- Processes ----
// The command (program with its full path, then its own arguments) that the desktop associates
// with the type of a file: `xdg-mime query filetype`, `xdg-mime query default`, then the Exec
// line of that desktop file with its field codes dropped. Empty when any step gives nothing or
// the program is not found.
std::vector<std::string> FindAssociatedCommand(const std::string& nativePath);
// The arguments of the Exec key in the [Desktop Entry] group of a desktop file, field codes
// dropped; empty when there is none.
std::vector<std::string> ParseDesktopExec(std::string_view desktopFile);

// ---- Writing files whole ----
// Replaces the file at an engine path with `size` bytes so that it is never left half written:
// the bytes go to a new file in the same folder, which is flushed to the disk and then renamed
// over the old one (keeping the old file's permissions). An old file without write permission is
// refused with EACCES. Returns 0, or the errno of the step that failed; the old file is then
// unchanged and the new one removed.
int ReplaceEngineFile(std::string_view enginePath, const void* data, size_t size);
// Creates the folder at an engine path (its parent must exist). Returns 0, or the errno.
int MakeEngineFolder(std::string_view enginePath);

// ---- Files and folders (engine paths, resolved as above) ----
// Opens the native `path` for reading ("rb"). Only a regular file opens: a folder, a named pipe or
// a device is refused at once, never waited on (errno EISDIR for a folder, EINVAL for the others).
// Null with errno set when the file cannot be opened.
FILE* OpenRegularFile(const std::string& path);
// Opens the resolved path for reading, as OpenRegularFile.
FILE* OpenEngineFile(std::string_view enginePath);

struct FolderEntry {
    std::string name;  // Shift-JIS
    bool isFolder;
};
// The entries of a folder except "." and "..", sorted by name. Returns 0, or -1 when the folder
// cannot be read.
int ListEngineFolder(std::string_view enginePath, std::vector<FolderEntry>* entries);

// ---- Memory ----
struct MemoryStatus {
    uint64_t totalBytes;      // physical memory
    uint64_t availableBytes;  // free for new use, without dropping anything
    uint32_t loadPercent;     // 0..100: the part in use
};
MemoryStatus GetMemoryStatus();

// ---- Clipboard: text in Shift-JIS (the system's clipboard holds UTF-8) ----
void SetClipboardText(std::string_view text);
// False when the clipboard holds no text.
bool GetClipboardText(std::string* text);

// ---- The text-input dialog: a caption, a prompt, an edit box with an initial text and OK ----
struct InputDialogView {
    std::string caption;  // Shift-JIS
    std::string prompt;
    std::string initial;
    // Once this flag is set (the quit request), a dialog still shown is given up as cancelled.
    const std::atomic<bool>* leaveWhen = nullptr;
};
// Shows the dialog modally. 0 when it ended through OK, with the edit box's text (Shift-JIS) in
// *answer; -1 when it was cancelled or could not be shown, with the reason (UTF-8) in *failure.
// sdl: `zenity --entry` found on PATH. Headless: recorded in g_recordedInputDialogs and answered
// from the queued answers, else with the initial text as if OK had been pressed at once.
int RunInputDialog(const InputDialogView& view, std::string* answer, std::string* failure);
extern std::vector<InputDialogView> g_recordedInputDialogs;
// Queues the answer of the next headless input dialog (Shift-JIS); CANCEL_INPUT_DIALOG cancels it.
inline constexpr const char* CANCEL_INPUT_DIALOG = nullptr;
void QueueInputDialogAnswer(const char* answer);

// ---- Files and folders for scripts (engine paths) ----
// Copies a file over any file of the target's name; the copy is written whole beside the target
// and renamed over it, so a failure leaves the old target as it was. 0, or the errno.
int CopyEngineFile(std::string_view from, std::string_view to);
// Deletes a file (never a folder). 0, or the errno.
int DeleteEngineFile(std::string_view enginePath);
// Removes an empty folder. 0, or the errno.
int RemoveEngineFolder(std::string_view enginePath);
struct EnginePathInfo {
    bool isFolder;
    uint64_t size;  // bytes of a file, 0 for a folder
};
// What lies at an engine path; -1 when nothing does.
int QueryEnginePath(std::string_view enginePath, EnginePathInfo* info);

// ---- Opening files as the desktop does ----
// Splits a command line into arguments: blanks separate, double quotes group (with "\" escaping
// the next character inside them). With desktopFieldCodes, "%x" field codes are dropped and "%%"
// is a "%", as in the Exec lines of desktop files.
std::vector<std::string> SplitCommandLine(std::string_view line, bool desktopFieldCodes);
// The folders of a colon-separated list (as XDG_DATA_DIRS), empty entries left out.
std::vector<std::string> SplitFolderList(std::string_view list);
// Opens `target` (a native path or a URL): an executable file is started with `args`, anything
// else is handed to `xdg-open` (found on PATH). With `waitUnless`, returns when the started
// program has ended or that flag is set (AwaitProgramEnd); without, at once. 0 when a program was
// started.
int OpenWithDesktop(const std::string& target, const std::vector<std::string>& args,
                    const std::atomic<bool>* waitUnless);
// ---- What the system report states about the machine ----
struct DisplayDeviceInfo {
    std::string name;         // UTF-8
    std::string description;  // UTF-8
    bool attached;            // part of the desktop
    bool primary;
};
struct SoundDeviceInfo {
    std::string name;  // UTF-8
    bool readable;     // false: its format could not be read (the values below are 0)
    int32_t frequency;
    int32_t bits;      // bits per sample
    int32_t channels;
};
struct DisplayModeInfo {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t frequency;
};
struct SystemProbes {
    std::string cpuName;  // the processor's brand text, empty when it reports none
    MemoryStatus memory;
    bool administrator;   // the effective user is root
    bool displayDevicesListed;  // false: the display devices cannot be listed
    std::vector<DisplayDeviceInfo> displayDevices;
    std::vector<SoundDeviceInfo> soundOutputs;
    std::vector<SoundDeviceInfo> soundInputs;
    std::vector<DisplayModeInfo> displayModes;  // of the primary display, in the system's order
};
// sdl: the real machine (CPUID, memory, the effective user, SDL2's displays, modes and audio
// devices). headless: fixed values, the same on every machine: the processor "Tavren Headless
// CPU", 8192 MB of memory of which 6144 MB are free, no administrator, the displays "headless-0"
// (primary) and "headless-1" (attached), the output "Headless Output" (44100 Hz, 16 bits,
// stereo), the inputs "Headless Input" (22050 Hz, 8 bits, mono) and an unreadable "Headless
// Line In", and the modes 640x480 at 8 bits, then 640x480, 1280x720 and 1920x1080 at 32 bits,
// all 60 Hz.
SystemProbes QuerySystemProbes();
// The processor's brand text through CPUID leaves 0x80000002..4; empty when it has none.
std::string CpuBrandName();
