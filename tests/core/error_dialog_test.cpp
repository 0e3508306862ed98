/*
 * Tests the debug error dialog: taking a program's file name from a path, turning line feeds into
 * CR LF for the dialog text, building each editor's command-line parameters, and deciding whether
 * the Edit button is shown. The later tests send reports through ReportErrorAt and ReportErrorF,
 * with message-box answers queued in advance. They use a fake desktop made of a shell-script
 * xdg-mime, a desktop file and a script "editor" that logs its arguments, so each Edit press can
 * be checked by reading args.txt. TearDown undoes the debug mode, program folder and PATH that
 * tests change.
 */
#include "core/error_dialog.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/engine.h"
#include "core/errors.h"
#include "platform/platform.h"
#include "core/pack.h"
#include "shell/settings.h"
#include "support/engine_fixture.h"
#include "support/wait_limit.h"

namespace {

class ErrorDialogTest : public EngineTest {
protected:
    // Resets the globals these tests set, so the next test starts without debug mode or a program
    // folder; PATH is put back only when FakeDesktop saved a non-empty value.
    void TearDown() override {
        g_debugMode = 0;
        g_programDir.clear();
        if (!m_savedPath.empty()) setenv("PATH", m_savedPath.c_str(), 1);
        EngineTest::TearDown();
    }
    static bool Position(const char** file, int* line) {
        *file = "scr\\main.txt";
        *line = 120;
        return true;
    }
    // A desktop whose association for every file type is a desktop file with this Exec line, and
    // an editor program at `editorPath` that appends its arguments and a "---" line to args.txt.
    void FakeDesktop(const std::string& exec, const std::string& editorPath) {
        // Saved before bin is prepended, so TearDown can restore it.
        m_savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The fake xdg-mime answers text/plain when its second argument is "filetype",
        // editor.desktop for "default", and exits 1 otherwise.
        WriteScript("bin/xdg-mime",
                    "case \"$2\" in filetype) echo text/plain;; default) echo editor.desktop;; *) exit 1;; esac\n");
        setenv("PATH", ((m_dir / "bin").string() + ":" + m_savedPath).c_str(), 1);
        setenv("XDG_DATA_HOME", (m_dir / "share").c_str(), 1);
        // Points system data at a folder the test never creates, so only the desktop file under
        // share can match.
        setenv("XDG_DATA_DIRS", (m_dir / "nothing").c_str(), 1);
        // The Exec in the earlier group is a decoy: the launcher must read Exec from the [Desktop
        // Entry] group only.
        WriteFile("share/applications/editor.desktop",
                  "[Other Group]\nExec=wrong\n[Desktop Entry]\nName=Ed\nExec=" + exec + "\n");
        WriteScript(editorPath, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + (m_dir / "args.txt").string() +
                                    "'\necho --- >> '" + (m_dir / "args.txt").string() + "'\n");
    }
    void WriteScript(const std::string& path, const std::string& body) {
        // WriteFile returns the written path; mode 0755 makes the script runnable through PATH or
        // Exec.
        chmod(WriteFile(path, "#!/bin/sh\n" + body).c_str(), 0755);
    }
    // What the editor wrote once it has run `runs` times (waits for the started programs).
    std::string EditorArgs(int runs) {
        std::string text;
        // The editor runs as a separate process, so this polls every 10 ms for up to
        // STATE_WAIT_SECONDS seconds, counting one "---" per finished run; on timeout it returns
        // the partial text so the comparison shows what arrived.
        for (int k = 0; k < STATE_WAIT_SECONDS * 100; ++k) {
            text = ReadFile("args.txt");
            size_t count = 0;
            for (size_t at = text.find("---"); at != std::string::npos; at = text.find("---", at + 1)) ++count;
            if (count >= static_cast<size_t>(runs)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return text;
    }
    std::string m_savedPath;
};

// A name is found only when a separator is followed by at least one byte; otherwise the result is
// 0 and the name is emptied. Both "\" and "/" count as separators, but not a Shift-JIS trail byte.
TEST_F(ErrorDialogTest, FileNameFromPath) {
    struct Case {
        std::string path;
        int result;
        std::string name;
    } cases[] = {
        {"C:\\Program Files\\TeraPad\\TeraPad.exe", 1, "TeraPad.exe"},
        {"/usr/bin/gedit", 1, "gedit"},
        {"a\\b/c", 1, "c"},
        {"", 0, ""},
        {"sakura.exe", 0, ""},
        {"folder\\", 0, ""},
        {Sjis("エディタ\\表"), 1, Sjis("表")},  // the second byte of 表 is "\"
        {Sjis("表"), 0, ""},
    };
    for (const Case& c : cases) {
        // Starts non-empty to show that a failed lookup clears the output.
        std::string name = "old";
        EXPECT_EQ(FileNameFromPath(&name, c.path), c.result) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

TEST_F(ErrorDialogTest, SetWindowTextCrLfConvertsEveryLineFeedOfAnyLength) {
    std::string window;
    SetWindowTextCrLf(&window, "a\nb\n\nc");
    EXPECT_EQ(window, "a\r\nb\r\n\r\nc");
    // 3000 bytes shows the conversion has no fixed buffer limit.
    std::string longText(3000, 'x');
    longText += "\n";
    SetWindowTextCrLf(&window, longText);
    EXPECT_EQ(window, std::string(3000, 'x') + "\r\n");
}

// Each known editor gets its own line-jump syntax. The placement of quotes and the option relative
// to the path must match exactly. An unknown or empty program name gets only a space and the
// unquoted path.
TEST_F(ErrorDialogTest, EditorParametersFollowTheEditorTable) {
    const std::string path = "C:\\g\\scr\\main.txt";
    struct Case {
        const char* program;
        std::string parameters;
    } cases[] = {
        {"TeraPad.exe", " /jl=120 " + path},
        {"EmEditor.exe", " \"" + path + "\" /l 120"},
        {"apsaly.exe", " /j120 " + path},
        {"Ginnie.exe", " \"" + path + "\" /r120"},
        {"GinnieFE.exe", " \"" + path + "\" /r120"},
        {"Jcref.exe", " \"" + path + "\" /r120"},
        {"JmEdit2.exe", " \"" + path + "\"/120"},
        {"K2Editor.exe", " " + path + " /j120"},
        {"MIW.exe", " \"" + path + "+120\""},
        {"oseditor2.exe", " /j120 " + path},
        {"otbedit.exe", " " + path + " /r120"},
        {"QXW32.exe", " -J120 \"" + path + "\""},
        {"tepa.exe", " /j120 \"" + path + "\""},
        {"whinny.exe", " \"" + path + "/120\""},
        {"WZEDITOR.exe", " " + path + " /j120"},
        {"sakura.exe", " \"" + path + "\" -Y=120"},
        {"hidemaru.exe", " /j120 \"" + path + "\""},
        {"TERAPAD.EXE", " /jl=120 " + path},  // names compare without regard to case
        {"gedit", " " + path},
        {"", " " + path},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatEditorParameters(c.program, path, 120), c.parameters) << c.program;
    // No length limit on the path.
    std::string longPath(600, 'p');
    EXPECT_EQ(FormatEditorParameters("sakura.exe", longPath, 7), " \"" + longPath + "\" -Y=7");
}

// Without debug mode there is no Edit button. Debug mode without an error file shows it disabled.
// Only both together enable it and make it the default button.
TEST_F(ErrorDialogTest, EditButtonFollowsDebugModeAndPosition) {
    struct Case {
        uint8_t debug;
        bool position;
        EditButton edit;
        int defaultButton;
    } cases[] = {
        {0, true, EditButton::ABSENT, ERROR_DIALOG_END},
        {0, false, EditButton::ABSENT, ERROR_DIALOG_END},
        {1, false, EditButton::DISABLED, ERROR_DIALOG_END},
        {1, true, EditButton::ENABLED, ERROR_DIALOG_EDIT},
    };
    for (const Case& c : cases) {
        g_debugMode = c.debug;
        g_errorFile = c.position ? "scr\\main.txt" : nullptr;
        g_errorDialogText = "line1\nline2";
        // Reads g_debugMode, g_errorFile and g_errorDialogText.
        ErrorDialogView view = InitErrorDialog();
        EXPECT_EQ(view.caption, "TAVREN Debug Info.");
        EXPECT_EQ(view.text, "line1\r\nline2");
        EXPECT_EQ(view.edit, c.edit);
        EXPECT_EQ(view.defaultButton, c.defaultButton);
    }
}

// Another thread reports with a position while the dialog and the editor read it: they take a
// copy under the report lock (the ThreadSanitizer run catches an unguarded read).
TEST_F(ErrorDialogTest, PositionIsReadWhileAnotherThreadReports) {
    g_debugMode = 1;
    g_errorDialogShown = 1;  // only the position is under test
    g_scriptPositionSource = Position;
    // The other thread keeps rewriting the stored position while this thread builds dialog views
    // from it.
    std::thread other([] {
        for (int k = 0; k < 500; ++k) ReportErrorAt(ERR_OUT_OF_MEMORY, 0);
    });
    for (int k = 0; k < 500; ++k) {
        ErrorDialogView view = InitErrorDialog();
        // Debug mode alone rules out ABSENT, so this holds whether or not the first report has
        // stored a position yet.
        EXPECT_NE(view.edit, EditButton::ABSENT);
    }
    other.join();
    std::string file;
    int line = 0;
    ASSERT_TRUE(LastErrorPosition(&file, &line));
    EXPECT_EQ(file, "scr\\main.txt");
    EXPECT_EQ(line, 120);
    EXPECT_EQ(InitErrorDialog().edit, EditButton::ENABLED);
}

TEST_F(ErrorDialogTest, OnlyTheFirstReportIsShownAndEndCloses) {
    ReportErrorF(ERR_FILE_MISSING, 0, "a.png");
    ReportErrorF(ERR_FILE_MISSING, 1, "b.png");
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].caption, "TAVREN Debug Info.");
    EXPECT_EQ(g_recordedMessageBoxes[0].text, Sjis("[a.png]ファイルが\n存在しません。"));
    EXPECT_EQ(g_recordedMessageBoxes[0].answer, ERROR_DIALOG_END);
    // The dialog text is still the first report's, so the second report did not replace it.
    EXPECT_EQ(g_errorDialogText, g_recordedMessageBoxes[0].text);
    EXPECT_TRUE(g_quitRequested.load());
}

TEST_F(ErrorDialogTest, LicenseNoticeHasItsCaptionAndEnds) {
    ReportLicenseNotice();
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].caption, "License Information");
    const std::string& text = g_recordedMessageBoxes[0].text;
    // rfind at position 0 checks that the text starts with the heading.
    EXPECT_EQ(text.rfind(Sjis("■ライセンスについて"), 0), 0u);
    for (const char* heading : {"●Ogg", "●libpng", "●zlib"}) {
        EXPECT_NE(text.find(Sjis(heading)), std::string::npos) << heading;
    }
    EXPECT_LT(text.size(), ERROR_TEXT_SIZE);
    EXPECT_EQ(text.substr(text.size() - 11), "JPEG Group.");  // whole, not cut at the text limit
    EXPECT_TRUE(g_quitRequested.load());
}

TEST_F(ErrorDialogTest, EditOpensTheScriptInTheAssociatedEditorEachTimeItIsPressed) {
    FakeDesktop("\"" + (m_dir / "my editors/TeraPad.exe").string() + "\" --new-window %F", "my editors/TeraPad.exe");
    WriteFile("Scr/Main.txt", "script");
    g_programDir = m_dir.string() + "/";
    g_debugMode = 1;
    g_scriptPositionSource = Position;
    QueueMessageBoxAnswer(ERROR_DIALOG_EDIT);
    QueueMessageBoxAnswer(ERROR_DIALOG_EDIT);
    QueueMessageBoxAnswer(ERROR_DIALOG_END);
    ReportErrorAt(ERR_OUT_OF_MEMORY, 0);
    // The program named in Exec picks the parameters " /jl=120 <path>", which become two arguments
    // in place of %F, after --new-window.
    std::string once = "--new-window\n/jl=120\n" + (m_dir / "Scr/Main.txt").string() + "\n---\n";
    EXPECT_EQ(EditorArgs(2), once + once);
    EXPECT_EQ(g_recordedMessageBoxes.size(), 1u);
}

TEST_F(ErrorDialogTest, EditWithoutAnEditorOrWithoutDebugModeStartsNothing) {
    FakeDesktop("missing-editor %U", "bin/unused");
    g_scriptPositionSource = Position;
    g_errorFile = "scr\\main.txt";
    // Exec names a program that is on no PATH entry.
    EXPECT_EQ(LaunchEditor(), -1);  // the associated program does not exist
    // Moving XDG_DATA_HOME away leaves no desktop file to find.
    setenv("XDG_DATA_HOME", (m_dir / "elsewhere").c_str(), 1);
    EXPECT_EQ(LaunchEditor(), -1);  // no desktop file
    // Without debug mode there is no Edit button to press.
    FakeDesktop("editor", "bin/editor");
    // g_debugMode is 0 here, so the queued Edit answer has no button to match and no editor
    // starts.
    QueueMessageBoxAnswer(ERROR_DIALOG_EDIT);
    ReportErrorAt(ERR_OUT_OF_MEMORY, 0);
    EXPECT_EQ(g_recordedMessageBoxes.size(), 1u);
    g_errorFile = "scr\\main.txt";
    EXPECT_EQ(LaunchEditor(), 0);  // the program folder is empty here: the path stays relative
    // The Exec line has no field code and the program is not in the editor table, so the path
    // alone is passed, with its backslash turned into "/".
    EXPECT_EQ(EditorArgs(1), "scr/main.txt\n---\n");
}

}  // namespace
