#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "core/engine.h"
#include "core/errors.h"
#include "core/pack.h"
#include "core/tree.h"
#include "desktop/window.h"
#include "gpu/directx_version.h"
#include "images/image_decode.h"
#include "moviegen/movie_writer.h"
#include "platform/host/loaded_library.h"
#include "platform/platform.h"
#include "script/scheduler.h"
#include "script/variables.h"
#include "shell/frame.h"
#include "shell/lifecycle.h"
#include "shell/settings.h"
#include "shell/system_variables.h"
#include "support/child_watch.h"
#include "support/engine_fixture.h"
#include "support/game_writer.h"
#include "support/image_writer.h"
#include "support/settings_writer.h"
#include "support/wait_limit.h"

namespace {

class LifecycleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::filesystem::create_directory(m_dir / "locks");
        setenv("TAVREN_LOCK_DIR", (m_dir / "locks").c_str(), 1);
        m_host = QueryHostInfo();
        m_host.executablePath = "/opt/Tavren Bin/tavren";
        m_host.cpuCount = 4;
        m_host.desktop = {1280, 1024, 32, 60};
        SetFakeHostInfo(&m_host);
    }
    void TearDown() override {
        unsetenv("TAVREN_LOCK_DIR");
        EngineTest::TearDown();
    }
    void SetHost() { SetFakeHostInfo(&m_host); }
    // A game in the working folder whose script runs `body` and then off its end.
    void WriteGame(const std::string& project, const std::string& body = "") {
        std::string error;
        ASSERT_EQ(WriteGameFolder(m_dir, {project + "\nglobal int done\n*SYSTEM_START\n" + body + "\ndone = 1\n"}, &error), 0)
            << error;
    }
    int Start(std::vector<const char*> args = {}) {
        args.insert(args.begin(), "tavren");
        InitModulePaths(m_dir.string());
        return StartEngine(static_cast<int>(args.size()), args.data());
    }
    HostInfo m_host;
};

TEST_F(LifecycleTest, ModulePathsNameTheGameFolder) {
    InitModulePaths(Cp932ToUtf8(Sjis("/Home/User/My Game/表示")));
    EXPECT_STREQ(g_exePath, "\\opt\\tavren bin\\tavren");
    // The second byte of 表 is "\" and stays one; ASCII letters are lower-cased in the program
    // folder, and kept in the instance name: a folder named in other case is another game.
    EXPECT_EQ(g_programDir, Sjis("\\home\\user\\my game\\表示\\"));
    EXPECT_EQ(std::string(g_instanceName), Sjis(":Home:User:My Game:表示:"));
    InitModulePaths("/games/demo/");
    EXPECT_EQ(g_programDir, "\\games\\demo\\");
}

TEST_F(LifecycleTest, SystemInfoBoundsTheWorkersAndTheRefreshRate) {
    struct Case {
        uint32_t cpus;
        uint32_t userField4;  // 0 lowers the maximum to one worker
        int refresh;
        int workers;
        int storedRefresh;
    } cases[] = {
        {1, 1, 60, 1, 60}, {4, 1, 75, 2, 75}, {4, 0, 59, 1, -1}, {256, 1, 0, 1, -1},
        {2, 1, -5, 2, -5},  // compared unsigned, a negative rate is not below 60
    };
    for (const Case& c : cases) {
        ResetEngineForTest();
        m_host.cpuCount = c.cpus;
        m_host.desktop.refreshRate = c.refresh;
        SetHost();
        std::vector<uint32_t> fields(16, 7);
        fields[4] = c.userField4;
        std::string image = MakeUserSettingsImage(fields);
        ApplyUserSettings(reinterpret_cast<const uint8_t*>(image.data()), image.size());
        QuerySystemInfo();
        EXPECT_EQ(g_workerCount, c.workers) << c.cpus;
        EXPECT_EQ(g_screenSize[3], c.storedRefresh) << c.refresh;
        EXPECT_EQ(g_osVersion, 255);
    }
}

TEST_F(LifecycleTest, StartsAGameFolderInOrder) {
    WriteGame("project width=640, height=480");
    WriteFile("qzcfg.dat", MakeUserSettingsImage({0, 0, 1, 1, 1, 0, 0, 0, 1}));
    AdvanceFakeClock(1234);
    ASSERT_EQ(Start({"extra"}), 0);
    EXPECT_EQ(g_commandLineCount, 1);
    EXPECT_EQ(g_movieDirectShow, 0);  // the user settings came first
    EXPECT_EQ(std::string(g_gameDir), g_programDir);
    EXPECT_EQ(g_folderNotWritable, 0);
    EXPECT_EQ(g_clientSize[0], 640);
    EXPECT_EQ(g_clientSize[1], 480);
    EXPECT_EQ(g_displaySize[0], 640);
    EXPECT_EQ(g_displaySize[1], 480);
    ASSERT_NE(g_presentBuffer, nullptr);
    EXPECT_EQ(g_presentBufferWidth, 640);
    EXPECT_EQ(g_presentBufferHeight, 480);
    // Window 0 is made, hidden until the first frame.
    ASSERT_NE(g_windows[0], nullptr);
    EXPECT_NE(g_windows[0]->hwnd, 0);
    EXPECT_EQ(g_windowState[0], 1);
    EXPECT_EQ(g_displayBits, 32);
    EXPECT_NE(g_threadTreeRoot, nullptr);
    EXPECT_EQ(g_timerBase[4], 1234u);
    // Without the system pictures the graphics-card device is not made: drawing falls back to the
    // processor without a word. The version says what the system offers all the same.
    EXPECT_EQ(g_gpuDrawing.load(), 0);
    EXPECT_EQ(g_smoothScaling, 1);
    EXPECT_EQ(g_directXVersion, 9);
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
    EXPECT_FALSE(g_quitRequested.load());
    ShutdownEngine();
    EXPECT_TRUE(g_quitRequested.load());
}

TEST_F(LifecycleTest, ADefaultStartDrawsOnTheGraphicsCardAndReportsWhatItStandsFor) {
    WriteGame("project width=320, height=240");
    PngSpec spec;
    WriteFile("cgsys/white.png", WritePng(spec, std::string(4, '\xFF')));
    WriteFile("cgsys/black.png", WritePng(spec, std::string("\0\0\0\xFF", 4)));
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(g_gpuDrawing.load(), 1);
    EXPECT_EQ(g_directXVersion, 9);
    const std::string log = Cp932ToUtf8(ReadFile("info.txt"));
    EXPECT_NE(log.find("オフスクリーンサーフェス(L) 320x240 生成しました."), std::string::npos) << log;
    // The report is written before the device exists, with the version the system offers.
    EXPECT_LT(log.find("DirectX_VER = 9"), log.find("Direct3D設定初期化完了"));
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
    ShutdownEngine();
}

// The version is the system's whatever the drawing setting: 9 on this host (EGL with Mesa), 0 on
// a host without the EGL library, which the report states too. With processor drawing there is no
// report, and the libraries are not loaded until a script asks for the version.
TEST_F(LifecycleTest, TheVersionNumberSaysWhatTheSystemOffersWhateverTheDrawing) {
    WriteGame("project width=320, height=240");
    WriteFile("qzcfg.dat", MakeUserSettingsImage({0, 0, 1, 1, 1, 0, 0, 0, 2}));
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(g_gpuDrawing.load(), 0);
    EXPECT_EQ(g_directXVersion, -1);  // not asked yet
    EXPECT_EQ(GetSystemVarInt(3, 0), 9);
    ShutdownEngine();

    ResetEngineForTest();
    SetHost();
    std::filesystem::remove(m_dir / "qzcfg.dat");
    RefuseLibrary("libEGL.so.1");
    const int started = Start();
    RefuseLibrary(nullptr);
    ASSERT_EQ(started, 0);
    EXPECT_EQ(g_directXVersion, 0);  // asked by the report
    EXPECT_EQ(GetSystemVarInt(3, 0), 0);
    EXPECT_NE(Cp932ToUtf8(ReadFile("info.txt")).find("DirectX_VER = 0"), std::string::npos);
    ShutdownEngine();
}

// Window 0 opens wholly on the work area, frame included (headless: 1920 × 1040 above the task
// bar, frames of 16 × 39): a game too large for it opens at the largest size of its aspect ratio
// that fits, centred; one that fits but whose frame would reach past an edge is moved inside. The
// picture is shown at the window's size.
TEST_F(LifecycleTest, WindowZeroOpensWhollyOnTheWorkArea) {
    m_host.desktop = {1920, 1080, 32, 60};
    struct Case {
        uint32_t width, height;
        PlatformRect outer;
    } cases[] = {
        {2000, 1000, {0, 24, 1920, 24 + 952 + 39}},             // wider than the area: the width limits
        {1000, 2000, {701, 0, 701 + 501 + 16, 1040}},           // taller: the height limits
        {1920, 1080, {62, 0, 62 + 1780 + 16, 1040}},            // the screen's own size
        {1900, 1000, {4, 1, 4 + 1900 + 16, 1 + 1000 + 39}},     // fits, but not where centring puts it
        {640, 480, {960 - 320, 520 - 240, 960 + 320 + 16, 520 + 240 + 39}},  // centred on the game size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ResetEngineForTest();
        SetHost();
        WriteGame("project width=" + std::to_string(c.width) + ", height=" + std::to_string(c.height));
        ASSERT_EQ(Start(), 0);
        WindowObject* main = g_windows[0];
        PlatformRect outer{};
        ASSERT_EQ(GetPlatformWindowRect(main->hwnd, &outer), 0);
        EXPECT_EQ(outer.left, c.outer.left);
        EXPECT_EQ(outer.top, c.outer.top);
        EXPECT_EQ(outer.right, c.outer.right);
        EXPECT_EQ(outer.bottom, c.outer.bottom);
        const int clientWidth = c.outer.right - c.outer.left - 16, clientHeight = c.outer.bottom - c.outer.top - 39;
        int width = 0, height = 0;
        GetPlatformClientSize(main->hwnd, &width, &height);
        EXPECT_EQ(width, clientWidth);
        EXPECT_EQ(height, clientHeight);
        EXPECT_EQ(g_clientSize[0], clientWidth);
        EXPECT_EQ(g_clientSize[1], clientHeight);
        EXPECT_EQ(g_displaySize[0], clientWidth);
        EXPECT_EQ(g_displaySize[1], clientHeight);
        // The first frame fills the client area.
        ShowPlatformWindow(main->hwnd, ShowCommand::SHOW);
        RunFrame();
        const PresentedFrame* shown = GetPresentedFrame(main->hwnd);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->dest.left, 0);
        EXPECT_EQ(shown->dest.top, 0);
        EXPECT_EQ(shown->dest.right, clientWidth);
        EXPECT_EQ(shown->dest.bottom, clientHeight);
        ShutdownEngine();
    }
}

TEST_F(LifecycleTest, DisplayWiderThanTheLimitHasNoPresentBufferAndEnds) {
    m_host.desktop = {9000, 800, 32, 60};
    SetHost();
    WriteGame("project width=0, height=0");  // the desktop's size
    // The present buffer cannot be made, nor the window's frame layer of the game's size: the
    // window is not made and start-up ends.
    EXPECT_EQ(Start(), -1);
    EXPECT_EQ(g_presentBuffer, nullptr);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 4u);
    EXPECT_EQ(g_recordedMessageBoxes[0].caption, "");
    EXPECT_EQ(g_recordedMessageBoxes[0].text, Sjis("ＣＧサイズが大きすぎます。X=9000, Y=800"));
    EXPECT_EQ(g_recordedMessageBoxes[1].text, Sjis("メモリ不足です。"));
    EXPECT_EQ(g_recordedMessageBoxes[2].text, Sjis("ＣＧサイズが大きすぎます。X=9000, Y=800"));
    EXPECT_EQ(g_recordedMessageBoxes[3].text, Sjis("ウィンドウが生成できませんでした。"));
    EXPECT_TRUE(g_quitRequested.load());
}

TEST_F(LifecycleTest, OptionsEndStartUpAfterTheirAction) {
    // "/info" in any case: the licence notice in the error dialog with its own caption.
    EXPECT_EQ(Start({"/INFO"}), -1);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].caption, "License Information");
    EXPECT_EQ(g_recordedMessageBoxes[0].text, LookUpErrorText(ERR_LICENSE_NOTICE));
    EXPECT_TRUE(g_quitRequested.load());
    EXPECT_EQ(g_threadTreeRoot, nullptr);  // nothing after the option ran

    // "/qzcfg" in any case: the settings tool does not exist here, and that is reported.
    ResetEngineForTest();
    SetHost();
    EXPECT_EQ(Start({"/QzCfg"}), -1);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].caption, Sjis("エンジン設定.exe"));
    EXPECT_EQ(g_threadTreeRoot, nullptr);

    // A settings tool that can run is started with "/qzcfg".
    ResetEngineForTest();
    SetHost();
    WriteFile("エンジン設定.exe", "#!/bin/sh\necho \"$1\" > tool-ran.txt\n");
    chmod((m_dir / "エンジン設定.exe").c_str(), 0755);
    EXPECT_EQ(Start({"/qzcfg"}), -1);
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
    for (int k = 0; k < STATE_WAIT_SECONDS * 100 && ReadFile("tool-ran.txt").empty(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadFile("tool-ran.txt"), "/qzcfg\n");
}

TEST_F(LifecycleTest, MissingOrDamagedFilesStopStartUp) {
    // No packs with compiled data and no compiler: the licence notice.
    EXPECT_EQ(Start(), -1);
    EXPECT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_threadTreeRoot, nullptr);

    // The compiled data fails after the project settings: the quit request is set, result 1.
    ResetEngineForTest();
    SetHost();
    CompiledSet set;
    std::string error;
    ASSERT_EQ(AssembleScripts(GameSources({"*SYSTEM_START\n"}), &set, &error), 0) << error;
    std::erase_if(set.files, [](const auto& file) { return file.first == "qzl.qzb"; });
    WriteGamePack(m_dir, set);
    EXPECT_EQ(Start(), 1);
    EXPECT_TRUE(g_quitRequested.load());
    EXPECT_EQ(g_recordedMessageBoxes.size(), 1u);
}

TEST_F(LifecycleTest, ProjectSettingsRefusedBeforeTheErrorTableLoadsShowTheEnginesText) {
    // The game's qze.qzb is read only after the project settings, so these reports show the
    // engine's own texts, never the text of a code without any.
    struct Case {
        const char* project;
        const char* text;
    } cases[] = {
        {"project width=100, height=600", "[内部エラー]\n\nプロジェクト設定[qzbin\\qzcfg.qzb]の値が範囲外です。"},
        {"project width=640, height=480, enginethread=2", "[内部エラー]\n\nプロジェクト設定[qzbin\\qzcfg.qzb]の値が範囲外です。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project);
        ResetEngineForTest();
        SetHost();
        WriteGame(c.project);
        EXPECT_EQ(Start(), -1);
        ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
        EXPECT_EQ(g_recordedMessageBoxes[0].text, Sjis(c.text));
        EXPECT_TRUE(g_quitRequested.load());
    }
}

TEST_F(LifecycleTest, RunsTheScriptToItsEnd) {
    WriteGame("project title=\"t\"", "loop 3\nwait frames=2\nendloop");
    const char* argv[] = {"tavren"};
    EXPECT_EQ(RunEngineProcess(1, argv, m_dir.string()), 0);
    // Six frames of waiting, then the instruction after the last one is reported.
    EXPECT_GE(g_frameCounter, 7u);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_NE(g_recordedMessageBoxes[0].text.find("main.txt"), std::string::npos);
    EXPECT_TRUE(g_quitRequested.load());
}

TEST_F(LifecycleTest, RunsTheFramesOnTheEngineThread) {
    WriteGame("project enginethread=1", "loop 3\nwait frames=2\nendloop");
    const char* argv[] = {"tavren"};
    EXPECT_EQ(RunEngineProcess(1, argv, m_dir.string()), 0);
    EXPECT_EQ(g_engineThreadState, 1);
    EXPECT_GE(g_frameCounter, 7u);
    // The report made on the engine thread is shown by the main thread.
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_NE(g_recordedMessageBoxes[0].text.find("main.txt"), std::string::npos);
}

// Only the frame loop's pacing moves the headless clock: 60 frames at 60 a second take the same
// time of it in every run, also while the main thread polls beside the engine thread that runs
// the frames. The periods are whole milliseconds, 16 and 17 with the fraction carried from a zero
// one: 999 ms for 60 frames.
TEST_F(LifecycleTest, AHeadlessRunTakesTheSameClockTimeOnEitherThread) {
    for (const char* project : {"project title=\"t\"", "project enginethread=1"}) {
        SCOPED_TRACE(project);
        for (int run = 0; run < 20; ++run) {
            ResetEngineForTest();
            SetHost();
            std::string error;
            ASSERT_EQ(WriteGameFolder(m_dir, {std::string(project) + "\nglobal int took\n*SYSTEM_START\n"
                                                                      "took = timer[1]\nwait frames=60\n"
                                                                      "took = timer[1] - took\nend\n"},
                                      &error),
                      0)
                << error;
            const char* argv[] = {"tavren"};
            EXPECT_EQ(RunEngineProcess(1, argv, m_dir.string()), 0);
            EXPECT_EQ(FetchVarInt(1000, 0), 999) << "run " << run;
        }
    }
}

// A headless movie shows every one of its frames, whichever thread runs the frames: the movie's
// clock follows the headless clock, which the main thread's polling does not move. Every present
// is written out as a picture and read back.
TEST_F(LifecycleTest, AHeadlessMovieShowsEveryFrameOnEitherThread) {
    for (const char* project : {"project width=160, height=128", "project width=160, height=128, enginethread=1"}) {
        SCOPED_TRACE(project);
        ResetEngineForTest();
        SetHost();
        std::string error;
        ASSERT_EQ(WriteTestMovie("m.avi", TestMovie{TestMovieKind::AVI, 160, 128, 30, 45, 1000}, &error), 0) << error;
        ASSERT_EQ(WriteGameFolder(m_dir, {std::string(project) + "\n*SYSTEM_START\nmovie \"m.avi\", play=1\n"
                                                                  "wait frames=120\nend\n"},
                                  &error),
                  0)
            << error;
        const std::filesystem::path frames = m_dir / "frames";
        std::filesystem::remove_all(frames);
        std::filesystem::create_directory(frames);
        setenv("TAVREN_FRAME_DIR", frames.c_str(), 1);
        const char* argv[] = {"tavren"};
        EXPECT_EQ(RunEngineProcess(1, argv, m_dir.string()), 0);
        unsetenv("TAVREN_FRAME_DIR");
        std::set<int> shown;
        for (const auto& entry : std::filesystem::directory_iterator(frames)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string png((std::istreambuf_iterator<char>(in)), {});
            DecodedImage image;
            ASSERT_EQ(DecodePng(reinterpret_cast<const uint8_t*>(png.data()), png.size(), "frame", &image), 0);
            shown.insert(ReadFrameNumber(image.pixels, image.width, 0, 0));
            FreeDecodedImage(&image);
        }
        std::set<int> all;
        for (int frame = 0; frame < 45; ++frame) all.insert(frame);
        EXPECT_EQ(shown, all);
    }
}

// Nothing plays the user of a headless game: a popup menu closes at once without a choice, as
// Esc would, and the game goes on to its end, whichever thread runs the frames.
TEST_F(LifecycleTest, AHeadlessPopupThatNoOneAnswersClosesWithoutAChoice) {
    for (const char* project : {"project title=\"t\"", "project enginethread=1"}) {
        ResetEngineForTest();
        SetHost();
        std::filesystem::remove(m_dir / "info.txt");
        WriteGame(project,
                  "menuitem \"m/\", text=\"M\", key=1\nmenuitem \"m/a\", text=\"A\", key=1, id=5\n"
                  "menucommand = 77\nmenupopup \"m/\", show=1\nwait 1\nif menucommand == 0\nend\nendif");
        const char* argv[] = {"tavren"};
        {
            WaitLimit limit("a headless game with a popup menu");
            EXPECT_EQ(RunEngineProcess(1, argv, m_dir.string()), 0) << project;
        }
        // The choice 0 reached the script, which ended the game before running off its end.
        EXPECT_TRUE(g_recordedMessageBoxes.empty()) << project;
        EXPECT_NE(ReadFile("info.txt").find("A popup menu was closed without a choice"), std::string::npos) << project;
    }
}

TEST_F(LifecycleTest, AShutdownBeforeTheEngineThreadsFirstFrameWaitsForTheThread) {
    WriteGame("project enginethread=1", "wait frames=1000");
    // The program is asked to end before the engine thread has run at all, and the thread is
    // still held when the main loop ends: the shutdown must wait for it instead of freeing the
    // engine under it.
    g_engineThreadStartHook = [] {
        g_quitRequested.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    const char* argv[] = {"tavren"};
    EXPECT_EQ(RunEngineProcess(1, argv, m_dir.string()), 0);
    std::lock_guard<std::recursive_mutex> lock(g_engineLock);
    EXPECT_EQ(g_engineThreadState, 1);
    EXPECT_EQ(g_frameCounter, 0u);  // the thread saw the quit request and ran no frame
}

TEST_F(LifecycleTest, AQuitWhileAScriptWaitsForAProgramEndsTheRunAndLetsTheProgramGo) {
    // The engine thread runs a program of the game and waits for it; the program runs on long
    // after the quit request that comes once it has started.
    WriteFile("sleeper.sh", "#!/bin/sh\necho $$ > sleeper.pid\nexec sleep 30\n");
    chmod((m_dir / "sleeper.sh").c_str(), 0755);
    WriteGame("project enginethread=1", "fileop \"sleeper.sh\", run=1");
    std::thread quitter = SetFlagOnceStarted(m_dir / "sleeper.pid", &g_quitRequested);
    const char* argv[] = {"tavren"};
    EXPECT_EQ(RunEngineProcess(1, argv, m_dir.string()), 0);
    quitter.join();
    // The wait ended on the quit request, not with the program, which was let go.
    const int pid = AwaitPidFile(m_dir / "sleeper.pid");
    EXPECT_TRUE(ProcessRuns(pid));
    KillAndAwaitReaping(pid);
}

TEST_F(LifecycleTest, SecondInstanceRaisesTheFirstAndEnds) {
    WriteGame("");
    InstallRaiseHandler();
    TakeRaiseRequest();
    InitModulePaths(m_dir.string());
    int first = AcquireNamedLock(g_instanceName);  // this process plays the running instance
    ASSERT_GE(first, 0);
    const char* argv[] = {"tavren"};
    EXPECT_EQ(RunEngineProcess(1, argv, m_dir.string()), 0);
    EXPECT_EQ(g_threadTreeRoot, nullptr);  // start-up never ran
    bool raised = false;
    for (int k = 0; k < STATE_WAIT_SECONDS * 100 && !raised; ++k) {
        raised = TakeRaiseRequest();
        if (!raised) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(raised);

    // Another engine between its start and its instance lock: this one ends silently.
    ReleaseNamedLock(first);
    int starting = AcquireNamedLock("tavren1");
    EXPECT_EQ(RunEngineProcess(1, argv, m_dir.string()), 0);
    EXPECT_EQ(g_threadTreeRoot, nullptr);
    EXPECT_FALSE(TakeRaiseRequest());
    ReleaseNamedLock(starting);

    // Alone, the game runs and leaves both locks free.
    EXPECT_EQ(RunEngineProcess(1, argv, m_dir.string()), 0);
    EXPECT_NE(g_threadTreeRoot, nullptr);
    int after = AcquireNamedLock(g_instanceName);
    EXPECT_GE(after, 0);
    ReleaseNamedLock(after);
}

TEST_F(LifecycleTest, RestartRunsTheProgramAgainWithoutArguments) {
    std::filesystem::create_directory(m_dir / "my games");
    m_host.executablePath = (m_dir / "my games" / "fake tavren").string();
    SetHost();
    WriteFile("my games/fake tavren", "#!/bin/sh\necho \"$# $(pwd)\" > restarted.txt\n");
    chmod(m_host.executablePath.c_str(), 0755);
    // The end command asked for a restart: after shutdown the program starts again.
    WriteGame("");
    g_restartOnExit = 1;
    const char* argv[] = {"tavren", "/unused"};
    EXPECT_EQ(RunEngineProcess(2, argv, m_dir.string()), 0);
    for (int k = 0; k < STATE_WAIT_SECONDS * 100 && ReadFile("restarted.txt").empty(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadFile("restarted.txt"), "0 " + m_dir.string() + "\n");
}

TEST_F(LifecycleTest, EndCommandEndsTheProgramAndRestartsOnlyOnALowByte) {
    std::filesystem::create_directory(m_dir / "bin");
    m_host.executablePath = (m_dir / "bin" / "tavren").string();
    WriteFile("bin/tavren", "#!/bin/sh\necho restarted > restarted.txt\n");
    chmod(m_host.executablePath.c_str(), 0755);
    struct Case {
        const char* end;
        bool restarts;
    } cases[] = {{"end", false}, {"end restart=256", false}, {"end restart=1", true}};
    for (const Case& c : cases) {
        ResetEngineForTest();
        SetHost();
        std::filesystem::remove(m_dir / "restarted.txt");
        WriteGame("", c.end);
        const char* argv[] = {"tavren"};
        EXPECT_EQ(RunEngineProcess(1, argv, m_dir.string()), 0) << c.end;
        // The script ended before running off its end: nothing was reported.
        EXPECT_TRUE(g_recordedMessageBoxes.empty()) << c.end;
        for (int k = 0; c.restarts && k < STATE_WAIT_SECONDS * 100 && ReadFile("restarted.txt").empty(); ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(ReadFile("restarted.txt"), c.restarts ? "restarted\n" : "") << c.end;
    }
}

TEST_F(LifecycleTest, MissingLockFolderIsReportedAsAFailure) {
    WriteGame("", "end");
    setenv("TAVREN_LOCK_DIR", (m_dir / "no such folder").c_str(), 1);
    const char* argv[] = {"tavren"};
    EXPECT_EQ(RunEngineProcess(1, argv, m_dir.string()), 1);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_NE(g_recordedMessageBoxes[0].text.find("no such folder"), std::string::npos);
}

}  // namespace
