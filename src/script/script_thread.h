// The payload of a script-thread node: one script thread's stacks, waits and program counter.
#pragma once

#include <cstdint>

struct ArgumentRecord;
struct CompiledExpr;
struct NumberSlotsPlan;
using CommandHandler = int (*)();

constexpr int MAX_NEST = 64;    // levels of IF, CALL and LOOP
constexpr int CALL_SLOTS = 11;  // slot 0 holds nothing, slots 1..10 are used

struct ScriptThread {
    uint64_t frameStamp;
    uint8_t isSystem;
    uint8_t messageBusy;
    int8_t ifDepth;
    uint8_t ifSavedLoopDepth[MAX_NEST];
    uint32_t ifPc[MAX_NEST];
    uint32_t ifEnd[MAX_NEST];
    uint8_t stateByteA;
    int8_t callDepth;
    uint8_t callSavedIfDepth[MAX_NEST];
    uint8_t callSavedLoopDepth[MAX_NEST];
    uint32_t returnPc[MAX_NEST];
    uint16_t returnScript[MAX_NEST];
    int8_t loopDepth;
    uint8_t loopSavedIfDepth[MAX_NEST];
    uint32_t loopBodyStart[MAX_NEST];
    uint32_t loopExit[MAX_NEST];
    int64_t loopCounter[MAX_NEST];
    int64_t loopCount[MAX_NEST];
    uint8_t stateByteB;
    int64_t paramInt[MAX_NEST][CALL_SLOTS];
    double paramFloat[MAX_NEST][CALL_SLOTS];
    char* paramString[MAX_NEST][CALL_SLOTS];
    int64_t returnInt[MAX_NEST][CALL_SLOTS];
    double returnFloat[MAX_NEST][CALL_SLOTS];
    char* returnString[MAX_NEST][CALL_SLOTS];
    // Per call level, the last slot that may hold a value: above it every slot holds 0, 0.0 and no
    // text (null or ""), so filling the level clears only up to it. Whatever writes a slot raises it.
    uint8_t paramSlotsUsed[MAX_NEST];
    uint8_t returnSlotsUsed[MAX_NEST];
    int64_t threadArgInt[CALL_SLOTS];
    double threadArgFloat[CALL_SLOTS];
    char* threadArgString[CALL_SLOTS];
    uint32_t messageMark1;
    uint32_t messageMark2;
    uint8_t enabled1;
    uint8_t enabled2;
    uint32_t waitFrames;
    uint32_t wakeTime;
    uint32_t pc;
    // Copies of the running script's arrays (AttachThreadToScript).
    CommandHandler* const* handlers;
    const uint8_t* argCounts;
    const ArgumentRecord* const* argRecords;
    const uint8_t* exprData;
    const CompiledExpr* const* const* compiledArgs;  // may be null: every record runs as bytes
    const NumberSlotsPlan* const* slotPlans;  // per instruction that takes its number slots without the fetch
    const uint32_t* lines;
    uint16_t scriptNo;
    uint32_t codeCount;  // instructions of the running script: pc never runs at or past it
};

// The call level whose slots the parameter and return variables of the thread read: its call
// depth, held inside the stacks.
inline int CallSlotLevel(const ScriptThread& t) {
    const int depth = t.callDepth;
    // The calls keep it inside; one compare on the way every read takes.
    if (static_cast<unsigned>(depth) < MAX_NEST) [[likely]] return depth;
    return depth < 0 ? 0 : MAX_NEST - 1;
}

// The translation of record `record` of instruction `pc` (null: the record runs as bytes).
inline const CompiledExpr* RecordTranslation(const ScriptThread* t, uint32_t pc, int record) {
    return t->compiledArgs ? t->compiledArgs[pc][record] : nullptr;
}

struct TreeNode;

// A zeroed, enabled thread state as the payload of `node`; null after a report.
ScriptThread* AllocScriptThread(TreeNode* node);
// Frees an unlinked script-thread node with its children and their payloads.
void FreeThreadNodeTree(TreeNode* node);
// The thread tree's payloads for the object trees (g_threadTreePayloads): the root's, the
// empty-named group and the built-in leaf "SYSTEM" after it; and the release of one.
void BuildThreadTree(TreeNode* root);
void ReleaseScriptThread(void* payload);
