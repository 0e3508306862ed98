// The sound commands run from scripts compiled with qzasm: #72 "sound", #73 "sounddel" and #74
// "soundinfo", with the sound thread running on the real clock, real files and the headless
// output.
#include <gtest/gtest.h>

#include <string>

#include "core/files.h"
#include "layers/layer.h"
#include "platform/platform.h"
#include "script/script_game.h"
#include "sound/sound_fixture.h"
#include "soundgen/sound_writer.h"

namespace {

// Variables: n (int array), f (float), s (string), from 1000 on.
constexpr uint32_t N = 1000, F = 1001, S = 1002;

class SoundCommandTest : public ScriptGameTest {
protected:
    void SetUp() override {
        ScriptGameTest::SetUp();
        UseRealClock();
        ASSERT_EQ(CreateSoundDevice(), 1);
        ASSERT_EQ(StartSoundThread(true), 0);
        // The project settings' order: ".ogg", then ".wav".
        g_soundExtOrder[0] = 1;
        g_soundExtOrder[1] = 2;
        // One second of a 16-bit mono tone at 8000 Hz, and the same as Ogg Vorbis.
        const std::vector<int16_t> tone = SineSamples(1, 8000, 8000, 440, 0.4);
        WriteFile("tone.wav", MakeWav(1, 8000, 16, PcmBytes(tone)));
        WriteFile("tone2.ogg", MakeOgg(1, 8000, tone));
    }
    void TearDown() override {
        ShutdownSound();
        ScriptGameTest::TearDown();
    }

    // Runs the lines on "SYSTEM" for one pass; the code of the last report. The sound tree and
    // thread stay from one run to the next; the variables are declared anew.
    int Run(const std::string& lines) {
        if (ScriptThread* system = ThreadRecord("SYSTEM")) system->waitFrames = 0;
        EXPECT_TRUE(Load("global int n[30]\nglobal float f = 5.0\nglobal str s = \"x\"\n*SYSTEM_START\n" + lines +
                         "\n    wait frames=100000\n"));
        Pass();
        return TakeReport();
    }

    // The node of a path as scripts write it ("a" is S0/a, "g/" the folder S0/g).
    static TreeNode* Node(const char* name) {
        char path[OBJECT_PATH_SIZE];
        int kind = NormalizeObjectPath(path, name, g_soundBasePath, 0);
        TreeNode* node = kind < 0 ? nullptr : FindLayerByPath(g_soundTreeRoot, path, kind);
        g_errorText[0] = '\0';
        return node;
    }
    static SoundObject* Obj(const char* name) {
        TreeNode* node = Node(name);
        return node ? static_cast<SoundObject*>(node->payload) : nullptr;
    }
    static int8_t StateOf(const char* name) {
        std::lock_guard<std::recursive_mutex> lock(g_engineLock);
        SoundObject* obj = Obj(name);
        return obj ? obj->state.load() : -1;
    }
};

TEST_F(SoundCommandTest, PlaysAFileAndReadsItsProperties) {
    ASSERT_EQ(Run("    sound \"bgm\", file=\"tone\", play=1, count=1, pan=100, end=800\n"
                  "    soundinfo \"bgm\", result=n[0], loaded=1\n"
                  "    soundinfo \"bgm\", result=n[1], enabled=1\n"
                  "    soundinfo \"bgm\", result=n[2], playing=1\n"
                  "    soundinfo \"bgm\", result=n[3], paused=1\n"
                  "    soundinfo \"bgm\", result=n[4], pan=1\n"
                  "    soundinfo \"bgm\", result=n[5], frequency=1\n"
                  "    soundinfo \"bgm\", result=n[6], kind=1\n"
                  "    soundinfo \"bgm\", result=n[7], end=1\n"
                  "    soundinfo \"bgm\", result=n[8], count=1\n"
                  "    soundinfo \"bgm\", result=n[9], length=1\n"
                  "    soundinfo \"bgm\", result=n[10], channels=1\n"
                  "    soundinfo \"bgm\", result=n[11], bits=1\n"
                  "    soundinfo \"bgm\", result=n[12], rate=1\n"
                  "    soundinfo \"bgm\", result=n[13], bytespersec=1\n"
                  "    soundinfo \"bgm\", result=n[14], bytespersec2=1\n"
                  "    soundinfo \"bgm\", result=s, file=1\n"
                  // Selectors 1 to 7: the first present wins; the later ones: the last present.
                  "    soundinfo \"bgm\", result=n[15], pan=1, enabled=1\n"
                  "    soundinfo \"bgm\", result=n[16], rate=1, kind=1\n"
                  "    soundinfo \"bgm\", result=f, length=1\n"
                  "    sound \"other\", file=\"tone2\"\n"
                  "    soundinfo \"other\", result=n[17], kind=1\n"
                  "    soundinfo \"other\", result=n[18], playing=1\n"
                  "    soundinfo \"other\", result=n[19], length=1\n"),
              0);
    const int64_t expected[] = {1, 1, 1, 0, 100, 256, 2, 800, 1, 1000, 1, 16, 8000, 16000, 16000, 1, 8000, 1, 0, 1000};
    for (int k = 0; k < 20; ++k) EXPECT_EQ(Int(N, k), expected[k]) << "n[" << k << "]";
    EXPECT_EQ(Text(S), "tone.wav");
    EXPECT_EQ(Float(F), 1000.0);
    SoundObject* bgm = Obj("bgm");
    ASSERT_NE(bgm, nullptr);
    EXPECT_EQ(Node("bgm")->orderKey, 1);
    // One pass of 800 ms, then the channel stops by itself and keeps its file name.
    EXPECT_TRUE(Eventually([&] { return StateOf("bgm") == SOUND_IDLE; }));
    ASSERT_EQ(Run("    soundinfo \"bgm\", result=n[0], playing=1\n    soundinfo \"bgm\", result=s, file=1\n"), 0);
    EXPECT_EQ(Int(N, 0), 0);
    EXPECT_EQ(Text(S), "tone.wav");
}

TEST_F(SoundCommandTest, MissingObjectsFoldersAndFiles) {
    // A missing leaf without a file: nothing is made. A missing folder is made. A file that is not
    // found ends the command quietly.
    ASSERT_EQ(Run("    sound \"ghost\", volume=10\n"
                  "    sound \"grp/\", volume=100\n"
                  "    sound \"grp/x\", file=\"nowhere\", play=1\n"
                  "    n[0] = 7\n    s = \"y\"\n"
                  "    soundinfo \"ghost\", result=n[0], volume=1\n"
                  "    soundinfo \"ghost\", result=s, file=1\n"),
              0);
    EXPECT_EQ(Node("ghost"), nullptr);
    ASSERT_NE(Node("grp/"), nullptr);
    EXPECT_EQ(Int(N, 0), 0);
    EXPECT_EQ(Text(S), "");
    EXPECT_TRUE(Eventually([&] {
        std::lock_guard<std::recursive_mutex> lock(g_engineLock);
        return Obj("grp/")->volume == 100;
    }));
    ASSERT_NE(Obj("grp/x"), nullptr);
    EXPECT_EQ(StateOf("grp/x"), SOUND_IDLE);
    // A folder path with a file; a number selector into a string variable; a missing folder.
    EXPECT_EQ(Run("    sound \"grp/\", file=\"tone\"\n"), 101292);
    EXPECT_EQ(Run("    soundinfo \"grp/\", result=s, volume=1\n"), 101140);
    EXPECT_EQ(Run("    sound \"nofolder/a\", file=\"tone\"\n"), 100230);
}

TEST_F(SoundCommandTest, WithoutSoundOutputTheCommandDoesNothing) {
    ShutdownSound();  // the thread, its channels and the output
    g_quitRequested.store(false);
    EXPECT_EQ(Run("    sound \"a b\", file=\"tone\", play=1\n    sound \"c\", file=\"tone\", play=1\n"), 0);
    EXPECT_EQ(Node("c"), nullptr);
}

TEST_F(SoundCommandTest, ANewFileStopsThePlayingOneAndFadingOutEndsIdle) {
    ASSERT_EQ(Run("    sound \"a\", file=\"tone\", play=1, count=0\n    sound \"a\", file=\"tone2\"\n"), 0);
    EXPECT_EQ(StateOf("a"), SOUND_LOADED);
    EXPECT_STREQ(Obj("a")->fileName, "tone2.ogg");
    EXPECT_EQ(Obj("a")->kind, SOUND_KIND_OGG);
    // Fading out returns at once; the object is idle when the fade has ended.
    ASSERT_EQ(Run("    sound \"a\", play=1\n    sound \"a\", play=0, fade=150\n"), 0);
    EXPECT_TRUE(Eventually([&] { return StateOf("a") == SOUND_IDLE; }));
    // Paused and resumed through the command, waiting for each.
    ASSERT_EQ(Run("    sound \"a\", file=\"tone\", play=1, pause=1\n    soundinfo \"a\", result=n[0], paused=1\n"), 0);
    EXPECT_EQ(Int(N, 0), 1);
    ASSERT_EQ(Run("    sound \"a\", pause=0\n    soundinfo \"a\", result=n[0], paused=1\n"), 0);
    EXPECT_EQ(Int(N, 0), 0);
}

TEST_F(SoundCommandTest, DeletingAFolderFreesEverySoundBelowIt) {
    ASSERT_EQ(Run("    sound \"grp/\"\n    sound \"grp/sub/\"\n"
                  "    sound \"grp/a\", file=\"tone\", play=1\n    sound \"grp/sub/b\", file=\"tone2\", play=1\n"
                  "    sound \"grp/c\", file=\"tone\"\n"
                  "    sounddel \"grp/\"\n    sounddel \"nothing\"\n"),
              0);
    EXPECT_EQ(Node("grp/"), nullptr);
    EXPECT_EQ(FindGroupChild(g_soundTreeRoot, "S0", 2)->firstChild, nullptr);
    // The same paths make new objects; creating and deleting in a loop keeps nothing behind (the
    // sanitizer build's leak check sees every freed object).
    ASSERT_EQ(Run("    loop 15\n        sound \"grp/\"\n        sound \"grp/a\", file=\"tone\", play=1\n"
                  "        sounddel \"grp/a\"\n    endloop\n    sound \"grp/a\", file=\"tone\"\n"
                  "    soundinfo \"grp/a\", result=n[0], loaded=1\n    sounddel \"grp/\"\n"),
              0);
    EXPECT_EQ(Int(N, 0), 1);
    EXPECT_EQ(Node("grp/"), nullptr);
    EXPECT_EQ(g_soundReqRead.load(), g_soundReqWrite.load());
}

}  // namespace
