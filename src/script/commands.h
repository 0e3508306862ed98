// The command table: 101 handler slots indexed by command number, and the command declarations
// loaded from qzc.qzb (names, argument names, value types and range-check codes per argument id).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// A command handler takes no arguments, reads the current thread and instruction from the
// scheduler's globals and returns 0 to let its thread go on, or -1 when it failed or yields.
using CommandHandler = int (*)();

constexpr int COMMAND_SLOTS = 101;
// qzc.qzb must declare at least the commands up to the highest one whose handler fetches
// arguments (94), so the argument fetch never looks past the declarations.
constexpr uint32_t MIN_DECLARED_COMMANDS = 95;
constexpr uint32_t MAX_KEPT_COMMANDS = 256;  // command numbers are one byte
constexpr int CRT_ERROR_TEXT_COUNT = 37;
constexpr int MAX_COMMAND_ARGS = 96;  // argument ids 0..95

// Value types of a declared argument.
enum : uint8_t { ARG_NUMBER = 0, ARG_STRING = 1, ARG_RAW = 2 };

struct CommandDecl {
    const char* name;              // Shift-JIS, inside the kept qzc.qzb image
    uint8_t argCount;              // declared arguments: ids 0..argCount-1
    const char* argNames[MAX_COMMAND_ARGS];
    uint8_t argTypes[MAX_COMMAND_ARGS];
    uint8_t argChecks[MAX_COMMAND_ARGS];
};

extern CommandHandler g_commandTable[COMMAND_SLOTS];
extern const char* g_commandArgTypes[COMMAND_SLOTS];  // the `args` letters of each installed slot
extern uint32_t g_commandCount;      // declarations kept from qzc.qzb (at most MAX_KEPT_COMMANDS)
extern CommandDecl* g_commands;      // g_commandCount declarations, by command number
extern const char* g_crtErrorTexts[CRT_ERROR_TEXT_COUNT];
extern uint8_t g_keyMap[256];

// The declared name of a command, "" when it has none.
const char* CommandName(uint32_t command);
// The declared name of argument `id` of a command, "" when it has none.
const char* CommandArgName(uint32_t command, int id);

// The declared value types (bits 1 << ARG_NUMBER, 1 << ARG_STRING, 1 << ARG_RAW) that the
// handler installed for `command` honours for argument `id`: all three for an argument it does
// not read.
uint8_t AcceptedArgTypes(int command, int id);

// Takes a copy of a qzc.qzb image and builds the declarations; 0, or -1 after reporting a
// malformed image or an argument declared with a type its installed handler does not honour
// (naming the command and the argument). Does not touch the handler slots.
int ParseCommandTable(const uint8_t* image, size_t size);
// Loads "qzbin\qzc.qzb" and parses it; 0, or -1 after a report. The handler slots are filled
// at start-up, before any script loads.
int LoadCommandTable();

// A command a folder handles: its number, its handler and the argument declarations the handler
// honours, one letter per argument id from id 0:
//   'n' a number, 's' a string, 'r' a raw expression,
//   'f' a number or a raw expression (the handler evaluates a raw one itself and takes a number's
//       integer value as it is),
//   'o' an output: the variable element the expression names (VarRefArg), which the fetch
//       records for a number and for a string alike (a raw one is not evaluated, so names none),
//   '-' an argument the handler only tests for presence, or does not read (any declaration).
// Each letter allows every declaration whose fetch result the handler's read can use.
// Ids past the text are not read. ParseCommandTable refuses a qzc.qzb that declares an argument
// with a type its handler does not honour, and the typed access of script/args.h refuses a read
// of a type the letter does not allow, so a handler never reads a slot the fetch did not fill.
struct CommandSlot {
    int number;
    CommandHandler handler;
    const char* args = "";
};
// The commands of one folder, named for the report of a number claimed twice.
struct FolderCommands {
    const char* folder;
    std::span<const CommandSlot> entries;
};
// The commands of the script folder.
extern const FolderCommands g_scriptCommands;

// Sets every slot to CmdUnknown with no argument letters, then installs every entry of `tables`. A number outside the
// slots or claimed by two entries is a fault of the engine's build: it is reported and gives -1.
int InstallCommandTables(std::span<const FolderCommands* const> tables);

// Clears the declarations and sets every handler slot to CmdUnknown.
void InitCommandTable();
// Clears the declarations; the handler slots stay as installed.
void ShutdownCommandTable();

int CmdArgsOnly0();
int CmdArgsOnly52();
int CmdArgsOnly53();
int CmdArgsOnly54();
int CmdArgsOnly59();
int CmdArgsOnly71();
int CmdArgsOnly83();
int EmptyHandler();
int CmdUnknown();
