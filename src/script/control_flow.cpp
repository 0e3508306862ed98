/*
 * Keeps the IF, LOOP and CALL stacks of a ScriptThread and implements the commands that move
 * through them. Each stack is a set of parallel arrays indexed by level, with a depth counter.
 * Each level also saves the other stacks' depths, so leaving it (break, continue, return or a new
 * loop pass) restores them and drops the blocks opened inside it. The block ends do the closing: a
 * break or a false IF only moves pc to the recorded IF-end or LOOP-end instruction, and that
 * instruction's handler pops the level. Jumps and calls resolve a label, set the depths the label
 * was compiled at, and switch the thread's script when the label lies in another script.
 */
#include "script/control_flow.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/format.h"
#include "core/tree.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/commands.h"
#include "script/compiled_data.h"
#include "script/evaluator.h"
#include "script/expr_compiler.h"
#include "script/scheduler.h"
#include "script/script_file.h"
#include "script/script_thread.h"
#include "script/variables.h"

// The depth counts the open levels, so level = depth is the free slot; with MAX_OPEN_LEVELS open
// the push fails and nothing changes.
int OpenIfLevel(ScriptThread* t, uint32_t ifPc, uint32_t endPc) {
    int level = t->ifDepth;
    if (level >= MAX_OPEN_LEVELS) return -1;
    t->ifPc[level] = ifPc;
    // Saving the loop depth at IF time lets a break out of the IF also drop the loops opened
    // inside it.
    t->ifSavedLoopDepth[level] = static_cast<uint8_t>(t->loopDepth);
    t->ifEnd[level] = endPc;
    t->ifDepth = static_cast<int8_t>(level + 1);
    return 0;
}

int CloseIfLevel(ScriptThread* t) {
    if (t->ifDepth <= 0) return -1;
    t->ifDepth = static_cast<int8_t>(t->ifDepth - 1);
    t->ifEnd[t->ifDepth] = 0;
    return 0;
}

// n counts levels from the innermost one. With ifDepth 3, n 1 gives m 3 and pc = ifEnd[2], and n 3
// gives m 1 and pc = ifEnd[0]. n 4 gives m 0 and fails with nothing changed, and an n below 1 does
// nothing and succeeds.
int LeaveIfLevels(ScriptThread* t, int32_t n) {
    if (n < 1) return 0;
    int m = t->ifDepth - n + 1;
    if (m <= 0) return -1;
    // The IF-end reached next closes level m, so n levels are left in all.
    t->ifDepth = static_cast<int8_t>(m);
    t->pc = t->ifEnd[m - 1];
    t->loopDepth = static_cast<int8_t>(t->ifSavedLoopDepth[m - 1]);
    return 0;
}

// m is found as in LeaveIfLevels, but pc goes back to the IF instruction of level m and the depth
// drops to m - 1, so that IF pushes the same slot again; for example, ifDepth 2 with n 1 sets pc =
// ifPc[1] and depth 1.
int RetestIfLevel(ScriptThread* t, int32_t n) {
    if (n < 1) return 0;
    int m = t->ifDepth - n + 1;
    if (m <= 0) return -1;
    // The IF command reached next opens the level again and tests its condition anew.
    t->loopDepth = static_cast<int8_t>(t->ifSavedLoopDepth[m - 1]);
    t->pc = t->ifPc[m - 1];
    t->ifDepth = static_cast<int8_t>(m - 1);
    return 0;
}

// A count of -1 means no limit, and the counter starts at 1 for the first pass; bodyStart is where
// each new pass resumes, and exitPc is the LOOP-end instruction.
int OpenLoopLevel(ScriptThread* t, uint32_t bodyStart, uint32_t exitPc, int64_t count) {
    int level = t->loopDepth;
    if (level >= MAX_OPEN_LEVELS) return -1;
    t->loopBodyStart[level] = bodyStart;
    t->loopSavedIfDepth[level] = static_cast<uint8_t>(t->ifDepth);
    t->loopExit[level] = exitPc;
    t->loopCount[level] = count;
    t->loopCounter[level] = 1;
    t->loopDepth = static_cast<int8_t>(level + 1);
    // A zero count also sets the counter to 0, so EndLoopPass finds 0 >= 0 and closes the level.
    if (count == 0) {
        // The LOOP-end closes the level without running the body.
        t->loopCounter[level] = 0;
        t->pc = exitPc;
    }
    return 0;
}

// Runs at each LOOP-end. When the count is reached, the level is popped and its fields are zeroed.
// Otherwise the counter grows and control returns to the body with the IF depth saved when the
// loop opened, which drops any IFs left open in the body. With count 3, passes end with counter 1
// and 2 (jump back), then 3 (close).
int EndLoopPass(ScriptThread* t) {
    if (t->loopDepth <= 0) return -1;
    int top = t->loopDepth - 1;
    if (t->loopCount[top] != -1 && t->loopCounter[top] >= t->loopCount[top]) {
        t->loopDepth = static_cast<int8_t>(top);
        t->loopCounter[top] = 0;
        t->loopCount[top] = 0;
        t->loopBodyStart[top] = 0;
        return 0;
    }
    // The increment goes through uint64_t, so the counter of an endless (-1) loop wraps instead of
    // overflowing a signed value.
    t->loopCounter[top] = static_cast<int64_t>(static_cast<uint64_t>(t->loopCounter[top]) + 1u);
    t->pc = t->loopBodyStart[top];
    t->ifDepth = static_cast<int8_t>(t->loopSavedIfDepth[top]);
    return 0;
}

// m and its range are found as in LeaveIfLevels. keepCount false is a break: zeroing the count and
// counter makes the LOOP-end close the level (0 >= 0). keepCount true is a continue: the LOOP-end
// then counts the pass and repeats or closes as usual.
int LeaveLoopLevels(ScriptThread* t, int32_t n, bool keepCount) {
    if (n < 1) return 0;
    int m = t->loopDepth - n + 1;
    if (m <= 0) return -1;
    t->loopDepth = static_cast<int8_t>(m);
    t->pc = t->loopExit[m - 1];
    t->ifDepth = static_cast<int8_t>(t->loopSavedIfDepth[m - 1]);
    if (!keepCount) {
        // The LOOP-end reached next closes the level.
        t->loopCounter[m - 1] = 0;
        t->loopCount[m - 1] = 0;
    }
    return 0;
}

// Saves where to come back to (returnPc and the current script) and both block depths; it fails
// only when MAX_OPEN_LEVELS calls are open.
int PushCallLevel(ScriptThread* t, uint32_t returnPc) {
    int level = t->callDepth;
    if (level >= MAX_OPEN_LEVELS) return -1;
    t->returnPc[level] = returnPc;
    t->returnScript[level] = t->scriptNo;
    t->callSavedIfDepth[level] = static_cast<uint8_t>(t->ifDepth);
    t->callSavedLoopDepth[level] = static_cast<uint8_t>(t->loopDepth);
    t->callDepth = static_cast<int8_t>(level + 1);
    return 0;
}

// Does not check callDepth; every caller here tests callDepth > 0 first. It returns the caller's
// script number so LeaveCall can switch back when it differs.
uint16_t PopCallLevel(ScriptThread* t) {
    int m = t->callDepth - 1;
    t->callDepth = static_cast<int8_t>(m);
    t->pc = t->returnPc[m];
    t->ifDepth = static_cast<int8_t>(t->callSavedIfDepth[m]);
    t->loopDepth = static_cast<int8_t>(t->callSavedLoopDepth[m]);
    return t->returnScript[m];
}

// Label depths count from the start of the innermost call, so the depths saved by that call are
// added: a call made at IF depth 2 to a label at IF depth 1 enters at 3. The result -1 means the
// IF total exceeds MAX_OPEN_LEVELS and -2 means the loop total does; on failure the depths are
// unchanged.
int EnterLabelDepths(ScriptThread* t, int ifDepth, int loopDepth) {
    if (t->callDepth > 0) {
        ifDepth += t->callSavedIfDepth[t->callDepth - 1];
        loopDepth += t->callSavedLoopDepth[t->callDepth - 1];
    }
    if (ifDepth > MAX_OPEN_LEVELS) return -1;
    if (loopDepth > MAX_OPEN_LEVELS) return -2;
    t->ifDepth = static_cast<int8_t>(ifDepth);
    t->loopDepth = static_cast<int8_t>(loopDepth);
    return 0;
}

// Grows the buffer only when the current string is shorter than text, judging the room by strlen
// of the old contents. When realloc fails, the old buffer stays in *slot and -1 is returned; a
// null text empties an existing string.
int AssignStringSlot(char** slot, const char* text) {
    if (!text) {
        if (*slot) (*slot)[0] = '\0';
        return 0;
    }
    size_t length = std::strlen(text);
    if (!*slot || std::strlen(*slot) < length) {
        char* grown = static_cast<char*>(std::realloc(*slot, length + 1));
        if (!grown) return -1;
        *slot = grown;
    }
    std::memcpy(*slot, text, length + 1);
    return 0;
}

// ---- The commands ----

namespace {
constexpr int LABEL_NAME_SIZE = 4096;

int ReportDepthLimit(int command) {
    ReportErrorAtF(ERR_BLOCK_TOO_DEEP, 1, CommandName(command), CommandName(command), MAX_NEST);
    return -1;
}

int ReportNoOpenBlock(int command, int opener) {
    ReportErrorAtF(ERR_BLOCK_NOT_OPEN, 1, CommandName(command), CommandName(command), CommandName(opener));
    return -1;
}

// An IF or LOOP without the argument records that hold its branch and end indices.
int ReportMalformedInstruction(int command) {
    ReportErrorAtF(ERR_COMPILED_FILE_MALFORMED, 1, CommandName(static_cast<uint32_t>(command)));
    return -1;
}

int ReportMissingLabel(const char* name) {
    ReportErrorAtF(ERR_LABEL_MISSING, 1, name);
    return -1;
}

// The argument records of the instruction being executed, or null when it has fewer than `needed`.
const ArgumentRecord* CurrentRecords(const ScriptThread* t, int needed) {
    // Argument counts and records are indexed by g_currentPc, the pc of the instruction being run.
    if (t->argCounts[g_currentPc] < needed) return nullptr;
    return t->argRecords[g_currentPc];
}

// Record `k` of the current instruction as a number.
int64_t EvalRecordCondition(const ScriptThread* t, const ArgumentRecord* records, int k) {
    const ArgumentRecord& record = records[k];
    return EvalNumberOfKind(record.kind, RecordTranslation(t, g_currentPc, k), t->exprData + record.offset, record.length);
}

// The label of a jump's first record: bound at load time, or its name evaluated now.
int JumpLabelIndex(const ScriptThread* t, const ArgumentRecord* record) {
    if (!record) return ReportMissingLabel("");
    // A length with BOUND_LABEL_FLAG_MASK set carries a label index instead of an expression
    // length; an index past g_labelCount is reported as a missing label with an empty name.
    if (record->length & BOUND_LABEL_FLAG_MASK) {
        uint32_t index = record->length & ~BOUND_LABEL_FLAG_MASK;
        return index < g_labelCount ? static_cast<int>(index) : ReportMissingLabel("");
    }
    char name[LABEL_NAME_SIZE] = "";
    EvalStringExpr(name, sizeof name, t->exprData + record->offset, record->length);
    int index = FindLabel(name, std::strlen(name));
    return index >= 0 ? index : ReportMissingLabel(name);
}

// The level count n of a break, continue or re-test: the low 32 bits of id 0, 1 without it.
int32_t LevelCount() {
    // Only the low 32 bits count: 4294967298 gives 2, while 0 or a negative value gives an n below
    // 1, which the level helpers treat as nothing to do.
    return HasArg(0) ? static_cast<int32_t>(static_cast<uint32_t>(NumberArg(0))) : 1;
}

int GoToLabel(ScriptThread* t, const LabelRecord& label) {
    // pc is set before any script switch; a failed switch makes this return -1.
    t->pc = label.pc;
    return label.scriptNo != t->scriptNo ? SwitchThreadScript(t, label.scriptNo) : 0;
}
}  // namespace

int SwitchThreadScript(ScriptThread* t, uint16_t n) {
    // On a load failure the report names the compiled file: script 7 appears as
    // "qzbin\qzt00007.qzb".
    if (!LoadScriptFile(n)) {
        char name[32];
        FormatText(name, sizeof name, "qzbin\\qzt%05d.qzb", n);
        ReportErrorAtF(ERR_FILE_MISSING, 1, name);
        return -1;
    }
    AttachThreadToScript(t, n);
    return 0;
}

int CmdJump() {
    ScriptThread* t = g_currentThread;
    int index = JumpLabelIndex(t, CurrentRecords(t, 1));
    if (index < 0) return -1;
    const LabelRecord& label = g_labels[index];
    int depths = EnterLabelDepths(t, label.ifDepth, label.loopDepth);
    // A -1 from EnterLabelDepths is reported against IF, and a -2 against LOOP.
    if (depths < 0) return ReportDepthLimit(depths == -1 ? CMD_IF : CMD_LOOP);
    return GoToLabel(t, label);
}

namespace {
int EnterCall(ScriptThread* t, int index) {
    // The call returns to the instruction after it; PushCallLevel's result is not checked, because
    // the handlers test the depth against MAX_NEST before coming here.
    PushCallLevel(t, g_currentPc + 1);
    return GoToLabel(t, g_labels[index]);
}

int LeaveCall(ScriptThread* t) {
    uint16_t script = PopCallLevel(t);
    return script != t->scriptNo ? SwitchThreadScript(t, script) : 0;
}
}  // namespace

int CmdCall() {
    ScriptThread* t = g_currentThread;
    const int d = t->callDepth;
    // The fetch comes before the depth test, so arguments are fetched even for a call that then
    // fails.
    if (FetchCallArgs(CMD_CALL) != 0) return -1;
    if (d + 1 >= MAX_NEST) return ReportDepthLimit(CMD_CALL);
    // The values are stored into the slots of level d + 1 before the label is resolved, so a
    // missing label still leaves them written.
    SetValueSlots(LevelSlots(*t, false, d + 1), g_argCount - 1, 0, 10, 20);

    // A 0 from ArgPosition means argument 0 is missing; otherwise p - 1 indexes the instruction's
    // records.
    int p = ArgPosition(0);
    if (!p) return ReportMissingLabel("");
    // A label bound at load time is used directly; otherwise argument 0 is read as a string and
    // looked up by name.
    int index = BoundCallLabel(t->argRecords[g_currentPc][p - 1]);
    if (index < 0) {
        const char* label = StringArg(0);
        index = FindLabel(label, std::strlen(label));
        if (index < 0) return ReportMissingLabel(label);
    }
    return EnterCall(t, index);
}

int CmdCallNumbers() {
    ScriptThread* t = g_currentThread;
    const int d = t->callDepth;
    if (d + 1 < MAX_NEST) {
        // On the fast path a number-only slot plan fills level d + 1 and gives the label index. At
        // the depth limit, or when the result is negative, the full CmdCall runs instead and does
        // its own checks and reports.
        const int index = SetNumberSlots<false>(*t->slotPlans[g_currentPc], *t, d + 1);
        if (index >= 0) return EnterCall(t, index);
    }
    return CmdCall();
}

int CmdReturn() {
    ScriptThread* t = g_currentThread;
    if (FetchCommandArgs(CMD_RETURN) != 0) return -1;
    if (t->callDepth <= 0) {
        // A RETURN with no open call ends a thread; only the system thread treats it as an error.
        if (t->isSystem) return ReportNoOpenBlock(CMD_RETURN, CMD_CALL);
        // The thread ends; its node is freed after the pass, as the scheduler may still use it.
        UnlinkTreeNode(g_currentThreadNode);
        DeferThreadNodeFree(g_currentThreadNode);
        return -1;
    }
    // The values are written into the slots of the level being left, callDepth - 1, before
    // LeaveCall pops it.
    SetValueSlots(LevelSlots(*t, true, t->callDepth - 1), g_argCount, -1, 9, 19);
    return LeaveCall(t);
}

int CmdReturnNumbers() {
    ScriptThread* t = g_currentThread;
    // This is the same fast path as CmdCallNumbers: a 0 from SetNumberSlots<true> means the values
    // are stored, and anything else reruns through CmdReturn.
    if (t->callDepth > 0 && SetNumberSlots<true>(*t->slotPlans[g_currentPc], *t, t->callDepth - 1) == 0) return LeaveCall(t);
    return CmdReturn();
}

int CmdIf() {
    ScriptThread* t = g_currentThread;
    // Record 0 is the condition, record 1 the pc of the next branch (0 when there is none), and
    // record 2 the pc of the IF-end.
    const ArgumentRecord* records = CurrentRecords(t, 3);
    if (!records) return ReportMalformedInstruction(CMD_IF);
    if (OpenIfLevel(t, g_currentPc, records[2].length) != 0) return ReportDepthLimit(CMD_IF);
    // A false condition goes to the next branch, or straight to the IF-end when there is none; a
    // true one falls through into the branch.
    if (EvalRecordCondition(t, records, 0) == 0) t->pc = records[1].length ? records[1].length : records[2].length;
    return 0;
}

int CmdIfElse() {
    ScriptThread* t = g_currentThread;
    if (t->ifDepth <= 0) return ReportNoOpenBlock(CMD_ELSE, CMD_IF);
    // A conditional ELSE tests record 0 and, when it is false, moves on as CmdIf does: to record
    // 1's pc when there is one, otherwise to the innermost IF-end.
    int count = t->argCounts[g_currentPc];
    if (count == 0) return 0;  // a plain ELSE: its branch runs
    const ArgumentRecord* records = t->argRecords[g_currentPc];
    if (EvalRecordCondition(t, records, 0) == 0) {
        uint32_t next = count >= 2 ? records[1].length : 0;
        t->pc = next ? next : t->ifEnd[t->ifDepth - 1];
    }
    return 0;
}

int CmdIfBranchEnd() {
    ScriptThread* t = g_currentThread;
    if (t->ifDepth <= 0) return ReportNoOpenBlock(CMD_ELSE, CMD_IF);
    // Jumps to the IF-end of the innermost level, whose handler then closes that level.
    t->pc = t->ifEnd[t->ifDepth - 1];
    return 0;
}

int CmdIfEnd() {
    if (CloseIfLevel(g_currentThread) != 0) return ReportNoOpenBlock(CMD_IF_END, CMD_IF);
    return 0;
}

int CmdIfBreak() {
    if (FetchCommandArgs(CMD_IF_BREAK) != 0) return -1;
    if (LeaveIfLevels(g_currentThread, LevelCount()) != 0) return ReportNoOpenBlock(CMD_IF_BREAK, CMD_IF);
    return 0;
}

int CmdIfRetest() {
    if (FetchCommandArgs(CMD_IF_RETEST) != 0) return -1;
    if (RetestIfLevel(g_currentThread, LevelCount()) != 0) return ReportNoOpenBlock(CMD_IF_RETEST, CMD_IF);
    return 0;
}

int CmdLoop() {
    if (FetchCommandArgs(CMD_LOOP) != 0) return -1;
    ScriptThread* t = g_currentThread;
    const ArgumentRecord* records = CurrentRecords(t, 2);
    if (!records) return ReportMalformedInstruction(CMD_LOOP);
    // The count is evaluated once, when the LOOP opens; the body starts at the next instruction,
    // and record 1 gives the LOOP-end pc.
    int64_t count = EvalRecordCondition(t, records, 0);
    if (OpenLoopLevel(t, g_currentPc + 1, records[1].length, count) != 0) return ReportDepthLimit(CMD_LOOP);
    return 0;
}

int CmdLoopBreak() {
    if (FetchCommandArgs(CMD_LOOP_BREAK) != 0) return -1;
    if (LeaveLoopLevels(g_currentThread, LevelCount(), false) != 0) return ReportNoOpenBlock(CMD_LOOP_BREAK, CMD_LOOP);
    return 0;
}

int CmdLoopContinue() {
    if (FetchCommandArgs(CMD_LOOP_CONTINUE) != 0) return -1;
    if (LeaveLoopLevels(g_currentThread, LevelCount(), true) != 0) return ReportNoOpenBlock(CMD_LOOP_CONTINUE, CMD_LOOP);
    return 0;
}

int CmdLoopEnd() {
    if (EndLoopPass(g_currentThread) != 0) {
        ReportErrorAt(ERR_LOOP_END_WITHOUT_LOOP, 1);
        return -1;
    }
    return 0;
}

int CmdLabelExists() {
    if (FetchCommandArgs(CMD_LABEL_EXISTS) != 0) return -1;
    // Argument 1 must name a variable and argument 2 must be present, or nothing is stored; the
    // variable gets 1 when argument 0 is present and names a label, and 0 otherwise.
    ArgVarRef target = VarRefArg(1);
    if (!HasArg(2) || !target.present) return 0;
    const char* name = StringArg(0);
    int found = HasArg(0) && FindLabel(name, std::strlen(name)) >= 0 ? 1 : 0;
    StoreVarInt(target.variable, target.element, found);
    return 0;
}
