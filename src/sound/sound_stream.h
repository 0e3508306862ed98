// What the sound operations and the thread's passes need of the streaming code: loading a file
// image, opening its stream (format, two-second buffer, staging), seeking, filling a half, the
// per-pass position and refill walks and releasing a stream's decoder. The streaming code fills g_soundStream when it starts; an
// empty entry does nothing and succeeds, so the thread and the operations run without it.
#pragma once

#include <cstdint>

struct SoundObject;
struct TreeNode;

struct SoundStreamFunctions {
    int (*loadData)(SoundObject* obj, int64_t orderKey);  // loads fileData, then opens the stream
    int (*openStream)(SoundObject* obj);
    int (*seekMs)(SoundObject* obj, int32_t ms);
    int (*fillHalf)(SoundObject* obj);
    int (*positionTick)(TreeNode* first);
    // Within a pass, fillHalf and refillTick leave the pass's lock (SoundPassLock) while they seek
    // and decode, and take it again before they return.
    int (*refillTick)(TreeNode* first);
    void (*releaseDecoder)(SoundObject* obj);
};
extern SoundStreamFunctions g_soundStream;

// Fills g_soundStream with the Ogg Vorbis and WAV streaming code (the "sound streaming" module);
// RemoveSoundStreaming empties it again.
void InstallSoundStreaming();
void RemoveSoundStreaming();

int LoadSoundData(SoundObject* obj, int64_t orderKey);
int SoundOpenStream(SoundObject* obj);
int SoundSeekMs(SoundObject* obj, int32_t ms);
int SoundFillHalf(SoundObject* obj);
int SoundPositionTick(TreeNode* first);
int SoundRefillTick(TreeNode* first);
void SoundReleaseDecoder(SoundObject* obj);
