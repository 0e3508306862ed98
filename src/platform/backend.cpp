#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/platform.h"
#include "platform/window.h"

PlatformBackend g_platformBackend = PlatformBackend::HEADLESS;
std::vector<RecordedMessageBox> g_recordedMessageBoxes;

namespace {
std::mutex s_boxMutex;
std::deque<int> s_queuedAnswers;

// The answers of a button set, in the order of its buttons.
std::vector<int> AnswersOf(uint32_t type) {
    switch (type & MSGBOX_BUTTONS_MASK) {
        case MSGBOX_OKCANCEL: return {ANSWER_OK, ANSWER_CANCEL};
        case MSGBOX_YESNOCANCEL: return {ANSWER_YES, ANSWER_NO, ANSWER_CANCEL};
        case MSGBOX_YESNO: return {ANSWER_YES, ANSWER_NO};
        default: return {ANSWER_OK};
    }
}

int DefaultAnswer(uint32_t type) {
    std::vector<int> answers = AnswersOf(type);
    size_t index = (type & MSGBOX_DEFBUTTON_MASK) >> 8;
    return answers[index < answers.size() ? index : 0];
}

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

int ShowSdlMessageBox(const std::string& caption, const std::string& text, uint32_t type, int* answer) {
    static const char* const kLabels[] = {"", "OK", "Cancel", "", "", "", "Yes", "No"};
    std::vector<int> answers = AnswersOf(type);
    int defaultAnswer = DefaultAnswer(type);
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (int a : answers) {
        SDL_MessageBoxButtonData b{};
        b.buttonid = a;
        b.text = kLabels[a];
        if (a == defaultAnswer) b.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (a == ANSWER_CANCEL || (answers.size() == 1)) b.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons.push_back(b);
    }
    SDL_MessageBoxData data{};
    uint32_t icon = type & MSGBOX_ICON_MASK;
    data.flags = icon == MSGBOX_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                 : icon == MSGBOX_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                              : SDL_MESSAGEBOX_INFORMATION;
    data.title = caption.c_str();
    data.message = text.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    return SDL_ShowMessageBox(&data, answer);
}

// The error dialog as a message box. Returns the button pressed, -1 when the box was closed
// without one, or -2 when no box could be shown.
int ShowSdlErrorDialog(const ErrorDialogView& view) {
    std::string caption = Cp932ToUtf8(view.caption);
    std::string text = Cp932ToUtf8(view.text);
    std::erase(text, '\r');  // the message box breaks lines at LF alone
    std::vector<SDL_MessageBoxButtonData> buttons;
    if (view.edit == EditButton::ENABLED) {
        SDL_MessageBoxButtonData edit{};
        edit.buttonid = ERROR_DIALOG_EDIT;
        edit.text = "編集(E)";
        if (view.defaultButton == ERROR_DIALOG_EDIT) edit.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        buttons.push_back(edit);
    }
    SDL_MessageBoxButtonData end{};
    end.buttonid = ERROR_DIALOG_END;
    end.text = "終了(X)";
    if (view.defaultButton == ERROR_DIALOG_END) end.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    buttons.push_back(end);
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_ERROR;
    data.title = caption.c_str();
    data.message = text.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    int answer = -1;
    if (SDL_ShowMessageBox(&data, &answer) != 0) return -2;
    return answer;
}

}  // namespace

int InitPlatform() {
    const char* choice = std::getenv("TAVREN_PLATFORM");
    if (choice && std::strcmp(choice, "headless") == 0) {
        g_platformBackend = PlatformBackend::HEADLESS;
    } else if (choice && std::strcmp(choice, "sdl") == 0) {
        g_platformBackend = PlatformBackend::SDL;
    } else {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        bool display = (x11 && *x11) || (wayland && *wayland);
        g_platformBackend = display ? PlatformBackend::SDL : PlatformBackend::HEADLESS;
    }
    // Values injected by tests do not outlive the platform.
    SetFakeLocalTime(nullptr);
    SetFakeHostInfo(nullptr);
    if (g_platformBackend == PlatformBackend::HEADLESS) {
        UseFakeClock(0);
    } else {
        UseRealClock();
    }
    InitPlatformWindows();
    return 0;
}

void ShutdownPlatform() {
    ShutdownPlatformWindows();
    std::lock_guard<std::mutex> lock(s_boxMutex);
    s_queuedAnswers.clear();
    g_recordedMessageBoxes.clear();
}

int ShowMessageBox(const char* caption, const char* text, uint32_t type) {
    std::string captionUtf8 = Cp932ToUtf8(caption ? caption : "Error");
    std::string textUtf8 = Cp932ToUtf8(text ? text : "");
    int answer = DefaultAnswer(type);
    if (g_platformBackend == PlatformBackend::SDL &&
        ShowSdlMessageBox(captionUtf8, textUtf8, type, &answer) == 0) {
        return answer < 0 ? DefaultAnswer(type) : answer;
    }
    // Headless, or SDL could not show the box (no display): answer without waiting.
    std::lock_guard<std::mutex> lock(s_boxMutex);
    if (!s_queuedAnswers.empty()) {
        answer = s_queuedAnswers.front();
        s_queuedAnswers.pop_front();
    }
    std::fprintf(stderr, "message box: %s: %s\n", OneLine(captionUtf8).c_str(), OneLine(textUtf8).c_str());
    g_recordedMessageBoxes.push_back({caption ? caption : "Error", text ? text : "", type, answer});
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

void RunErrorDialog(const ErrorDialogView& view, void (*onEdit)()) {
    if (g_platformBackend == PlatformBackend::SDL) {
        // The dialog closes only through End: Edit and a close without a button show it again.
        for (;;) {
            int answer = ShowSdlErrorDialog(view);
            if (answer == ERROR_DIALOG_END) return;
            if (answer == -2) break;
            if (answer == ERROR_DIALOG_EDIT && onEdit) onEdit();
        }
    }
    // Headless, or SDL could not show the box: write it and take the queued presses.
    std::string text = view.text;
    std::erase(text, '\r');
    std::fprintf(stderr, "message box: %s: %s\n", OneLine(Cp932ToUtf8(view.caption)).c_str(),
                 OneLine(Cp932ToUtf8(text)).c_str());
    for (;;) {
        int answer = ERROR_DIALOG_END;
        {
            std::lock_guard<std::mutex> lock(s_boxMutex);
            if (!s_queuedAnswers.empty() &&
                (s_queuedAnswers.front() == ERROR_DIALOG_EDIT || s_queuedAnswers.front() == ERROR_DIALOG_END)) {
                answer = s_queuedAnswers.front();
                s_queuedAnswers.pop_front();
            }
        }
        if (answer == ERROR_DIALOG_END) break;
        if (view.edit == EditButton::ENABLED && onEdit) onEdit();
    }
    std::lock_guard<std::mutex> lock(s_boxMutex);
    g_recordedMessageBoxes.push_back({view.caption, text, MSGBOX_OK | MSGBOX_ICONERROR, ERROR_DIALOG_END});
}
