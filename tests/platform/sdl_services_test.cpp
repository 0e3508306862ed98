// The sdl backend's host services: the system's clipboard in a real X server, and the input
// dialog through a zenity that the test puts on PATH.
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/sdl/backend.h"
#include "support/child_watch.h"
#include "support/engine_fixture.h"
#include "support/xvfb.h"


namespace {

// A fixture that lets a test replace PATH; the value from before the first replacement is kept in
// m_path, and TearDown puts it back.
class SdlServicesTest : public EngineTest {
protected:
    void TearDown() override {
        // An empty m_path means PATH was never replaced, so it is left alone.
        if (!m_path.empty()) setenv("PATH", m_path.c_str(), 1);
        EngineTest::TearDown();
    }
    // Puts a zenity made of this shell script first on PATH.
    void FakeZenity(const std::string& script) {
        WriteFile("bin/zenity", "#!/bin/sh\n" + script);
        // The script must be executable for the PATH search to run it, and its bin directory goes
        // first so it is found before any installed zenity.
        chmod((m_dir / "bin/zenity").c_str(), 0755);
        OnlyOnPath((m_dir / "bin").string() + ":" + std::getenv("PATH"));
    }
    void OnlyOnPath(const std::string& path) {
        // Only the first replacement records PATH, so later ones never save an already altered
        // value.
        if (m_path.empty()) m_path = std::getenv("PATH");
        setenv("PATH", path.c_str(), 1);
    }
    std::string m_path;
};

TEST_F(SdlServicesTest, ZenityShowsTheTextsAndItsAnswerComesBack) {
    // The fake writes each argument on its own line to bin/zenity.args and prints an answer.
    FakeZenity("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\nprintf '答え\\n'\n");
    std::string answer, failure;
    ASSERT_EQ(RunZenityEntry({Sjis("題"), Sjis("名前_と\\n"), Sjis("初期")}, &answer, &failure), 0) << failure;
    EXPECT_EQ(answer, Sjis("答え"));
    // The prompt's mnemonic and escape characters are doubled, so zenity shows them as they are.
    EXPECT_EQ(ReadFile("bin/zenity.args"), "--entry\n--title=題\n--text=名前__と\\\\n\n--entry-text=初期\n");
}

TEST_F(SdlServicesTest, ACancelledOrMissingZenityEndsTheDialogAsCancelled) {
    std::string answer, failure;
    FakeZenity("exit 1\n");
    EXPECT_EQ(RunZenityEntry({"a", "b", "c"}, &answer, &failure), -1);
    EXPECT_EQ(failure, "the input dialog was cancelled");
    FakeZenity("exit 5\n");
    EXPECT_EQ(RunZenityEntry({"a", "b", "c"}, &answer, &failure), -1);
    EXPECT_EQ(failure, "zenity ended with the status 5");
    // m_dir holds no zenity, only its bin directory, so the search fails and the start error is
    // reported.
    OnlyOnPath(m_dir.string());
    EXPECT_EQ(RunZenityEntry({"a", "b", "c"}, &answer, &failure), -1);
    EXPECT_EQ(failure, "zenity could not be started: No such file or directory");
}

TEST_F(SdlServicesTest, AQuitWhileZenityIsShownGivesTheDialogUpAndLetsZenityGo) {
    // exec makes the sleep keep the pid written to zenity.pid.
    FakeZenity("echo $$ > zenity.pid\nexec sleep 30\n");
    std::atomic<bool> quit{false};
    std::thread quitter = SetFlagOnceStarted(m_dir / "zenity.pid", &quit);
    InputDialogView view{"a", "b", "c", &quit};
    std::string answer, failure;
    EXPECT_EQ(RunZenityEntry(view, &answer, &failure), -1);
    quitter.join();
    EXPECT_EQ(failure, "the input dialog was given up: the program is ending");
    const int pid = AwaitPidFile(m_dir / "zenity.pid");
    // Giving the dialog up leaves zenity running, so the test kills and reaps it itself.
    EXPECT_TRUE(ProcessRuns(pid));
    KillAndAwaitReaping(pid);
}

TEST_F(SdlServicesTest, ClipboardRoundTripThroughTheXServer) {
    XvfbServer server;
    if (!StartSdlOnXvfb(&server)) GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_EQ(g_platformBackend, &g_sdlBackend);
    // The tab and non-ASCII bytes check that the text comes back unchanged.
    const std::string text = Sjis("クリップ\tボード") + "abc";
    SetClipboardText(text);
    std::string got;
    ASSERT_TRUE(GetClipboardText(&got));
    EXPECT_EQ(got, text);
    LeaveSdlOnXvfb();
}

}  // namespace
