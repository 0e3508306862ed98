// Streaming of real sound files: the WAV chunk walk and its refusals, Ogg Vorbis through
// vorbisfile, the halves built from start, loop and end positions, the passes that refill and
// count them, and the faults mended on the way (loops that give nothing, data past the image,
// decoder errors below a folder, far negative starts, ends and passes lost by a resumption).
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "platform/host/loaded_library.h"
#include "script/scheduler.h"
#include "sound/sound_fixture.h"
#include "sound/vorbis_library.h"
#include "soundgen/sound_writer.h"
#include "support/named_pipes.h"

namespace {

// 16-bit mono samples whose value is their index: every byte of a half tells where it came from.
std::string Ramp(int from, int count) {
    std::vector<int16_t> samples;
    for (int k = from; k < from + count; ++k) samples.push_back(static_cast<int16_t>(k));
    return PcmBytes(samples);
}
std::string Zeros(size_t bytes) { return std::string(bytes, '\0'); }

// A mono tone at 44100 Hz whose pitch rises all the way, so that no stretch repeats another.
std::vector<int16_t> Chirp(uint32_t frames) {
    std::vector<int16_t> samples(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        double t = i / 44100.0;
        samples[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * (200 + 150 * t) * t));
    }
    return samples;
}

// The whole PCM of an Ogg file as vorbisfile alone decodes it.
std::string DecodeWithVorbisfile(const std::string& path) {
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return {};
    std::string pcm;
    char piece[4096];
    int bitstream = 0;
    long r;
    while ((r = ov_read(&vf, piece, sizeof piece, 0, 2, 1, &bitstream)) > 0) pcm.append(piece, static_cast<size_t>(r));
    ov_clear(&vf);
    return pcm;
}

class SoundStreamTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        InstallSoundStreaming();
    }

    // Writes the file and loads it into a new leaf as LOAD does; the load's result.
    int LoadFile(TreeNode* node, const std::string& name, const std::string& bytes) {
        WriteFile(name, bytes);
        SoundObject* obj = Obj(node);
        obj->kind = name.ends_with(".ogg") ? SOUND_KIND_OGG : SOUND_KIND_WAV;
        std::snprintf(obj->fileName, sizeof obj->fileName, "%s", name.c_str());
        std::lock_guard<std::recursive_mutex> lock(g_engineLock);
        return LoadSoundData(obj, 1);
    }
    // A new leaf with the file loaded, as after LOAD.
    SoundObject* Loaded(const std::string& name, const std::string& bytes) {
        TreeNode* node = Make(("n" + std::to_string(m_nodes++)).c_str());
        EXPECT_EQ(LoadFile(node, name, bytes), 0);
        SoundObject* obj = Obj(node);
        obj->state = SOUND_LOADED;
        return obj;
    }

    // The next half, built into the first half of the buffer and read back from there.
    static std::string NextHalf(SoundObject* obj) {
        obj->fillOffset = 0;
        EXPECT_EQ(SoundFillHalf(obj), 0);
        return BufferBytes(obj, 0, static_cast<uint32_t>(obj->bytesPerSecond));
    }
    static std::string BufferBytes(SoundObject* obj, uint32_t offset, uint32_t bytes) {
        if (!obj->buffer) return "(no buffer)";
        SoundRegion regions[2];
        EXPECT_EQ(LockSoundBuffer(obj->buffer, offset, bytes, regions), 0);
        std::string out(reinterpret_cast<const char*>(regions[0].data), regions[0].bytes);
        UnlockSoundBuffer(obj->buffer);
        return out;
    }
    // Positions as the sound command's requests leave them, then the seek of a play.
    static void Start(SoundObject* obj, int32_t startMs, int32_t loopStartMs, int32_t endMs, int32_t loops) {
        obj->startMs = startMs;
        obj->loopStartMs = loopStartMs;
        obj->endMs = endMs;
        obj->loopsLeft = loops;
        obj->carryBytes = 0;
        obj->silenceBytes = 0;
        ASSERT_EQ(SoundSeekMs(obj, startMs), 0);
    }

    int m_nodes = 0;
};

// A ramp of 2500 samples at 1000 Hz: 2.5 s, one half = 1000 samples.
std::string RampWav() { return MakeWav(1, 1000, 16, Ramp(0, 2500)); }

TEST_F(SoundStreamTest, WavHalvesFollowTheStartTheLoopRegionAndTheLastPass) {
    struct Case {
        const char* name;
        int32_t start, loopStart, end, loops;
        std::vector<std::string> halves;
        int64_t firstDecodePos;
    };
    const std::vector<Case> cases = {
        {"endless from 0", 0, 0, 2500, 0,
         {Ramp(0, 1000), Ramp(1000, 1000), Ramp(2000, 500) + Ramp(0, 500), Ramp(500, 1000)}, 0},
        {"half a second of leading silence", -500, 0, 2500, 0, {Zeros(1000) + Ramp(0, 500), Ramp(500, 1000)}, -1000},
        {"the last pass is padded", 0, 0, 2500, 1, {Ramp(0, 1000), Ramp(1000, 1000), Ramp(2000, 500) + Zeros(1000)}, 0},
        {"two passes, the second over the loop region", 1500, 2000, 2200, 2,
         {Ramp(1500, 700) + Ramp(2000, 200) + Zeros(200)}, 3000},
        {"a start beyond the length goes 10 ms before it", 5000, 0, 2500, 1, {Ramp(2490, 10) + Zeros(1980)}, 4980},
        {"an end before the start ends the pass at once", 1000, 0, 500, 2, {Ramp(0, 500) + Zeros(1000)}, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundObject* obj = Loaded("ramp.wav", RampWav());
        Start(obj, c.start, c.loopStart, c.end, c.loops);
        EXPECT_EQ(obj->decodePos, c.firstDecodePos);
        for (size_t h = 0; h < c.halves.size(); ++h) EXPECT_EQ(NextHalf(obj), c.halves[h]) << "half " << h;
    }
}

TEST_F(SoundStreamTest, WavFormatsAndTheirRefusals) {
    const std::string fmt16 = WavFormatChunk(1, 2, 8000, 4, 16);
    const std::string pcm = Zeros(800);
    struct Case {
        const char* name;
        std::string image;
        int error;
        uint32_t dataBytes;  // when it loads
    };
    std::string shortImage = MakeWav(2, 8000, 16, pcm).substr(0, 10);
    std::string lowerCase = MakeWav(2, 8000, 16, pcm);
    lowerCase.replace(0, 4, "riff");
    lowerCase.replace(8, 4, "wave");
    std::string truncated = MakeWav(2, 8000, 16, pcm);
    truncated.resize(truncated.size() - 300);
    const std::vector<Case> cases = {
        {"plain", MakeWav(2, 8000, 16, pcm), 0, 800},
        {"RIFF and WAVE in any case", lowerCase, 0, 800},
        {"8-bit mono", MakeWav(1, 11025, 8, Zeros(11025)), 0, 11025},
        {"other chunks, one of odd size, before the data",
         MakeRiffImage({{"fmt ", fmt16}, {"LIST", "abc"}, {"fact", "1234"}, {"data", pcm}}), 0, 800},
        {"data cut short: what is there plays", truncated, 0, 500},
        {"a RIFF size past the image", MakeRiffImage({{"fmt ", fmt16}, {"data", pcm}}, "WAVE", 0x7FFFFFF0), 0, 800},
        {"a data size past the image", MakeRiffImage({{"fmt ", fmt16}, {"data", pcm, 0xFFFFFFF0}}), 0, 800},
        {"data shorter than one block", MakeRiffImage({{"fmt ", fmt16}, {"data", "\1\2"}}), 0, 2},
        {"data ending in part of a block", MakeRiffImage({{"fmt ", fmt16}, {"data", pcm + "\1\2\3"}}), 0, 803},
        {"shorter than a RIFF header", shortImage, -10040, 0},
        {"not RIFF", "RIFX" + MakeWav(2, 8000, 16, pcm).substr(4), -10040, 0},
        {"not WAVE", MakeRiffImage({{"fmt ", fmt16}, {"data", pcm}}, "AVI "), -10050, 0},
        {"data before fmt", MakeRiffImage({{"data", pcm}, {"fmt ", fmt16}}), -10060, 0},
        {"fmt under 14 bytes", MakeRiffImage({{"fmt ", fmt16.substr(0, 12)}, {"data", pcm}}), -10090, 0},
        {"no data chunk", MakeRiffImage({{"fmt ", fmt16}, {"LIST", pcm}}), -10070, 0},
        {"a chunk size that wraps past the image",
         MakeRiffImage({{"fmt ", fmt16}, {"LIST", "ab", 0xFFFFFFF8}, {"data", pcm}}), -10070, 0},
        {"not PCM", MakeRiffImage({{"fmt ", WavFormatChunk(3, 2, 8000, 8, 32)}, {"data", pcm}}), -10200, 0},
        {"block align 0", MakeRiffImage({{"fmt ", WavFormatChunk(1, 2, 8000, 0, 16)}, {"data", pcm}}), -10560, 0},
        {"rate 0", MakeRiffImage({{"fmt ", WavFormatChunk(1, 2, 0, 4, 16)}, {"data", pcm}}), -10560, 0},
        {"no channels", MakeRiffImage({{"fmt ", WavFormatChunk(1, 0, 8000, 0, 16)}, {"data", pcm}}), -10560, 0},
        {"24-bit", MakeRiffImage({{"fmt ", WavFormatChunk(1, 2, 8000, 6, 24)}, {"data", pcm}}), -10560, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeNode* node = Make(("w" + std::to_string(n++)).c_str());
        ASSERT_EQ(LoadFile(node, "w.wav", c.image), c.error);
        if (c.error != 0) continue;
        SoundObject* obj = Obj(node);
        EXPECT_EQ(obj->wavDataBytes, c.dataBytes);
        EXPECT_EQ(obj->bytesPerSecond, int64_t{obj->format.blockAlign} * obj->format.sampleRate);
        EXPECT_EQ(obj->lengthMs, static_cast<int64_t>(c.dataBytes / static_cast<double>(obj->bytesPerSecond) * 1000));
        EXPECT_EQ(obj->endMs, obj->lengthMs);
        EXPECT_EQ(obj->bufferBytes, 2 * obj->bytesPerSecond);
        ASSERT_NE(obj->buffer, nullptr);
        // Every half stays inside the image (the sanitizer build checks the reads), at the end too.
        obj->loopsLeft = 3;
        ASSERT_EQ(SoundSeekMs(obj, 0), 0);
        for (int h = 0; h < 3; ++h) NextHalf(obj);
        ASSERT_EQ(SoundSeekMs(obj, 100000), 0);
        NextHalf(obj);
        EXPECT_EQ(obj->sourcePos % obj->format.blockAlign, 0);
    }
}

TEST_F(SoundStreamTest, TheBuiltInSilentWavLoadsForTheKeepAliveKey) {
    TreeNode* node = Make("k");
    SoundObject* obj = Obj(node);
    obj->kind = SOUND_KIND_WAV;
    std::lock_guard<std::recursive_mutex> lock(g_engineLock);
    ASSERT_EQ(LoadSoundData(obj, SILENT_SOUND_KEY), 0);
    EXPECT_EQ(obj->fileSize, 1930u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(obj->fileData), 4), "RIFF");
    EXPECT_EQ(obj->format.channels, 2);
    EXPECT_EQ(obj->format.sampleRate, 44100u);
    EXPECT_EQ(obj->format.bitsPerSample, 16);
    EXPECT_EQ(obj->wavDataBytes, 1872u);
    EXPECT_EQ(obj->lengthMs, 10);
    EXPECT_EQ(obj->wavData, obj->fileData + 58);
    EXPECT_EQ(LoadSoundData(obj, SILENT_SOUND_KEY), -1010);  // an image already loaded
    obj->fileName[0] = '\0';
}

TEST_F(SoundStreamTest, ASoundNamedByAPipeFailsItsLoadAtOnce) {
    // The thread's load is refused as a file that is not there (-1020), never waited on.
    HangGuard guard;
    ASSERT_TRUE(MakeNamedPipe(m_dir / "pipe.wav"));
    TreeNode* node = Make("p");
    Obj(node)->kind = SOUND_KIND_WAV;
    Post(node, SOUND_OP_LOAD, 0, "pipe.wav");
    EXPECT_EQ(Pass(), -1020);
    EXPECT_EQ(Obj(node)->fileData, nullptr);
    EXPECT_EQ(Obj(node)->buffer, nullptr);
}

// Without vorbisfile the first Ogg sound ends the game with a box that names the library and says
// that Ogg sound does not play. Run in a process of its own: a loader runs once per process.
TEST_F(SoundStreamTest, WithoutVorbisfileTheOggSoundsBoxNamesTheLibrary) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteFile("tone.ogg", MakeOgg(1, 8000, SineSamples(1, 8000, 8000, 440, 0.5)));
    TreeNode* node = Make("bgm");
    Obj(node)->kind = SOUND_KIND_OGG;  // as the sound command sets it for an Ogg file
    EXPECT_EXIT(
        {
            RefuseLibrary(VORBIS_LIBRARY_NAME);
            if (StartSoundThread(false) != 0) std::_Exit(2);
            Post(node, SOUND_OP_LOAD, 0, "tone.ogg");
            const int played = WaitSoundRequest(Post(node, SOUND_OP_PLAY, 0));
            JoinSoundThread();
            std::_Exit(played == -1 && g_quitRequested.load() && g_recordedMessageBoxes.size() == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "message box: DEBUG Message: .*1030.*libvorbisfile\\.so\\.3");
}

TEST_F(SoundStreamTest, OggDecodesAsVorbisfileAloneDoes) {
    const std::string ogg = MakeOgg(1, 8000, SineSamples(1, 8000, 20000, 440, 0.5));
    WriteFile("tone.ogg", ogg);
    const std::string pcm = DecodeWithVorbisfile((m_dir / "tone.ogg").string());
    ASSERT_EQ(pcm.size(), 40000u);
    SoundObject* obj = Loaded("tone.ogg", ogg);
    EXPECT_EQ(obj->format.channels, 1);
    EXPECT_EQ(obj->format.sampleRate, 8000u);
    EXPECT_EQ(obj->format.bitsPerSample, 16);
    EXPECT_EQ(obj->format.blockAlign, 2);
    EXPECT_EQ(obj->lengthMs, 2500);
    EXPECT_EQ(obj->bytesPerSecond, 16000);
    Start(obj, 0, 0, 2500, 0);
    EXPECT_EQ(NextHalf(obj), pcm.substr(0, 16000));
    EXPECT_EQ(NextHalf(obj), pcm.substr(16000, 16000));
    EXPECT_EQ(NextHalf(obj), pcm.substr(32000) + pcm.substr(0, 8000));
    EXPECT_EQ(NextHalf(obj), pcm.substr(8000, 16000));
    // A start inside the stream decodes from that sample on.
    Start(obj, 1250, 0, 2500, 1);
    EXPECT_EQ(NextHalf(obj), pcm.substr(20000, 16000));
    // The decoder stands past the half by the carry it decoded beyond it.
    EXPECT_EQ(obj->sourcePos - obj->carryBytes / 2, 18000);
}

TEST_F(SoundStreamTest, OggRefusals) {
    const std::vector<int16_t> tone = SineSamples(2, 22050, 4000, 440, 0.3);
    const std::string ogg = MakeOgg(2, 22050, tone);
    struct Case {
        const char* name;
        std::string image;
        int error;
    };
    const std::vector<Case> cases = {
        {"stereo", ogg, 0},
        {"two streams chained", ogg + MakeOgg(2, 22050, tone, 0.4f, 2), -1045},
        {"not Ogg", RampWav(), -1030},
        {"headers only", ogg.substr(0, 200), -1030},
        {"empty", "", -1030},
        {"three channels, which no buffer plays", MakeOgg(3, 8000, SineSamples(3, 8000, 800, 440, 0.3)), -1120},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeNode* node = Make(("o" + std::to_string(n++)).c_str());
        EXPECT_EQ(LoadFile(node, "o.ogg", c.image), c.error);
    }
}

// A loop region that gives no data (an end of 0, less than one WAV block, less than the smallest
// Ogg piece) used to loop forever inside one half, holding the engine lock. Now the pass after
// such a loop is the last: the half is padded with silence.
TEST_F(SoundStreamTest, ALoopRegionThatGivesNothingEndsInSilence) {
    struct Case {
        const char* name;
        std::string file;
        std::string image;
        int32_t loopStart, end;
    };
    const std::vector<Case> cases = {
        {"end 0", "a.wav", RampWav(), 0, 0},
        {"WAV region under one block", "b.wav", MakeWav(1, 100, 16, Ramp(0, 300)), 0, 1},
        {"Ogg region under 32 bytes", "c.ogg", MakeOgg(1, 8000, SineSamples(1, 8000, 8000, 440, 0.5)), 0, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeNode* node = Make(("z" + std::to_string(n++)).c_str());
        ASSERT_EQ(LoadFile(node, c.file, c.image), 0);
        SoundObject* obj = Obj(node);
        obj->state = SOUND_LOADED;
        Start(obj, 0, c.loopStart, c.end, 0);
        EXPECT_EQ(NextHalf(obj), Zeros(static_cast<size_t>(obj->bytesPerSecond)));
        EXPECT_EQ(NextHalf(obj), Zeros(static_cast<size_t>(obj->bytesPerSecond)));
    }
}

TEST_F(SoundStreamTest, AFarNegativeStartIsSilenceWithoutOverflow) {
    SoundObject* obj = Loaded("ramp.wav", RampWav());
    Start(obj, INT32_MIN + 1, 0, 2500, 0);
    const int64_t bytes = (static_cast<int64_t>(INT32_MAX)) * 2000 / 1000;
    EXPECT_EQ(obj->decodePos, -bytes);
    EXPECT_EQ(obj->silenceBytes, bytes);
    EXPECT_EQ(NextHalf(obj), Zeros(2000));
    EXPECT_EQ(obj->decodePos, -bytes + 2000);
}

// A damaged Ogg page below a folder: the channel is released and left idle instead of filling a
// freed staging buffer on a later pass; the folder's error does not reach the thread.
TEST_F(SoundStreamTest, ADecoderErrorBelowAFolderReleasesTheChannel) {
    // Six seconds of noise (many pages); one page three quarters in fails its checksum, which
    // leaves a hole in the packets about four seconds in.
    std::vector<int16_t> noise(8000 * 6);
    uint32_t x = 1;
    for (int16_t& v : noise) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<int16_t>(static_cast<int32_t>(x >> 17) - 16384);
    }
    std::string ogg = MakeOgg(1, 8000, noise);
    ogg[ogg.size() * 3 / 4] ^= 0x5A;
    Make("g/", true);
    TreeNode* node = Make("g/a");
    ASSERT_EQ(LoadFile(node, "bad.ogg", ogg), 0);
    SoundObject* obj = Obj(node);
    obj->state = SOUND_LOADED;
    Start(obj, 0, 0, static_cast<int32_t>(obj->lengthMs), 1);
    int error = 0;
    for (int h = 0; h < 8 && error == 0; ++h) {
        obj->fillOffset = 0;
        std::lock_guard<std::recursive_mutex> lock(g_engineLock);
        error = SoundFillHalf(obj);
    }
    EXPECT_EQ(error, -90001);
    EXPECT_EQ(obj->state.load(), SOUND_IDLE);
    EXPECT_EQ(obj->staging, nullptr);
    EXPECT_EQ(obj->buffer, nullptr);
    // Playing below the folder, the same file ends its channel; the passes go on.
    TreeNode* other = Make("g/b");
    ASSERT_EQ(LoadFile(other, "bad.ogg", ogg), 0);
    obj = Obj(other);
    Start(obj, 0, 0, static_cast<int32_t>(obj->lengthMs), 0);
    NextHalf(obj);
    obj->lastFilledHalf = 1;
    obj->state = SOUND_PLAYING;
    ASSERT_EQ(PlaySoundBuffer(obj->buffer, true), 0);
    for (int t = 0; t < 400 && obj->state.load() != SOUND_IDLE; ++t) {
        AdvanceFakeClock(20);
        ASSERT_EQ(Pass(), 0);
    }
    EXPECT_EQ(obj->state.load(), SOUND_IDLE);
    EXPECT_EQ(obj->staging, nullptr);
    PassFor(100);
}

// Two passes of a 300 ms WAV: the position pass counts the first at its end, stops the channel
// after the second, and the capture holds the tone twice and then silence.
TEST_F(SoundStreamTest, APlayCountOfTwoPlaysTwiceAndStops) {
    TreeNode* node = Make("a");
    WriteFile("tone.wav", MakeWav(1, 8000, 16, PcmBytes(SineSamples(1, 8000, 2400, 500, 0.5))));
    Obj(node)->kind = SOUND_KIND_WAV;
    Obj(node)->playCount = 2;
    StartSoundCapture();
    Post(node, SOUND_OP_LOAD, 0, "tone.wav");
    Post(node, SOUND_OP_LOOP_COUNT, 2);
    Post(node, SOUND_OP_PLAY, 0);
    ASSERT_EQ(Pass(), 0);
    SoundObject* obj = Obj(node);
    ASSERT_EQ(obj->state.load(), SOUND_FADING);
    PassFor(420);
    EXPECT_EQ(obj->playsDone, 1);
    EXPECT_GE(obj->state.load(), SOUND_FADING);
    PassFor(300);
    EXPECT_EQ(obj->state.load(), SOUND_IDLE);
    EXPECT_EQ(obj->playsDone, 0);
    EXPECT_EQ(obj->playCount.load(), 0);
    EXPECT_EQ(obj->buffer, nullptr);
    EXPECT_STREQ(obj->fileName, "tone.wav");
    const std::vector<float> capture = TakeSoundCapture();
    auto loudness = [&](double fromMs, double toMs) {
        double sum = 0;
        size_t from = static_cast<size_t>(fromMs * 44.1), to = static_cast<size_t>(toMs * 44.1);
        for (size_t i = from; i < to; ++i) sum += std::fabs(capture[2 * i]);
        return sum / static_cast<double>(to - from);
    };
    ASSERT_GE(capture.size(), static_cast<size_t>(2 * 44.1 * 700));
    EXPECT_GT(loudness(20, 280), 0.2);
    EXPECT_GT(loudness(320, 580), 0.2);
    EXPECT_LT(loudness(640, 700), 0.01);
}

// An endless Ogg with a loop start, played by the passes for five seconds of the clock: the first
// half is filled by PLAY, the others by the refill pass, across two loops. What is heard is the
// whole-file decode and then its loop region again and again, sample for sample.
TEST_F(SoundStreamTest, ALoopedOggPlaysAsTheWholeFileDecodeLooped) {
    WriteFile("loop.ogg", MakeOgg(1, 44100, Chirp(101430)));  // 2.3 s
    const std::string pcm = DecodeWithVorbisfile((m_dir / "loop.ogg").string());
    ASSERT_EQ(pcm.size(), 2u * 101430);
    std::string expected = pcm;
    while (expected.size() < 2u * 44100 * 5) expected += pcm.substr(2 * 22050);  // from 500 ms on
    TreeNode* node = Make("bgm");
    Obj(node)->kind = SOUND_KIND_OGG;
    Post(node, SOUND_OP_LOAD, 0, "loop.ogg");
    Post(node, SOUND_OP_LOOP_START, 500);
    StartSoundCapture();
    Post(node, SOUND_OP_PLAY, 0);
    ASSERT_EQ(Pass(), 0);
    PassFor(5000);
    const std::vector<float> capture = TakeSoundCapture();
    ASSERT_EQ(capture.size(), 2u * 44100 * 5);
    // The fade of the play reaches full volume (a gain of exactly 1) on the pass 20 ms in.
    size_t mismatches = 0, first = 0;
    for (size_t i = 882; i < capture.size() / 2; ++i) {
        int16_t s;
        std::memcpy(&s, expected.data() + 2 * i, 2);
        const float want = static_cast<float>(s) * (1.0f / 32768.0f);
        if (capture[2 * i] == want && capture[2 * i + 1] == want) continue;
        if (mismatches++ == 0) first = i;
    }
    EXPECT_EQ(mismatches, 0u) << "first at frame " << first;
}

// The first half of a start or a resumption: the real sound thread starts an Ogg 1.2 s in, plays
// it for half a second of the clock and suspends and resumes it, once by requests and once by the
// engine's pause (resumed at the start of a pass, before the drain). Each first half is sought
// and decoded outside the engine lock; the buffer then holds the two seconds of the whole-file
// decode from the channel's position, sample for sample (its second half comes from the refill of
// the same pass).
TEST_F(SoundStreamTest, AStartAndAResumptionOnTheThreadHoldTheWholeFileDecode) {
    HangGuard guard;
    WriteFile("long.ogg", MakeOgg(1, 44100, Chirp(44100 * 4)));
    const std::string pcm = DecodeWithVorbisfile((m_dir / "long.ogg").string());
    ASSERT_EQ(pcm.size(), 2u * 44100 * 4);
    auto from = [&](int64_t ms) { return pcm.substr(static_cast<size_t>(ms * 2 * 44100 / 1000), 2 * 44100 * 2); };
    auto buffer = [](SoundObject* obj) {
        std::lock_guard<std::recursive_mutex> lock(g_engineLock);
        return BufferBytes(obj, 0, obj->bufferBytes);
    };
    ASSERT_EQ(StartSoundThread(false), 0);
    struct Case {
        const char* name;
        bool enginePause;
        int64_t resumedAtMs;  // the engine's pause suspends at the pass 20 ms on
    };
    for (const Case& c : {Case{"a", false, 1700}, Case{"b", true, 1720}}) {
        SCOPED_TRACE(c.enginePause ? "the engine's pause" : "requests");
        TreeNode* node;
        {
            std::lock_guard<std::recursive_mutex> lock(g_engineLock);
            node = Make(c.name);
            Obj(node)->kind = SOUND_KIND_OGG;
        }
        SoundObject* obj = Obj(node);
        ASSERT_EQ(WaitSoundRequest(Post(node, SOUND_OP_LOAD, 0, "long.ogg")), 0);
        Post(node, SOUND_OP_START, 1200);
        ASSERT_EQ(WaitSoundRequest(Post(node, SOUND_OP_PLAY, 0)), 0);
        ASSERT_GE(obj->state.load(), SOUND_FADING);
        EXPECT_EQ(buffer(obj), from(1200));
        AdvanceFakeClock(500);
        if (c.enginePause) {
            g_paused = 1;
            AdvanceFakeClock(20);
            EXPECT_NE(obj->suspendTime, 0u);
            g_paused = 0;
            AdvanceFakeClock(20);
        } else {
            ASSERT_EQ(WaitSoundRequest(Post(node, SOUND_OP_PAUSE, 1)), 0);
            EXPECT_NE(obj->suspendTime, 0u);
            ASSERT_EQ(WaitSoundRequest(Post(node, SOUND_OP_PAUSE, 0)), 0);
        }
        EXPECT_EQ(obj->suspendTime, 0u);
        EXPECT_EQ(obj->startMs, c.resumedAtMs);
        EXPECT_EQ(buffer(obj), from(c.resumedAtMs));
        ASSERT_EQ(WaitSoundRequest(Post(node, SOUND_OP_STOP)), 0);
    }
    EXPECT_FALSE(g_quitRequested.load());
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
}

// A script's end and pass count outlast a suspension: the real sound thread plays an Ogg and a WAV
// of three seconds for one pass or two that end at 1000 ms and loop to 200 ms, suspends and
// resumes it 500 ms in (by PAUSE requests, by the engine's pause and by the loss of window 0's
// focus), and the resumed channel still plays its passes to 1000 ms. Its buffer holds the decode
// from its position to that end, the second pass from the loop start to the end (the decoder had
// already counted it when it ran a buffer ahead) and silence after them; the channel reports the
// settings it had before the pause and stops once its last pass has been heard.
TEST_F(SoundStreamTest, AResumedChannelKeepsTheEndAndPassesItsScriptSet) {
    HangGuard guard;
    const std::vector<int16_t> chirp = Chirp(44100 * 3);
    WriteFile("long.ogg", MakeOgg(1, 44100, chirp));
    WriteFile("long.wav", MakeWav(1, 44100, 16, PcmBytes(chirp)));
    const std::string oggPcm = DecodeWithVorbisfile((m_dir / "long.ogg").string());
    const std::string wavPcm = PcmBytes(chirp);
    ASSERT_EQ(oggPcm.size(), wavPcm.size());
    constexpr size_t kLoopStart = 2 * 44100 / 5, kEnd = 2 * 44100, kBuffer = 2 * 44100 * 2;
    static std::atomic<bool> active{true};
    active = true;
    g_schedulerShell.isMainWindowActive = [] { return active.load(); };
    g_keepRunning = 0;
    ASSERT_EQ(StartSoundThread(false), 0);
    enum Pause { REQUESTS, ENGINE_PAUSE, FOCUS_LOSS };
    int n = 0;
    for (const char* file : {"long.ogg", "long.wav"}) {
        for (Pause pause : {REQUESTS, ENGINE_PAUSE, FOCUS_LOSS}) {
            for (int32_t passes : {1, 2}) {
                SCOPED_TRACE(std::string(file) + (pause == REQUESTS ? " requests" : pause == ENGINE_PAUSE ? " engine pause" : " focus loss") +
                             ", passes " + std::to_string(passes));
                const bool ogg = std::string(file).ends_with(".ogg");
                const std::string& pcm = ogg ? oggPcm : wavPcm;
                TreeNode* node;
                {
                    std::lock_guard<std::recursive_mutex> lock(g_engineLock);
                    node = Make(("c" + std::to_string(n++)).c_str());
                    Obj(node)->kind = ogg ? SOUND_KIND_OGG : SOUND_KIND_WAV;
                    Obj(node)->playCount = passes;
                }
                SoundObject* obj = Obj(node);
                ASSERT_EQ(WaitSoundRequest(Post(node, SOUND_OP_LOAD, 0, file)), 0);
                Post(node, SOUND_OP_LOOP_START, 200);
                Post(node, SOUND_OP_END, 1000);
                Post(node, SOUND_OP_LOOP_COUNT, passes);
                ASSERT_EQ(WaitSoundRequest(Post(node, SOUND_OP_PLAY, 0)), 0);
                AdvanceFakeClock(500);
                auto settings = [&] {
                    std::lock_guard<std::recursive_mutex> lock(g_engineLock);
                    return std::vector<int64_t>{obj->state.load(), obj->endMs, obj->loopStartMs, obj->playCount.load(), obj->playsDone};
                };
                const std::vector<int64_t> before = settings();
                ASSERT_EQ(before, (std::vector<int64_t>{SOUND_PLAYING, 1000, 200, passes, 0}));
                if (pause == REQUESTS) {
                    ASSERT_EQ(WaitSoundRequest(Post(node, SOUND_OP_PAUSE, 1)), 0);
                    EXPECT_NE(obj->suspendTime, 0u);
                    ASSERT_EQ(WaitSoundRequest(Post(node, SOUND_OP_PAUSE, 0)), 0);
                } else {
                    if (pause == ENGINE_PAUSE) g_paused = 1;
                    if (pause == FOCUS_LOSS) active = false;
                    AdvanceFakeClock(20);
                    EXPECT_NE(obj->suspendTime, 0u);
                    g_paused = 0;
                    active = true;
                    AdvanceFakeClock(20);
                }
                ASSERT_EQ(obj->suspendTime, 0u);
                EXPECT_EQ(settings(), before);
                int32_t resumedAtMs;
                {
                    std::lock_guard<std::recursive_mutex> lock(g_engineLock);
                    resumedAtMs = obj->startMs;
                    std::string expected = pcm.substr(static_cast<size_t>(resumedAtMs) * 2 * 44100 / 1000, kEnd - static_cast<size_t>(resumedAtMs) * 2 * 44100 / 1000);
                    if (passes == 2) expected += pcm.substr(kLoopStart, kEnd - kLoopStart);
                    expected += Zeros(kBuffer - expected.size());
                    const std::string got = BufferBytes(obj, 0, obj->bufferBytes);
                    ASSERT_EQ(got.size(), expected.size());
                    const size_t differs = static_cast<size_t>(std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin());
                    EXPECT_EQ(differs, got.size()) << "resumed at " << resumedAtMs << " ms";
                }
                // The clock runs on to 100 ms past the end of the last pass.
                AdvanceFakeClock(static_cast<uint32_t>(1000 - resumedAtMs + (passes - 1) * 800 + 100));
                EXPECT_EQ(obj->state.load(), SOUND_IDLE);
                EXPECT_EQ(obj->buffer, nullptr);
            }
        }
    }
    EXPECT_FALSE(g_quitRequested.load());
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
}

// A request that follows PLAY in the same drain finds the start finished, its first half decoded
// outside the lock and copied in: a STOP leaves the channel idle and released; a PAUSE suspends it
// at its start, from which a PAUSE 0 of a later pass resumes it with the whole-file decode.
TEST_F(SoundStreamTest, RequestsAfterAPlayInTheSameDrainFindTheStartFinished) {
    WriteFile("long.ogg", MakeOgg(1, 44100, Chirp(44100 * 3)));
    const std::string pcm = DecodeWithVorbisfile((m_dir / "long.ogg").string());
    auto startAndThen = [](const char* name, uint8_t op, int32_t value) {
        TreeNode* node = Make(name);
        Obj(node)->kind = SOUND_KIND_OGG;
        Post(node, SOUND_OP_LOAD, 0, "long.ogg");
        Post(node, SOUND_OP_START, 500);
        Post(node, SOUND_OP_PLAY, 0);
        Post(node, op, value);
        EXPECT_EQ(Pass(), 0);
        return node;
    };
    SoundObject* stopped = Obj(startAndThen("a", SOUND_OP_STOP, 0));
    EXPECT_EQ(stopped->state.load(), SOUND_IDLE);
    EXPECT_EQ(stopped->buffer, nullptr);
    EXPECT_EQ(stopped->decoder, nullptr);
    EXPECT_STREQ(stopped->fileName, "");

    TreeNode* node = startAndThen("b", SOUND_OP_PAUSE, 1);
    SoundObject* paused = Obj(node);
    EXPECT_GE(paused->state.load(), SOUND_FADING);
    EXPECT_NE(paused->suspendTime, 0u);
    EXPECT_EQ(paused->buffer, nullptr);
    EXPECT_EQ(paused->bytesPlayed, 2 * 44100 / 2);
    Post(node, SOUND_OP_PAUSE, 0);
    ASSERT_EQ(Pass(), 0);
    EXPECT_EQ(paused->suspendTime, 0u);
    EXPECT_EQ(BufferBytes(paused, 0, paused->bufferBytes), pcm.substr(2 * 22050, 2 * 44100 * 2));
    EXPECT_FALSE(g_quitRequested.load());
}

// The real sound thread on the fake clock decodes its halves outside the engine lock while other
// threads take it: a script that loads, plays, stops and frees channels as #72 and #73 do, a
// frame loop that moves the clock, and a reader of the channels' properties as #74 reads them.
// ThreadSanitizer and AddressSanitizer see every decode against those threads' work.
TEST_F(SoundStreamTest, ChannelsAreStoppedFreedAndReadWhileThePassesDecode) {
    HangGuard guard;
    WriteFile("a.ogg", MakeOgg(1, 44100, Chirp(44100 * 3 / 2)));
    ASSERT_EQ(StartSoundThread(false), 0);
    TreeNode* base = FindGroupChild(g_soundTreeRoot, "S0", 2);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        int64_t sum = 0;
        while (!stop.load()) {
            {
                std::lock_guard<std::recursive_mutex> lock(g_engineLock);
                for (TreeNode* n = base->firstChild; n; n = n->nextSibling) {
                    const SoundObject* obj = Obj(n);
                    sum += obj->loopStartMs + obj->bytesPlayed + obj->endMs + obj->lengthMs + obj->state.load();
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        EXPECT_GE(sum, 0);
    });
    std::thread frames([] {
        for (int k = 0; k < 300; ++k) SleepMs(17);
    });
    // A new channel every 400 ms of the clock, each stopped and freed once two more have started.
    auto release = [](TreeNode* node) {
        ASSERT_EQ(WaitSoundRequest(Post(node, SOUND_OP_STOP)), 0);
        std::lock_guard<std::recursive_mutex> lock(g_engineLock);
        UnlinkTreeNode(node);
        SoundReleaseAll(Obj(node));
        std::free(node->payload);
        std::free(node->name);
        std::free(node);
    };
    std::vector<TreeNode*> playing;
    for (int k = 0; k < 10; ++k) {
        TreeNode* node;
        {
            std::lock_guard<std::recursive_mutex> lock(g_engineLock);
            node = Make(("c" + std::to_string(k)).c_str());
            Obj(node)->kind = SOUND_KIND_OGG;
        }
        ASSERT_EQ(WaitSoundRequest(Post(node, SOUND_OP_LOAD, 0, "a.ogg")), 0);
        Post(node, SOUND_OP_LOOP_START, 300);
        ASSERT_EQ(WaitSoundRequest(Post(node, SOUND_OP_PLAY, 0)), 0);
        EXPECT_GE(Obj(node)->state.load(), SOUND_FADING);
        playing.push_back(node);
        if (playing.size() > 2) {
            release(playing.front());
            playing.erase(playing.begin());
        }
        SleepMs(400);
    }
    frames.join();
    stop.store(true);
    reader.join();
    for (TreeNode* node : playing) {
        EXPECT_GE(Obj(node)->state.load(), SOUND_FADING);
        release(node);
    }
    EXPECT_FALSE(g_quitRequested.load());
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
}

}  // namespace
