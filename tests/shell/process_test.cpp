// Runs the real tavren program on game folders.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "qzpack/pack_writer.h"
#include "support/engine_fixture.h"
#include "support/settings_writer.h"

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

TEST_F(ProcessTest, RunsAGameFolderGivenOrCurrent) {
    WriteFile("game/qzbin/qzcfg.qzb", MakeProjectSettingsImage({}));
    WriteFile("game/keep.txt", "x");
    Run run = RunTavren("game");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    // Nothing is left behind by the writability probe.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir / "game"), {}), 2);

    std::filesystem::current_path(m_dir / "game");
    run = RunTavren("");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
}

TEST_F(ProcessTest, RunsTheCompiledFilesOfAPack) {
    WriteFile("game/data.qzp", BuildPackImage({{"qzbin\\qzcfg.qzb", MakeProjectSettingsImage({}), 0, true, false}}));
    Run run = RunTavren("game");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");

    // A damaged entry is reported and the program ends.
    std::string pack = BuildPackImage({{"qzbin\\qzcfg.qzb", MakeProjectSettingsImage({}), 0, false, false}});
    size_t title = pack.find("demo");
    ASSERT_NE(title, std::string::npos);
    pack[title] ^= 0x55;
    WriteFile("game/data.qzp", pack);
    run = RunTavren("game");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("message box: "), std::string::npos) << run.output;
}

TEST_F(ProcessTest, DamagedOrMissingProjectSettingsReportAndEnd) {
    std::filesystem::create_directories(m_dir / "empty");
    Run run = RunTavren("empty");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("message box: "), std::string::npos) << run.output;

    WriteFile("short/qzbin/qzcfg.qzb", MakeProjectSettingsImage({}).substr(0, 40));
    run = RunTavren("short");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("message box: "), std::string::npos) << run.output;
}

TEST_F(ProcessTest, InfoOptionShowsTheLicenceNotice) {
    Run run = RunTavren("/Info");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.find("message box: License Information: ■ライセンスについて"), 0u) << run.output;
}

}  // namespace
