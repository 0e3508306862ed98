// The sdl backend: real windows, their input and what they show (window.cpp, input.cpp,
// present.cpp), message boxes and the error dialog drawn by the engine, the system's clipboard, the
// input dialog shown by zenity, the real clock, the real desktop's mode and the machine's probes
// for the system report.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/tray/dbus_library.h"
#include "platform/sound_internal.h"
#include "platform/platform.h"
#include "platform/sdl/backend.h"

int InitSdlSubSystem(uint32_t flags) {
    // SDL's first start in the process connects to the session bus, and where there is none
    // libdbus starts one of its own (dbus-launch, and a dbus-daemon that stays after the game
    // ends). For that start an address that leads nowhere stands in for the missing bus; SDL then
    // does without one for the rest of the run. The environment is the user's again at once, for
    // the programs the game starts.
    static std::once_flag s_firstStart;
    int result = 0;
    bool started = false;
    std::call_once(s_firstStart, [&] {
        const bool noBus = !std::getenv("DBUS_SESSION_BUS_ADDRESS") && UserBusSocketPath().empty();
        if (noBus) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        result = g_sdl.SDL_InitSubSystem(flags);
        if (noBus) unsetenv("DBUS_SESSION_BUS_ADDRESS");
        started = true;
    });
    return started ? result : g_sdl.SDL_InitSubSystem(flags);
}

namespace {

int Init() {
    if (!LoadSdl()) {
        std::fprintf(stderr,
                     "tavren: SDL2 (%s) cannot be loaded: without it there is no window, input or sound, and "
                     "the game does not start. Install libsdl2-2.0-0.\n",
                     SDL_LIBRARY_NAME);
        return -1;
    }
    UseRealClock();
    InitSdlVideo();
    return 0;
}

// The boxes are drawn by the engine (g_drawnBoxes); without them a box is answered as headless
// answers it, without waiting. A box whose window cannot be made answers 0, a box that failed,
// never one of its buttons (the drawn box has logged it).
int ShowSdlMessageBox(const char* caption, const char* text, uint32_t type) {
    if (!g_drawnBoxes.messageBox) return AnswerUnshownMessageBox(caption, text, type);
    return std::max(g_drawnBoxes.messageBox(caption, text, type), 0);
}

// A box waits for the user on the window thread: another thread leaves it to the main loop.
void PostSdlMessageBox(const char* caption, const char* text, uint32_t type) {
    if (IsWindowThread()) {
        ShowSdlMessageBox(caption, text, type);
    } else {
        QueuePostedMessageBox(caption, text, type);
    }
}

void RunSdlErrorDialog(const ErrorDialogView& view, void (*onEdit)()) {
    if (!g_drawnBoxes.errorDialog || g_drawnBoxes.errorDialog(view, onEdit) != 0) AnswerUnshownErrorDialog(view, onEdit);
}

HostInfo SdlHostInfo() {
    DesktopMode mode{1920, 1080, 32, 60};
    SDL_DisplayMode sdl{};
    if (g_sdl.SDL_WasInit(SDL_INIT_VIDEO) && g_sdl.SDL_GetDesktopDisplayMode(0, &sdl) == 0) {
        mode = {sdl.w, sdl.h, SdlModeBits(sdl.format), sdl.refresh_rate};
    }
    int joysticks = g_sdl.SDL_WasInit(SDL_INIT_JOYSTICK) ? g_sdl.SDL_NumJoysticks() : 0;
    return RealHostInfo(mode, joysticks > 0 ? static_cast<uint32_t>(joysticks) : 0u);
}

// SDL's clipboard belongs to its video subsystem, which lives on the window thread.
void SetSdlClipboardText(std::string_view text) {
    std::string utf8 = Cp932ToUtf8(text);
    RunOnMainThread([&] { g_sdl.SDL_SetClipboardText(utf8.c_str()); });
}

bool GetSdlClipboardText(std::string* text) {
    bool found = false;
    RunOnMainThread([&] {
        if (!g_sdl.SDL_HasClipboardText()) return;
        char* utf8 = g_sdl.SDL_GetClipboardText();
        if (!utf8) return;
        found = true;
        *text = Utf8ToCp932(utf8);
        g_sdl.SDL_free(utf8);
    });
    return found;
}

// zenity reads the prompt as a label with escapes ("\n") and mnemonics ("_x"): both are doubled
// so that the text shows as it stands.
std::string ZenityLabel(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '_') out.push_back(c);
        out.push_back(c);
    }
    return out;
}

// The devices one direction of SDL2's audio offers, with the format each prefers.
std::vector<SoundDeviceInfo> SdlSoundDevices(int capture) {
    std::vector<SoundDeviceInfo> devices;
    int count = g_sdl.SDL_GetNumAudioDevices(capture);
    for (int i = 0; i < count; ++i) {
        const char* name = g_sdl.SDL_GetAudioDeviceName(i, capture);
        SDL_AudioSpec spec{};
        SoundDeviceInfo device{name ? name : "", false, 0, 0, 0};
        if (g_sdl.SDL_GetAudioDeviceSpec(i, capture, &spec) == 0) {
            device = {device.name, true, spec.freq, static_cast<int32_t>(SDL_AUDIO_BITSIZE(spec.format)), spec.channels};
        }
        devices.push_back(device);
    }
    return devices;
}

SystemProbes SdlSystemProbes() {
    SystemProbes probes;
    probes.cpuName = CpuBrandName();
    probes.memory = GetMemoryStatus();
    probes.administrator = geteuid() == 0;
    int displays = g_sdl.SDL_WasInit(SDL_INIT_VIDEO) ? g_sdl.SDL_GetNumVideoDisplays() : -1;
    probes.displayDevicesListed = displays > 0;
    const char* driver = g_sdl.SDL_GetCurrentVideoDriver();
    for (int i = 0; i < displays; ++i) {
        const char* name = g_sdl.SDL_GetDisplayName(i);
        SDL_Rect bounds{};
        // The primary display is the one at the desktop's origin.
        bool primary = g_sdl.SDL_GetDisplayBounds(i, &bounds) == 0 && bounds.x == 0 && bounds.y == 0;
        probes.displayDevices.push_back({name ? name : "", driver ? driver : "", true, primary});
    }
    if (displays > 0) {
        SDL_DisplayMode mode{};
        for (int i = 0; i < 10000 && g_sdl.SDL_GetDisplayMode(0, i, &mode) == 0; ++i) {
            probes.displayModes.push_back(
                {mode.w, mode.h, SdlModeBits(mode.format), mode.refresh_rate});
        }
    }
    // The audio part is started for the question when the sound output has not started it.
    if (InitSdlSubSystem(SDL_INIT_AUDIO) == 0) {
        probes.soundOutputs = SdlSoundDevices(0);
        probes.soundInputs = SdlSoundDevices(1);
        g_sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return probes;
}

}  // namespace

int RunZenityEntry(const InputDialogView& view, std::string* answer, std::string* failure) {
    std::string output;
    int status = RunProgramForOutput({"zenity", "--entry", "--title=" + Cp932ToUtf8(view.caption),
                                      "--text=" + ZenityLabel(Cp932ToUtf8(view.prompt)),
                                      "--entry-text=" + Cp932ToUtf8(view.initial)},
                                     &output, view.leaveWhen);
    if (status == PROGRAM_NOT_STARTED) {
        *failure = std::string("zenity could not be started: ") + std::strerror(errno);
        return -1;
    }
    if (status == PROGRAM_ABANDONED) {
        *failure = "the input dialog was given up: the program is ending";
        return -1;
    }
    if (status != 0) {
        *failure = status == 1 ? "the input dialog was cancelled"
                               : "zenity ended with the status " + std::to_string(status);
        return -1;
    }
    if (!output.empty() && output.back() == '\n') output.pop_back();
    *answer = Utf8ToCp932(output);
    return 0;
}

const PlatformBackend g_sdlBackend = {
    .name = "sdl",
    .init = Init,
    .shutdown = ShutdownSdlVideo,
    .createWindow = CreateSdlWindow,
    .destroyWindow = DestroySdlWindow,
    .showWindow = ShowSdlWindow,
    .setWindowTitle = SetSdlWindowTitle,
    .applyTopmost = ApplySdlTopmost,
    .moveWindow = MoveSdlWindow,
    .refreshWindowRect = RefreshSdlWindowRect,
    .frameSize = GetSdlFrameSize,
    .clientOrigin = GetSdlClientOrigin,
    .isIconic = SdlWindowIconic,
    .isMaximized = SdlWindowMaximized,
    .isVisible = SdlWindowVisible,
    .activateWindow = ActivateSdlWindow,
    .workArea = GetSdlWorkArea,
    .workAreaAt = GetSdlWorkAreaAt,
    .screenSize = GetSdlScreenSize,
    .windowMonitor = GetSdlWindowMonitor,
    .displayModes = GetSdlDisplayModes,
    .enterFullScreen = EnterSdlFullScreen,
    .leaveFullScreen = LeaveSdlFullScreen,
    .revertWindowManagerFullScreen = RevertSdlWindowManagerFullScreen,
    .flashWindow = FlashSdlWindow,
    .applyOwner = ApplySdlOwner,
    .applyStyle = ApplySdlStyle,
    .applyAspect = ApplySdlAspect,
    .applyShape = ApplySdlShape,
    .applyMenuBar = ApplySdlMenuBar,
    .presentMenuBar = PresentSdlMenuBar,
    .startDrag = StartSdlDrag,
    .pumpEvents = PumpSdlEvents,
    .sleepOnWindowThread = SleepSdlWindowThread,
    .messageTaken = [](const WindowMessage&) {},
    .userPresent = [] { return true; },
    .allowScreenSaver = AllowSdlScreenSaver,
    .keyDown = GetSdlKeyDown,
    .cursorScreenPos = GetSdlCursorScreenPos,
    .setCursorScreenPos = SetSdlCursorScreenPos,
    .showCursor = ShowSdlCursor,
    .setSystemCursor = SetSdlSystemCursor,
    .setColorCursor = SetSdlColorCursor,
    .presentPixels = PresentSdlPixels,
    .presentFilled = PresentSdlFilled,
    .releaseGlContext = ReleaseSdlGlContext,
    .messageBox = ShowSdlMessageBox,
    .postMessageBox = PostSdlMessageBox,
    .errorDialog = RunSdlErrorDialog,
    .hostInfo = SdlHostInfo,
    .setClipboardText = SetSdlClipboardText,
    .getClipboardText = GetSdlClipboardText,
    .inputDialog = RunZenityEntry,
    .systemProbes = SdlSystemProbes,
    .soundOutput = &g_sdlSoundOutput,
};
