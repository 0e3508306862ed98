#include "sound/sound_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/tree.h"
#include "platform/platform.h"
#include "sound/sound_stream.h"
#include "sound/sound_thread.h"

namespace {

SoundObject* PayloadOf(const TreeNode* node) { return node ? static_cast<SoundObject*>(node->payload) : nullptr; }

int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Fade speed in volume units x 1024 per ms for a volume difference over `ms` (all of it at once
// when ms is 0); the division truncates toward zero.
int32_t FadeSlope(int64_t difference, int32_t ms) {
    int64_t scaled = difference * 1024;
    return Saturate(ms != 0 ? scaled / ms : scaled);
}

// Hundredths of a decibel of a level on the engine's scale (256 = 0 dB), clamped to -10000..0.
int32_t HundredthsOf(double level) {
    if (level <= 0) return SOUND_VOLUME_SILENT;
    double h = std::trunc(std::log10(level * 0.00390625) * 40 * 100);
    return static_cast<int32_t>(std::clamp(h, -10000.0, 0.0));
}

// The level that marks a channel as alive but quiet: 2, scaled by the folders above it.
void ApplyQuietLevel(TreeNode* node) {
    if (!g_soundDevice) return;
    if (node->isGroup) {
        SoundReapplyVolumeTree(node->firstChild);
    } else if (node->parent && node->parent->name) {
        SoundSetBufferVolume(node, Saturate((static_cast<int64_t>(SoundEffectiveVolume(node->parent)) * 2) >> 8));
    } else {
        SoundSetBufferVolume(node, 2);
    }
}

// Starts a loaded channel from startMs with a fade from volume 0 to its target.
int StartChannel(TreeNode* node, SoundObject* obj, int playError) {
    int error = SoundSeekAndFillFirstHalf(obj);
    if (error < 0) return error;
    SoundSilenceChannel(node);
    SoundSetBufferPan(obj, obj->pan);
    if (!obj->buffer) return -1;
    // The stored frequency holds from the start, as after a resumption.
    SoundApplyFrequency(obj, obj->frequency);
    if (PlaySoundBuffer(obj->buffer, true) != 0) return playError;
    obj->fadeStartVolume = 0;
    obj->fadeSlope = FadeSlope(obj->fadeTarget, obj->fadeMs);
    obj->state = SOUND_FADING;
    // A channel that starts while it is paused is suspended at once, so that the passes, which
    // treat it as paused, and the resumption find it in the state they expect.
    if (SoundChainPaused(node) || g_soundFocusPaused) {
        int error = SoundSuspendChannel(node);
        if (error < 0) return error;
    }
    return 1;
}

// A new fade from the current volume towards the target.
void Refade(SoundObject* obj, int64_t difference) {
    obj->fadeStartTime = NowMs();
    obj->fadeEndTime = 0;
    obj->fadeStartVolume = obj->volume;
    obj->fadeSlope = FadeSlope(difference, obj->fadeMs);
    obj->state = SOUND_FADING;
}

void FadeNode(TreeNode* node, SoundObject* obj) {
    uint32_t now = NowMs();
    if (SoundCountsAsPaused(node)) {
        // The fade stands still while the channel is paused.
        if (obj->suspendTime != 0) {
            obj->fadeStartTime += now - obj->suspendTime;
            obj->suspendTime = SoundClockStamp();
        }
        return;
    }
    int32_t elapsed = ClockDiff(now, obj->fadeStartTime);
    if (obj->state == SOUND_FADING && elapsed < 0) {
        ApplyQuietLevel(node);  // the fade starts later
    } else {
        int64_t level = obj->fadeStartVolume + static_cast<int64_t>(elapsed) * obj->fadeSlope / 1024;
        bool ended = obj->fadeSlope < 0 ? level <= obj->fadeTarget : level >= obj->fadeTarget;
        if (ended) {
            level = obj->fadeTarget;
            obj->fadeEndTime = SoundClockStamp();
        }
        SoundApplyVolume(node, Saturate(level));
        obj->volume = Saturate(level);
    }
    if (obj->fadeEndTime == 0) return;
    obj->fadeEndTime = 0;
    if (obj->state == SOUND_FADING) {
        obj->state = SOUND_PLAYING;
    } else if (obj->state == SOUND_FADING_OUT) {
        obj->volume = 256;
        obj->fadeStartVolume = 0;
        obj->fadeTarget = 256;
        obj->previousTarget = 256;
        obj->state = SOUND_IDLE;
        SoundReleaseAll(obj);
    }
}

// The node and payload of a slot; the operand.
struct Request {
    TreeNode* node;
    SoundObject* obj;
    int32_t value;
};
Request RequestOf(uint32_t slot) {
    TreeNode* node = g_soundReqObject[slot];
    return {node, PayloadOf(node), g_soundReqValue[slot]};
}

bool Busy(const SoundObject* obj) { return obj->state != SOUND_IDLE; }

}  // namespace

int SoundSeekAndFillFirstHalf(SoundObject* obj) {
    if (obj->startMs >= obj->endMs) obj->startMs = 0;
    int error = SoundSeekMs(obj, obj->startMs);
    if (error < 0) return error;
    obj->bytesPlayed = obj->decodePos;
    obj->lastFilledHalf = 1;
    obj->fillOffset = 0;
    error = SoundFillHalf(obj);
    if (error < 0) return error;
    return 0;
}

int SoundOpLoad(uint32_t slot) {
    auto [node, obj, value] = RequestOf(slot);
    if (!obj) return 1;
    if (Busy(obj)) {
        // Silenced and released now; the load runs on the next pass on the idle channel.
        SoundSilenceChannel(node);
        SoundReleaseAll(obj);
        obj->state = SOUND_IDLE;
        return 0;
    }
    const char* name = g_soundReqName[slot] ? g_soundReqName[slot] : "";
    std::strncpy(obj->fileName, name, SOUND_FILE_NAME_SIZE - 1);
    obj->fileName[SOUND_FILE_NAME_SIZE - 1] = '\0';
    obj->loopsLeft = 0;
    obj->lastFilledHalf = 1;
    obj->pan = 256;
    obj->frequency = 256;
    obj->startMs = obj->loopStartMs = obj->endMs = 0;
    obj->bytesPlayed = 0;
    int error = LoadSoundData(obj, node->orderKey);
    if (error < 0) return error;
    obj->state = SOUND_LOADED;
    return 1;
}

int SoundOpPlay(uint32_t slot) {
    auto [node, obj, value] = RequestOf(slot);
    if (!obj) return 1;
    obj->fadeMs = value;
    switch (obj->state.load()) {
        case SOUND_IDLE: {
            if (obj->fileName[0] == '\0') return 1;
            obj->lastFilledHalf = 1;
            obj->startMs = 0;
            obj->bytesPlayed = 0;
            obj->lastPlayCursor = 0;
            obj->carryBytes = 0;
            obj->fadeStartTime = NowMs();
            obj->fadeEndTime = 0;
            obj->silenceBytes = 0;
            int error = LoadSoundData(obj, node->orderKey);
            if (error < 0) return error;
            return StartChannel(node, obj, -110);
        }
        case SOUND_LOADED:
            obj->lastPlayCursor = 0;
            obj->carryBytes = 0;
            obj->fadeStartTime = NowMs();
            obj->fadeEndTime = 0;
            obj->silenceBytes = 0;
            return StartChannel(node, obj, -120);
        case SOUND_FADING: {
            int64_t difference = static_cast<int64_t>(obj->fadeTarget) - obj->previousTarget;
            // Re-aimed at the target it already had: the fade goes on from where it stands rather
            // than standing still at a partial volume.
            if (difference == 0) difference = static_cast<int64_t>(obj->fadeTarget) - obj->volume;
            Refade(obj, difference);
            return 1;
        }
        case SOUND_PLAYING:
            Refade(obj, static_cast<int64_t>(obj->fadeTarget) - obj->volume);
            return 1;
        case SOUND_FADING_OUT:
            // The fade-out is abandoned; the sound starts again from 0 on the next pass, fading in
            // to the volume at which the fade-out began.
            std::swap(obj->fadeStartVolume, obj->fadeTarget);
            SoundSilenceChannel(node);
            SoundReleaseAll(obj);
            obj->state = SOUND_IDLE;
            return 0;
        default:
            return 0;
    }
}

int SoundOpPause(uint32_t slot) {
    auto [node, obj, value] = RequestOf(slot);
    if (!obj) return 1;
    obj->paused = static_cast<uint8_t>(value);
    int error = SoundPauseSubtree(node, static_cast<uint8_t>(value));
    return error < 0 ? error : 1;
}

int SoundOpFadeOut(uint32_t slot) {
    auto [node, obj, value] = RequestOf(slot);
    if (!obj || obj->state < SOUND_FADING) return 1;
    bool fadingIn = obj->state == SOUND_FADING;
    obj->fadeMs = value;
    obj->fadeStartTime = NowMs();
    obj->fadeEndTime = 0;
    obj->fadeStartVolume = obj->volume;
    obj->fadeTarget = 0;
    int64_t difference = -static_cast<int64_t>(fadingIn ? obj->previousTarget : obj->volume);
    // A fade-in whose previous target was 0 still fades out from the volume it reached.
    if (difference == 0) difference = -static_cast<int64_t>(obj->volume);
    obj->fadeSlope = FadeSlope(difference, value);
    obj->state = SOUND_FADING_OUT;
    return 1;
}

int SoundOpSetVolume(uint32_t slot) {
    auto [node, obj, value] = RequestOf(slot);
    if (!obj) return 1;
    obj->volume = obj->fadeTarget = obj->previousTarget = value;
    SoundApplyVolume(node, value);
    return 1;
}

int SoundOpSetFadeTarget(uint32_t slot) {
    auto [node, obj, value] = RequestOf(slot);
    if (!obj) return 1;
    obj->previousTarget = obj->fadeTarget;
    obj->fadeTarget = value;
    return 1;
}

int SoundOpSetLoopCount(uint32_t slot) {
    auto [node, obj, value] = RequestOf(slot);
    if (obj && Busy(obj)) obj->loopsLeft = value;
    return 1;
}

int SoundOpSetEnd(uint32_t slot) {
    auto [node, obj, value] = RequestOf(slot);
    if (!obj || !Busy(obj)) return 1;
    // An end at or before the start of the sound would leave nothing to play: it plays to its end.
    obj->endMs = value > obj->lengthMs || value <= 0 ? static_cast<int32_t>(obj->lengthMs) : value;
    return 1;
}

int SoundOpSetStart(uint32_t slot) {
    auto [node, obj, value] = RequestOf(slot);
    if (obj && Busy(obj)) obj->startMs = value < obj->lengthMs ? value : 0;
    return 1;
}

int SoundOpSetLoopStart(uint32_t slot) {
    auto [node, obj, value] = RequestOf(slot);
    if (obj && Busy(obj)) obj->loopStartMs = value < obj->lengthMs ? value : 0;
    return 1;
}

int SoundOpSetPan(uint32_t slot) {
    auto [node, obj, value] = RequestOf(slot);
    if (!obj || !Busy(obj)) return 1;
    obj->pan = value;
    SoundSetBufferPan(obj, value);
    return 1;
}

int SoundOpSetFrequency(uint32_t slot) {
    auto [node, obj, value] = RequestOf(slot);
    if (!obj || !Busy(obj)) return 1;
    // A suspended channel has no buffer: the resumption applies the stored frequency.
    obj->frequency = value;
    SoundApplyFrequency(obj, value);
    return 1;
}

int SoundOpHasObject(uint32_t slot) { return g_soundReqObject[slot] ? 1 : 0; }

int SoundOpStop(uint32_t slot) {
    auto [node, obj, value] = RequestOf(slot);
    if (!obj || !Busy(obj)) return 1;
    obj->fileName[0] = '\0';
    SoundSilenceChannel(node);
    SoundReleaseAll(obj);
    obj->state = SOUND_IDLE;
    return 1;
}

int SoundFadeTick(TreeNode* first) {
    for (TreeNode* node = first; node; node = node->nextSibling) {
        SoundObject* obj = PayloadOf(node);
        if (obj && (obj->state == SOUND_FADING || obj->state == SOUND_FADING_OUT)) FadeNode(node, obj);
        if (node->isGroup) SoundFadeTick(node->firstChild);
    }
    return 0;
}

int SoundEffectiveVolume(const TreeNode* node) {
    const SoundObject* obj = PayloadOf(node);
    if (!obj) return 0;
    int64_t level = obj->enabled == 1 ? obj->volume : 0;
    if (node->parent && node->parent->name) level = (level * SoundEffectiveVolume(node->parent)) >> 8;
    return Saturate(level);
}

int SoundApplyVolume(TreeNode* node, int32_t volume) {
    if (!g_soundDevice || !node) return 0;
    if (node->isGroup) {
        SoundReapplyVolumeTree(node->firstChild);
        return 1;
    }
    int64_t level = volume;
    if (node->parent && node->parent->name) level = (level * SoundEffectiveVolume(node->parent)) >> 8;
    SoundSetBufferVolume(node, Saturate(level));
    return 1;
}

void SoundReapplyVolumeTree(TreeNode* first) {
    for (TreeNode* node = first; node; node = node->nextSibling) {
        SoundSetBufferVolume(node, SoundEffectiveVolume(node));
        if (node->isGroup) SoundReapplyVolumeTree(node->firstChild);
    }
}

int32_t SoundLevelToHundredths(int32_t level) { return HundredthsOf(level); }

void SoundSetBufferVolume(TreeNode* node, int32_t level) {
    SoundObject* obj = PayloadOf(node);
    if (obj && obj->buffer) SetSoundBufferVolume(obj->buffer, HundredthsOf(level));
}

int SoundSetBufferPan(SoundObject* obj, int32_t pan) {
    if (!g_soundDevice) return 0;
    if (pan < 0 || pan > 512) pan = 256;
    bool right = pan > 256;
    int32_t hundredths = HundredthsOf(right ? 512 - pan : pan);
    if (right) hundredths = -hundredths;
    if (!obj || !obj->buffer) return 0;
    SetSoundBufferPan(obj->buffer, hundredths);
    return 1;
}

uint32_t SoundFrequencyHz(const SoundObject* obj, int32_t factor) {
    if (factor < 0 || factor > 512) factor = 256;
    int32_t rate = static_cast<int32_t>(obj->format.sampleRate);
    return static_cast<uint32_t>(rate + ((factor - 256) * (rate / 2)) / 256);
}

int SoundApplyFrequency(SoundObject* obj, int32_t factor) {
    if (!obj || !obj->buffer) return 0;
    SetSoundBufferFrequency(obj->buffer, SoundFrequencyHz(obj, factor));
    return 1;
}

int SoundStopBuffer(SoundObject* obj) {
    if (!g_soundDevice || !obj || !obj->buffer) return 0;
    StopSoundBuffer(obj->buffer);
    return 1;
}

void SoundSilenceChannel(TreeNode* node) {
    if (!g_soundDevice || !node) return;
    if (node->isGroup) {
        SoundReapplyVolumeTree(node->firstChild);
    } else {
        SoundSetBufferVolume(node, 0);
    }
}

void SoundQuietForQuit(TreeNode* node) {
    SoundObject* obj = PayloadOf(node);
    if (!obj) return;
    ApplyQuietLevel(node);
    obj->state = SOUND_IDLE;
}
