// Control flow: jumps, calls and returns with parameters and return values, IF blocks and LOOP
// blocks. The script compiler resolves the block structure ahead of time (it writes the
// instruction indices of the next branch, the block end and the loop end into the argument
// records, and gives every label the IF and LOOP depth it stands at), so the commands only jump
// to indices and keep the three stacks of the running thread.
#pragma once

#include <cstdint>

struct ScriptThread;

// Each stack holds 64 levels; a push that would make the depth 64 fails, so at most 63 are open.
constexpr int MAX_OPEN_LEVELS = 63;

// The stack steps, over one thread. Each returns 0, or -1 when the step is refused (the caller
// reports): a push at the depth limit, a pop or end without its open level, a break, continue or
// re-test count beyond the open depth. Counts below 1 do nothing.
int OpenIfLevel(ScriptThread* t, uint32_t ifPc, uint32_t endPc);
int CloseIfLevel(ScriptThread* t);
int LeaveIfLevels(ScriptThread* t, int32_t n);
int RetestIfLevel(ScriptThread* t, int32_t n);
int OpenLoopLevel(ScriptThread* t, uint32_t bodyStart, uint32_t exitPc, int64_t count);
int EndLoopPass(ScriptThread* t);
// #42 (keepCount false) leaves n loops, #43 (keepCount true) goes on with the n-th one's next pass.
int LeaveLoopLevels(ScriptThread* t, int32_t n, bool keepCount);
int PushCallLevel(ScriptThread* t, uint32_t returnPc);
// Restores the caller's pc and depths and returns its script number; the thread must be inside a
// call.
uint16_t PopCallLevel(ScriptThread* t);
// A jump to a label at the given depths, counted from the innermost call's start: -1 when the
// IF depth, -2 when the LOOP depth would exceed 63 (nothing is changed then).
int EnterLabelDepths(ScriptThread* t, int ifDepth, int loopDepth);

// Points a thread at script n, loading it first; -1 after reporting a script that cannot be loaded.
int SwitchThreadScript(ScriptThread* t, uint16_t n);

// Sets a parameter or return-value slot that holds a heap string or null: a null text empties a
// filled slot, a longer text grows the block. -1 when the heap fails (the slot is unchanged).
int AssignStringSlot(char** slot, const char* text);

// The control-flow commands (#28 jump, #29 call, #62 return, #30 IF, #11 ELSE and ELSE-IF, #31 end
// of a branch, #32 leave IF levels, #33 re-test an IF, #34 IF-end, #41 LOOP, #42 leave loops,
// #43 continue a loop, #44 LOOP-end, #38 does a label exist).
int CmdJump();
int CmdCall();
int CmdReturn();
// What the loader installs in their place for an instruction whose values all take the number
// slots (PlanNumberSlots, script/args.h): the level filled without the fetch, or the command
// itself when a translation does not finish or the depth does not allow it.
int CmdCallNumbers();
int CmdReturnNumbers();
int CmdIf();
int CmdIfElse();
int CmdIfBranchEnd();
int CmdIfBreak();
int CmdIfRetest();
int CmdIfEnd();
int CmdLoop();
int CmdLoopBreak();
int CmdLoopContinue();
int CmdLoopEnd();
int CmdLabelExists();
