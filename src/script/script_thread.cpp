/*
 * Allocates and releases the ScriptThread payloads of thread tree nodes. A new thread is zeroed,
 * has both enabled flags set and is stored as its node's payload. Its release frees every string
 * slot the thread owns before the thread itself, and the tree free applies that release to each
 * node.
 */
#include "script/script_thread.h"

#include <cstdlib>

#include "core/errors.h"
#include "core/tree.h"

ScriptThread* AllocScriptThread(TreeNode* node) {
    if (!node) return nullptr;
    auto* thread = static_cast<ScriptThread*>(AllocZeroed(sizeof(ScriptThread)));
    if (!thread) {
        ReportError(ERR_OUT_OF_MEMORY, 1);
        return nullptr;
    }
    thread->enabled1 = 1;
    thread->enabled2 = 1;
    node->payload = thread;
    return thread;
}

void ReleaseScriptThread(void* payload) {
    auto* thread = static_cast<ScriptThread*>(payload);
    if (!thread) return;
    // std::free accepts null, so slots that were never filled need no check.
    for (int level = 0; level < MAX_NEST; ++level) {
        for (int slot = 0; slot < CALL_SLOTS; ++slot) {
            std::free(thread->paramString[level][slot]);
            std::free(thread->returnString[level][slot]);
        }
    }
    for (int slot = 0; slot < CALL_SLOTS; ++slot) std::free(thread->threadArgString[slot]);
    std::free(thread);
}

void FreeThreadNodeTree(TreeNode* node) { FreeNodeTree(node, ReleaseScriptThread); }

void BuildThreadTree(TreeNode* root) {
    root->payload = AllocZeroed(sizeof(ScriptThread));
    AllocScriptThread(CreateNamedNode(root, "", true, 100));
    if (ScriptThread* system = AllocScriptThread(CreateNamedNode(root, "SYSTEM", false, 100))) system->isSystem = 1;
}
