// Shared between the mixer and the backends' sound outputs; not part of the interface.
#pragma once

#include <mutex>

#include "platform/sound.h"

// The mixer's mutex: buffers, cursors and levels change only under it.
extern std::mutex g_mixerMutex;

// Mixes the next frames into `out`; the caller holds g_mixerMutex.
void MixSoundFramesLocked(float* out, uint32_t frames);

// A backend's sound output. `open` and `close` run without g_mixerMutex; `catchUp`, when there
// is one, runs under it before every buffer call and mixes what the output has consumed since.
struct SoundOutputBackend {
    int (*open)();
    void (*close)();
    void (*catchUp)();
};
extern const SoundOutputBackend g_headlessSoundOutput;
extern const SoundOutputBackend g_sdlSoundOutput;
