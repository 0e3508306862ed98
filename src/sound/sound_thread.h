// The sound thread and its request ring. All sound work runs on one thread, which alone touches
// the sound buffers. Script commands reach it only through a ring of 1024 requests: a poster
// fills a slot under g_engineLock, the thread executes the requests in order on its next pass
// (holding the lock for the pass, except while it seeks and decodes a half) and marks each one
// done; a poster that waits for its request sleeps until a pass has ended. Between passes the thread
// sleeps 20 ms (3 ms while requests wait), woken at once by a posted request or by the join.
// It is the clock's follower (platform.h): in a headless run on the fake clock its passes fall at
// fixed clock times, a posted request is served at the clock time of its post before the poster
// goes on, and the posters' waits move the clock, so sound positions follow the frames and a run
// gives the same sound every time.
// Every sound is a node of the
// sound tree carrying a SoundObject; groups carry one too and act as volume, enable and pause
// folders for the sounds below them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/sound.h"

struct OggDecoder;
struct TreeNode;

enum SoundKind : uint8_t { SOUND_KIND_NONE = 0, SOUND_KIND_OGG = 1, SOUND_KIND_WAV = 2 };

enum SoundState : int8_t {
    SOUND_IDLE = 0,        // nothing loaded, no buffer
    SOUND_LOADED = 1,      // file in memory, buffer made, not playing
    SOUND_FADING = 2,      // playing, a fade runs
    SOUND_PLAYING = 3,     // playing, the fade done
    SOUND_FADING_OUT = 4,  // playing, fading to 0, then stops
};

constexpr size_t SOUND_FILE_NAME_SIZE = 261;

// The payload of every sound-tree node. Only the sound thread writes it, under g_engineLock,
// except `enabled`, `kind` (the sound command, under the lock) and `playCount` (the sound
// command, without it). `state` and `playCount` are read without the lock by waiting posters.
// The sound thread alone also uses the stream's memory (`staging`, `carry`, `decoder`), whose
// contents a pass writes outside the lock while it builds a half.
struct SoundObject {
    char fileName[SOUND_FILE_NAME_SIZE];  // the located sound file as loaded; "" = none
    uint8_t kind;                         // SoundKind
    uint8_t enabled;                      // only 1 counts as on
    std::atomic<int8_t> state;            // SoundState
    uint8_t paused;                       // 1 while a script keeps the node paused
    std::atomic<int32_t> playCount;       // passes before the channel stops by itself; 0 endless
    int32_t playsDone;
    int32_t loopsLeft;       // passes the decoder still produces: 0 endless, 1 the last
    int64_t bytesPlayed;     // source position of the play cursor (negative in a leading silence)
    int64_t lengthMs;
    int32_t startMs;         // negative: that many ms of leading silence
    int32_t loopStartMs;
    uint32_t suspendTime;    // clock time of the suspension; 0 = not suspended
    int32_t endMs;
    int32_t pan;             // 0..512, 256 centre
    int32_t frequency;       // 0..512, 256 = the file's own rate
    int32_t volume;          // 0..256
    int32_t fadeStartVolume;
    int32_t fadeTarget;
    int32_t previousTarget;  // fadeTarget before the last FADE_TARGET request
    int32_t fadeMs;
    int32_t fadeSlope;       // volume units x 1024 per ms
    uint32_t fadeStartTime;
    uint32_t fadeEndTime;    // when the fade reached its target; 0 while on its way
    uint8_t* fileData;       // the whole sound file (owned)
    uint8_t* staging;        // half a buffer + 4096 bytes (owned)
    uint8_t* carry;          // 4096 bytes of decoded data past a half (owned)
    uint32_t fillOffset;     // byte offset of the half to fill next: 0 or half
    uint32_t lastPlayCursor;
    int64_t decodePos;       // source bytes at the end of what was decoded
    uint8_t lastFilledHalf;  // 1 first, 2 second
    int64_t sourcePos;       // decoder position: Ogg sample number, or WAV byte offset in the data
    int32_t decoderSeekMs;   // Ogg: the time the next half seeks the decoder to first (a start or a
                             // resumption); -1 none
    int32_t carryBytes;
    int64_t silenceBytes;
    int64_t bytesPerSecond;  // also the size of one buffer half
    SoundBuffer* buffer;     // null when released
    OggDecoder* decoder;     // the Ogg stream's decoder over fileData, open from the stream's opening to
                             // its release (owned); null for WAV
    uint32_t fileSize;
    const uint8_t* wavData;
    uint32_t wavDataBytes;
    uint32_t bufferBytes;    // two seconds
    SoundFormat format;
};

enum SoundOp : uint8_t {
    SOUND_OP_LOAD = 1,
    SOUND_OP_PLAY = 2,
    SOUND_OP_PAUSE = 3,
    SOUND_OP_FADE_OUT = 4,
    SOUND_OP_VOLUME = 5,
    SOUND_OP_FADE_TARGET = 6,
    SOUND_OP_LOOP_COUNT = 7,
    SOUND_OP_END = 8,
    SOUND_OP_START = 9,
    SOUND_OP_LOOP_START = 10,
    SOUND_OP_PAN = 11,
    SOUND_OP_FREQUENCY = 12,
    SOUND_OP_HAS_OBJECT = 13,
    SOUND_OP_STOP = 14,
};

constexpr uint32_t SOUND_RING_SIZE = 1024;
constexpr size_t SOUND_REQUEST_NAME_SIZE = 256;
// The order key of the keep-alive sound "ROOT", which plays the built-in silent WAV.
constexpr int64_t SILENT_SOUND_KEY = 999999999;

// The ring, guarded by g_engineLock. The indices and done flags are also read without it.
extern TreeNode* g_soundReqObject[SOUND_RING_SIZE];  // null = empty slot
extern uint8_t g_soundReqOp[SOUND_RING_SIZE];
extern char* g_soundReqName[SOUND_RING_SIZE];        // SOUND_REQUEST_NAME_SIZE bytes each
extern int32_t g_soundReqValue[SOUND_RING_SIZE];
extern std::atomic<uint32_t> g_soundReqDone[SOUND_RING_SIZE];
extern std::atomic<uint32_t> g_soundReqRead;   // advanced only by the sound thread
extern std::atomic<uint32_t> g_soundReqWrite;  // advanced only by posters

// A handler takes the slot index and returns a negative sound error, 0 to be called again for the
// same slot on a later pass, or a positive value when done.
using SoundOpHandler = int (*)(uint32_t slot);
extern SoundOpHandler g_soundOps[15];

// 255 never started, 0 running, 1 ended; written under the lock.
extern std::atomic<uint8_t> g_soundThreadState;
// 1 while the thread holds every channel suspended for the inactive window or the engine pause.
extern uint8_t g_soundFocusPaused;
// 1 while the sound output is open (the engine's sound device).
extern uint8_t g_soundDevice;

// The clock time that stamps a suspension or the end of a fade: never 0, which means "none".
uint32_t SoundClockStamp();

// A zeroed SoundObject with volume, targets and pan 256 and enabled 1, stored as the node's
// payload. Null for a null node; an allocation failure reports 100010 with the end flag.
SoundObject* AllocSoundObject(TreeNode* node);
int AllocSoundRequestNames();
// Gives the unnamed root of the sound tree and the base group "S0" their sound objects.
int AttachSoundFolderObjects();

// Posts a request (name only for LOAD) and returns its slot. A full ring is waited on, outside
// the lock, while the thread runs and no quit is requested; otherwise 110200 is reported without
// the end flag and the result is SOUND_NOT_POSTED, so that no one waits for it. The caller holds
// no lock (on the fake clock the post waits for the pass that serves it).
constexpr int SOUND_NOT_POSTED = -1;
int PostSoundRequest(TreeNode* node, uint8_t op, int32_t value, const char* name = nullptr);
// Waits, outside the lock, until the request of a slot is done: asleep until the thread's passes
// have done it (on the fake clock, moving the clock from pass to pass). Returns 0, or -1 when the
// wait ended because the sound thread is no longer running or a quit is requested.
int WaitSoundRequest(int slot);
// Waits the same way until the node's sound object is idle.
int WaitSoundIdle(const SoundObject* obj);

void InstallSoundOps();
int DrainSoundRequests();
// One pass of the thread: focus pause, drain, fade, position and refill passes. Returns 0, 1 when
// a quit was requested, or the negative error that ends the thread. The caller holds no lock: the
// pass holds g_engineLock for its steps, except while it seeks and decodes a half (the first half
// of a start or a resumption, and the refill pass's halves).
int RunSoundPass();
// The lock through which the calling thread's pass (RunSoundPass) holds g_engineLock, or null when
// the thread runs no pass. The streaming code leaves it while it seeks and decodes a half, and
// takes it again before it goes on. That is safe within a pass: only the thread that runs the
// passes runs requests, and a script frees a node only once its STOP is done, which comes later
// in the ring, so the channel being decoded, the request's node and the nodes of a walk under way
// stay while the lock is left; other threads may meanwhile link nodes, post and read channels.
std::unique_lock<std::recursive_mutex>* SoundPassLock();
void SoundThreadMain();
// Starts the sound thread (also with sound off: it then only sleeps and follows the focus) and,
// when sound is on, the keep-alive sound "ROOT". Returns 0, or -1 after a report.
int StartSoundThread(bool soundOn);
// Wakes the sound thread from its sleep and joins it (the quit request must be set, so that its
// next pass is its last).
void JoinSoundThread();
// Shows the error that ended the thread and sets the quit request; called with the lock held.
void ReportSoundThreadError(int error);

int SoundPauseTree(TreeNode* first, int pause);
int SoundPauseSubtree(TreeNode* node, int pause);
int SoundPauseNode(TreeNode* node, int pause);
int SoundSuspendChannel(TreeNode* node);
int SoundResumeChannel(TreeNode* node);
int SoundChainEnabled(const TreeNode* node);
int SoundChainPaused(const TreeNode* node);
// True when the passes treat the channel as paused.
bool SoundCountsAsPaused(const TreeNode* node);

void SoundReleaseStream(SoundObject* obj);
void SoundReleaseAll(SoundObject* obj);
void SoundReleaseTree(TreeNode* first);
// Whether a channel other than the keep-alive sound plays (a quit only lowers channels to the
// quiet level; they play on until released).
bool SoundChannelsPlaying();
// The thread's last step: releases every channel, after 20 ms for the device when a channel other
// than the keep-alive sound was still playing.
void StopAllSounds();

// Opens the sound output; 1 when it is open, 0 when the engine runs without sound.
int CreateSoundDevice();
void ReleaseSoundDevice();

void InitSound();
void ShutdownSound();
