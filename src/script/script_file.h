// Compiled script files "qzbin\qzt%05d.qzb": loaded on first use into threaded code (one pause
// gate and one command handler per instruction), with the labels of jumps and calls whose names
// are constants bound at load time. Also the label lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/args.h"
#include "script/command_numbers.h"
#include "script/commands.h"
#include "script/expr_compiler.h"

struct ScriptThread;

constexpr size_t SCRIPT_HEADER_SIZE = 32;
// A jump whose label was bound at load time holds the label index plus this in the length field
// of its first argument record.
constexpr uint32_t BOUND_LABEL_FLAG = 0x10000000;
constexpr uint32_t BOUND_LABEL_FLAG_MASK = 0xF0000000;
constexpr uint32_t MAX_INSTRUCTION_ARGS = 95;

struct ScriptFile {
    uint32_t count;                // instructions
    CommandHandler** handlers;     // [0] the pause gate for every instruction, [1] the handlers
    uint8_t* argCounts;            // per instruction
    ArgumentRecord** argRecords;   // per instruction: its first argument record
    const uint8_t* exprData;       // the expression section
    uint32_t* lines;               // source line per instruction
    uint32_t exprSize;
    const CompiledExpr* const* const* compiledArgs;  // per instruction: a translation per record
    // Storage behind the pointers above.
    std::vector<uint8_t> image;
    std::vector<ArgumentRecord> records;
    std::vector<uint32_t> lineTable;
    std::vector<CommandHandler> handlerArrays[2];
    CommandHandler* handlerPair[2];
    std::vector<uint8_t> argCountArray;
    std::vector<ArgumentRecord*> recordStarts;
    CompiledExprSet compiledSet;
    std::vector<const CompiledExpr*> compiled;  // per record, null when not translated
    std::vector<const CompiledExpr* const*> compiledStarts;
    std::vector<NumberSlotsPlan> slotPlans;  // of the calls and returns that take their number slots directly
    std::vector<const NumberSlotsPlan*> slotPlanStarts;  // per instruction, null without a plan
};

// The script-section key: every section is stored XORed with these four bytes.
extern uint8_t g_scriptKey[4];

// Loads script n once: 1 when it is loaded (now or earlier), 0 when its file cannot be read or is
// malformed (a malformed file has been reported; a missing one is not). A failed load leaves the
// script unloaded.
int LoadScriptFile(uint32_t n);
// Builds a script from a file image (scrambled as stored); null after reporting a malformed image.
// `name` is the file name for the report.
ScriptFile* ParseScriptImage(const uint8_t* image, size_t size, const char* name);
// Binds the constant labels of jumps and calls of a parsed script.
void BindScriptLabels(ScriptFile* script);
void FreeScriptFile(ScriptFile* script);

// Points a thread at script n (which must be loaded): copies the script's arrays into it.
void AttachThreadToScript(ScriptThread* thread, uint16_t n);

// The index of the label `name` (NUL-terminated; the CRC-32 covers `length` bytes), or -1.
int FindLabel(const char* name, size_t length);
