#include "movie/flash_commands.h"

#include <charconv>
#include <cstdio>

#include "core/errors.h"
#include "core/files.h"
#include "desktop/window.h"
#include "movie/flash_host.h"
#include "platform/platform.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/value_operators.h"
#include "script/variables.h"

uint8_t g_flashPlaying = 0;
int32_t g_flashTotalFrames = 0;
int32_t g_flashValue = 0;
int32_t g_flashRect[4] = {};
std::string g_flashFile;

namespace {

// Argument ids of #17.
enum : int { A_FILE = 0, A_START, A_X, A_Y, A_WIDTH, A_HEIGHT, A_VALUE };
// Selectors of #19, the first present one answered into argument 9.
enum : int {
    S_PLAYING = 0, S_ROOT_VARIABLE, S_X, S_Y, S_WIDTH, S_HEIGHT, S_FRAME, S_VALUE, S_TOTAL_FRAMES,
    S_COUNT, A_RESULT = S_COUNT,
};

// The root variable a movie hands its scripts' value through.
constexpr const char* ROOT_VARIABLE = "tavrix";

const CommandSlot FLASH_COMMANDS[] = {
    {CMD_FLASH, CmdFlash, "snnnnnn"},
    {CMD_FLASH_CLOSE, CmdFlashClose, ""},
    {CMD_FLASH_STATUS, CmdFlashStatus, "---------o"},
};

// The placement a chosen file gets where #17 gives none: the top left corner and window 0's
// game size.
void DefaultPlacement() {
    const WindowObject* main = g_windows[0];
    const int32_t defaults[4] = {0, 0, main ? main->gameWidth : 0, main ? main->gameHeight : 0};
    for (int i = 0; i < 4; ++i) {
        if (!HasArg(A_X + i)) g_flashRect[i] = defaults[i];
    }
}

// Starts the chosen file in place of the movie held: the state says it plays only when the host
// took it.
void StartFlash(int32_t value) {
    g_flashHost->close();
    const int32_t frames = g_flashHost->open(g_flashFile.c_str(), g_flashRect);
    g_flashPlaying = frames >= 0 ? 1 : 0;
    g_flashTotalFrames = frames >= 0 ? frames : 0;
    g_flashValue = value;
}

// Selector 1: the movie's root variable as an integer. A movie in a player without that variable,
// or whose variable does not hold an integer, gets the box and 0; no movie in a player gives 0.
int64_t RootVariableValue() {
    std::string text;
    const FlashVariable found = g_flashHost->rootVariable(ROOT_VARIABLE, &text);
    if (found == FlashVariable::NO_PLAYER) return 0;
    int64_t value = 0;
    const char* end = text.data() + text.size();
    if (found == FlashVariable::FOUND && !text.empty()) {
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        if (error == std::errc() && stop == end) return value;
    }
    ErrorBox(nullptr,
             Utf8ToCp932("変数 %s が見つかりませんでした。\r\nルートの変数になっているか、また整数が格納されているか、"
                         "\r\n確認してください。"),
             ROOT_VARIABLE);
    return 0;
}

int64_t StatusValue(int selector) {
    switch (selector) {
        case S_PLAYING: return g_flashHost->playing() ? 1 : 0;
        case S_ROOT_VARIABLE: return RootVariableValue();
        case S_X: case S_Y: case S_WIDTH: case S_HEIGHT: return g_flashRect[selector - S_X];
        case S_FRAME: return g_flashPlaying ? g_flashHost->currentFrame() : 0;
        case S_VALUE: return g_flashPlaying ? g_flashValue : 0;
        case S_TOTAL_FRAMES: return g_flashPlaying ? g_flashTotalFrames : 0;
    }
    return 0;
}

}  // namespace

const FolderCommands g_flashCommands = {"movie", FLASH_COMMANDS};

int CmdFlash() {
    if (FetchCommandArgs(CMD_FLASH) != 0) return -1;
    for (int i = 0; i < 4; ++i) {
        if (HasArg(A_X + i)) {
            g_flashRect[i] = static_cast<int32_t>(ApplyValueOperator(ArgOperator(A_X + i), g_flashRect[i], NumberArg(A_X + i)));
        }
    }
    const int32_t value = static_cast<int32_t>(NumberArg(A_VALUE));
    if (HasArg(A_FILE)) {
        std::string name = StringArg(A_FILE);
        LowerCaseAscii(name.data());
        SlashesToBackslashes(name.data());
        DefaultPlacement();
        FILE* file = OpenEngineFile(name);
        if (!file) {
            ReportErrorAtF(ERR_FILE_MISSING, 1, name);
            return -1;
        }
        std::fclose(file);
        g_flashFile = name;
        g_flashPlaying = 0;
    }
    if (NumberArg(A_START) == 1) StartFlash(value);
    return 0;
}

int CmdFlashClose() {
    if (FetchCommandArgs(CMD_FLASH_CLOSE) != 0) return -1;
    g_flashHost->close();
    g_flashFile.clear();
    g_flashPlaying = 0;
    g_flashValue = 0;
    g_flashTotalFrames = 0;
    return 0;
}

int CmdFlashStatus() {
    if (FetchCommandArgs(CMD_FLASH_STATUS) != 0) return -1;
    for (int selector = 0; selector < S_COUNT; ++selector) {
        if (!HasArg(selector)) continue;
        const int64_t value = StatusValue(selector);
        const ArgVarRef out = VarRefArg(A_RESULT);
        if (out.present) StoreVarInt(static_cast<uint32_t>(out.variable), out.element, value);
        return 0;
    }
    return 0;
}

void InitFlash() {
    g_flashHost = &g_unavailableFlashHost;
    g_flashUnavailableShown = false;
    g_flashPlaying = 0;
    g_flashTotalFrames = 0;
    g_flashValue = 0;
    for (int32_t& side : g_flashRect) side = 0;
    g_flashFile.clear();
}

void ShutdownFlash() { g_flashHost->close(); }
