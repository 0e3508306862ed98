#include "sound/sound_thread.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "core/engine.h"
#include "core/errors.h"
#include "core/tree.h"
#include "platform/platform.h"
#include "script/scheduler.h"
#include "sound/sound_ops.h"
#include "sound/sound_stream.h"
#include "sound/vorbis_library.h"

TreeNode* g_soundReqObject[SOUND_RING_SIZE];
uint8_t g_soundReqOp[SOUND_RING_SIZE];
char* g_soundReqName[SOUND_RING_SIZE];
int32_t g_soundReqValue[SOUND_RING_SIZE];
std::atomic<uint32_t> g_soundReqDone[SOUND_RING_SIZE];
std::atomic<uint32_t> g_soundReqRead{0};
std::atomic<uint32_t> g_soundReqWrite{0};
SoundOpHandler g_soundOps[15];
std::atomic<uint8_t> g_soundThreadState{255};
uint8_t g_soundFocusPaused = 0;
uint8_t g_soundDevice = 0;

namespace {

std::thread s_soundThread;

// The lock of the pass the thread runs, while it runs one.
thread_local std::unique_lock<std::recursive_mutex>* t_passLock = nullptr;

SoundObject* PayloadOf(const TreeNode* node) { return node ? static_cast<SoundObject*>(node->payload) : nullptr; }

TreeNode* FirstSoundNode() { return g_soundTreeRoot ? g_soundTreeRoot->firstChild : nullptr; }

// Whether a waiting poster can still expect the sound thread to act.
bool SoundThreadServes() { return g_soundThreadState.load() == 0 && !g_quitRequested.load(); }

// Waiters for the sound thread sleep on s_passEnded, notified after every pass and at the
// thread's end.
std::mutex s_passMutex;
std::condition_variable s_passEnded;

void AnnounceSoundPass() {
    { std::lock_guard<std::mutex> lock(s_passMutex); }
    s_passEnded.notify_all();
}

// Waits until `done`; -1 when the thread no longer serves. On the fake clock the waiter moves the
// clock from one of the thread's passes to the next, as the time of a real wait would pass; on
// the real clock it sleeps until a pass has ended (a quit requested meanwhile is seen at the
// thread's next pass, its last).
template <class Done>
int WaitForSoundThread(Done done) {
    while (!done()) {
        if (!SoundThreadServes()) return -1;
        if (AdvanceFakeClockToFollower()) continue;
        std::unique_lock<std::mutex> lock(s_passMutex);
        s_passEnded.wait(lock, [&] { return done() || !SoundThreadServes(); });
    }
    return 0;
}

// The focus pause: every channel is suspended while the engine is paused or, unless the game
// keeps running, while window 0 is inactive.
void ApplyFocusPause() {
    bool paused = g_paused != 0;
    bool active = g_schedulerShell.isMainWindowActive();
    int change = -1;
    if (!g_keepRunning) {
        if (paused || (!active && !g_soundFocusPaused)) {
            change = 1;
        } else if (active && g_soundFocusPaused) {
            change = 0;
        }
    } else if (paused && !g_soundFocusPaused) {
        change = 1;
    } else if (!paused && g_soundFocusPaused) {
        change = 0;
    }
    if (change < 0) return;
    g_soundFocusPaused = static_cast<uint8_t>(change);
    SoundPauseTree(FirstSoundNode(), change);
}

}  // namespace

int AttachSoundFolderObjects() {
    if (!g_soundTreeRoot) return -1;
    if (!g_soundTreeRoot->payload && !AllocSoundObject(g_soundTreeRoot)) return -1;
    TreeNode* base = FindGroupChild(g_soundTreeRoot, "S0", 2);
    if (base && !base->payload && !AllocSoundObject(base)) return -1;
    return 0;
}

namespace {

// The keep-alive sound: a leaf "ROOT" beside "S0" that plays the built-in silent WAV endlessly
// at volume 2, so the output never falls idle during the run.
int StartKeepAliveSound() {
    TreeNode* node = nullptr;
    {
        // The thread already walks the sound tree in its passes: the node joins it under the lock.
        std::lock_guard<std::recursive_mutex> lock(g_engineLock);
        node = CreateNamedNode(g_soundTreeRoot, "ROOT", false, SILENT_SOUND_KEY);
        SoundObject* obj = node ? AllocSoundObject(node) : nullptr;
        if (!obj) return -1;
        std::strcpy(obj->fileName, " ");
        obj->kind = SOUND_KIND_WAV;
    }
    PostSoundRequest(node, SOUND_OP_VOLUME, 2);
    PostSoundRequest(node, SOUND_OP_LOAD, 0, " ");
    PostSoundRequest(node, SOUND_OP_PLAY, 0);
    return 0;
}

}  // namespace

uint32_t SoundClockStamp() {
    uint32_t now = NowMs();
    return now != 0 ? now : 1;
}

SoundObject* AllocSoundObject(TreeNode* node) {
    if (!node) return nullptr;
    void* memory = AllocZeroed(sizeof(SoundObject));
    if (!memory) {
        ReportError(ERR_OUT_OF_MEMORY, 1);
        return nullptr;
    }
    auto* obj = new (memory) SoundObject();
    obj->volume = 256;
    obj->fadeStartVolume = 0;
    obj->fadeTarget = 256;
    obj->previousTarget = 256;
    obj->pan = 256;
    obj->enabled = 1;
    obj->decoderSeekMs = -1;
    node->payload = obj;
    return obj;
}

int AllocSoundRequestNames() {
    if (g_soundReqName[0]) return 0;
    // One block for the process, from the system and zeroed: its pages are touched only by the
    // names posted. Separate small blocks would each touch the heap as it is carved up.
    auto* block = static_cast<char*>(AllocZeroed(SOUND_RING_SIZE * SOUND_REQUEST_NAME_SIZE));
    if (!block) return -1;
    for (uint32_t i = 0; i < SOUND_RING_SIZE; ++i) g_soundReqName[i] = block + i * SOUND_REQUEST_NAME_SIZE;
    return 0;
}

int PostSoundRequest(TreeNode* node, uint8_t op, int32_t value, const char* name) {
    int posted = SOUND_NOT_POSTED;
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(g_engineLock);
            uint32_t w = g_soundReqWrite.load();
            uint32_t next = (w + 1) % SOUND_RING_SIZE;
            if (next != g_soundReqRead.load()) {
                g_soundReqObject[w] = node;
                g_soundReqOp[w] = op;
                if (op != SOUND_OP_STOP) g_soundReqValue[w] = value;
                if (op == SOUND_OP_LOAD && g_soundReqName[w]) {
                    std::strncpy(g_soundReqName[w], name ? name : "", SOUND_REQUEST_NAME_SIZE - 1);
                    g_soundReqName[w][SOUND_REQUEST_NAME_SIZE - 1] = '\0';
                }
                g_soundReqDone[w].store(0);
                g_soundReqWrite.store(next);
                posted = static_cast<int>(w);
                break;
            }
            // A full ring: nothing queued is ever dropped. The poster waits for room while the
            // thread still drains; otherwise this request is refused, so no one waits for it.
            if (!SoundThreadServes()) {
                ReportError(ERR_SOUND_RING_FULL, 0);
                return SOUND_NOT_POSTED;
            }
        }
        WaitForSoundThread([] { return (g_soundReqWrite.load() + 1) % SOUND_RING_SIZE != g_soundReqRead.load(); });
    }
    // Outside the lock: on the fake clock the wake returns after the pass that it asks for.
    WakeClockFollower();
    return posted;
}

int WaitSoundRequest(int slot) {
    if (slot < 0 || slot >= static_cast<int>(SOUND_RING_SIZE)) return -1;
    return WaitForSoundThread([slot] { return g_soundReqDone[slot].load() == 1; });
}

int WaitSoundIdle(const SoundObject* obj) {
    if (!obj) return 0;
    return WaitForSoundThread([obj] { return obj->state.load() == SOUND_IDLE; });
}

void InstallSoundOps() {
    g_soundOps[0] = nullptr;
    g_soundOps[SOUND_OP_LOAD] = SoundOpLoad;
    g_soundOps[SOUND_OP_PLAY] = SoundOpPlay;
    g_soundOps[SOUND_OP_PAUSE] = SoundOpPause;
    g_soundOps[SOUND_OP_FADE_OUT] = SoundOpFadeOut;
    g_soundOps[SOUND_OP_VOLUME] = SoundOpSetVolume;
    g_soundOps[SOUND_OP_FADE_TARGET] = SoundOpSetFadeTarget;
    g_soundOps[SOUND_OP_LOOP_COUNT] = SoundOpSetLoopCount;
    g_soundOps[SOUND_OP_END] = SoundOpSetEnd;
    g_soundOps[SOUND_OP_START] = SoundOpSetStart;
    g_soundOps[SOUND_OP_LOOP_START] = SoundOpSetLoopStart;
    g_soundOps[SOUND_OP_PAN] = SoundOpSetPan;
    g_soundOps[SOUND_OP_FREQUENCY] = SoundOpSetFrequency;
    g_soundOps[SOUND_OP_HAS_OBJECT] = SoundOpHasObject;
    g_soundOps[SOUND_OP_STOP] = SoundOpStop;
}

int DrainSoundRequests() {
    uint32_t r = g_soundReqRead.load();
    while (r != g_soundReqWrite.load()) {
        if (g_soundReqObject[r]) {
            uint8_t op = g_soundReqOp[r];
            SoundOpHandler handler = op < 15 ? g_soundOps[op] : nullptr;
            int result = handler ? handler(r) : 1;
            if (result < 0) return result;
            if (result == 0) return 0;  // retried on the next pass; later requests wait behind it
        }
        g_soundReqDone[r].store(1);
        r = (r + 1) % SOUND_RING_SIZE;
        g_soundReqRead.store(r);
    }
    return 0;
}

std::unique_lock<std::recursive_mutex>* SoundPassLock() { return t_passLock; }

int RunSoundPass() {
    std::unique_lock<std::recursive_mutex> lock(g_engineLock);
    struct PassLock {
        explicit PassLock(std::unique_lock<std::recursive_mutex>* lock) { t_passLock = lock; }
        ~PassLock() { t_passLock = nullptr; }
    } passLock(&lock);
    ApplyFocusPause();
    int error = DrainSoundRequests();
    if (error < 0) return error;
    SoundFadeTick(FirstSoundNode());
    error = SoundPositionTick(FirstSoundNode());
    if (error < 0) return error;
    error = SoundRefillTick(FirstSoundNode());
    if (error < 0) return error;
    return g_quitRequested.load() ? 1 : 0;
}

void ReportSoundThreadError(int error) {
    char text[1024];
    if (error == -1045) {
        std::string sjis = Utf8ToCp932("複数曲連結OGGには対応していません。");
        FormatText(text, sizeof text, "%s", sjis);
    } else if (error == -1030 && !LoadVorbis()) {
        // The decoder could not open because its library is missing, not because of the file.
        std::string format = Utf8ToCp932(
            "エラー番号：%d\n\nOGG Vorbis の再生に使うライブラリ %s を読み込めません。\n"
            "OGG の音声は再生できません。処理を停止します。");
        FormatText(text, sizeof text, format, -error, VORBIS_LIBRARY_NAME);
    } else {
        std::string format = Utf8ToCp932(
            "エラー番号：%d\n\nサウンド関係で内部エラーが発生しました。処理を停止します。\n\n"
            "このエラーが発生した場合、宜しければエラー番号と一緒に\n"
            "システム制作者までご報告いただけますと非常に助かります。");
        FormatText(text, sizeof text, format, -error);
    }
    // Left to the window thread, which shows it before the program ends: this thread must not
    // wait for that thread, which may be waiting for a sound request or the lock.
    PostMessageBox("DEBUG Message", text, MSGBOX_OK);
    g_quitRequested.store(true);
}

void SoundThreadMain() {
    {
        std::lock_guard<std::recursive_mutex> lock(g_engineLock);
        g_soundThreadState.store(0);
        InstallSoundOps();
    }
    for (;;) {
        SleepClockFollower(g_soundReqRead.load() != g_soundReqWrite.load() ? 3 : 20);
        int result = RunSoundPass();
        if (result < 0) {
            std::lock_guard<std::recursive_mutex> lock(g_engineLock);
            ReportSoundThreadError(result);
        }
        AnnounceSoundPass();
        if (result != 0) break;
    }
    StopClockFollower();
    StopAllSounds();
    {
        std::lock_guard<std::recursive_mutex> lock(g_engineLock);
        g_soundThreadState.store(1);
    }
    AnnounceSoundPass();
}

int StartSoundThread(bool soundOn) {
    if (AllocSoundRequestNames() != 0) {
        ReportError(ERR_OUT_OF_MEMORY, 1);
        return -1;
    }
    if (AttachSoundFolderObjects() != 0) return -1;
    // Running from here on, so that a poster's wait right after the start is not taken for a
    // thread that has ended.
    g_soundThreadState.store(0);
    StartClockFollower();
    s_soundThread = std::thread(SoundThreadMain);
    // The keep-alive plays the built-in WAV, which needs the streaming code.
    if (soundOn && g_soundStream.loadData) return StartKeepAliveSound();
    return 0;
}

void JoinSoundThread() {
    if (!s_soundThread.joinable()) return;
    // The thread ends on its next pass, which need not wait for the end of its sleep.
    WakeClockFollower();
    s_soundThread.join();
}

int SoundChainEnabled(const TreeNode* node) {
    for (; node && node->name; node = node->parent) {
        const SoundObject* obj = PayloadOf(node);
        if (obj && obj->enabled != 1) return 0;
    }
    return 1;
}

int SoundChainPaused(const TreeNode* node) {
    for (; node && node->name; node = node->parent) {
        const SoundObject* obj = PayloadOf(node);
        if (obj && obj->paused) return 1;
    }
    return 0;
}

bool SoundCountsAsPaused(const TreeNode* node) {
    const SoundObject* obj = PayloadOf(node);
    return (obj && (obj->paused || obj->suspendTime != 0)) || g_soundFocusPaused;
}

int SoundPauseTree(TreeNode* first, int pause) {
    for (TreeNode* node = first; node; node = node->nextSibling) {
        int error = SoundPauseSubtree(node, pause);
        if (error < 0) return error;
    }
    return 0;
}

int SoundPauseSubtree(TreeNode* node, int pause) {
    int error = SoundPauseNode(node, pause);
    if (error < 0) return error;
    return node && node->isGroup ? SoundPauseTree(node->firstChild, pause) : 0;
}

int SoundPauseNode(TreeNode* node, int pause) {
    if (pause == 1) return SoundSuspendChannel(node);
    if (pause == 0 && SoundChainEnabled(node) == 1 && SoundChainPaused(node) == 0) return SoundResumeChannel(node);
    return 0;
}

int SoundSuspendChannel(TreeNode* node) {
    SoundObject* obj = PayloadOf(node);
    if (!obj || obj->state < SOUND_FADING || obj->suspendTime != 0) return 0;
    if (g_quitRequested.load()) {
        SoundQuietForQuit(node);
        return 0;
    }
    if (!obj->buffer) return -410;
    uint32_t play = 0;
    if (GetSoundBufferPosition(obj->buffer, &play, nullptr) != 0) return -420;
    uint32_t advance = play - obj->lastPlayCursor;
    if (obj->lastPlayCursor > play) advance += obj->bufferBytes;
    obj->lastPlayCursor = play;
    obj->bytesPlayed += advance;
    SoundReleaseStream(obj);
    obj->suspendTime = SoundClockStamp();
    return 0;
}

int SoundResumeChannel(TreeNode* node) {
    SoundObject* obj = PayloadOf(node);
    if (!obj || obj->state <= SOUND_LOADED || obj->suspendTime == 0) return 0;
    obj->lastFilledHalf = 1;
    obj->startMs = obj->bytesPerSecond > 0 ? static_cast<int32_t>(obj->bytesPlayed * 1000 / obj->bytesPerSecond) : 0;
    obj->bytesPlayed = 0;
    obj->lastPlayCursor = 0;
    obj->carryBytes = 0;
    obj->silenceBytes = 0;
    // The decoder runs up to a buffer ahead of what is heard, so it may have counted passes that
    // were not heard yet; the decode starts again at the play position with the passes still to
    // be heard there (the sound command sets the two counts together).
    if (obj->loopsLeft > 0 && obj->playCount > obj->playsDone) obj->loopsLeft = obj->playCount - obj->playsDone;
    // Reopening the stream reads the file's length and sets the end to it; the channel keeps the
    // end its script set, as it keeps its loop start.
    const int32_t endMs = obj->endMs;
    int error = SoundOpenStream(obj);
    if (error < 0) return error;
    obj->endMs = endMs;
    error = SoundSeekAndFillFirstHalf(obj);
    if (error < 0) return error;
    SoundApplyVolume(node, obj->fadeTarget);
    SoundSetBufferPan(obj, obj->pan);
    SoundApplyFrequency(obj, obj->frequency);
    if (!obj->buffer) return -430;
    if (PlaySoundBuffer(obj->buffer, true) != 0) return -440;
    obj->suspendTime = 0;
    return 0;
}

void SoundReleaseStream(SoundObject* obj) {
    if (!obj) return;
    SoundStopBuffer(obj);
    ReleaseSoundBuffer(obj->buffer);
    obj->buffer = nullptr;
    SoundReleaseDecoder(obj);
    std::free(obj->staging);
    obj->staging = nullptr;
    std::free(obj->carry);
    obj->carry = nullptr;
    obj->startMs = 0;
}

void SoundReleaseAll(SoundObject* obj) {
    if (!obj) return;
    SoundReleaseStream(obj);
    std::free(obj->fileData);
    obj->fileData = nullptr;
    obj->loopStartMs = 0;
    // Nothing is left to resume: a later play starts unsuspended.
    obj->suspendTime = 0;
}

void SoundReleaseTree(TreeNode* first) {
    for (TreeNode* node = first; node; node = node->nextSibling) {
        SoundReleaseAll(PayloadOf(node));
        if (node->isGroup) SoundReleaseTree(node->firstChild);
    }
}

namespace {

bool AnyChannelPlays(TreeNode* first) {
    for (TreeNode* node = first; node; node = node->nextSibling) {
        if (node->isGroup) {
            if (AnyChannelPlays(node->firstChild)) return true;
            continue;
        }
        const SoundObject* obj = PayloadOf(node);
        bool keepAlive = node->parent == g_soundTreeRoot && node->orderKey == SILENT_SOUND_KEY;
        if (obj && obj->buffer && !keepAlive && IsSoundBufferPlaying(obj->buffer)) return true;
    }
    return false;
}

}  // namespace

bool SoundChannelsPlaying() { return AnyChannelPlays(FirstSoundNode()); }

void StopAllSounds() {
    // Released under the lock: a sound command may still read the objects while the engine ends.
    std::lock_guard<std::recursive_mutex> lock(g_engineLock);
    // A channel that was playing gets 20 ms for the device to take its lowered level before its
    // buffer goes; with nothing audible there is nothing to wait for.
    if (SoundChannelsPlaying()) SleepRealMs(20);
    SoundReleaseTree(FirstSoundNode());
}

int CreateSoundDevice() {
    if (OpenSoundOutput() != 0) return 0;
    g_soundDevice = 1;
    return 1;
}

void ReleaseSoundDevice() {
    if (g_soundDevice) CloseSoundOutput();
    g_soundDevice = 0;
}

void InitSound() {
    ShutdownSound();
}

void ShutdownSound() {
    if (s_soundThread.joinable()) {
        g_quitRequested.store(true);
        JoinSoundThread();
    }
    // The root is not marked as a group: its children are released as a list of their own.
    if (g_soundTreeRoot) {
        SoundReleaseAll(PayloadOf(g_soundTreeRoot));
        SoundReleaseTree(FirstSoundNode());
    }
    ReleaseSoundDevice();
    for (uint32_t i = 0; i < SOUND_RING_SIZE; ++i) {
        g_soundReqObject[i] = nullptr;
        g_soundReqOp[i] = 0;
        g_soundReqValue[i] = 0;
        g_soundReqDone[i].store(0);
    }
    g_soundReqRead.store(0);
    g_soundReqWrite.store(0);
    for (SoundOpHandler& op : g_soundOps) op = nullptr;
    g_soundThreadState.store(255);
    g_soundFocusPaused = 0;
}
