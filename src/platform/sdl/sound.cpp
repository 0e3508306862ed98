// The sdl sound output: SDL2's audio device pulls the mix from its own thread. The callback takes
// only the mixer's mutex, never the engine lock.

#include "platform/sdl/backend.h"
#include "platform/sdl/library.h"
#include "platform/sound_internal.h"

namespace {

SDL_AudioDeviceID s_device = 0;

void SDLCALL FillAudio(void*, Uint8* stream, int bytes) {
    MixSoundFrames(reinterpret_cast<float*>(stream), static_cast<uint32_t>(bytes) / (2 * sizeof(float)));
}

int OpenSdl() {
    if (!LoadSdl() || InitSdlSubSystem(SDL_INIT_AUDIO) != 0) return -1;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(SOUND_OUTPUT_RATE);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = FillAudio;
    SDL_AudioSpec have{};
    // The device gets the mix in exactly this format; SDL converts for the hardware.
    s_device = g_sdl.SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (s_device == 0) {
        g_sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return -1;
    }
    g_sdl.SDL_PauseAudioDevice(s_device, 0);
    return 0;
}

void CloseSdl() {
    if (s_device != 0) g_sdl.SDL_CloseAudioDevice(s_device);
    s_device = 0;
    g_sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

const SoundOutputBackend g_sdlSoundOutput = {OpenSdl, CloseSdl, nullptr};
