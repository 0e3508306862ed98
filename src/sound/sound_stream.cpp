/*
 * Each call forwards to the matching entry of g_soundStream and returns 0 or does nothing while
 * that entry is empty, so the operations and the passes run unchanged before the table is filled
 * or after it is emptied again.
 */
#include "sound/sound_stream.h"

// Value-initialized, so every entry is null until InstallSoundStreaming fills it.
SoundStreamFunctions g_soundStream{};

int LoadSoundData(SoundObject* obj, int64_t orderKey) {
    return g_soundStream.loadData ? g_soundStream.loadData(obj, orderKey) : 0;
}

int SoundOpenStream(SoundObject* obj) { return g_soundStream.openStream ? g_soundStream.openStream(obj) : 0; }

int SoundSeekMs(SoundObject* obj, int32_t ms) { return g_soundStream.seekMs ? g_soundStream.seekMs(obj, ms) : 0; }

int SoundFillHalf(SoundObject* obj) { return g_soundStream.fillHalf ? g_soundStream.fillHalf(obj) : 0; }

int SoundPositionTick(TreeNode* first) {
    return g_soundStream.positionTick ? g_soundStream.positionTick(first) : 0;
}

int SoundRefillTick(TreeNode* first) {
    return g_soundStream.refillTick ? g_soundStream.refillTick(first) : 0;
}

void SoundReleaseDecoder(SoundObject* obj) {
    if (g_soundStream.releaseDecoder) g_soundStream.releaseDecoder(obj);
}
