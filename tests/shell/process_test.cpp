// Runs the real tavren program on game folders.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qzpack/pack_writer.h"
#include "support/engine_fixture.h"
#include "platform/platform.h"
#include "shell/lifecycle.h"
#include "support/game_writer.h"

namespace {

class ProcessTest : public EngineTest {
protected:
    struct Run {
        int exitCode;
        std::string output;  // standard output and standard error
    };
    // Runs tavren in the working folder with the given arguments (shell words).
    Run RunTavren(const std::string& args) {
        std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tavren";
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
        EXPECT_TRUE(entry.path().filename() == "qzbin" || entry.path().filename() == "info.txt") << entry.path();
    }

    std::filesystem::current_path(m_dir / "game");
    run = RunTavren("");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find(Cp932ToUtf8(Sjis("スクリプト[main.txt]の命令"))), std::string::npos) << run.output;
}

TEST_F(ProcessTest, RunsTheCompiledFilesOfAPack) {
    std::string error;
    ASSERT_EQ(WriteGameFolder(m_dir / "staging", {COUNTING_SCRIPT}, &error), 0) << error;
    std::vector<PackInput> entries;
    ASSERT_EQ(CollectPackFolder(m_dir / "staging", &entries, &error), 0) << error;
    for (PackInput& entry : entries) entry.compress = true;
    WriteFile("game/data.qzp", BuildPackImage(entries));
    Run run = RunTavren("game");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find(Cp932ToUtf8(Sjis("スクリプト[main.txt]の命令"))), std::string::npos) << run.output;

    // A damaged entry is reported and the program ends.
    for (PackInput& entry : entries) entry.compress = false;
    std::string pack = BuildPackImage(entries);
    size_t title = pack.find("count");
    ASSERT_NE(title, std::string::npos);
    pack[title] ^= 0x55;
    WriteFile("game/data.qzp", pack);
    run = RunTavren("game");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("message box: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(Cp932ToUtf8(Sjis("スクリプト[main.txt]の命令"))), std::string::npos) << run.output;
}

TEST_F(ProcessTest, ScriptSavesItsResultAndEndsTheProgram) {
    const char* script =
        "project width=320, height=240, title=\"save\"\n"
        "global int total\n"
        "*SYSTEM_START\n"
        "loop 5\n"
        "    total += loopcounter + 1\n"
        "    wait frames=1\n"
        "endloop\n"
        "savedata \"result\", slot=1, var=total\n"
        "end\n";
    std::string error;
    ASSERT_EQ(WriteGameFolder(m_dir / "loose", {script}, &error), 0) << error;
    std::vector<PackInput> entries;
    ASSERT_EQ(CollectPackFolder(m_dir / "loose", &entries, &error), 0) << error;
    WriteFile("packed/data.qzp", BuildPackImage(entries));
    for (const char* game : {"loose", "packed"}) {
        Run run = RunTavren(game);
        EXPECT_EQ(run.exitCode, 0) << game;
        EXPECT_EQ(run.output, "") << game;  // nothing reported
        // Nothing went wrong, so nothing was logged; the save file holds the slot.
        EXPECT_FALSE(std::filesystem::exists(m_dir / game / "info.txt")) << game;
        std::filesystem::path save = m_dir / game / "save" / "result.sd";
        ASSERT_TRUE(std::filesystem::exists(save)) << game;
        std::ifstream in(save, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.substr(0, 4), "QZSD") << game;
    }
}

TEST_F(ProcessTest, DamagedOrMissingFilesReportAndEnd) {
    std::filesystem::create_directories(m_dir / "empty");
    Run run = RunTavren("empty");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("message box: "), std::string::npos) << run.output;

    std::string error;
    ASSERT_EQ(WriteGameFolder(m_dir / "short", {COUNTING_SCRIPT}, &error), 0) << error;
    std::filesystem::resize_file(m_dir / "short" / "qzbin" / "qzcfg.qzb", 40);
    run = RunTavren("short");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("message box: "), std::string::npos) << run.output;

    ASSERT_EQ(WriteGameFolder(m_dir / "nolabels", {COUNTING_SCRIPT}, &error), 0) << error;
    std::filesystem::remove(m_dir / "nolabels" / "qzbin" / "qzl.qzb");
    run = RunTavren("nolabels");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("message box: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(Cp932ToUtf8(Sjis("スクリプト[main.txt]の命令"))), std::string::npos) << run.output;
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
    bool held = false;
    for (int k = 0; k < 500 && !held; ++k) {
        for (const auto& entry : std::filesystem::directory_iterator(m_dir / "locks")) {
            std::ifstream in(entry.path());
            std::string content((std::istreambuf_iterator<char>(in)), {});
            held = held || content == pid + "\n";
        }
        if (!held) usleep(10000);
    }
    int status = 0;
    if (!held) {
        kill(first, SIGTERM);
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
    waitpid(first, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST_F(ProcessTest, InfoOptionShowsTheLicenceNotice) {
    Run run = RunTavren("/Info");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.find("message box: License Information: ■ライセンスについて"), 0u) << run.output;
}

}  // namespace
