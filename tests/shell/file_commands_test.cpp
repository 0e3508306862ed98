// The file, folder and registry commands (#15, #16, #61) on real files in the test's folder, run
// by scripts compiled with qzasm.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/files.h"
#include "platform/platform.h"
#include "script/script_game.h"

namespace fs = std::filesystem;

namespace {

// Fixture over ScriptGameTest: each test writes files into m_dir, runs script lines through Run,
// then checks the disk, the memory groups or the script's variables.
class FileCommandTest : public ScriptGameTest {
protected:
    // Runs the script's lines from SYSTEM_START to a final wait.
    void Run(const std::string& declarations, const std::string& lines) {
        // An ASSERT inside this void helper returns only from Run, so a failed load skips Pass
        // while the calling test still goes on to its own checks.
        ASSERT_TRUE(Load(declarations + "*SYSTEM_START\n" + lines + "    wait 1\n"));
        Pass();
    }
    void WriteExecutable(const std::string& path, const std::string& script) {
        WriteFile(path, script);
        // Mode 0755 lets the script run by its shebang line; chmod's result is not checked.
        chmod((m_dir / path).c_str(), 0755);
    }
};

// Variables from 1000 in order of declaration.
constexpr uint32_t V0 = 1000, V1 = 1001, V2 = 1002, V3 = 1003;

TEST_F(FileCommandTest, CopyDeleteAndFoldersTouchOnlyWhatIsNamed) {
    WriteFile("src.txt", "new contents");
    WriteFile("dst.txt", "old");
    WriteFile("save/slot1.sd", "slot");
    WriteFile("keep.SD", "x");
    WriteFile("victim.sd", "v");
    WriteFile("sub/victim.sd", "stays");
    WriteFile("full/inside.txt", "stays");
    fs::create_directory(m_dir / "empty");
    fs::create_directory(m_dir / "dir.sd");
    // Names differ in case from the files and omit ".sd": the expectations below show "SRC.txt"
    // copying src.txt and "save/slot1" deleting save/slot1.sd.
    Run("", "    fileop \"SRC.txt\", \"dst.txt\", copy=1\n"
            "    fileop \"no-such-file\", \"copy.txt\", copy=1\n"
            "    fileop \"save/slot1\", delete=1\n"
            "    fileop \"KEEP.SD\", delete=1\n"
            "    fileop \"missing\", delete=1\n"
            "    fileop \"sub/../victim\", delete=1\n"
            "    fileop \"dir\", delete=1\n"
            "    fileop folder=\"full\", delete=1\n"
            "    fileop folder=\"empty/\", delete=1\n"
            "    fileop folder=\"data/新規/表\", mkdir=1\n"
            "    fileop folder=\"made/../other\", mkdir=1\n");
    // No report from any command, including the ones naming missing files or folders with
    // contents.
    EXPECT_EQ(TakeReport(), 0);
    EXPECT_EQ(ReadFile("dst.txt"), "new contents");
    EXPECT_EQ(ReadFile("src.txt"), "new contents");
    // A copy from a missing source creates nothing at the target.
    EXPECT_FALSE(fs::exists(m_dir / "copy.txt"));
    EXPECT_FALSE(fs::exists(m_dir / "save/slot1.sd"));
    EXPECT_FALSE(fs::exists(m_dir / "keep.SD"));
    // ".." goes where the path says, and nothing else is touched.
    EXPECT_FALSE(fs::exists(m_dir / "victim.sd"));
    EXPECT_EQ(ReadFile("sub/victim.sd"), "stays");
    // A file delete never removes a folder, a folder removal never a folder with contents.
    EXPECT_TRUE(fs::is_directory(m_dir / "dir.sd"));
    EXPECT_EQ(ReadFile("full/inside.txt"), "stays");
    EXPECT_FALSE(fs::exists(m_dir / "empty"));
    // A single mkdir creates every missing level of a nested path with non-ASCII names.
    EXPECT_TRUE(fs::is_directory(m_dir / "data" / "新規" / "表"));
    // "made/../other" leaves both made and other as folders.
    EXPECT_TRUE(fs::is_directory(m_dir / "made"));
    EXPECT_TRUE(fs::is_directory(m_dir / "other"));
    // No temporary file of the copy is left behind.
    int entries = 0;
    // Counts entries whose names start with "dst.txt"; a leftover named after the target would
    // raise the count above one.
    for (const auto& entry : fs::directory_iterator(m_dir)) entries += entry.path().filename().string().starts_with("dst.txt");
    EXPECT_EQ(entries, 1);
}

// Group numbers in the script are one above the g_memoryFiles index: image=2 fills [1], sound=3
// fills [2].
TEST_F(FileCommandTest, MemoryGroupsKeepTheNewest512) {
    for (int k = 0; k <= 512; ++k) WriteFile("i" + std::to_string(k) + ".png", "image " + std::to_string(k));
    WriteFile("bgm.ogg", "sound");
    // With ".wav" first and no bgm.wav on disk, "bgm" must resolve to bgm.ogg.
    g_soundExtOrder[0] = 2;  // ".wav", then ".ogg", as the project settings give them
    g_soundExtOrder[1] = 1;
    // The uppercase "I" checks that loading into a group finds the lowercase files on disk.
    Run("global int k = 0\n",
        "    loop 513\n"
        "        fileop \"I\" + str(k) + \".png\", image=2\n"
        "        k += 1\n"
        "    endloop\n"
        "    fileop \"bgm\", sound=3\n"
        "    fileop \"i5.png\", image=0\n"
        "    fileop \"i6.png\", image=5\n"
        "    fileop \"i7.png\", sound=-1\n"
        "    fileop image=1\n"
        "    fileop \"not-there\", image=1\n");
    EXPECT_EQ(TakeReport(), 0);
    // 513 loads into a group of 512: the oldest, i0.png, was dropped, so i1.png is at the front.
    ASSERT_EQ(g_memoryFiles[1].size(), 512u);
    EXPECT_EQ(g_memoryFiles[1].front().name, "i1.png");
    EXPECT_EQ(g_memoryFiles[1].back().name, "i512.png");
    EXPECT_EQ(g_memoryFiles[1].back().fileType, FILE_TYPE_PNG);
    ASSERT_EQ(g_memoryFiles[2].size(), 1u);
    EXPECT_EQ(g_memoryFiles[2][0].name, "bgm.ogg");
    EXPECT_EQ(g_memoryFiles[2][0].fileType, FILE_TYPE_OGG);
    // image=0, image=5, sound=-1, a missing name and a missing file leave groups [0] and [3]
    // empty.
    EXPECT_TRUE(g_memoryFiles[0].empty());
    EXPECT_TRUE(g_memoryFiles[3].empty());

    // A file already in the group moves to the newest place without being read again; a file
    // the group dropped is found on disk again.
    fs::remove(m_dir / "i1.png");
    // i0.png now differs on disk from what was loaded, so reading it back shows where the data
    // comes from.
    WriteFile("i0.png", "changed on disk");
    // After Restart the group is filled directly, each entry holding "mem" rather than the disk
    // contents.
    Restart();
    for (int k = 1; k <= 512; ++k) {
        g_memoryFiles[1].push_back({"i" + std::to_string(k) + ".png", FILE_TYPE_PNG, {'m', 'e', 'm'}});
    }
    // i1.png was removed from disk, so only the group's own copy can satisfy this load.
    Run("", "    fileop \"i1.png\", image=2\n");
    ASSERT_EQ(g_memoryFiles[1].size(), 512u);
    EXPECT_EQ(g_memoryFiles[1].front().name, "i2.png");
    EXPECT_EQ(g_memoryFiles[1].back().name, "i1.png");
    EXPECT_EQ(g_memoryFiles[1].back().data, (std::vector<uint8_t>{'m', 'e', 'm'}));
    LoadedFile file{};
    // i0.png is not in the refilled group, so the read goes to disk; the caller frees the returned
    // data with std::free.
    ASSERT_EQ(OpenDataFile(&file, "i0.png", 0, 1), 0);
    EXPECT_EQ(file.source, SOURCE_DISK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), file.size), "changed on disk");
    std::free(file.data);
}

TEST_F(FileCommandTest, OpenAndRunThroughTheDesktop) {
    // xdg-open and a program of the game, both writing down their arguments.
    const std::string bin = (m_dir / "bin").string();
    // This xdg-open goes first on PATH, so files and addresses opened through the desktop land in
    // opened.txt.
    WriteExecutable("bin/xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > opened.txt\n");
    // The 0.2 s sleep before writing means the check straight after Run only passes if the run
    // command waited for the program.
    WriteExecutable("tool.sh", "#!/bin/sh\nsleep 0.2\nprintf '%s|' \"$@\" > ran.txt\n");
    WriteFile("Doc.TXT", "document");
    const std::string path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    // The escaped quotes keep "two three" together as one argument.
    Run("", "    fileop \"tool.sh\", params=\"one \\\"two three\\\"\", run=1\n"
            "    fileop \"doc.txt\", run=1\n");
    EXPECT_EQ(ReadFile("ran.txt"), "one|two three|");
    // "doc.txt" opens the file under its name on disk, Doc.TXT.
    EXPECT_EQ(ReadFile("opened.txt"), "Doc.TXT|");
    Run("", "    fileop \"https://Example.com/Page\", run=1\n"
            "    fileop \"\", run=1\n");
    // The whole address arrives lowercased, and the empty name leaves this file as the address
    // wrote it.
    EXPECT_EQ(ReadFile("opened.txt"), "https://example.com/page|");
    setenv("PATH", path.c_str(), 1);
}

TEST_F(FileCommandTest, QueriesExistenceSizeAndProgram) {
    WriteFile("cg/bg01.jpg", "jpeg");
    WriteFile("se/hit.wav", "wave");
    WriteFile("data.bin", std::string(1234, 'd'));
    fs::create_directory(m_dir / "folder");
    g_memoryFiles[0].push_back({"cached.txt", FILE_TYPE_NONE, {'c'}});
    Run("global int found[8]\n"
        "global float sizes[4]\n"
        "global str program = \"-\"\n"
        "global int number = 7\n",
        "    fileinfo image=\"CG/bg01\", exists=1, result=found[0]\n"
        "    fileinfo image=\"cg/bg02\", exists=1, result=found[1]\n"
        "    fileinfo sound=\"se/hit\", exists=1, result=found[2]\n"
        "    fileinfo folder=\"folder\", exists=1, result=found[3]\n"
        "    fileinfo folder=\"data.bin\", exists=1, result=found[4]\n"
        "    fileinfo file=\"cached.txt\", exists=1, result=found[5]\n"
        "    fileinfo \"folder\", file=\"data.bin\", exists=1, result=found[6]\n"
        "    fileinfo exists=1, result=found[7]\n"
        "    fileinfo file=\"data.bin\", size=1, result=sizes[0]\n"
        "    fileinfo file=\"folder\", size=1, result=sizes[1]\n"
        "    fileinfo file=\"missing\", size=1, result=sizes[2]\n"
        "    fileinfo image=\"data.bin\", size=1, result=sizes[3]\n"
        "    fileinfo folder=\"folder\", program=1, result=program\n"
        "    fileinfo folder=\"folder\", program=1, result=number\n");
    EXPECT_EQ(TakeReport(), 0);
    // Misses: the absent bg02, folder= naming a plain file, and an exists query with no name.
    const int64_t found[] = {1, 0, 1, 1, 0, 1, 1, 0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(Int(V0, k), found[k]) << k;
    // Only the plain file gives a size; a folder, a missing name and image= on data.bin all give
    // 0.
    EXPECT_EQ(Float(V1, 0), 1234.0);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(Float(V1, k), 0.0) << k;
    // A program query stores "" into a string and 0 into an int, replacing "-" and 7.
    EXPECT_EQ(Text(V2), "");
    EXPECT_EQ(Int(V3), 0);

    // An existence answer into a string variable is the wrong kind.
    Restart();
    Run("global str answer\n", "    fileinfo folder=\"folder\", exists=1, result=answer\n");
    // A string result for an exists query raises this report instead of storing an answer.
    EXPECT_EQ(TakeReport(), 101140);
}

// Each case runs three regread commands with the same key text into a string, an int and a float
// variable.
TEST_F(FileCommandTest, RegistryReadsFailAndStoreTheEmptyValue) {
    const struct {
        const char* key;
        bool stored;
    } kCases[] = {
        {"key=\"HKEY_CURRENT_USER/Software/x\", ", true},
        {"key=\"HKEY_LOCAL_MACHINE\\\\Software\", value=\"v\", ", true},
        {"", true},
        {"key=\"hkey_current_user\\\\Software\", ", false},
        {"key=\"HKEY_CURRENT_USER\", ", false},
        {"key=\"HKEY_USERSX\\\\a\", ", false},
    };
    // Restart per case so every case starts again from "old", 5 and 2.5.
    for (const auto& c : kCases) {
        Restart();
        Run("global str text = \"old\"\n"
            "global int number = 5\n"
            "global float real = 2.5\n",
            std::string("    regread ") + c.key + "result=text\n" + "    regread " + c.key + "result=number\n" +
                "    regread " + c.key + "result=real\n");
        // Stored cases, including no key at all, reset all three variables to empty or zero; a
        // lowercase hive, a bare hive or an unknown hive leaves them untouched.
        EXPECT_EQ(Text(V0), c.stored ? "" : "old") << c.key;
        EXPECT_EQ(Int(V1), c.stored ? 0 : 5) << c.key;
        EXPECT_EQ(Float(V2), c.stored ? 0.0 : 2.5) << c.key;
    }
}

}  // namespace
