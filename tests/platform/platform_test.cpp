#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/engine_fixture.h"
#include "support/file_size_limit.h"

namespace {

using PlatformTest = EngineTest;

TEST_F(PlatformTest, ConvertsBetweenCp932AndUtf8) {
    EXPECT_EQ(Utf8ToCp932("メモリ不足です。■"),
              "\x83\x81\x83\x82\x83\x8A\x95\x73\x91\xAB\x82\xC5\x82\xB7\x81\x42\x81\xA1");
    EXPECT_EQ(Cp932ToUtf8("\x95\x5C\x8E\xA6"), "表示");
    EXPECT_EQ(Cp932ToUtf8("abc"), "abc");
    // A byte that does not convert is kept, the rest still converts.
    EXPECT_EQ(Cp932ToUtf8(std::string("a\xA0\x95\x5C", 4)), std::string("a\xA0") + "表");
}

// Each text converts alone, whatever the one before left unfinished, and threads that convert at
// once each get their own bytes.
TEST_F(PlatformTest, ConversionsInAnyOrderAndOnSeveralThreadsGiveTheSameBytes) {
    struct Case {
        bool toUtf8;
        std::string text, expected;
    };
    const std::vector<Case> cases = {
        {false, "表示", "\x95\x5C\x8E\xA6"},
        {false, "\xE8\xA1", "\xE8\xA1"},  // a character cut short: its bytes are kept
        {false, "a", "a"},
        {true, "\x95", "\x95"},  // a lead byte alone
        {true, "\x5C\x8E\xA6", "\\示"},
        {true, "\x95\x5C\x8E", "表\x8E"},
        {true, "\x8E\xA6", "示"},
    };
    const auto runAll = [&cases](int rounds) {
        int wrong = 0;
        for (int round = 0; round < rounds; ++round) {
            for (const Case& c : cases) wrong += (c.toUtf8 ? Cp932ToUtf8(c.text) : Utf8ToCp932(c.text)) != c.expected;
            wrong += Cp932CharToCodePoint("\x95\x5C") != 0x8868u;
        }
        return wrong;
    };
    for (const Case& c : cases) EXPECT_EQ(c.toUtf8 ? Cp932ToUtf8(c.text) : Utf8ToCp932(c.text), c.expected) << c.text;
    std::vector<int> wrong(4);
    std::vector<std::thread> threads;
    for (int& count : wrong) threads.emplace_back([&count, &runAll] { count = runAll(300); });
    for (std::thread& thread : threads) thread.join();
    for (int count : wrong) EXPECT_EQ(count, 0);
}

TEST_F(PlatformTest, ResolvesEnginePathsWithoutRegardToAsciiCase) {
    WriteFile("Data/CGSys/White.PNG", "x");
    WriteFile("データ/表示.txt", "y");
    EXPECT_EQ(ResolveEnginePath("data\\cgsys\\white.png"), "Data/CGSys/White.PNG");
    EXPECT_EQ(ResolveEnginePath("c:DATA\\CGSYS\\WHITE.png"), "Data/CGSys/White.PNG");
    // Shift-JIS names, including one whose second byte is "\".
    EXPECT_EQ(ResolveEnginePath(Utf8ToCp932("データ\\表示.TXT")), "データ/表示.txt");
    // A missing component is kept as given, and so is everything after it.
    EXPECT_EQ(ResolveEnginePath("data\\New\\file.sd"), "Data/New/file.sd");
    EXPECT_EQ(ResolveEnginePath("save\\"), "save/");
    std::string absolute = (m_dir / "Data").string();
    EXPECT_EQ(ResolveEnginePath(absolute + "\\cgsys"), absolute + "/CGSys");
}

// The working folder's components, as it was named, are the matches of an absolute engine path
// (the program folder, in lower case), even beside another folder of the same name in other case
// that a scan would pick first or that has the exact name: that folder is another game.
TEST_F(PlatformTest, TheWorkingFolderAsNamedIsTheMatchOfItsPathInAnyCase) {
    WriteFile("Games/Game/qzcfg.dat", "x");
    WriteFile("Games/GAME/qzcfg.dat", "y");
    const std::string games = (m_dir / "Games").string();
    std::string lower = games;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(ResolveEnginePath(lower + "\\game\\qzcfg.dat"), games + "/GAME/qzcfg.dat");  // the first in byte order
    ASSERT_EQ(SetWorkingFolder(games + "/Game/"), 0);
    EXPECT_EQ(ResolveEnginePath(lower + "\\game\\qzcfg.dat"), games + "/Game/qzcfg.dat");
    EXPECT_EQ(ResolveEnginePath(lower + "\\GAME\\QZCFG.DAT"), games + "/Game/qzcfg.dat");
    // Below the working folder a name that exists as given is taken first.
    WriteFile("Games/Game/Save/a.sd", "x");
    WriteFile("Games/Game/save/a.sd", "y");
    EXPECT_EQ(ResolveEnginePath(lower + "\\game\\save\\a.sd"), games + "/Game/save/a.sd");
    EXPECT_EQ(ResolveEnginePath(lower + "\\game\\SAVE\\a.sd"), games + "/Game/Save/a.sd");
    // Named relative to the folder before it.
    ASSERT_EQ(SetWorkingFolder(".."), 0);
    EXPECT_EQ(ResolveEnginePath(lower + "\\game\\qzcfg.dat"), games + "/GAME/qzcfg.dat");
    ASSERT_EQ(SetWorkingFolder("Game"), 0);
    EXPECT_EQ(ResolveEnginePath(lower + "\\game\\qzcfg.dat"), games + "/Game/qzcfg.dat");
    // A working folder renamed since leaves the scan.
    std::filesystem::rename(m_dir / "Games" / "Game", m_dir / "Games" / "Other");
    EXPECT_EQ(ResolveEnginePath(lower + "\\game\\qzcfg.dat"), games + "/GAME/qzcfg.dat");
}

TEST_F(PlatformTest, HeadlessMessageBoxWritesOneLineAndAnswersDefault) {
    // Capture standard error for the box line.
    fflush(stderr);
    int saved = dup(2);
    int fd = open("stderr.txt", O_CREAT | O_TRUNC | O_WRONLY, 0600);
    dup2(fd, 2);
    int first = ShowMessageBox("Cap", Utf8ToCp932("line1\nライン2").c_str(), MSGBOX_YESNOCANCEL | MSGBOX_DEFBUTTON2);
    QueueMessageBoxAnswer(ANSWER_CANCEL);
    int second = ShowMessageBox(nullptr, "q", MSGBOX_OKCANCEL);
    int third = ShowMessageBox("c", "t", MSGBOX_OK | MSGBOX_DEFBUTTON3);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    EXPECT_EQ(first, ANSWER_NO);
    EXPECT_EQ(second, ANSWER_CANCEL);
    EXPECT_EQ(third, ANSWER_OK);
    EXPECT_EQ(ReadFile("stderr.txt"),
              "message box: Cap: line1\\nライン2\nmessage box: エラー: q\nmessage box: c: t\n");
    EXPECT_EQ(g_recordedMessageBoxes.size(), 3u);
}

TEST_F(PlatformTest, FakeClockWrapsAndSleepAdvancesIt) {
    EXPECT_TRUE(IsFakeClock());
    UseFakeClock(0xFFFFFFF0u);
    uint32_t before = NowMs();
    SleepMs(32);
    EXPECT_EQ(NowMs(), 0x10u);
    EXPECT_EQ(ClockDiff(NowMs(), before), 32);
    AdvanceFakeClock(5);
    EXPECT_EQ(NowMs(), 0x15u);
}

}  // namespace

namespace {

TEST(DesktopExecTest, TakesTheEntryGroupsExecAndDropsFieldCodes) {
    struct Case {
        std::string file;
        std::vector<std::string> argv;
    } cases[] = {
        {"[Desktop Entry]\nExec=gedit %U\n", {"gedit"}},
        {"[Desktop Entry]\r\nName=x\r\nExec=\"/opt/my ed/ed\" -n %f --x=%%1\r\n", {"/opt/my ed/ed", "-n", "--x=%1"}},
        {"[Desktop Action new]\nExec=wrong\n[Desktop Entry]\nExec=a \"b \\\"c\\\"\"\n", {"a", "b \"c\""}},
        {"[Desktop Entry]\nName=no exec\n", {}},
        {"Exec=outside a group\n", {}},
        {"[Desktop Entry]\nExec=\"\" %F\n", {""}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDesktopExec(c.file), c.argv) << c.file;
}

}  // namespace

namespace {

using FileReplaceTest = EngineTest;

// Entries of the working folder's subfolder, to see that no temporary file is left.
size_t CountEntries(const std::filesystem::path& folder) {
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it) ++n;
    return n;
}

TEST_F(FileReplaceTest, ReplacesWholeAndKeepsPermissions) {
    EXPECT_EQ(MakeEngineFolder("Save\\"), 0);
    EXPECT_EQ(MakeEngineFolder("save"), EEXIST);  // resolved without regard to case
    EXPECT_EQ(ReplaceEngineFile("save\\a.sd", "first", 5), 0);
    EXPECT_EQ(ReadFile("Save/a.sd"), "first");
    chmod((m_dir / "Save/a.sd").c_str(), 0640);
    EXPECT_EQ(ReplaceEngineFile("SAVE\\A.SD", "second!", 7), 0);
    EXPECT_EQ(ReadFile("Save/a.sd"), "second!");
    struct stat st{};
    ASSERT_EQ(stat((m_dir / "Save/a.sd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(CountEntries(m_dir / "Save"), 1u);
    EXPECT_EQ(ReplaceEngineFile("missing\\a.sd", "x", 1), ENOENT);
}

TEST_F(FileReplaceTest, AFailedWriteLeavesTheOldFileWhole) {
    std::string old(3000, 'o');
    ASSERT_EQ(ReplaceEngineFile("a.sd", old.data(), old.size()), 0);
    // Files may not grow past 4096 bytes: the write of the new content fails part way.
    std::string bigger(10000, 'n');
    {
        FileSizeLimit full(4096);
        EXPECT_EQ(ReplaceEngineFile("a.sd", bigger.data(), bigger.size()), EFBIG);
    }
    EXPECT_EQ(ReadFile("a.sd"), old);
    EXPECT_EQ(CountEntries(m_dir), 1u);
}

}  // namespace
