// The choice of the backend, and the message-box records both backends share: the headless
// backend answers every box this way, the sdl backend when it cannot show one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/sound.h"
#include "platform/tray.h"
#include "platform/window.h"

// Starts as the headless backend, so calls made before InitPlatform have a table to go through;
// InitPlatform replaces it.
const PlatformBackend* g_platformBackend = &g_headlessBackend;
std::vector<RecordedMessageBox> g_recordedMessageBoxes;
std::vector<InputDialogView> g_recordedInputDialogs;
DrawnBoxes g_drawnBoxes;

namespace {
// Guards the three queues below and both record vectors, g_recordedMessageBoxes and
// g_recordedInputDialogs.
std::mutex s_boxMutex;
// Answers given to unshown message boxes and error dialogs, taken from the front in the order they
// were queued.
std::deque<int> s_queuedAnswers;
// A queued nullopt makes the next unshown input dialog report a cancel.
std::deque<std::optional<std::string>> s_queuedInputs;
// The caption and text are copied into strings, so the caller's buffers need not outlive the post.
struct PostedBox {
    std::string caption, text;
    uint32_t type;
};
std::deque<PostedBox> s_postedBoxes;

// Folds a text onto one line for standard error: a newline becomes the two characters backslash
// and n, and a carriage return is dropped, so "a\r\nb" comes out as a, backslash, n, b.
std::string OneLine(const std::string& utf8) {
    std::string out;
    for (char c : utf8) {
        if (c == '\n') {
            out += "\\n";
        } else if (c != '\r') {
            out.push_back(c);
        }
    }
    return out;
}

// Ends the windows and the backend that made them.
void EndBackend() {
    // The sound output closes and every window is destroyed before the backend's shutdown runs,
    // the order the backend table asks for.
    CloseSoundOutput();
    ShutdownPlatformWindows();
    g_platformBackend->shutdown();
}

}  // namespace

int InitPlatform() {
    // A second InitPlatform first ends the backend it chose before; the first call ends the
    // headless default, whose shutdown only resets its state.
    EndBackend();
    const char* choice = std::getenv("TAVREN_PLATFORM");
    // TAVREN_PLATFORM picks a backend by its name; any other value falls through to the display
    // check below.
    if (choice && std::strcmp(choice, g_headlessBackend.name) == 0) {
        g_platformBackend = &g_headlessBackend;
    } else if (choice && std::strcmp(choice, g_sdlBackend.name) == 0) {
        g_platformBackend = &g_sdlBackend;
    } else {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // A variable that is set but empty counts as no display, so an X11 or Wayland display must
        // be named for the sdl backend to be chosen.
        bool display = (x11 && *x11) || (wayland && *wayland);
        g_platformBackend = display ? &g_sdlBackend : &g_headlessBackend;
    }
    // Values injected by tests do not outlive the platform.
    SetFakeLocalTime(nullptr);
    SetFakeHostInfo(nullptr);
    // The window table is set up before the backend's init, and InitPlatform returns that init's
    // result: 0, or -1 when the backend cannot start.
    InitPlatformWindows();
    return g_platformBackend->init();
}

void ShutdownPlatform() {
    // The tray goes first, while its backend still runs.
    ShutdownPlatformTray();
    EndBackend();
    // Queued answers, posted boxes and both record vectors are emptied, so nothing from one run
    // reaches the next.
    std::lock_guard<std::mutex> lock(s_boxMutex);
    s_queuedAnswers.clear();
    g_recordedMessageBoxes.clear();
    s_queuedInputs.clear();
    g_recordedInputDialogs.clear();
    s_postedBoxes.clear();
}

// The answers in the order of the box's buttons; any button kind not listed here gets only
// ANSWER_OK.
std::vector<int> MessageBoxAnswers(uint32_t type) {
    switch (type & MSGBOX_BUTTONS_MASK) {
        case MSGBOX_OKCANCEL: return {ANSWER_OK, ANSWER_CANCEL};
        case MSGBOX_YESNOCANCEL: return {ANSWER_YES, ANSWER_NO, ANSWER_CANCEL};
        case MSGBOX_YESNO: return {ANSWER_YES, ANSWER_NO};
        default: return {ANSWER_OK};
    }
}

// The default-button bits, shifted down by 8, index the answers: a YESNO box with index 1 gives
// ANSWER_NO, and with index 2, which is past its two buttons, it falls back to ANSWER_YES.
int DefaultMessageBoxAnswer(uint32_t type) {
    std::vector<int> answers = MessageBoxAnswers(type);
    size_t index = (type & MSGBOX_DEFBUTTON_MASK) >> 8;
    return answers[index < answers.size() ? index : 0];
}

namespace {
// The caption of a box without one: the system's, "エラー".
const std::string& DefaultCaption() {
    // Converted once, on first use, and kept for the life of the program.
    static const std::string caption = Utf8ToCp932("エラー");
    return caption;
}
}  // namespace

int ShowMessageBox(const char* caption, const char* text, uint32_t type) {
    // A null caption takes the default caption, and null text becomes an empty string, so the
    // backend is never handed null.
    return g_platformBackend->messageBox(caption ? caption : DefaultCaption().c_str(), text ? text : "", type);
}

void PostMessageBox(const char* caption, const char* text, uint32_t type) {
    g_platformBackend->postMessageBox(caption ? caption : DefaultCaption().c_str(), text ? text : "", type);
}

void QueuePostedMessageBox(const char* caption, const char* text, uint32_t type) {
    std::lock_guard<std::mutex> lock(s_boxMutex);
    s_postedBoxes.push_back({caption, text, type});
}

// Each box is taken out under the lock and shown after the lock is released. ShowMessageBox can
// reach AnswerUnshownMessageBox, which takes the same non-recursive mutex, so holding it here
// would deadlock.
void ShowPostedMessageBoxes() {
    for (;;) {
        PostedBox box;
        {
            std::lock_guard<std::mutex> lock(s_boxMutex);
            if (s_postedBoxes.empty()) return;
            box = std::move(s_postedBoxes.front());
            s_postedBoxes.pop_front();
        }
        ShowMessageBox(box.caption.c_str(), box.text.c_str(), box.type);
    }
}

int AnswerUnshownMessageBox(const char* caption, const char* text, uint32_t type) {
    // The box's default button answers unless a queued answer is waiting.
    int answer = DefaultMessageBoxAnswer(type);
    std::lock_guard<std::mutex> lock(s_boxMutex);
    if (!s_queuedAnswers.empty()) {
        answer = s_queuedAnswers.front();
        s_queuedAnswers.pop_front();
    }
    std::fprintf(stderr, "message box: %s: %s\n", OneLine(Cp932ToUtf8(caption)).c_str(),
                 OneLine(Cp932ToUtf8(text)).c_str());
    // The record keeps the caption and text still in CP932, together with the answer that was
    // given.
    g_recordedMessageBoxes.push_back({caption, text, type, answer});
    return answer;
}

void QueueMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> lock(s_boxMutex);
    s_queuedAnswers.push_back(answer);
}

void ClearMessageBoxRecords() {
    std::lock_guard<std::mutex> lock(s_boxMutex);
    g_recordedMessageBoxes.clear();
    s_queuedAnswers.clear();
}

void RunErrorDialog(const ErrorDialogView& view, void (*onEdit)()) { g_platformBackend->errorDialog(view, onEdit); }

// Carriage returns are removed once, so the logged text and the recorded text are the same.
void AnswerUnshownErrorDialog(const ErrorDialogView& view, void (*onEdit)()) {
    std::string text = view.text;
    std::erase(text, '\r');
    std::fprintf(stderr, "message box: %s: %s\n", OneLine(Cp932ToUtf8(view.caption)).c_str(),
                 OneLine(Cp932ToUtf8(text)).c_str());
    // Each queued ERROR_DIALOG_EDIT runs onEdit and the dialog waits again; it ends at
    // ERROR_DIALOG_END or when no usable answer is at the front.
    for (;;) {
        int answer = ERROR_DIALOG_END;
        {
            std::lock_guard<std::mutex> lock(s_boxMutex);
            // Only EDIT and END answers are taken; any other answer stays at the front for the
            // next message box.
            if (!s_queuedAnswers.empty() &&
                (s_queuedAnswers.front() == ERROR_DIALOG_EDIT || s_queuedAnswers.front() == ERROR_DIALOG_END)) {
                answer = s_queuedAnswers.front();
                s_queuedAnswers.pop_front();
            }
        }
        if (answer == ERROR_DIALOG_END) break;
        // An EDIT answer is used up even when the edit button is disabled, but onEdit then does
        // not run.
        if (view.edit == EditButton::ENABLED && onEdit) onEdit();
    }
    std::lock_guard<std::mutex> lock(s_boxMutex);
    // The dialog is recorded as an OK box with an error icon whose answer is always
    // ERROR_DIALOG_END.
    g_recordedMessageBoxes.push_back({view.caption, text, MSGBOX_OK | MSGBOX_ICONERROR, ERROR_DIALOG_END});
}

void SetClipboardText(std::string_view text) { g_platformBackend->setClipboardText(text); }

bool GetClipboardText(std::string* text) {
    // Cleared first, so that a false return leaves an empty text.
    text->clear();
    return g_platformBackend->getClipboardText(text);
}

int RunInputDialog(const InputDialogView& view, std::string* answer, std::string* failure) {
    // Both outputs are cleared before the backend fills at most one of them.
    answer->clear();
    failure->clear();
    return g_platformBackend->inputDialog(view, answer, failure);
}

void QueueInputDialogAnswer(const char* answer) {
    std::lock_guard<std::mutex> lock(s_boxMutex);
    // A null answer is queued as a cancel.
    s_queuedInputs.push_back(answer ? std::optional<std::string>(answer) : std::nullopt);
}

// The view is recorded before it is answered, so a cancelled dialog is recorded too.
int AnswerUnshownInputDialog(const InputDialogView& view, std::string* answer, std::string* failure) {
    std::lock_guard<std::mutex> lock(s_boxMutex);
    g_recordedInputDialogs.push_back(view);
    // Without a queued answer the initial text answers; a view with no initial text is then
    // cancelled.
    std::optional<std::string> queued = view.initial;
    if (!s_queuedInputs.empty()) {
        queued = s_queuedInputs.front();
        s_queuedInputs.pop_front();
    }
    if (!queued) {
        *failure = "the input dialog was cancelled";
        // -1 with a failure text and an untouched answer; 0 with the answer set.
        return -1;
    }
    *answer = *queued;
    return 0;
}
