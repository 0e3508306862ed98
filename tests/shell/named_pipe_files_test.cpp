// Named pipes under every kind of name a game reads (pictures, sounds, text files, file queries and
// copies, saves, packs, the user settings): each is refused at once as a file that is not there or
// cannot be read, never waited on. Every test runs under a HangGuard, so an open that blocks ends
// the test program instead of holding the run up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/errors.h"
#include "core/pack.h"
#include "layers/layer_fixture.h"
#include "shell/settings.h"
#include "support/named_pipes.h"

namespace fs = std::filesystem;

namespace {

class NamedPipeFileTest : public LayerTest {
protected:
    void Pipe(const std::string& relativePath) {
        fs::create_directories((m_dir / relativePath).parent_path());
        ASSERT_TRUE(MakeNamedPipe(m_dir / relativePath)) << relativePath;
    }
    // Runs the script's lines from SYSTEM_START. The last report: "E<code>" for a code with a
    // text of the test's table, else the whole text (a built-in one), "" for none.
    std::string Run(const std::string& declarations, const std::string& lines) {
        EXPECT_TRUE(Load(declarations + "*SYSTEM_START\n" + lines + "    wait 1\n"));
        Pass();
        return Report();
    }
    std::string Report() {
        const std::string text = g_errorText;
        const int code = TakeReport();
        return code != 0 ? "E" + std::to_string(code) : text;
    }
    HangGuard m_guard;
};

constexpr uint32_t V0 = 1000;  // the first declared variable

TEST_F(NamedPipeFileTest, ScriptCommandsTreatAPipeAsAMissingOrUnreadableFile) {
    struct Case {
        const char* name;
        const char* pipe;
        const char* declarations;
        const char* lines;
        std::string report;
    };
    const Case cases[] = {
        // A picture that is not there leaves the layer its empty 1 × 1 picture.
        {"picture", "cg/bg.png", "", "    layer \"bg\", file=\"cg/bg.png\", key=1\n", ""},
        // A sound that is not there ends the command quietly.
        {"sound", "se/hit.wav", "", "    sound \"se\", file=\"se/hit.wav\"\n", ""},
        {"text file", "data.csv", "global str cells[4]\n", "    readtext \"data.csv\", cells\n",
         Sjis("[data.csv]ファイルが\n存在しません。")},
        {"file query", "q.bin", "global int found = 7\n", "    fileinfo file=\"q.bin\", exists=1, result=found\n", ""},
        {"file copy", "c.txt", "", "    fileop \"c.txt\", \"copy.txt\", copy=1\n", ""},
        {"save read", "save/s.sd", "global int score\n", "    loaddata \"s\", 1, score\n", "E102100"},
        // A save file is written only over a file; the pipe stays as it was.
        {"save write", "save/w.sd", "global int score\n", "    savedata \"w\", slot=1, var=score\n", "E102140"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        m_root = BuildLayerTree(640, 480);
        Pipe(c.pipe);
        EXPECT_EQ(Run(c.declarations, c.lines), c.report);
        EXPECT_TRUE(fs::is_fifo(m_dir / c.pipe));
        fs::remove(m_dir / c.pipe);
    }
    // What the commands left: the empty picture, the answer "not there", no copy.
    Restart();
    m_root = BuildLayerTree(640, 480);
    Pipe("cg/bg.png");
    Pipe("q.bin");
    EXPECT_EQ(Run("global int found = 7\n", "    layer \"bg\", file=\"cg/bg.png\", key=1\n"
                                            "    fileinfo file=\"q.bin\", exists=1, result=found\n"
                                            "    fileop \"q.bin\", \"copy.txt\", copy=1\n"),
              "");
    ASSERT_NE(Layer("bg"), nullptr);
    EXPECT_EQ(Layer("bg")->width, 1);
    EXPECT_EQ(Int(V0), 0);
    EXPECT_FALSE(fs::exists(m_dir / "copy.txt"));
}

TEST_F(NamedPipeFileTest, APipeAsAPackOrTheUserSettingsIsNotRead) {
    // A pack that cannot be opened stops the index with 901040.
    Pipe("data.qzp");
    EXPECT_EQ(BuildPackIndex(), -1);
    EXPECT_EQ(Report(), Sjis("[内部エラー]\n\nパックファイル[.\\data.qzp]が\nオープンできませんでした。"));
    fs::remove(m_dir / "data.qzp");

    // User settings that cannot be read leave every default, as a missing file does.
    std::string folder = m_dir.string() + "/";
    for (char& ch : folder) ch = ch == '/' ? '\\' : ch;
    g_programDir = folder;
    Pipe("qzcfg.dat");
    EXPECT_EQ(LoadUserSettings(), 0);
    EXPECT_EQ(g_tileWidthLimit, 0);  // set only when the file was read
}

}  // namespace
