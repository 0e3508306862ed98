// The fourteen sound operations the thread executes for the requests of the ring, the fade pass
// and the laws that turn the engine's levels (256 = unity) into the buffers' settings. Everything
// here runs on the sound thread inside g_engineLock.
#pragma once

#include <cstdint>

struct SoundObject;
struct TreeNode;

int SoundOpLoad(uint32_t slot);
int SoundOpPlay(uint32_t slot);
int SoundOpPause(uint32_t slot);
int SoundOpFadeOut(uint32_t slot);
int SoundOpSetVolume(uint32_t slot);
int SoundOpSetFadeTarget(uint32_t slot);
int SoundOpSetLoopCount(uint32_t slot);
int SoundOpSetEnd(uint32_t slot);
int SoundOpSetStart(uint32_t slot);
int SoundOpSetLoopStart(uint32_t slot);
int SoundOpSetPan(uint32_t slot);
int SoundOpSetFrequency(uint32_t slot);
int SoundOpHasObject(uint32_t slot);
int SoundOpStop(uint32_t slot);

// Seeks to startMs (0 when it is not before endMs) and fills the first half of the buffer.
int SoundSeekAndFillFirstHalf(SoundObject* obj);

// The fade pass over a sibling list and the children of its groups; returns 0.
int SoundFadeTick(TreeNode* first);

// A node's own volume (0 unless enabled is 1) times its ancestors', up to the unnamed root.
int SoundEffectiveVolume(const TreeNode* node);
int SoundApplyVolume(TreeNode* node, int32_t volume);
void SoundReapplyVolumeTree(TreeNode* first);
// Hundredths of a decibel of a level (256 = 0 dB): trunc(4000 x log10(v / 256)), -10000..0.
int32_t SoundLevelToHundredths(int32_t level);
void SoundSetBufferVolume(TreeNode* node, int32_t level);
int SoundSetBufferPan(SoundObject* obj, int32_t pan);
// The buffer's rate for a frequency factor (256 = the format's own rate).
uint32_t SoundFrequencyHz(const SoundObject* obj, int32_t factor);
int SoundApplyFrequency(SoundObject* obj, int32_t factor);
int SoundStopBuffer(SoundObject* obj);
// Silences a leaf, or re-levels a group's children (LOAD on a busy object, PLAY, STOP).
void SoundSilenceChannel(TreeNode* node);
// A quit request seen by a pass: the channel goes to volume 2 (scaled by its folders) and idle.
void SoundQuietForQuit(TreeNode* node);
