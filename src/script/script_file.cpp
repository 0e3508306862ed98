#include "script/script_file.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pack.h"
#include "script/args.h"
#include "script/compiled_data.h"
#include "script/control_flow.h"
#include "script/evaluator.h"
#include "script/values.h"
#include "script/variables.h"
#include "script/scheduler.h"
#include "script/script_thread.h"

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

ScriptFile* Malformed(ScriptFile* script, const char* name) {
    ReportErrorF(ERR_COMPILED_FILE_MALFORMED, 1, name);
    delete script;
    return nullptr;
}

// The records whose length field carries an instruction index instead of an expression: the
// next branch and the block end of IF, the next branch of ELSE-IF and the end of LOOP.
bool HoldsInstructionIndex(uint8_t command, uint32_t position) {
    return (command == CMD_IF && (position == 1 || position == 2)) || (command == CMD_ELSE && position == 1) ||
           (command == CMD_LOOP && position == 1);
}

// Block commands read their records without a fetch: IF needs its condition, next branch and
// end; LOOP its count and end; the assignment its target and value. ELSE has none or two.
uint8_t MinimumRecords(uint8_t command) {
    switch (command) {
    case CMD_IF: return 3;
    case CMD_LOOP: return 2;
    case CMD_ASSIGN: return 2;
    default: return 0;
    }
}

}  // namespace

ScriptFile* ParseScriptImage(const uint8_t* image, size_t size, const char* name) {
    auto* script = new ScriptFile{};
    if (size < SCRIPT_HEADER_SIZE) return Malformed(script, name);
    uint32_t count = ReadU32(image + 8);
    uint64_t sizes[4];
    uint64_t total = SCRIPT_HEADER_SIZE;
    for (int k = 0; k < 4; ++k) {
        sizes[k] = ReadU32(image + 12 + 4 * k);
        total += sizes[k];
    }
    if (total > size || uint64_t{count} * 4 > sizes[0] || uint64_t{count} * 4 > sizes[3]) return Malformed(script, name);

    // Undo the scrambling of each section, counting key bytes from the section's start.
    script->image.assign(image, image + total);
    uint8_t* section[4];
    size_t at = SCRIPT_HEADER_SIZE;
    for (int k = 0; k < 4; ++k) {
        section[k] = script->image.data() + at;
        for (size_t i = 0; i < sizes[k]; ++i) section[k][i] ^= g_scriptKey[i & 3];
        at += sizes[k];
    }

    // Walk the instructions and their argument records, checking each against the sections.
    uint64_t recordTotal = 0;
    for (uint32_t i = 0; i < count; ++i) recordTotal += section[0][4 * i + 1];
    if (recordTotal * sizeof(ArgumentRecord) > sizes[1]) return Malformed(script, name);
    script->records.resize(recordTotal);
    if (recordTotal) std::memcpy(script->records.data(), section[1], recordTotal * sizeof(ArgumentRecord));
    script->lineTable.resize(count);
    if (count) std::memcpy(script->lineTable.data(), section[3], size_t{count} * 4);
    script->exprSize = static_cast<uint32_t>(sizes[2]);
    script->handlerArrays[0].resize(count);
    script->handlerArrays[1].resize(count);
    script->argCountArray.resize(count);
    script->recordStarts.resize(count);

    std::vector<int32_t> translations(recordTotal, -1);
    size_t next = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t command = section[0][4 * i];
        uint8_t argCount = section[0][4 * i + 1];
        if (argCount > MAX_INSTRUCTION_ARGS || argCount < MinimumRecords(command)) return Malformed(script, name);
        if (command == CMD_ELSE && argCount == 1) return Malformed(script, name);
        ArgumentRecord* first = script->records.data() + next;
        for (uint32_t p = 0; p < argCount; ++p) {
            const ArgumentRecord& rec = first[p];
            if (HoldsInstructionIndex(command, p)) {
                if (rec.length >= count) return Malformed(script, name);
                // LOOP's fetch walks this record too: its id must be a raw one, so its offset
                // and length are never taken for an expression.
                if (command < g_commandCount &&
                    (rec.id >= g_commands[command].argCount || g_commands[command].argTypes[rec.id] != ARG_RAW)) {
                    return Malformed(script, name);
                }
                continue;
            }
            if (command == CMD_JUMP && p == 0 && (rec.length & BOUND_LABEL_FLAG_MASK)) {
                if ((rec.length & ~BOUND_LABEL_FLAG_MASK) >= g_labelCount) return Malformed(script, name);
                continue;
            }
            // Declared commands: the id must be one the command declares; every expression
            // must lie inside the expression section and name an evaluator entry.
            if (command < g_commandCount && rec.id >= g_commands[command].argCount) return Malformed(script, name);
            if (rec.id >= MAX_COMMAND_ARGS || rec.kind < 1 || rec.kind > 4) return Malformed(script, name);
            if (uint64_t{rec.offset} + rec.length > sizes[2]) return Malformed(script, name);
            translations[next + p] = script->compiledSet.Add(section[2] + rec.offset, rec.length);
        }
        if (command == CMD_ASSIGN && argCount >= 2) {
            script->compiledSet.AddAssignment(translations[next], translations[next + 1], first[0].op, first[1].kind);
        }
        script->recordStarts[i] = first;
        script->argCountArray[i] = argCount;
        script->handlerArrays[0][i] = CommandPauseGate;
        // A command number without a slot runs into CmdUnknown like an empty slot.
        script->handlerArrays[1][i] = command < COMMAND_SLOTS ? g_commandTable[command] : CmdUnknown;
        next += argCount;
    }

    script->count = count;
    script->handlerPair[0] = script->handlerArrays[0].data();
    script->handlerPair[1] = script->handlerArrays[1].data();
    script->handlers = script->handlerPair;
    script->argCounts = script->argCountArray.data();
    script->argRecords = script->recordStarts.data();
    script->exprData = section[2];
    script->lines = script->lineTable.data();
    script->compiledSet.Finish();
    script->compiled.resize(recordTotal);
    for (size_t k = 0; k < recordTotal; ++k) script->compiled[k] = script->compiledSet.Get(translations[k]);
    script->compiledStarts.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        script->compiledStarts[i] = script->compiled.data() + (script->recordStarts[i] - script->records.data());
    }
    script->compiledArgs = script->compiledStarts.data();
    for (uint32_t i = 0; i < count; ++i) {
        const CompiledExpr* target = script->argCountArray[i] >= 2 ? script->compiledArgs[i][0] : nullptr;
        if (script->handlerArrays[1][i] == CmdAssign && target && target->assign) {
            script->handlerArrays[1][i] = PlannedAssignHandler(*target->assign);
        }
    }
    return script;
}

namespace {

// Evaluates a label expression with the variable opcodes refused and looks the name up; -1 when
// the name needs a variable or is not a label.
int FindConstantLabel(const ScriptFile* script, const ArgumentRecord& rec) {
    char name[STRING_VALUE_SIZE];
    name[0] = '\0';
    g_exprError = 0;
    uint32_t length = EvalStringExpr(name, sizeof name, script->exprData + rec.offset, rec.length);
    if (g_exprError) return -1;
    return FindLabel(name, length);
}

}  // namespace

void BindScriptLabels(ScriptFile* script) {
    InstallExprOps(0);
    std::vector<NumberSlotsPlan> plans;
    std::vector<uint32_t> planned;  // the instruction of each plan
    for (uint32_t i = 0; i < script->count; ++i) {
        uint8_t command = script->image[SCRIPT_HEADER_SIZE + 4 * size_t{i}];
        uint8_t argCount = script->argCounts[i];
        ArgumentRecord* records = script->argRecords[i];
        if (command == CMD_JUMP && argCount >= 1) {
            ArgumentRecord& rec = records[0];
            if (rec.length & BOUND_LABEL_FLAG_MASK) continue;
            int label = FindConstantLabel(script, rec);
            if (label >= 0 && static_cast<uint32_t>(label) < BOUND_LABEL_FLAG) {
                rec.length = BOUND_LABEL_FLAG + static_cast<uint32_t>(label);
            }
        } else if (command == CMD_CALL) {
            for (uint32_t p = 0; p < argCount; ++p) {
                ArgumentRecord& rec = records[p];
                if (rec.id != 0) continue;
                rec.kind = 0;
                rec.op = 0;
                int label = FindConstantLabel(script, rec);
                // The bytes hold the index plus 1, as 0 means "not bound"; an index that does not
                // fit is looked up by name when the call runs.
                if (label >= 0 && label < 0xFFFF) {
                    rec.kind = static_cast<uint8_t>((label + 1) & 0xFF);
                    rec.op = static_cast<uint8_t>((label + 1) >> 8);
                }
            }
        }
        // A call or return whose values all take the number slots gets the handler that fills
        // them without the fetch; the labels just bound decide it for a call.
        CommandHandler& handler = script->handlerArrays[1][i];
        const bool call = handler == CmdCall || handler == CmdCallNumbers;
        NumberSlotsPlan plan;
        if ((call || handler == CmdReturn || handler == CmdReturnNumbers) &&
            PlanNumberSlots(command, call, records, argCount, script->compiledArgs[i], script->exprData, call ? 0 : -1, &plan)) {
            handler = call ? CmdCallNumbers : CmdReturnNumbers;
            plans.push_back(plan);
            planned.push_back(i);
        }
    }
    script->slotPlans = std::move(plans);
    script->slotPlanStarts.assign(script->count, nullptr);
    for (size_t k = 0; k < planned.size(); ++k) script->slotPlanStarts[planned[k]] = &script->slotPlans[k];
    InstallExprOps(1);
}

void FreeScriptFile(ScriptFile* script) { delete script; }

int LoadScriptFile(uint32_t n) {
    if (n >= g_scriptCount) return 0;
    if (g_scripts[n]) return 1;
    char path[FILE_NAME_SIZE];
    FormatText(path, sizeof path, "qzbin\\qzt%05d.qzb", n);
    LoadedFile file{};
    if (OpenDataFile(&file, path, 0, 1) != 0) return 0;
    ScriptFile* script = ParseScriptImage(file.data, file.size, path);
    std::free(file.data);
    if (!script) return 0;
    BindScriptLabels(script);
    g_scripts[n] = script;
    InitScriptVariables(static_cast<int>(n));
    return 1;
}

void AttachThreadToScript(ScriptThread* thread, uint16_t n) {
    const ScriptFile* script = g_scripts[n];
    thread->scriptNo = n;
    thread->handlers = script->handlers;
    thread->argCounts = script->argCounts;
    thread->argRecords = script->argRecords;
    thread->exprData = script->exprData;
    thread->compiledArgs = script->compiledArgs;
    thread->slotPlans = script->slotPlanStarts.data();
    thread->lines = script->lines;
    thread->codeCount = script->count;
}

int FindLabel(const char* name, size_t length) {
    uint32_t crc = Crc32(name, length);
    for (uint32_t k = g_labelBuckets[crc >> 24]; k < g_labelCount; ++k) {
        const LabelRecord& label = g_labels[k];
        if (label.crc == crc && std::strcmp(label.name, name) == 0) return static_cast<int>(k);
    }
    return -1;
}
