#include "shell/lifecycle.h"

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "compose/blend_tables.h"
#include "compose/pixel_ops.h"
#include "compose/workers.h"
#include "core/engine.h"
#include "core/errors.h"
#include "core/pack.h"
#include "core/sjis.h"
#include "core/tree.h"
#include "desktop/display_modes.h"
#include "desktop/input.h"
#include "desktop/window.h"
#include "gpu/device.h"
#include "gpu/directx_version.h"
#include "layers/layer.h"
#include "script/compiled_data.h"
#include "script/evaluator.h"
#include "script/math_commands.h"
#include "script/random.h"
#include "script/save_data.h"
#include "script/scheduler.h"
#include "shell/appended_data.h"
#include "shell/compiler_link.h"
#include "shell/frame.h"
#include "shell/settings.h"
#include "shell/system_report.h"
#include "sound/sound_thread.h"

char g_exePath[ENGINE_PATH_SIZE];
char g_instanceName[ENGINE_PATH_SIZE];
char g_appDataDir[ENGINE_PATH_SIZE];
char g_documentsDir[ENGINE_PATH_SIZE];

uint8_t g_osVersion;
uint8_t g_cpuCount;
int8_t g_workerCount;
uint8_t g_joystickCount;
LocalTime g_startTime;
uint8_t g_restartOnExit;

namespace {

const char* const STARTUP_LOCK_NAME = "tavren1";
const char* const SETTINGS_TOOL_UTF8 = "エンジン設定.exe";

bool s_tablesBuilt = false;

std::string Sjis(const char* utf8) { return Utf8ToCp932(utf8); }

// Applies `change` to every single-byte character, stepping over both bytes of a Shift-JIS one.
template <class F>
void ForEachSingleByte(std::string& text, F change) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsSjisLead(static_cast<uint8_t>(text[i]))) {
            ++i;
        } else {
            text[i] = change(text[i]);
        }
    }
}

std::string LowerCaseAscii(std::string text) {
    ForEachSingleByte(text, [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return text;
}

// A native path as an engine path: Shift-JIS with "\" separators.
std::string ToEnginePath(const std::string& native) {
    std::string path = Utf8ToCp932(native);
    ForEachSingleByte(path, [](char c) { return c == '/' ? '\\' : c; });
    return path;
}

void CopyPath(char* out, const std::string& text) {
    SjisCopyBounded(out, ENGINE_PATH_SIZE, text.data(), text.size());
}

bool EqualsIgnoringAsciiCase(const std::string& text, const char* option) {
    return LowerCaseAscii(text) == option;
}

// The option "/qzcfg": start the settings tool. It is a program of the original system that has
// no counterpart here, so the start fails and is reported as the system reports a program that
// cannot be started.
void StartSettingsTool() {
    std::string tool = Sjis(SETTINGS_TOOL_UTF8);
    if (SpawnProgram(ResolveEnginePath(tool), {"/qzcfg"}, "") != 0) {
        std::string text = Sjis("「エンジン設定.exe」を起動できませんでした。");
        ShowMessageBox(tool.c_str(), text.c_str(), MSGBOX_OK | MSGBOX_ICONERROR);
    }
}

std::thread s_engineThread;  // runs the frames when the project asks for an engine thread

bool DebugModeOn() { return g_debugMode != 0; }
// What the scheduler asks of the shell: the project's debug mode, the screen and game sizes and
// the frame step.
void InstallSchedulerShell() {
    ConnectSchedulerToShell();
    g_schedulerShell.debugMode = DebugModeOn;
}

}  // namespace

void InitLifecycle() {
    for (char* path : {g_exePath, g_instanceName, g_gameDir, g_appDataDir, g_documentsDir}) {
        path[0] = '\0';
    }
    g_osVersion = 0;
    g_cpuCount = 0;
    g_workerCount = 0;
    for (std::atomic<int32_t>& value : g_screenSize) value = 0;
    g_displayBits = 0;
    std::memset(g_clientSize, 0, sizeof g_clientSize);
    std::memset(g_displaySize, 0, sizeof g_displaySize);
    g_presentBuffer = nullptr;
    g_joystickCount = 0;
    g_startTime = {};
    g_restartOnExit = 0;
    s_tablesBuilt = false;
    g_directXVersion = -1;
}

void ShutdownLifecycle() {
    std::free(g_presentBuffer);
    InitLifecycle();
}

namespace {
// Without its lock files the engine cannot tell whether the game already runs: it says so and
// ends with a failure rather than ending silently.
int ReportLockFolderFailure() {
    ErrorBox(nullptr, "The lock files cannot be made in the folder %s.", Utf8ToCp932(NamedLockFolder()));
    return 1;
}
}  // namespace

int RunEngineProcess(int argc, const char* const* argv, const std::string& gameFolder) {
    // A raise request may come as soon as the instance lock is held. A logout, a shutdown or a
    // kill ends the game as the end command does: no box asks, every waiting loop lets go.
    InstallRaiseHandler();
    InstallEndSignalHandlers(&g_quitRequested);

    // Only one engine at a time goes through the instance check; any other ends silently.
    int startupLock = AcquireNamedLock(STARTUP_LOCK_NAME);
    if (startupLock == LOCK_FAILED) return ReportLockFolderFailure();
    if (startupLock < 0) return 0;
    InitModulePaths(gameFolder);
    int instanceLock = AcquireNamedLock(g_instanceName);
    if (instanceLock == LOCK_FAILED) {
        ReleaseNamedLock(startupLock);
        return ReportLockFolderFailure();
    }
    if (instanceLock < 0) {
        // This game already runs: its window comes forward, this process ends.
        if (instanceLock == LOCK_HELD) RaiseLockHolder(g_instanceName);
        ReleaseNamedLock(startupLock);
        return 0;
    }
    ReleaseNamedLock(startupLock);
    SetWorkingFolder(gameFolder);

    // The block appended to the program: a single-file game, perhaps a screen saver.
    std::string program = QueryHostInfo().executablePath;
    ApplyAppendedData(program, ReadAppendedDataOffset(program));
    if (g_screenSaverMode && HandleScreenSaverArgs(argc, argv) != 0) {
        ReleaseNamedLock(instanceLock);
        return 0;
    }

    if (StartEngine(argc, argv) == 0) RunMainLoop();
    ShutdownEngine();
    ReleaseNamedLock(instanceLock);
    if (g_restartOnExit) RestartProgram();
    return 0;
}

void InitModulePaths(const std::string& gameFolder) {
    HostInfo host = QueryHostInfo();
    CopyPath(g_exePath, LowerCaseAscii(ToEnginePath(host.executablePath)));
    std::string folder = ToEnginePath(gameFolder);
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    const std::string lower = LowerCaseAscii(folder);
    g_programDir.assign(lower, 0, SjisClampLength(lower.data(), lower.size(), ENGINE_PATH_SIZE - 1));
    // The instance is the folder as it was named: on Linux a folder beside it whose name differs
    // only in case is another game, which runs beside this one.
    ForEachSingleByte(folder, [](char c) { return c == '\\' ? ':' : c; });
    CopyPath(g_instanceName, folder);
    CopyPath(g_appDataDir, ToEnginePath(host.appDataDir));
    CopyPath(g_documentsDir, ToEnginePath(host.documentsDir));
}

void QuerySystemInfo() {
    HostInfo host = QueryHostInfo();
    g_osVersion = host.osVersionCode;
    g_cpuCount = static_cast<uint8_t>(host.cpuCount & 0xFF);
    int count = g_cpuCount < g_workerMin ? g_workerMin : g_cpuCount;
    g_workerCount = static_cast<int8_t>(count > g_workerMax ? g_workerMax : count);
    g_screenSize[0] = host.desktop.width;
    g_screenSize[1] = host.desktop.height;
    g_screenSize[2] = host.desktop.bitsPerPixel;
    g_screenSize[3] = static_cast<uint32_t>(host.desktop.refreshRate) < 60 ? -1 : host.desktop.refreshRate;
    // EnumMonitors: the monitor table of the display modes.
}

void InitEngineTables() {
    if (s_tablesBuilt) return;
    s_tablesBuilt = true;
    SeedRandom(NowMs());
    // The path special characters are a constant table of the object trees.
    // The blend kernels compute the products of the /256 and /255 lerp tables directly.
    InitBlendTables();
    // The evaluator entry table and the compound-assignment operators are constant tables.
    InstallKeyTransitions();
    InstallExprOps(1);
    InitOptionFlags();
    // The message state and the font list are made by their modules. The graphics interface's
    // version is asked where it is first needed (DirectXVersion).
}

int StartEngine(int argc, const char* const* argv) {
    CopyCommandLineArgs(argc, argv);
    LoadUserSettings();
    InitPixelOps(g_allowSse != 0, g_allowSse2 != 0);
    QuerySystemInfo();
    // The original refused some old systems by version code; this host reports 255 ("any other
    // system"), which always passes, and the check keeps its place.
    if (g_osVersion >= 1 && g_osVersion <= 19) {
        ErrorBox(Sjis("エラー").c_str(), Sjis("Windows95/NT3.5/NT4 では起動できません。"));
        return -1;
    }
    if (InitScrambleTables() != 0) return -1;
    if (EqualsIgnoringAsciiCase(g_commandLine[1], "/qzcfg")) {
        StartSettingsTool();
        return -1;
    }
    if (EqualsIgnoringAsciiCase(g_commandLine[1], "/info")) {
        ReportLicenseNotice();
        return -1;
    }
    if (BuildPackIndex() != 0) return -1;
    // Without compiled data in a pack the game is in development: its compiler delivers the files.
    if (!g_hasCompiledData) {
        if (RunCompilerLink() != 0) return -1;
    } else {
        CopyPath(g_gameDir, g_programDir);
    }
    InitEngineTables();
    ProbeFolderWritable();
    if (CreateWindowObjects() != 0) return -1;
    if (LoadProjectSettings() != 0) return -1;
    WindowObject* main = g_windows[0];
    main->gameWidth = g_mainGameWidth;
    main->gameHeight = g_mainGameHeight;
    main->shown = g_mainShown;

    // Window 0's sizes: a screen saver plays at the desktop's size; a game larger than the desktop
    // is shown at the largest size of its aspect ratio that the desktop holds (the window made
    // below fits it, frame and all, into the work area).
    g_clientSize[0] = g_mainGameWidth;
    g_clientSize[1] = g_mainGameHeight;
    if (g_screenSaverMode) {
        main->gameWidth = g_screenSize[0];
        main->gameHeight = g_screenSize[1];
    }
    FrameSize display{main->gameWidth, main->gameHeight};
    if (main->gameWidth > g_screenSize[0] || main->gameHeight > g_screenSize[1]) {
        display = FitToAspect(main, g_screenSize[0], g_screenSize[1]);
    }
    g_displaySize[0] = display.width;
    g_displaySize[1] = display.height;
    AllocPresentBuffer(g_displaySize[0], g_displaySize[1]);

    SetupWindowObject(main, g_gameTitle);
    g_windowState[0] = 1;
    if (!CreateEngineWindow(main, g_gameTitle)) {
        ErrorBox(Sjis("エラー").c_str(), Sjis("ウィンドウが生成できませんでした。"));
        return -1;
    }
    // The cursor's show count is left where it was.
    // Timer resolution: the monotonic clock needs none.
    g_displayBits = g_screenSize[2];
    BuildSystemTrees();
    ConnectLayersToShell();
    main->rootLayer = BuildLayerTree(main->gameWidth, main->gameHeight);
    if (!main->rootLayer) return -1;
    LayerOf(main->rootLayer)->isWindowRoot = 1;
    if (g_soundEnabled) g_soundEnabled = static_cast<uint8_t>(CreateSoundDevice());
    g_joystickCount = CountJoysticks();
    g_frameTime = 0;
    g_startTime = GetLocalTimeNow();
    if (g_gpuDrawing) WriteSystemReport();
    InstallSchedulerShell();
    if (LoadCompiledData() != 0) {
        g_quitRequested.store(true);
        return 1;
    }
    StartCompositeWorkers(g_workerCount);
    if (StartSoundThread(g_soundEnabled != 0) != 0) return -1;
    StartScriptTimers();
    // The graphics-card device, after the report (which starts a fresh log) so that its lines stay;
    // without one the layers are drawn by the processor.
    ConnectGpuToShell();
    StartGpuDevice();
    // Last, once every value its frames read is set. Its state says "started" before it exists,
    // and the shutdown joins it, so nothing is freed under a thread that has not run yet.
    if (g_engineThreadMode) {
        {
            std::lock_guard<std::recursive_mutex> lock(g_engineLock);
            g_engineThreadState = 0;
        }
        // The frames take the graphics-card context on this thread; it lets it go before it ends.
        s_engineThread = std::thread([] {
            ScriptThreadProc();
            UnbindGpuDevice();
        });
    }
    return 0;
}

void ShutdownEngine() {
    g_quitRequested.store(true);
    JoinSoundThread();
    if (s_engineThread.joinable()) s_engineThread.join();
    StopCompositeWorkers();
    ReleaseDirect3D();
    ReleaseMovie();
    ReleaseSoundDevice();
    // Destroy the menus; show the cursor.
    if (g_fullScreen) SwitchToWindowed();
    // ReleaseGlyphSurfaces.
    FreeSaveCache(-1);
    // Release the Flash control and its window.
}

uint8_t CountJoysticks() {
    uint32_t count = QueryHostInfo().joystickCount;
    return static_cast<uint8_t>(count > 16 ? 16 : count);
}

int RestartProgram() { return SpawnProgram(QueryHostInfo().executablePath, {}, ""); }
