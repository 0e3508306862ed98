// Runs the real tavren program on game folders.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>

#include "support/binary_writer.h"
#include "support/engine_fixture.h"
#include "platform/platform.h"
#include "shell/lifecycle.h"
#include "support/bmp_writer.h"
#include "support/game_writer.h"
#include "support/script_fixture.h"
#include "support/settings_writer.h"
#include "support/tavren_process.h"
#include "support/wait_limit.h"
#include "support/xvfb.h"
#include "qzpack/pack_writer.h"

namespace {

class ProcessTest : public EngineTest {
protected:
    struct Run {
        int exitCode;
        std::string output;  // standard output and standard error
    };
    // Runs tavren in the working folder with the given arguments (shell words).
    Run RunTavren(const std::string& args) { return RunProgram(TavrenPath(), args); }
    Run RunProgram(const std::filesystem::path& program, const std::string& args) {
        std::filesystem::create_directories(m_dir / "locks");
        std::string command = "TAVREN_PLATFORM=headless TAVREN_LOCK_DIR='" + (m_dir / "locks").string() + "' '" +
                              program.string() + "' " + args + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        Run run{-1, ""};
        if (!pipe) return run;
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
        int status = pclose(pipe);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
};

// A script that counts in a loop, waits, and then runs off its end, which is reported.
const char* const COUNTING_SCRIPT =
    "project width=320, height=240, title=\"count\"\n"
    "global int total\n"
    "*SYSTEM_START\n"
    "loop 5\n"
    "    total += loopcounter + 1\n"
    "    wait frames=1\n"
    "endloop\n";

TEST_F(ProcessTest, RunsAGameFolderGivenOrCurrent) {
    std::string error;
    ASSERT_EQ(WriteGameFolder(m_dir / "game", {COUNTING_SCRIPT}, &error), 0) << error;
    Run run = RunTavren("game");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find(Cp932ToUtf8(Sjis("スクリプト[main.txt]の命令"))), std::string::npos) << run.output;
    // The writability probe left nothing behind.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir / "game")) {
        EXPECT_TRUE(entry.path().filename() == "data.qzp" || entry.path().filename() == "info.txt") << entry.path();
    }

    std::filesystem::current_path(m_dir / "game");
    run = RunTavren("");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find(Cp932ToUtf8(Sjis("スクリプト[main.txt]の命令"))), std::string::npos) << run.output;
}

TEST_F(ProcessTest, RunsTheCompiledFilesOfAPack) {
    std::string error;
    CompiledSet set;
    ASSERT_EQ(AssembleScripts(GameSources({COUNTING_SCRIPT}), &set, &error), 0) << error;
    WriteGamePack(m_dir / "game", set, true);
    Run run = RunTavren("game");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find(Cp932ToUtf8(Sjis("スクリプト[main.txt]の命令"))), std::string::npos) << run.output;

    // A damaged entry is reported and the program ends.
    WriteGamePack(m_dir / "game", set);
    std::string pack = ReadFile("game/data.qzp");
    size_t title = pack.find("count");
    ASSERT_NE(title, std::string::npos);
    pack[title] ^= 0x55;
    WriteFile("game/data.qzp", pack);
    run = RunTavren("game");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("message box: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(Cp932ToUtf8(Sjis("スクリプト[main.txt]の命令"))), std::string::npos) << run.output;
}

// A script that saves the total of a counting loop and ends the program.
const char* const SAVING_SCRIPT =
    "project width=320, height=240, title=\"save\"\n"
    "global int total\n"
    "*SYSTEM_START\n"
    "loop 5\n"
    "    total += loopcounter + 1\n"
    "    wait frames=1\n"
    "endloop\n"
    "savedata \"result\", slot=1, var=total\n"
    "end\n";

TEST_F(ProcessTest, ScriptSavesItsResultAndEndsTheProgram) {
    // A released game, and one in development whose scripts qzasm compiles and delivers.
    std::string error;
    ASSERT_EQ(WriteGameFolder(m_dir / "packed", {SAVING_SCRIPT}, &error), 0) << error;
    WriteDevelopmentGame(m_dir / "development", {SAVING_SCRIPT});
    for (const char* game : {"packed", "development"}) {
        Run run = RunTavren(game);
        EXPECT_EQ(run.exitCode, 0) << game;
        EXPECT_EQ(run.output, "") << game;  // nothing reported
        // Nothing went wrong, so the log holds the system report of the start (graphics-card
        // drawing is the default), then the device's steps up to the system picture these games
        // lack, and nothing after it; the save file holds the slot.
        std::ifstream log(m_dir / game / "info.txt");
        std::string logged((std::istreambuf_iterator<char>(log)), {});
        EXPECT_NE(logged.find("\nOS_VER = 255\n"), std::string::npos) << game;
        EXPECT_NE(logged.find("\nDISPLAYMODE\n"), std::string::npos) << game;
        EXPECT_NE(logged.find("[  3]1920x1080 32 bit (60 Hz)\n" + Sjis("Direct3D初期化開始")), std::string::npos) << game;
        EXPECT_EQ(logged.substr(logged.rfind('\n', logged.size() - 2) + 1),
                  Sjis("cgsys\\white.png を読み込めませんでした。\n")) << game;
        std::filesystem::path save = m_dir / game / "save" / "result.sd";
        ASSERT_TRUE(std::filesystem::exists(save)) << game;
        std::ifstream in(save, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.substr(0, 4), "QZSD") << game;
    }
    // The compiled files came through the link alone, and the link left no shared memory behind.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "development" / "qzbin"));
    const std::string prefix = SharedObjectName("").substr(1);  // this test's objects, without the "/"
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        EXPECT_NE(entry.path().filename().string().rfind(prefix, 0), 0u) << entry.path();
    }
}

// A game folder beside a folder whose name differs only in case (or inside such a folder): the game
// reads its settings and writes its saves and its log in its own folder, and the other folder is
// left as it was. The settings flag is 1 in the game's qzcfg.dat and 0 in the other's; the game
// saves only when it read 1. The other folder is another game, running meanwhile (its instance
// lock held), which does not keep this one from starting.
TEST_F(ProcessTest, AGameBesideItsNamesakeInAnotherCaseKeepsToItsOwnFolder) {
    struct Case {
        const char* game;
        const char* namesake;
    };
    const Case cases[] = {
        {"Games/CaseGame", "Games/casegame"},  // beside it
        {"Work/CaseGame", "work"},             // its parent beside an empty folder
        {"UPPER/GAME", "upper/game"},          // upper case, every component's namesake there
        {"Mixed/MiXeD", "Mixed/mixed"},        // mixed case
    };
    const char* const script =
        "project width=320, height=240, title=\"case\"\n"
        "global int flag\n"
        "*SYSTEM_START\n"
        "flag = usersettingflag\n"
        "if flag == 1\n"
        "    savedata \"result\", slot=1, var=flag\n"
        "endif\n"
        "end\n";
    std::vector<uint32_t> fields(11, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game);
        std::string error;
        ASSERT_EQ(WriteGameFolder(m_dir / c.game, {script}, &error), 0) << error;
        fields[10] = 1;
        WriteFile(std::string(c.game) + "/qzcfg.dat", MakeUserSettingsImage(fields));
        std::filesystem::create_directories(m_dir / c.namesake);
        if (std::string(c.namesake) != "work") {
            fields[10] = 0;
            WriteFile(std::string(c.namesake) + "/qzcfg.dat", MakeUserSettingsImage(fields));
        }
        std::vector<std::filesystem::path> before;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir / c.namesake)) {
            before.push_back(entry.path());
        }
        std::filesystem::create_directories(m_dir / "locks");
        setenv("TAVREN_LOCK_DIR", (m_dir / "locks").c_str(), 1);
        InitModulePaths((m_dir / c.namesake).string());
        InstallRaiseHandler();  // a game that took this one for itself would ask it to come forward
        const int namesakeLock = AcquireNamedLock(g_instanceName);
        ASSERT_GE(namesakeLock, 0);
        Run run = RunTavren(c.game);
        ReleaseNamedLock(namesakeLock);
        unsetenv("TAVREN_LOCK_DIR");
        EXPECT_FALSE(TakeRaiseRequest());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_TRUE(std::filesystem::exists(m_dir / c.game / "save" / "result.sd"));
        EXPECT_TRUE(std::filesystem::exists(m_dir / c.game / "info.txt"));
        std::vector<std::filesystem::path> after;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir / c.namesake)) {
            after.push_back(entry.path());
        }
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
    }
}

// A game whose command list declares every output variable as a number, as another compiler may
// write it: it starts, its commands fill their outputs, and it saves only when they hold what the
// commands found.
TEST_F(ProcessTest, GameWhoseCommandListDeclaresOutputsAsNumbersRuns) {
    const char* const script =
        "project width=320, height=240, title=\"outputs\"\n"
        "global int found\n"
        "global float root\n"
        "*SYSTEM_START\n"
        "labelexists \"SYSTEM_START\", found, query=1\n"
        "math root, x=16, sqrt=1\n"
        "if found == 1\n"
        "    if root == 4\n"
        "        savedata \"result\", slot=1, var=found\n"
        "    endif\n"
        "endif\n"
        "end\n";
    std::string error;
    CompiledSet set;
    ASSERT_EQ(AssembleScripts(GameSources({script}), &set, &error), 0) << error;
    auto qzc = std::find_if(set.files.begin(), set.files.end(), [](const auto& file) { return file.first == "qzc.qzb"; });
    ASSERT_NE(qzc, set.files.end());
    qzc->second = QzcDeclaringOutputsAsNumbers();
    WriteGamePack(m_dir / "game", set);
    Run run = RunTavren("game");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");  // nothing reported
    EXPECT_TRUE(std::filesystem::exists(m_dir / "game" / "save" / "result.sd"));
}

// A single-file game: tavren with the packed game appended, started from another folder. Its
// folder is the game folder, so the save lands beside it. A screen-saver build shows its
// information box without arguments and runs the game for "/s".
TEST_F(ProcessTest, SingleFileGameRunsFromAnotherFolder) {
    std::string error;
    ASSERT_EQ(WriteGameFolder(m_dir / "packed", {SAVING_SCRIPT}, &error), 0) << error;
    std::string pack = ReadFile("packed/data.qzp");
    std::ifstream in(TavrenPath(), std::ios::binary);
    std::string tavren((std::istreambuf_iterator<char>(in)), {});
    std::string preview = MakeBmp(2, 2, 24, {0, 0, 0, 0});
    for (const char* build : {"game", "saver"}) {
        std::string program;
        ASSERT_EQ(AppendGameToProgram(tavren, build == std::string("saver") ? preview : "", pack, &program, &error), 0)
            << error;
        std::filesystem::path path = WriteFile(std::string(build) + "/" + build, program);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    std::filesystem::create_directories(m_dir / "elsewhere");
    std::filesystem::current_path(m_dir / "elsewhere");
    std::filesystem::path save = std::filesystem::path("save") / "result.sd";

    Run run = RunProgram(m_dir / "game" / "game", "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(std::filesystem::exists(m_dir / "game" / save));

    run = RunProgram(m_dir / "saver" / "saver", "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, Cp932ToUtf8(Sjis("message box: 情報: スクリーンセーバー\\n\\nVersion 1.00\n")));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "saver" / save));
    run = RunProgram(m_dir / "saver" / "saver", "/s");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(std::filesystem::exists(m_dir / "saver" / save));
    EXPECT_TRUE(std::filesystem::is_empty(m_dir / "elsewhere"));
}

TEST_F(ProcessTest, ScriptErrorStopsWithTheCompilersMessage) {
    WriteDevelopmentGame(m_dir / "game", {"*SYSTEM_START\nnosuchcommand 1\nend\n"});
    Run run = RunTavren("game");
    EXPECT_EQ(run.exitCode, 0);
    // qzasm reports the error; the engine only ends.
    EXPECT_EQ(run.output.rfind("qzasm: main.txt:2: ", 0), 0u) << run.output;
    EXPECT_EQ(run.output.find("message box"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(m_dir / "game" / "info.txt"));
}

TEST_F(ProcessTest, DamagedOrMissingFilesReportAndEnd) {
    std::string error;
    CompiledSet set;
    ASSERT_EQ(AssembleScripts(GameSources({COUNTING_SCRIPT}), &set, &error), 0) << error;
    struct Case {
        const char* game;
        void (*damage)(CompiledSet*);
    } cases[] = {
        {"short",
         [](CompiledSet* s) {
             for (auto& [name, bytes] : s->files) {
                 if (name == "qzcfg.qzb") bytes.resize(40);
             }
         }},
        {"nolabels", [](CompiledSet* s) { std::erase_if(s->files, [](const auto& f) { return f.first == "qzl.qzb"; }); }},
    };
    for (const Case& c : cases) {
        CompiledSet damaged = set;
        c.damage(&damaged);
        WriteGamePack(m_dir / c.game, damaged);
        Run run = RunTavren(c.game);
        EXPECT_EQ(run.exitCode, 0) << c.game;
        EXPECT_NE(run.output.find("message box: "), std::string::npos) << c.game << run.output;
        EXPECT_EQ(run.output.find(Cp932ToUtf8(Sjis("スクリプト[main.txt]の命令"))), std::string::npos) << run.output;
    }
}

// The file block's records of a compiled set, each file named "qzbin\NAME".
std::string LinkRecords(const CompiledSet& set) {
    BinaryWriter records;
    for (const auto& [name, bytes] : set.files) {
        records.U32(static_cast<uint32_t>(name.size() + 7)).Text("qzbin\\" + name).U32(static_cast<uint32_t>(bytes.size()));
        records.Bytes(bytes);
    }
    return records.Data();
}

TEST_F(ProcessTest, CompilerAnswersDecideWhetherTheGameStarts) {
    std::string error;
    CompiledSet set;
    ASSERT_EQ(AssembleScripts(GameSources({SAVING_SCRIPT}), &set, &error), 0) << error;
    std::string records = LinkRecords(set);
    std::string count = std::to_string(set.files.size());
    std::string size = std::to_string(records.size());
    std::string unterminated = BinaryWriter().U32(4).Bytes("abcd").U32(0).Data();
    // Where the game's files are: "linked" (through the link), "disk" (its own qzbin folder),
    // "other" (the qzbin of the folder that the compiler sends back) or "none".
    struct Case {
        const char* name;
        std::string command;  // the compiler's arguments, or a whole command in place of it
        std::string records;
        std::string folder;  // the folder field the compiler writes back; empty: the engine's
        const char* savedIn;  // the game folder where the script's save file appears, or null
        const char* output;   // what the run printed (UTF-8), or "" for nothing
    } cases[] = {
        {"linked", count + " " + size + " 1", records, "", "linked", ""},
        // A trailing record whose name is not zero-terminated ends the list; the rest came.
        {"trailing", std::to_string(set.files.size() + 1) + " " + std::to_string(records.size() + 12) + " 1",
         records + unterminated, "", "trailing", ""},
        // A count larger than the block holds: the whole records came, and the game starts.
        {"toomany", "4294967295 " + size + " 1", records, "", "toomany", ""},
        // No files: they come from the disk, in the folder that the compiler names.
        {"disk", "0 0 1", "", "", "disk", ""},
        {"other", "0 0 1", "", "OTHER", "other", ""},
        // The compiler's errors are its own to report: the engine ends without a word.
        {"failed", count + " " + size + " 0", records, "", nullptr, ""},
        {"dies", "exit 3", "", "", nullptr, ""},
        // Malformed answers are a failed communication.
        {"longfolder", count + " " + size + " 1", records, std::string(261, 'a'), nullptr,
         "TAVRENコンパイラとデータ通信が出来ませんでした。"},
        {"unterminatedfolder", count + " " + size + " 1", records, std::string(380, 'a'), nullptr,
         "TAVRENコンパイラとデータ通信が出来ませんでした。"},
        // A first record without a terminated name delivers nothing: the files are missing.
        {"brokenfirst", count + " " + size + " 1", unterminated + records, "", nullptr, "message box: "},
    };
    ASSERT_EQ(WriteCompiledSet(set, (m_dir / "disk" / "qzbin").string(), &error), 0) << error;
    ASSERT_EQ(WriteCompiledSet(set, (m_dir / "otherfolder" / "qzbin").string(), &error), 0) << error;
    std::string other = Utf8ToCp932((m_dir / "otherfolder" / "").string());  // ending in "\\" as the engine's
    std::replace(other.begin(), other.end(), '/', '\\');
    for (Case& c : cases) {
        std::filesystem::path game = m_dir / c.name;
        std::filesystem::create_directories(game);
        WriteFile(std::string(c.name) + "/records.bin", c.records);
        if (c.folder == "OTHER") c.folder = other;
        std::string args = c.command + " records.bin";
        if (!c.folder.empty()) {
            WriteFile(std::string(c.name) + "/folder.bin", c.folder);
            args += " folder.bin";
        }
        WriteCompilerLauncher(game, c.command.rfind("exit", 0) == 0 ? c.command : "exec '" + FakeCompilerPath() + "' " + args);
        Run run = RunTavren(c.name);
        EXPECT_EQ(run.exitCode, 0) << c.name;
        if (*c.output == '\0') {
            EXPECT_EQ(run.output, "") << c.name;
        } else {
            EXPECT_NE(run.output.find(c.output), std::string::npos) << c.name << ": " << run.output;
        }
        std::string savedIn = c.savedIn && std::string(c.savedIn) == "other" ? "otherfolder" : c.savedIn ? c.savedIn : "";
        for (const char* folder : {c.name, "otherfolder"}) {
            EXPECT_EQ(std::filesystem::exists(m_dir / folder / "save" / "result.sd"), savedIn == folder)
                << c.name << " in " << folder;
        }
        std::filesystem::remove_all(m_dir / "otherfolder" / "save");
    }
}

// SDL2 is loaded only by the sdl backend and the first sound mixed, FFmpeg's libraries only by the
// first movie opened, libdbus only by the first tray icon shown, liblzma only by the first
// LZMA-compressed Flash file, FreeType and fontconfig only by the first font listed or glyph drawn,
// libepoxy and the EGL library only by the first graphics-card device made (the system report's
// graphics version reads files only), vorbisfile only by the first Ogg stream opened: a headless
// game that plays and shows nothing never maps them nor the libraries they bring (the dynamic
// loader lists what it loads).
TEST_F(ProcessTest, HeadlessGameLoadsNoLibraryItDoesNotUse) {
    std::string error;
    ASSERT_EQ(WriteGameFolder(m_dir / "game", {"*SYSTEM_START\nend\n"}, &error), 0) << error;
    Run run = RunProgram("/usr/bin/env", "LD_DEBUG=files '" + TavrenPath().string() + "' game");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("libc.so"), std::string::npos) << run.output;
    for (const char* library : {"libSDL2", "libavcodec", "libavformat", "libswscale", "libdbus", "libsystemd", "liblzma",
                                "libfreetype", "libfontconfig", "libepoxy", "libEGL", "libvorbis", "libogg"}) {
        EXPECT_EQ(run.output.find(library), std::string::npos) << library << ": " << run.output;
    }
}

TEST_F(ProcessTest, FolderWithoutCompiledDataOrCompilerShowsTheLicenceNotice) {
    std::filesystem::create_directories(m_dir / "empty");
    Run run = RunTavren("empty");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.find("message box: License Information: "), 0u) << run.output;
}

TEST_F(ProcessTest, SecondInstanceOfAGameEndsAtOnceAndTellsTheFirst) {
    std::string error;
    ASSERT_EQ(WriteGameFolder(m_dir / "game", {"*SYSTEM_START\nwait frames=1\njump \"SYSTEM_START\"\n"}, &error), 0)
        << error;
    std::filesystem::create_directories(m_dir / "locks");
    std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tavren").string();
    std::string lockDir = "TAVREN_LOCK_DIR=" + (m_dir / "locks").string();
    std::string game = (m_dir / "game").string();
    char* argv[] = {program.data(), game.data(), nullptr};
    char* envp[] = {const_cast<char*>("TAVREN_PLATFORM=headless"), lockDir.data(), nullptr};
    pid_t first = 0;
    ASSERT_EQ(posix_spawn(&first, program.c_str(), nullptr, nullptr, argv, envp), 0);

    // Wait until the first one holds its instance lock: its pid stands in a lock file. (Probing by
    // taking the lock would race with the first one's own attempt.)
    std::string pid = std::to_string(first);
    const bool held = PollUntil([&] {
        for (const auto& entry : std::filesystem::directory_iterator(m_dir / "locks")) {
            std::ifstream in(entry.path());
            if (std::string((std::istreambuf_iterator<char>(in)), {}) == pid + "\n") return true;
        }
        return false;
    });
    int status = 0;
    if (!held) {
        kill(first, SIGKILL);
        waitpid(first, &status, 0);
        FAIL() << "the first instance never took its lock";
    }

    Run second = RunTavren("game");
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.output, "");
    // The first one took the raise request and still runs (the signal's default would end it).
    usleep(100000);
    EXPECT_EQ(waitpid(first, &status, WNOHANG), 0);
    kill(first, SIGTERM);
    {
        WaitLimit limit("the end of the first instance on SIGTERM");
        waitpid(first, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// How long a test waits for the game to end after it was told to: many times what an end takes, so
// that only an end that waits for something (the program a script runs sleeps 600 s, a box waits
// for ever) runs out of it, however busy the machine.
constexpr int END_WAIT_MS = STATE_WAIT_SECONDS * 1000;

// A logout, a shutdown or a kill ends the game as its end command does, also while a script
// waits for a program it runs: no box, the program let go, the settings file as it was, the
// instance lock free, exit status 0, without waiting for the program.
TEST_F(ProcessTest, EndSignalsEndTheGameInOrderWhileAScriptWaitsForAProgram) {
    std::string error;
    ASSERT_EQ(WriteGameFolder(m_dir / "game", {"*SYSTEM_START\n    fileop \"wait.sh\", run=1\n    end\n"}, &error), 0)
        << error;
    const std::string settings = MakeUserSettingsImage({0, 1, 0, 0, 0, 1, 1, 3, 2});
    WriteFile("game/qzcfg.dat", settings);
    std::filesystem::path waiter = WriteFile("game/wait.sh", "#!/bin/sh\necho $$ > started\nexec sleep 600\n");
    std::filesystem::permissions(waiter, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(m_dir / "locks");
    // ThreadSanitizer waits a second at every exit unless told not to.
    const char* tsan = std::getenv("TSAN_OPTIONS");
    const std::vector<std::string> env = {"TAVREN_PLATFORM=headless", "TAVREN_LOCK_DIR=" + (m_dir / "locks").string(),
                                          std::string("TSAN_OPTIONS=") + (tsan ? tsan : "") + " atexit_sleep_ms=0"};
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        std::filesystem::remove(m_dir / "game" / "started");
        pid_t pid = SpawnTavren(TavrenPath(), m_dir / "game", env);
        ASSERT_GT(pid, 0);
        std::string waiting;
        if (!PollUntil([&] { return !(waiting = ReadFile("game/started")).empty(); })) {
            WaitForEnd(pid, 0);
            FAIL() << "the script's program never started";
        }
        kill(pid, signal);
        const int status = WaitForEnd(pid, END_WAIT_MS);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << strsignal(signal) << ": status " << status;
        EXPECT_EQ(ReadFile("game/qzcfg.dat"), settings) << strsignal(signal);
        // The program waited for runs on, let go.
        const pid_t program = static_cast<pid_t>(std::stol(waiting));
        EXPECT_EQ(kill(program, 0), 0) << strsignal(signal);
        kill(program, SIGKILL);
    }
    // The instance lock went with the process: the game starts again and ends by its script.
    WriteFile("game/wait.sh", "#!/bin/sh\n");
    pid_t again = SpawnTavren(TavrenPath(), m_dir / "game", env);
    EXPECT_EQ(WaitForEnd(again, END_WAIT_MS), 0);
}

// The same on a player's desktop while the game's message box waits for an answer: the box does
// not hold the end up.
TEST_F(ProcessTest, EndSignalEndsTheGameWhileItsMessageBoxIsOpen) {
    XvfbServer server;
    if (!server.Start()) GTEST_SKIP() << "Xvfb cannot start here";
    if (!server.StartWindowManager()) GTEST_SKIP() << "openbox cannot start here";
    std::string error;
    ASSERT_EQ(WriteGameFolder(m_dir / "game",
                              {"project width=320, height=240, title=\"game\"\n"
                               "*SYSTEM_START\n    msgbox \"Question\", \"Go on?\", yesno=1\n    end\n"},
                              &error),
              0)
        << error;
    const std::string settings = MakeUserSettingsImage({0, 1, 0, 0, 0, 1, 1, 3, 2});
    WriteFile("game/qzcfg.dat", settings);
    pid_t pid = SpawnTavrenOnDesktop(TavrenPath(), m_dir);
    ASSERT_GT(pid, 0);
    const bool shown = PollUntil([] {
        std::string ids;
        return ::RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^Question$"}, &ids) == 0 && !ids.empty();
    });
    if (!shown) {
        WaitForEnd(pid, 0);
        FAIL() << "the message box never appeared";
    }
    kill(pid, SIGTERM);
    const int status = WaitForEnd(pid, END_WAIT_MS);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(ReadFile("game/qzcfg.dat"), settings);
}

// With the frames on the engine thread, the close asks its question at once also while the engine
// waits inside a frame: a game paused as inactive until it has the focus again, a script waiting
// for a program it started, the input dialog open. Yes ends the game.
TEST_F(ProcessTest, TheCloseBoxShowsAtOnceWhileTheEngineWaitsInsideAFrame) {
    XvfbServer server;
    if (!server.Start()) GTEST_SKIP() << "Xvfb cannot start here";
    if (!server.StartWindowManager()) GTEST_SKIP() << "openbox cannot start here";
    const std::string project = "project width=320, height=240, title=\"waits\", enginethread=1\n";
    struct Case {
        const char* name;
        std::string script;
        bool inactive;  // another window takes the focus before the close
    } cases[] = {
        {"paused as inactive",
         project + "*SYSTEM_START\n    timer keeprunning=0\n    wait frames=1\n    jump \"SYSTEM_START\"\n", true},
        {"waiting for a program", project + "*SYSTEM_START\n    wait frames=2\n    fileop \"wait.sh\", run=1\n    end\n", false},
        {"the input dialog open",
         project + "global str name\n*SYSTEM_START\n    wait frames=2\n    msgbox \"Name\", \"Who?\", input=1, answer=name\n    end\n", false},
    };
    // The program and the dialog (a zenity first on PATH) say that they run, then wait.
    const std::string waiter = "#!/bin/sh\necho $$ > \"$WAITS_DIR/started\"\nexec sleep 600\n";
    const std::vector<std::string> env = {
        "TAVREN_PLATFORM=sdl", "SDL_AUDIODRIVER=dummy", "TAVREN_LOCK_DIR=" + (m_dir / "locks").string(),
        "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", "WAITS_DIR=" + (m_dir / "game").string(),
        "PATH=" + (m_dir / "game" / "bin").string() + ":" + std::getenv("PATH"),
        std::string("TSAN_OPTIONS=") + (std::getenv("TSAN_OPTIONS") ? std::getenv("TSAN_OPTIONS") : "") + " atexit_sleep_ms=0"};
    std::filesystem::create_directories(m_dir / "locks");
    // The visible windows titled as the game: window 0, and the box once it shows.
    const auto titled = [] {
        std::string ids;
        ::RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^waits$"}, &ids);
        std::vector<std::string> list;
        for (size_t at = 0, end; (end = ids.find('\n', at)) != std::string::npos; at = end + 1) list.push_back(ids.substr(at, end - at));
        return list;
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_EQ(WriteGameFolder(m_dir / "game", {c.script}, &error), 0) << c.name << ": " << error;
        for (const char* path : {"game/wait.sh", "game/bin/zenity"}) {
            std::filesystem::permissions(WriteFile(path, waiter), std::filesystem::perms::owner_all);
        }
        std::filesystem::remove(m_dir / "game" / "started");
        pid_t pid = SpawnTavren(TavrenPath(), m_dir / "game", env);
        ASSERT_GT(pid, 0);
        std::string mainId;
        const bool shown = PollUntil([&] {
            const std::vector<std::string> ids = titled();
            if (ids.size() == 1) mainId = ids[0];
            return ids.size() == 1;
        });
        pid_t other = -1;
        bool waiting = false;
        if (c.inactive) {
            // Another program's window takes the focus; the game pauses at its next instruction.
            char program[] = "xlogo";
            char* argv[] = {program, nullptr};
            if (posix_spawnp(&other, program, nullptr, nullptr, argv, environ) != 0) other = -1;
            waiting = shown && PollUntil([&] {
                std::string active;
                ::RunProgram({"xdotool", "getactivewindow"}, &active);
                return !active.empty() && active.substr(0, active.find('\n')) != mainId;
            });
            usleep(500000);
        } else {
            waiting = shown && PollUntil([&] { return !ReadFile("game/started").empty(); });
        }
        if (!waiting) {
            WaitForEnd(pid, 0);
            if (other > 0) WaitForEnd(other, 0);
            FAIL() << c.name << ": the game never came to its wait" << (shown ? "" : " (no window)");
        }
        usleep(200000);
        // The window manager's close (the title bar's button). Without the wait letting the frame
        // lock go the box shows only when the wait ends, here never.
        ::RunProgram({"wmctrl", "-i", "-c", mainId});
        std::string boxId;
        const bool boxShown = PollUntil([&] {
            for (const std::string& id : titled()) {
                if (id != mainId) boxId = id;
            }
            return !boxId.empty();
        });
        EXPECT_TRUE(boxShown) << c.name << ": no box";
        // Yes, by its access key: the game ends.
        ::RunProgram({"xdotool", "windowfocus", "--sync", boxId});
        ::RunProgram({"xdotool", "key", "y"});
        const int status = WaitForEnd(pid, END_WAIT_MS);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status;
        if (other > 0) {
            kill(other, SIGTERM);
            WaitForEnd(other, 1000);
        }
        const std::string started = ReadFile("game/started");
        if (!started.empty()) kill(static_cast<pid_t>(std::stol(started)), SIGKILL);
    }
}

// A game with a menu bar shows its picture whole below the bar, at the game's size; after a trip to
// full screen, whose larger picture the window kept, the area below the bar is the picture again,
// nothing of full screen's left in it.
TEST_F(ProcessTest, TheAreaBelowAMenuBarIsThePictureAfterFullScreen) {
    XvfbServer server;
    if (!server.Start()) GTEST_SKIP() << "Xvfb cannot start here";
    if (!server.StartWindowManager()) GTEST_SKIP() << "openbox cannot start here";
    std::string error;
    ASSERT_EQ(WriteGameFolder(m_dir / "game",
                              {"project width=320, height=240, title=\"banded\"\n"
                               "*SYSTEM_START\n"
                               "    layer \"picture\", file=\"picture.bmp\", key=1\n"
                               "    menuitem \"bar/\", text=\"bar\", key=1\n"
                               "    menuitem \"bar/file/\", text=\"&File\", key=1\n"
                               "    menuitem \"bar/file/quit\", text=\"Quit\", key=1, id=100\n"
                               "    window 0, menu=\"bar/\"\n"
                               "    wait frames=30\n"
                               "    window 0, fullscreen=1\n"
                               "    wait frames=60\n"
                               "    window 0, fullscreen=0\n"
                               "    wait frames=3600\n"
                               "    end\n"},
                              &error),
              0)
        << error;
    // A picture as large as the game, one colour that is not black, so any of it left in a band
    // shows.
    WriteFile("game/picture.bmp", MakeBmp(320, 240, 24, std::vector<uint32_t>(320 * 240, 0xFFC08040)));
    pid_t pid = SpawnTavrenOnDesktop(TavrenPath(), m_dir);
    ASSERT_GT(pid, 0);
    std::string id;
    // The window's width as the X server has it: the screen's in full screen, the game's else.
    const auto width = [&] {
        std::string text;
        if (::RunProgram({"xwininfo", "-id", id}, &text) != 0) return -1;
        const size_t at = text.find("Width:");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 6);
    };
    const bool shown = PollUntil([&] {
        return ::RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^banded$"}, &id) == 0 && !id.empty();
    });
    id = id.substr(0, id.find('\n'));
    const bool full = shown && PollUntil([&] { return width() > 320; });
    const bool back = full && PollUntil([&] { return width() == 320; });
    // What the window shows below the bar's rows (from the top, the rows not of the picture's
    // colour): the picture, 240 rows of its colour. Looked at until it is so (the frames at the
    // windowed size take a moment under a sanitizer), until a bound against a hang: a picture left
    // as it was stays so.
    int rows = 0, wrong = -1;
    const auto look = [&] {
        const GoldenPicture shot = TakeWindowPicture(id, (m_dir / "back.xwd").string());
        if (shot.width != 320 || shot.height <= 0) return false;
        const auto at = [&](int x, int y) {
            const uint8_t* px = &shot.bgra[4 * (static_cast<size_t>(y) * shot.width + x)];
            return static_cast<uint32_t>(px[2]) << 16 | px[1] << 8 | px[0];
        };
        for (rows = 0; rows < shot.height && at(shot.width / 2, rows) != 0xC08040;) ++rows;
        if (rows == 0 || shot.height - rows != 240) return false;
        wrong = 0;
        for (int y = rows; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) wrong += at(x, y) != 0xC08040;
        }
        return wrong == 0;
    };
    const bool whole = back && PollUntil(look);
    kill(pid, SIGTERM);
    const int status = WaitForEnd(pid, END_WAIT_MS);
    ASSERT_TRUE(back) << "the window never went full screen and back";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(whole) << wrong << " pixels not the picture's below " << rows << " rows";
}

TEST_F(ProcessTest, InfoOptionShowsTheLicenceNotice) {
    Run run = RunTavren("/Info");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.find("message box: License Information: ■ライセンスについて"), 0u) << run.output;
}

}  // namespace
