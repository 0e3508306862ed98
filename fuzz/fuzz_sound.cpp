// Sound files: every input is opened as a WAV (the RIFF chunk walk and the format checks) and as
// Ogg Vorbis (vorbisfile over the memory image); a stream that opens is sought and filled for a
// few halves, looping, from a negative start and from beyond its end, into a real buffer of the
// headless output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/engine.h"
#include "shell/modules.h"
#include "sound/sound_stream.h"
#include "sound/sound_thread.h"

namespace {

void Play(const uint8_t* data, size_t size, uint8_t kind) {
    SoundObject obj{};
    obj.kind = kind;
    obj.fileData = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!obj.fileData) return;
    if (size) std::memcpy(obj.fileData, data, size);
    obj.fileSize = static_cast<uint32_t>(size);
    std::lock_guard<std::recursive_mutex> lock(g_engineLock);
    if (SoundOpenStream(&obj) == 0 && obj.buffer) {
        obj.state = SOUND_PLAYING;
        for (int32_t start : {0, -120, 1 << 30}) {
            obj.carryBytes = 0;
            obj.loopsLeft = start == 0 ? 0 : 2;
            obj.endMs = static_cast<int32_t>(obj.lengthMs);
            if (SoundSeekMs(&obj, start) < 0) break;
            for (int half = 0; half < 3 && obj.state.load() != SOUND_IDLE; ++half) {
                obj.fillOffset = half % 2 ? static_cast<uint32_t>(obj.bytesPerSecond) : 0;
                if (SoundFillHalf(&obj) < 0) break;
            }
            if (obj.state.load() == SOUND_IDLE) break;
        }
    }
    SoundReleaseAll(&obj);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = [] {
        InitModules(g_engineModules);
        return CreateSoundDevice() == 1;
    }();
    if (!initialised) return 0;
    Play(data, size, SOUND_KIND_WAV);
    Play(data, size, SOUND_KIND_OGG);
    g_quitRequested.store(false);
    return 0;
}
