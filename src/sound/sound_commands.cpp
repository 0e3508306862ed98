#include "sound/sound_commands.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/engine.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/tree.h"
#include "layers/layer.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/variables.h"
#include "sound/sound_thread.h"

namespace {

constexpr CommandSlot SOUND_COMMANDS[] = {
    // Argument letters: see CommandSlot.
    {CMD_SOUND, CmdSound, "snsnnnnnnnnnn"},
    {CMD_SOUND_DELETE, CmdSoundDelete, "s"},
    {CMD_SOUND_STATUS, CmdSoundStatus, "s" "---------------------" "o"},
};

SoundObject* PayloadOf(const TreeNode* node) { return node ? static_cast<SoundObject*>(node->payload) : nullptr; }

// Normalises the sound path of argument 0 into `path` and looks its node up (null when it does not
// exist): 1 for a folder path, 0 for a leaf, -1 after a report (a missing folder on the way too).
int SoundNodeArg(char* path, TreeNode** node) {
    const int isGroup = NormalizeObjectPath(path, StringArg(0), g_soundBasePath, 0);
    if (isGroup < 0) return -1;
    TreeNode* group = ResolveGroupPath(path, g_soundTreeRoot);
    if (!group) return -1;
    *node = FindLayerInGroup(group, path, isGroup);
    return isGroup;
}

// A new leaf or folder with its sound object, order key 1 (siblings stay in creation order).
// Linked under the lock, as the sound thread walks the tree on every pass.
TreeNode* CreateSoundNode(const char* path, bool group) {
    std::lock_guard<std::recursive_mutex> lock(g_engineLock);
    TreeNode* node = CreateNamedNode(g_soundTreeRoot, path, group, 1);
    if (!node || AllocSoundObject(node)) return node;
    UnlinkTreeNode(node);
    std::free(node->name);
    std::free(node);
    return nullptr;
}

// Step 5 of #72: stops a busy object, locates the file and loads it. 1 to go on, 0 when the
// command ends quietly (the file was not found), -1 after a report.
int LoadSoundFile(TreeNode* node, SoundObject* obj) {
    if (obj->state.load() != SOUND_IDLE) {
        PostSoundRequest(node, SOUND_OP_STOP, 0);
        WaitSoundIdle(obj);
    }
    LoadedFile record{};
    char located[FILE_NAME_SIZE];
    int found = LocateMediaFile(&record, located, StringArg(2), 1);
    if (found < 0) return -1;
    if (found == 1) return 0;
    if (record.fileType != FILE_TYPE_WAV && record.fileType != FILE_TYPE_OGG) {
        ReportErrorAtF(ERR_NOT_AN_IMAGE, 1, CommandName(CMD_SOUND), StringArg(2));
        return -1;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(g_engineLock);
        obj->kind = record.fileType == FILE_TYPE_WAV ? SOUND_KIND_WAV : SOUND_KIND_OGG;
    }
    WaitSoundRequest(PostSoundRequest(node, SOUND_OP_LOAD, 0, located));
    return 1;
}

// Posts the request of a number argument when it is present.
void PostArg(TreeNode* node, int id, uint8_t op) {
    if (HasArg(id)) PostSoundRequest(node, op, static_cast<int32_t>(NumberArg(id)));
}

// Releases a node: a STOP is posted and waited for, so that no request left in the ring names the
// node any more (the ring runs in order); then it is unlinked and freed with its object. When the
// thread can no longer serve the STOP, the node is only unlinked: a queued request may still
// name it while the engine ends.
void ReleaseSoundNode(TreeNode* node) {
    bool stopped = WaitSoundRequest(PostSoundRequest(node, SOUND_OP_STOP, 0)) == 0;
    std::lock_guard<std::recursive_mutex> lock(g_engineLock);
    UnlinkTreeNode(node);
    if (!stopped) return;
    SoundReleaseAll(PayloadOf(node));
    std::free(node->payload);
    std::free(node->name);
    std::free(node);
}

// Releases every node of a sibling list, a folder's own descendants before the folder.
void ReleaseSoundSiblings(TreeNode* first) {
    for (TreeNode* node = first; node;) {
        TreeNode* next = node->nextSibling;
        if (node->isGroup) ReleaseSoundSiblings(node->firstChild);
        ReleaseSoundNode(node);
        node = next;
    }
}

// The value of a number selector of #74, read under the lock.
int64_t StatusValue(const SoundObject* obj, int selector) {
    std::lock_guard<std::recursive_mutex> lock(g_engineLock);
    switch (selector) {
        case 1: return obj->kind > 0 ? 1 : 0;
        case 2: return obj->enabled;
        case 3: return obj->state >= SOUND_FADING && obj->state <= SOUND_FADING_OUT ? 1 : 0;
        case 4: return obj->paused;
        case 5: return obj->volume;
        case 6: return obj->pan;
        case 7: return obj->frequency;
        case 9: return obj->kind;
        case 10: return obj->startMs;
        case 11: return obj->loopStartMs;
        case 12: return obj->endMs;
        case 13: return obj->playCount;
        case 14: return obj->playsDone;
        case 15: return obj->bytesPerSecond > 0 ? obj->bytesPlayed * 1000 / obj->bytesPerSecond : 0;
        case 16: return obj->lengthMs;
        case 17: return obj->format.channels;
        case 18: return obj->format.bitsPerSample;
        case 19: return obj->format.sampleRate;
        default: return obj->bytesPerSecond;  // 20 and 21
    }
}

}  // namespace

const FolderCommands g_soundCommands = {"sound", SOUND_COMMANDS};

int CmdSound() {
    if (FetchCommandArgs(CMD_SOUND) != 0) return -1;
    // Without sound output the command does nothing at all, not even check its path.
    if (!g_soundDevice) return 0;
    char path[OBJECT_PATH_SIZE];
    TreeNode* node = nullptr;
    const int isGroup = SoundNodeArg(path, &node);
    if (isGroup < 0) return -1;
    if (isGroup && HasArg(2)) {
        ReportErrorAtF(ERR_SOUND_FILE_FOR_FOLDER, 1, CommandName(CMD_SOUND));
        return -1;
    }
    if (!node) {
        if (!isGroup && !HasArg(2)) return 0;
        node = CreateSoundNode(path, isGroup != 0);
    }
    SoundObject* obj = PayloadOf(node);
    if (!obj) return -1;
    if (HasArg(2)) {
        int loaded = LoadSoundFile(node, obj);
        if (loaded <= 0) return loaded;
    }
    if (HasArg(1)) {
        int32_t volume;
        {
            std::lock_guard<std::recursive_mutex> lock(g_engineLock);
            obj->enabled = static_cast<uint8_t>(NumberArg(1));
            volume = obj->volume;
        }
        // Re-levels the folder's children with the new switch.
        PostSoundRequest(node, SOUND_OP_VOLUME, volume);
    }
    PostArg(node, 6, SOUND_OP_START);
    PostArg(node, 7, SOUND_OP_LOOP_START);
    PostArg(node, 8, SOUND_OP_END);
    if (HasArg(9)) obj->playCount.store(static_cast<int32_t>(NumberArg(9)));
    PostArg(node, 9, SOUND_OP_LOOP_COUNT);
    PostArg(node, 11, SOUND_OP_PAN);
    PostArg(node, 12, SOUND_OP_FREQUENCY);
    PostArg(node, 10, HasArg(3) ? SOUND_OP_FADE_TARGET : SOUND_OP_VOLUME);
    if (HasArg(3)) {
        const int32_t fadeMs = HasArg(5) ? static_cast<int32_t>(NumberArg(5)) : 0;
        if (NumberArg(3) == 1) {
            WaitSoundRequest(PostSoundRequest(node, SOUND_OP_PLAY, fadeMs));
        } else {
            PostSoundRequest(node, SOUND_OP_FADE_OUT, fadeMs);
        }
    }
    if (HasArg(4)) WaitSoundRequest(PostSoundRequest(node, SOUND_OP_PAUSE, NumberArg(4) == 1 ? 1 : 0));
    return 0;
}

int CmdSoundDelete() {
    if (FetchCommandArgs(CMD_SOUND_DELETE) != 0) return -1;
    char path[OBJECT_PATH_SIZE];
    TreeNode* node = nullptr;
    const int isGroup = SoundNodeArg(path, &node);
    if (isGroup < 0) return -1;
    if (!node) return 0;
    if (node->isGroup) ReleaseSoundSiblings(node->firstChild);
    ReleaseSoundNode(node);
    return 0;
}

int CmdSoundStatus() {
    if (FetchCommandArgs(CMD_SOUND_STATUS) != 0) return -1;
    char path[OBJECT_PATH_SIZE];
    TreeNode* node = nullptr;
    const int isGroup = SoundNodeArg(path, &node);
    if (isGroup < 0) return -1;
    const ArgVarRef target = VarRefArg(22);
    if (!target.present) return 0;
    const uint32_t var = static_cast<uint32_t>(target.variable);
    const int64_t elem = target.element;
    const SoundObject* obj = PayloadOf(node);
    if (!obj) {
        StoreNumberDirect(var, elem, 0, true);
        return 0;
    }
    // The first of selectors 1 to 7 wins; otherwise every selector present of 9, 8, 10 .. 21 is
    // stored in turn, so the last one present wins.
    for (int selector = 1; selector <= 7; ++selector) {
        if (!HasArg(selector)) continue;
        StoreVarInt(var, elem, StatusValue(obj, selector));
        return 0;
    }
    static const int kLater[] = {9, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    for (int selector : kLater) {
        if (!HasArg(selector)) continue;
        if (selector == 8) {
            char name[SOUND_FILE_NAME_SIZE];
            {
                std::lock_guard<std::recursive_mutex> lock(g_engineLock);
                std::memcpy(name, obj->fileName, sizeof name);
            }
            StoreStringVar(var, elem, name);
        } else {
            StoreVarInt(var, elem, StatusValue(obj, selector));
        }
    }
    return 0;
}
