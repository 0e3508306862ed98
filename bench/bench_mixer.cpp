// The mixer's cost per second of output for 1, 8 and 32 playing buffers (at the output's rate,
// and resampled from 48000 Hz), and how long the sound thread holds the engine lock for one pass
// over 32 fading sounds with a few requests waiting.
#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "core/engine.h"
#include "core/tree.h"
#include "platform/platform.h"
#include "platform/sound.h"
#include "shell/modules.h"
#include "sound/sound_stream.h"
#include "sound/sound_thread.h"

namespace {

// A looping two-second buffer of noise at `rate`.
SoundBuffer* NoiseBuffer(uint32_t rate, uint32_t seed) {
    SoundFormat format{1, 2, rate, rate * 4, 4, 16};
    SoundBuffer* b = nullptr;
    if (CreateSoundBuffer(format, format.bytesPerSecond * 2, &b) != 0) return nullptr;
    SoundRegion regions[2];
    LockSoundBuffer(b, 0, format.bytesPerSecond * 2, regions);
    for (uint32_t i = 0; i < regions[0].bytes; i += 2) {
        seed = seed * 1103515245u + 12345u;
        auto sample = static_cast<int16_t>(seed >> 16);
        std::memcpy(regions[0].data + i, &sample, 2);
    }
    UnlockSoundBuffer(b);
    return b;
}

// One iteration mixes one second of output.
void BM_MixOneSecond(benchmark::State& state) {
    InitModules(g_engineModules);
    OpenSoundOutput();
    uint32_t rate = static_cast<uint32_t>(state.range(1));
    std::vector<SoundBuffer*> buffers;
    for (int i = 0; i < state.range(0); ++i) {
        SoundBuffer* b = NoiseBuffer(rate, static_cast<uint32_t>(i));
        SetSoundBufferVolume(b, -100 * i);
        SetSoundBufferPan(b, 300 * i - 4000);
        PlaySoundBuffer(b, true);
        buffers.push_back(b);
    }
    std::vector<float> out(2 * SOUND_OUTPUT_RATE);
    for (auto _ : state) {
        MixSoundFrames(out.data(), SOUND_OUTPUT_RATE);
        benchmark::DoNotOptimize(out.data());
    }
    // CPU time per second of output, in percent of one core.
    state.counters["core_percent"] = benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    CloseSoundOutput();
    ShutdownModules(g_engineModules);
}
BENCHMARK(BM_MixOneSecond)->ArgsProduct({{1, 8, 32}, {44100, 48000}})->Unit(benchmark::kMillisecond);

int OpenNoiseStream(SoundObject* obj) {
    obj->format = {1, 2, 44100, 176400, 4, 16};
    obj->bytesPerSecond = 176400;
    obj->bufferBytes = 2 * 176400;
    obj->lengthMs = obj->endMs = 60000;
    obj->buffer = NoiseBuffer(44100, 7);
    return obj->buffer ? 0 : -1120;
}

int LoadNoise(SoundObject* obj, int64_t) { return OpenNoiseStream(obj); }

// One iteration is one pass: four requests drained, 32 fades advanced and applied. The clock
// stands still, so no mixing happens inside the pass (the sdl output mixes on its own thread).
void BM_SoundPassLockHold(benchmark::State& state) {
    InitModules(g_engineModules);
    BuildSystemTrees();
    g_soundStream = {LoadNoise, OpenNoiseStream, nullptr, nullptr, nullptr, nullptr, nullptr};
    CreateSoundDevice();
    AllocSoundRequestNames();
    AttachSoundFolderObjects();
    InstallSoundOps();
    std::vector<TreeNode*> nodes;
    for (int i = 0; i < 32; ++i) {
        std::string path = "S0/bgm" + std::to_string(i);
        TreeNode* node = CreateNamedNode(g_soundTreeRoot, path.c_str(), false, 1);
        AllocSoundObject(node);
        PostSoundRequest(node, SOUND_OP_LOAD, 0, "noise");
        PostSoundRequest(node, SOUND_OP_PLAY, 100000);  // a long fade-in: every pass moves it
        nodes.push_back(node);
    }
    RunSoundPass();
    int32_t pan = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 4; ++i) PostSoundRequest(nodes[i], SOUND_OP_PAN, pan++ % 512);
        state.ResumeTiming();
        RunSoundPass();
    }
    ShutdownSound();
    g_soundStream = {};
    ShutdownModules(g_engineModules);
}
BENCHMARK(BM_SoundPassLockHold)->Unit(benchmark::kMicrosecond);

}  // namespace
