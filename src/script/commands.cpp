/*
 * Loads the command declarations from qzc.qzb, checks them against the argument letters of the
 * installed handlers, and keeps the handler table indexed by command number. InstallCommandTables
 * fills each slot's handler and letters from the folder tables. ParseCommandTable then copies the
 * file image, reads each declaration's name, argument names, types and range-check codes, the CRT
 * error texts and the key map, and publishes them through g_commands. Because the type check reads
 * the installed letters through AcceptedArgTypes, the install must come before the parse. Any
 * failure in the parse clears everything it published.
 */
#include "script/commands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/control_flow.h"
#include "script/math_commands.h"
#include "script/save_data.h"
#include "script/scheduler.h"
#include "script/thread_commands.h"
#include "script/var_edit.h"
#include "script/variables.h"

// Indexed by the command number an instruction carries; every slot holds a handler, with
// CmdUnknown for any that no folder installs.
CommandHandler g_commandTable[COMMAND_SLOTS];
const char* g_commandArgTypes[COMMAND_SLOTS];
uint32_t g_commandCount = 0;
CommandDecl* g_commands = nullptr;
const char* g_crtErrorTexts[CRT_ERROR_TEXT_COUNT];
uint8_t g_keyMap[256];

namespace {

// Every name in s_commands and every CRT error text points into this copy, so it must live exactly
// as long as the declarations.
std::vector<char> s_image;  // the kept qzc.qzb image; names point into it
std::vector<CommandDecl> s_commands;

const char* const QZC_PATH = "qzbin\\qzc.qzb";

// Reads a NUL-terminated text at *at; null when it does not end inside the image.
const char* TakeText(size_t* at, size_t size) {
    // Null when the text has no NUL before the end: with size 20, at 18 and the bytes "ab",
    // strnlen gives 2, and 18 + 2 >= 20 refuses it.
    if (*at >= size) return nullptr;
    const char* text = s_image.data() + *at;
    size_t length = strnlen(text, size - *at);
    if (*at + length >= size) return nullptr;
    *at += length + 1;
    return text;
}

// Clears whatever the parse has filled so far, so a failed load leaves no half-read table
// published.
int Malformed() {
    ReportErrorF(ERR_COMPILED_FILE_MALFORMED, 1, QZC_PATH);
    ShutdownCommandTable();
    return -1;
}

// The declared types that an argument letter of a CommandSlot honours.
uint8_t TypesOfLetter(char letter) {
    switch (letter) {
    case 'n': return 1 << ARG_NUMBER;
    case 's': return 1 << ARG_STRING;
    case 'r': return 1 << ARG_RAW;
    case 'f': return 1 << ARG_NUMBER | 1 << ARG_RAW;
    case 'o': return 1 << ARG_NUMBER | 1 << ARG_STRING;
    // '-', '\0' and any other letter accept all three types, so letters shorter than a command's
    // arguments put no limit on the ids beyond them.
    default: return 1 << ARG_NUMBER | 1 << ARG_STRING | 1 << ARG_RAW;
    }
}

// Every declaration of a command that has a slot must be one its handler honours.
int CheckDeclaredTypes() {
    // Declarations past the handler slots have no letters to be checked against.
    const uint32_t slots = std::min<uint32_t>(static_cast<uint32_t>(s_commands.size()), COMMAND_SLOTS);
    for (uint32_t n = 0; n < slots; ++n) {
        const CommandDecl& decl = s_commands[n];
        for (int k = 0; k < decl.argCount; ++k) {
            // The declared type's bit must be set in the letter's mask; for example, a number
            // declared where the letter is 'r' is refused.
            if (AcceptedArgTypes(static_cast<int>(n), k) >> decl.argTypes[k] & 1) continue;
            ReportErrorF(ERR_ARG_TYPE_REFUSED, 1, QZC_PATH, decl.name, decl.argNames[k]);
            ShutdownCommandTable();
            return -1;
        }
    }
    return 0;
}

}  // namespace

uint8_t AcceptedArgTypes(int command, int id) {
    const char* letters = command >= 0 && command < COMMAND_SLOTS ? g_commandArgTypes[command] : nullptr;
    // A slot with null letters, or a command out of range, accepts every type.
    if (!letters || id < 0) return TypesOfLetter('-');
    // Every typed read asks this: the letters are walked only up to the id, not measured.
    for (int k = 0; k < id; ++k) {
        if (letters[k] == '\0') return TypesOfLetter('-');
    }
    // With letters "nr", id 2 reaches the terminating '\0' and accepts every type.
    return TypesOfLetter(letters[id]);
}

const char* CommandName(uint32_t command) {
    return command < g_commandCount ? g_commands[command].name : "";
}

const char* CommandArgName(uint32_t command, int id) {
    if (command >= g_commandCount || id < 0 || id >= MAX_COMMAND_ARGS) return "";
    const char* name = g_commands[command].argNames[id];
    return name ? name : "";
}

int ParseCommandTable(const uint8_t* image, size_t size) {
    // Clears the previous declarations but not the installed handlers and letters, which the type
    // check below still needs.
    ShutdownCommandTable();
    if (size < 16) return Malformed();
    s_image.assign(image, image + size);
    // A little-endian 32-bit count in bytes 8..11 of the 16-byte header.
    uint32_t count = static_cast<uint32_t>(image[8]) | static_cast<uint32_t>(image[9]) << 8 |
                     static_cast<uint32_t>(image[10]) << 16 | static_cast<uint32_t>(image[11]) << 24;
    // Every declaration takes at least two bytes, which bounds the count. An instruction names
    // its command with one byte, so only the first 256 declarations are kept; the rest are
    // walked, and a large count cannot make a small file take memory by the declaration.
    if (count < MIN_DECLARED_COMMANDS || count > (size - 16) / 2) return Malformed();
    // Declarations past this limit are parsed for their length only.
    const uint32_t kept = std::min<uint32_t>(count, MAX_KEPT_COMMANDS);
    s_commands.assign(kept, CommandDecl{});
    CommandDecl skipped;
    size_t at = 16;
    for (uint32_t n = 0; n < count; ++n) {
        // Skipped declarations are read into one scratch record, which is overwritten each time
        // and then dropped.
        CommandDecl& decl = n < kept ? s_commands[n] : skipped;
        decl.name = TakeText(&at, size);
        if (!decl.name || at >= size) return Malformed();
        decl.argCount = static_cast<uint8_t>(image[at++]);
        if (decl.argCount > MAX_COMMAND_ARGS) return Malformed();
        for (uint32_t k = 0; k < decl.argCount; ++k) {
            decl.argNames[k] = TakeText(&at, size);
            if (!decl.argNames[k] || at + 2 > size) return Malformed();
            decl.argTypes[k] = image[at++];
            decl.argChecks[k] = image[at++];
            // Types above ARG_RAW are refused here, so later shifts by the type stay inside an
            // 8-bit mask.
            if (decl.argTypes[k] > ARG_RAW) return Malformed();
        }
    }
    // The error texts follow the last declaration, and the 256-byte key map follows them.
    for (int k = 0; k < CRT_ERROR_TEXT_COUNT; ++k) {
        g_crtErrorTexts[k] = TakeText(&at, size);
        if (!g_crtErrorTexts[k]) return Malformed();
    }
    if (at + sizeof g_keyMap > size) return Malformed();
    // Runs before anything is published, so a refused type leaves g_commands null and the count 0.
    if (CheckDeclaredTypes() != 0) return -1;
    std::memcpy(g_keyMap, image + at, sizeof g_keyMap);
    // Published last: until this line, g_commands and g_commandCount still hold the cleared state.
    g_commands = s_commands.data();
    g_commandCount = kept;
    return 0;
}

int LoadCommandTable() {
    LoadedFile file{};
    if (OpenDataFile(&file, QZC_PATH, 1, 1) != 0) return -1;
    // The parse copies the image into s_image, so the file buffer can be freed whatever the
    // result.
    int result = ParseCommandTable(file.data, file.size);
    std::free(file.data);
    return result;
}

namespace {
// Argument letters: see CommandSlot. The call and the return take ten integers, ten floating-point
// values and ten strings; the thread start the same after its path, enables and order key.
#define TEN(letter) letter letter letter letter letter letter letter letter letter letter
// For CMD_CALL the letters give id 0 as 's' (the label), ids 1..10 as 'n', 11..20 as 'f' and
// 21..30 as 's', which matches the bases that SetValueSlots reads.
const CommandSlot SCRIPT_COMMANDS[] = {
    {CMD_ARGS_ONLY_0, CmdArgsOnly0},
    {CMD_NOP_9, EmptyHandler},
    {CMD_ELSE, CmdIfElse, "nr"},
    {CMD_OPTION_FLAGS, CmdSetOptionFlags, "--" TEN("nnnnnnnnn") "nnnn"},
    {CMD_ARGS_ONLY_14, CmdArgsOnly14},
    {CMD_DIM_FLOAT, CmdDeclareFloatVar, "rr"},
    {CMD_JUMP, CmdJump, "s"},
    {CMD_CALL, CmdCall, "s" TEN("n") TEN("f") TEN("s")},
    {CMD_IF, CmdIf, "nrr"},
    {CMD_BRANCH_END, CmdIfBranchEnd},
    {CMD_IF_BREAK, CmdIfBreak, "n"},
    {CMD_IF_RETEST, CmdIfRetest, "n"},
    {CMD_IF_END, CmdIfEnd},
    {CMD_DIM_INT, CmdDeclareIntVar, "rr"},
    {CMD_NOP_37, EmptyHandler},
    {CMD_LABEL_EXISTS, CmdLabelExists, "so-"},
    {CMD_ASSIGN, CmdAssign, "rr"},
    {CMD_LOAD_DATA, CmdLoadData, "snos"},
    {CMD_LOOP, CmdLoop, "nr"},
    {CMD_LOOP_BREAK, CmdLoopBreak, "n"},
    {CMD_LOOP_CONTINUE, CmdLoopContinue, "n"},
    {CMD_LOOP_END, CmdLoopEnd},
    {CMD_MATH_FUNCTION, CmdMathFunction, "offs"},
    {CMD_ARRAY_COMPUTE, CmdArrayCompute, "oo"},
    {CMD_ARGS_ONLY_52, CmdArgsOnly52},
    {CMD_ARGS_ONLY_53, CmdArgsOnly53},
    {CMD_ARGS_ONLY_54, CmdArgsOnly54},
    {CMD_ARGS_ONLY_59, CmdArgsOnly59},
    {CMD_NOP_60, EmptyHandler},
    {CMD_RETURN, CmdReturn, TEN("n") TEN("f") TEN("s")},
    {CMD_NOP_63, EmptyHandler},
    {CMD_NOP_65, EmptyHandler},
    {CMD_NOP_66, EmptyHandler},
    {CMD_NOP_67, EmptyHandler},
    {CMD_SAVE_DATA, CmdSaveData, "snos"},
    {CMD_FLUSH_SAVE_CACHE, CmdFlushSaveCache},
    {CMD_ARGS_ONLY_71, CmdArgsOnly71},
    {CMD_DIM_STRING, CmdDeclareStringVar, "rr"},
    {CMD_TIMER_SETTINGS, CmdTimerSettings, "nnnnnn"},
    {CMD_THREAD_START, CmdThreadStart, "snnn" TEN("n") TEN("f") TEN("s") "ss--"},
    {CMD_THREAD_END, CmdThreadEnd, "s"},
    {CMD_THREAD_STATUS, CmdThreadStatus, "so"},
    {CMD_ARGS_ONLY_83, CmdArgsOnly83},
    {CMD_ARRAY_EDIT, CmdArrayEdit, "oo--nn-----nnn"},
    {CMD_VAR_INFO, CmdVarInfo, "oo-------------nfsn"},
    {CMD_WAIT, CmdWait, "nn"},
};
#undef TEN
}  // namespace

const FolderCommands g_scriptCommands = {"script", SCRIPT_COMMANDS};

int InstallCommandTables(std::span<const FolderCommands* const> tables) {
    // Records the folder that claimed each slot, so that a second claim can be reported with both
    // folder names.
    const char* owners[COMMAND_SLOTS] = {};
    // Every call starts from an empty table, so only the given tables' entries are installed.
    for (CommandHandler& slot : g_commandTable) slot = CmdUnknown;
    for (const char*& letters : g_commandArgTypes) letters = "";
    for (const FolderCommands* table : tables) {
        for (const CommandSlot& entry : table->entries) {
            if (entry.number < 0 || entry.number >= COMMAND_SLOTS) {
                ErrorBox(nullptr, "The %s folder installs command %d, which has no slot.", table->folder, entry.number);
                return -1;
            }
            if (owners[entry.number]) {
                ErrorBox(nullptr, "Command %d is installed by both the %s and the %s folder.", entry.number,
                         owners[entry.number], table->folder);
                return -1;
            }
            owners[entry.number] = table->folder;
            g_commandTable[entry.number] = entry.handler;
            g_commandArgTypes[entry.number] = entry.args;
        }
    }
    return 0;
}

void InitCommandTable() {
    ShutdownCommandTable();
    for (CommandHandler& slot : g_commandTable) slot = CmdUnknown;
    for (const char*& letters : g_commandArgTypes) letters = "";
}

void ShutdownCommandTable() {
    // Cleared before the storage it points into is released.
    g_commands = nullptr;
    g_commandCount = 0;
    s_commands.clear();
    s_image.clear();
    // Set to "" rather than null, so a reader of an error text after shutdown gets an empty
    // string.
    for (const char*& text : g_crtErrorTexts) text = "";
    std::memset(g_keyMap, 0, sizeof g_keyMap);
}

namespace {
// For commands whose work is only the fetch: it evaluates the arguments and applies their range
// checks, then passes on any failure as -1.
int ArgsOnly(int command) { return FetchCommandArgs(command) != 0 ? -1 : 0; }
}  // namespace

int CmdArgsOnly0() { return ArgsOnly(CMD_ARGS_ONLY_0); }
int CmdArgsOnly52() { return ArgsOnly(CMD_ARGS_ONLY_52); }
int CmdArgsOnly53() { return ArgsOnly(CMD_ARGS_ONLY_53); }
int CmdArgsOnly54() { return ArgsOnly(CMD_ARGS_ONLY_54); }
int CmdArgsOnly59() { return ArgsOnly(CMD_ARGS_ONLY_59); }
int CmdArgsOnly71() { return ArgsOnly(CMD_ARGS_ONLY_71); }
int CmdArgsOnly83() { return ArgsOnly(CMD_ARGS_ONLY_83); }

int EmptyHandler() { return 0; }

// Reached when an instruction names a slot that no installed table filled.
int CmdUnknown() {
    ReportError(ERR_UNKNOWN_COMMAND, 1);
    return -1;
}
