#include <string>
#include <vector>

#include "core/files.h"
#include "core/pack.h"
#include "qzpack/pack_writer.h"
#include "support/engine_fixture.h"
#include "support/pack_fixture.h"

namespace {

class QzpackTest : public EngineTest {
protected:
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), "qzpack");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        return RunQzpack(static_cast<int>(argv.size()), argv.data());
    }
    std::string Load(const std::string& name) {
        std::string bytes;
        EXPECT_EQ(LoadDataFile(name.c_str(), &bytes), 0) << name;
        return bytes;
    }
};

TEST_F(QzpackTest, FolderRoundTripWithCompressionAndRecovery) {
    const std::string big = PatternBytes(10000);
    WriteFile("game/qzbin/qzcfg.qzb", "settings");
    WriteFile("game/画像/背景.PNG", big);
    WriteFile("game/se/Click.wav", "");
    ASSERT_EQ(Run({"-z", "-r", "-o", "data.qzp", "game"}), 0);
    std::filesystem::remove_all(m_dir / "game");

    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_EQ(g_packFileTotal, 3u);
    EXPECT_EQ(g_hasCompiledData, 1);
    EXPECT_EQ(Load("qzbin\\qzcfg.qzb"), "settings");
    EXPECT_EQ(Load(Sjis("画像\\背景.png")), big);

    g_soundExtOrder[0] = 2;
    LoadedFile file{};
    char out[FILE_NAME_SIZE];
    ASSERT_EQ(LocateMediaFile(&file, out, "SE/CLICK", 1), 0);
    EXPECT_EQ(file.fileType, FILE_TYPE_WAV);
    ASSERT_EQ(OpenDataFile(&file, out, 1, 0), 0);
    EXPECT_EQ(file.size, 0u);
    std::free(file.data);
}

TEST_F(QzpackTest, FileListAndAppendedPack) {
    WriteFile("runtime", std::string(777, 'R'));
    WriteFile("a.txt", "A");
    WriteFile("sub/b.txt", "B");
    testing::internal::CaptureStdout();
    ASSERT_EQ(Run({"-e", "runtime", "-o", "game", "a.txt", "./sub/b.txt"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "pack start: 777\n");
    std::filesystem::remove(m_dir / "a.txt");
    std::filesystem::remove_all(m_dir / "sub");

    SetAppendedPack("game", 777);
    g_singleFileMode = 1;
    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_EQ(Load("a.txt"), "A");
    EXPECT_EQ(Load("sub\\b.txt"), "B");
    EXPECT_EQ(ReadFile("game").substr(0, 777), std::string(777, 'R'));
}

TEST_F(QzpackTest, RefusesBadCommandLines) {
    EXPECT_EQ(Run({}), 2);
    EXPECT_EQ(Run({"-o", "x.qzp"}), 2);
    EXPECT_EQ(Run({"-q", "-o", "x.qzp", "a"}), 2);
    EXPECT_EQ(Run({"-o", "x.qzp", "missing.txt"}), 1);
    WriteFile("long/" + std::string(200, 'd') + "/" + std::string(60, 'f'), "x");
    EXPECT_EQ(Run({"-o", "x.qzp", "long"}), 1);  // a name longer than 255 bytes
}

}  // namespace
