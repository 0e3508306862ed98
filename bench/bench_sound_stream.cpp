// One half-buffer refill (one second of 44100 Hz stereo) of Ogg Vorbis and of WAV as the sound
// thread's pass does it. Beside them: the reopen and seek alone, vorbisfile alone decoding the
// same file continuously, one second per iteration, and how long another thread waits for the
// engine lock while the thread's passes refill an Ogg channel or start one.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "core/tree.h"
#include "shell/modules.h"
#include "sound/sound_stream.h"
#include "sound/sound_thread.h"
#include "soundgen/sound_writer.h"

namespace {

constexpr uint32_t RATE = 44100;

// Ten seconds of a chord with some noise, so the encoder has real work to do.
std::vector<int16_t> Music() {
    std::vector<int16_t> samples(static_cast<size_t>(RATE) * 10 * 2);
    uint32_t seed = 1;
    for (size_t i = 0; i < samples.size() / 2; ++i) {
        seed = seed * 1664525u + 1013904223u;
        double t = static_cast<double>(i) / RATE;
        double v = 0.2 * std::sin(2 * M_PI * 220 * t) + 0.15 * std::sin(2 * M_PI * 277.2 * t) +
                   0.1 * std::sin(2 * M_PI * 329.6 * t) + 0.05 * (static_cast<int32_t>(seed >> 16) - 32768) / 32768.0;
        samples[2 * i] = static_cast<int16_t>(v * 32767);
        samples[2 * i + 1] = static_cast<int16_t>(v * 30000);
    }
    return samples;
}

const std::string& OggImage() {
    static const std::string image = MakeOgg(2, RATE, Music());
    return image;
}
const std::string& WavImage() {
    static const std::string image = MakeWav(2, RATE, 16, PcmBytes(Music()));
    return image;
}

// A playing sound "S0/bgm" in the sound tree holding the image, its stream open, sought to 0,
// looping endlessly.
struct OpenedSound {
    TreeNode* node;
    SoundObject& obj;
    explicit OpenedSound(const std::string& image, uint8_t kind) : node(MakeNode()), obj(*static_cast<SoundObject*>(node->payload)) {
        CreateSoundDevice();
        obj.kind = kind;
        obj.fileData = static_cast<uint8_t*>(std::malloc(image.size()));
        std::memcpy(obj.fileData, image.data(), image.size());
        obj.fileSize = static_cast<uint32_t>(image.size());
        obj.state = SOUND_PLAYING;
        if (SoundOpenStream(&obj) != 0 || SoundSeekMs(&obj, 0) != 0) obj.state = SOUND_IDLE;
    }
    ~OpenedSound() { ShutdownModules(g_engineModules); }

    static TreeNode* MakeNode() {
        InitModules(g_engineModules);
        BuildSystemTrees();
        AllocSoundRequestNames();
        AttachSoundFolderObjects();
        InstallSoundOps();
        TreeNode* node = CreateNamedNode(g_soundTreeRoot, "S0/bgm", false, 1);
        AllocSoundObject(node);
        return node;
    }
};

void RefillHalves(benchmark::State& state, const std::string& image, uint8_t kind) {
    OpenedSound sound(image, kind);
    if (sound.obj.state.load() == SOUND_IDLE) {
        state.SkipWithError("the stream does not open (is TAVREN_PLATFORM=headless set?)");
        return;
    }
    uint32_t half = 0;
    for (auto _ : state) {
        std::lock_guard<std::recursive_mutex> lock(g_engineLock);
        sound.obj.fillOffset = half;
        half = half ? 0 : static_cast<uint32_t>(sound.obj.bytesPerSecond);
        if (SoundFillHalf(&sound.obj) != 0) state.SkipWithError("fill failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * sound.obj.bytesPerSecond);
}

void BM_OggHalfRefill(benchmark::State& state) { RefillHalves(state, OggImage(), SOUND_KIND_OGG); }
BENCHMARK(BM_OggHalfRefill)->Unit(benchmark::kMicrosecond);

void BM_WavHalfRefill(benchmark::State& state) { RefillHalves(state, WavImage(), SOUND_KIND_WAV); }
BENCHMARK(BM_WavHalfRefill)->Unit(benchmark::kMicrosecond);

// vorbisfile over the same image in memory, opened once, decoding one second per iteration.
struct MemoryFile {
    const std::string* image;
    size_t at = 0;
};
size_t ReadMemory(void* out, size_t size, size_t count, void* source) {
    auto* m = static_cast<MemoryFile*>(source);
    size_t n = std::min(size * count, m->image->size() - m->at);
    std::memcpy(out, m->image->data() + m->at, n);
    m->at += n;
    return n;
}
int SeekMemory(void* source, ogg_int64_t offset, int whence) {
    auto* m = static_cast<MemoryFile*>(source);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(m->at) : static_cast<int64_t>(m->image->size());
    m->at = static_cast<size_t>(base + offset);
    return 0;
}
long TellMemory(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->at); }

void BM_VorbisfileAloneOneSecond(benchmark::State& state) {
    MemoryFile file{&OggImage()};
    OggVorbis_File vf;
    if (ov_open_callbacks(&file, &vf, nullptr, 0, {ReadMemory, SeekMemory, nullptr, TellMemory}) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<char> out(RATE * 4);
    for (auto _ : state) {
        size_t got = 0;
        int bitstream = 0;
        while (got < out.size()) {
            long r = ov_read(&vf, out.data() + got, static_cast<int>(std::min<size_t>(4096, out.size() - got)), 0, 2, 1,
                             &bitstream);
            if (r <= 0) {
                ov_pcm_seek(&vf, 0);
                continue;
            }
            got += static_cast<size_t>(r);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * RATE * 4);
    ov_clear(&vf);
}
BENCHMARK(BM_VorbisfileAloneOneSecond)->Unit(benchmark::kMicrosecond);

// How long another thread waits for the engine lock while the sound thread's passes run: one
// iteration is one pass, prepared by `prepare` under the lock and followed (untimed) by a pause of
// 300 us, as the thread sleeps between passes. Meanwhile another thread takes the engine lock
// every 50 us, as a script thread would; its longest and mean waits tell how long a pass holds the
// lock at a stretch.
template <class Prepare>
void PassLockWait(benchmark::State& state, Prepare prepare) {
    OpenedSound sound(OggImage(), SOUND_KIND_OGG);
    if (sound.obj.state.load() == SOUND_IDLE) {
        state.SkipWithError("the stream does not open (is TAVREN_PLATFORM=headless set?)");
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<int64_t> longestNs{0}, totalNs{0}, takes{0};
    std::thread contender([&] {
        while (!stop.load()) {
            auto before = std::chrono::steady_clock::now();
            { std::lock_guard<std::recursive_mutex> lock(g_engineLock); }
            int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before).count();
            if (ns > longestNs.load()) longestNs.store(ns);
            totalNs += ns;
            ++takes;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    const int64_t decoded = sound.obj.decodePos;
    for (auto _ : state) {
        {
            std::lock_guard<std::recursive_mutex> lock(g_engineLock);
            prepare(sound);
        }
        RunSoundPass();
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        state.ResumeTiming();
    }
    stop.store(true);
    contender.join();
    if (sound.obj.decodePos == decoded) state.SkipWithError("no half was decoded");
    state.counters["longest_wait_us"] = static_cast<double>(longestNs.load()) / 1000;
    state.counters["mean_wait_us"] = takes.load() ? static_cast<double>(totalNs.load()) / 1000 / static_cast<double>(takes.load()) : 0;
}

// A pass that refills the second half of a playing channel: the write cursor stands at 0 (the
// clock stands still), so the second half is due.
void BM_OggRefillPassLockWait(benchmark::State& state) {
    PassLockWait(state, [](OpenedSound& sound) { sound.obj.lastFilledHalf = 1; });
}
BENCHMARK(BM_OggRefillPassLockWait)->Unit(benchmark::kMicrosecond);

// A pass that starts a loaded channel from 3 s in (PLAY: the seek and the first half), and refills
// its second half, as the write cursor stands in the first.
void BM_OggStartPassLockWait(benchmark::State& state) {
    PassLockWait(state, [](OpenedSound& sound) {
        sound.obj.state = SOUND_LOADED;
        sound.obj.startMs = 3000;
        PostSoundRequest(sound.node, SOUND_OP_PLAY, 0);
    });
}
BENCHMARK(BM_OggStartPassLockWait)->Unit(benchmark::kMicrosecond);

// What every Ogg half pays before decoding: opening vorbisfile over the image and seeking to the
// half's first sample.
void BM_OggReopenAndSeek(benchmark::State& state) {
    MemoryFile file{&OggImage()};
    int64_t sample = 0;
    for (auto _ : state) {
        file.at = 0;
        OggVorbis_File vf;
        if (ov_open_callbacks(&file, &vf, nullptr, 0, {ReadMemory, SeekMemory, nullptr, TellMemory}) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        ov_pcm_seek(&vf, sample);
        sample = (sample + RATE) % (RATE * 9);
        ov_clear(&vf);
    }
}
BENCHMARK(BM_OggReopenAndSeek)->Unit(benchmark::kMicrosecond);

}  // namespace
