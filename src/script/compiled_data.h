// The compiled data of a game under "qzbin\": the script index, the script names, the variable
// declarations and the label table, loaded once at start-up, and the start of the "SYSTEM"
// thread at the label "SYSTEM_START".
#pragma once

#include <cstddef>
#include <cstdint>

struct ScriptFile;

constexpr uint32_t COMPILED_DATA_VERSION = 550;
constexpr int LABEL_BUCKETS = 256;

struct LabelRecord {
    char* name;  // NUL-terminated heap copy
    uint32_t crc;
    uint32_t pc;
    uint16_t scriptNo;
    uint8_t ifDepth;
    uint8_t loopDepth;
};

extern uint32_t g_scriptCount;
extern char** g_scriptNames;   // source name per script number; "" for a number the list lacks
extern ScriptFile** g_scripts;  // null until the script is loaded
extern uint32_t g_scriptIndexValue;  // the value qzt.qzb gives for system variable 72
extern uint32_t g_labelCount;
extern LabelRecord* g_labels;
extern uint32_t g_labelBuckets[LABEL_BUCKETS];

// Loads every compiled file in order and points the "SYSTEM" thread at "SYSTEM_START"; 0, or
// non-zero when start-up must fail (the reason has been reported).
int LoadCompiledData();

// Each loader reads its file through the file layer and hands the image to its parser. The
// parsers check every count, size and offset against the image, report a malformed image and
// return -1 (ParseScriptNameList: 1, as its loader).
int LoadScriptIndex();
int LoadScriptNameList();
int LoadVariableFile();
int LoadLabelTable();
int ParseScriptIndex(const uint8_t* image, size_t size);
int ParseScriptNameList(const uint8_t* image, size_t size);
int ParseVariableFile(const uint8_t* image, size_t size);  // keeps a copy
int ParseLabelTable(const uint8_t* image, size_t size);

// Allocates the zeroed g_scripts table for g_scriptCount scripts; -1 after 100010.
int AllocScriptRecords();
// Creates and initialises the variables of qzv.qzb: scope -1 the global ones, a script number n
// those local to script n. 0, or -1 after a reported failure.
int InitScriptVariables(int scope);

void InitCompiledData();
void ShutdownCompiledData();
