// Writers of every compiled file under "qzbin\": the error texts (qze.qzb), the command list
// (qzc.qzb), the script index (qzt.qzb), the script names (qzt_list.qzb), the variable
// declarations (qzv.qzb), the label table (qzl.qzb), the scripts (qzt%05d.qzb) and the project
// settings (qzcfg.qzb). The assembler writes a game's files with them, and the tests write their
// fixtures, well-formed or malformed on purpose, with the same code.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// ---- qze.qzb ----
// Records of (code, Shift-JIS text); the declared count is the number of records unless given.
std::string MakeQzeImage(const std::vector<std::pair<int, std::string>>& records, int declaredCount = -1);

// ---- qzc.qzb ----
struct ArgDecl {
    std::string name;
    uint8_t type;   // 0 number, 1 string, 2 raw expression
    uint8_t check;  // range-check code
};
struct CommandEntry {
    std::string name;
    std::vector<ArgDecl> args;  // by argument id
};
// The declarations in command-number order, then the 37 texts of the standard library's error
// numbers and the 256-byte key map. The declared count is the number of commands unless given.
std::string MakeQzcImage(const std::vector<CommandEntry>& commands, int declaredCount = -1);

// ---- qzt.qzb ----
std::string MakeQztImage(uint32_t version, uint32_t highestVariable, uint32_t systemValue72);

// ---- qzt_list.qzb ----
struct ScriptName {
    uint32_t number;
    std::string name;  // Shift-JIS
};
std::string MakeQztListImage(const std::vector<ScriptName>& names, int declaredCount = -1);

// ---- qzv.qzb ----
struct VariableDecl {
    uint8_t scope;   // 1 global, 2 local to `script`
    uint16_t script;
    uint16_t number;
    uint8_t type;    // 1 int64, 2 double, 3 string
    std::vector<uint32_t> dims;
    int64_t intValue;
    double floatValue;
    std::string stringExpr;  // expression bytecode of a string's initial text
};
std::string MakeQzvImage(const std::vector<VariableDecl>& variables);

// ---- qzl.qzb ----
struct LabelDecl {
    std::string name;  // Shift-JIS
    uint32_t pc;
    uint16_t script;
    uint8_t ifDepth;
    uint8_t loopDepth;
};
// Orders the labels by the top byte of their CRC-32 and writes the bucket starts.
std::string MakeQzlImage(std::vector<LabelDecl> labels);

// ---- qzt%05d.qzb ----
struct ArgRecord {
    uint8_t id;
    uint8_t kind;  // evaluator kind 1..4
    uint8_t op;    // value operator
    uint32_t length;
    uint32_t offset;
};
struct Instruction {
    uint8_t command;
    std::vector<ArgRecord> args;
    uint32_t line;
};
struct ScriptCode {
    std::vector<Instruction> code;
    std::string exprData;
};
// Writes the four sections, each scrambled with the script-section key.
std::string MakeScriptImage(const ScriptCode& script);
std::string ScriptFileName(uint32_t number);  // "qzt00001.qzb"

// ---- expression bytecode ----
// One record: opcode, u16 payload length, payload.
std::string ExprRecord(char opcode, const std::string& payload = "");
std::string ExprInt(int64_t value);     // the shortest of B, W, I, L
std::string ExprFloat(double value);    // F
std::string ExprString(const std::string& text);  // M, with a quote byte the text does not hold
std::string ExprVariable(char opcode, uint16_t number);  // H, V or v

// ---- qzcfg.qzb ----
struct ProjectSettings {
    uint32_t width = 640;  // 0 with height 0: the desktop's size
    uint32_t height = 480;
    uint32_t shown = 1;
    std::string imageExtOrder = std::string("\x01\x02\x03\x04\0\0\0\0", 8);  // .png .bmp .jpg .gif
    std::string soundExtOrder = std::string("\x01\x02\0\0", 4);                  // .ogg .wav
    int32_t engineThread = 0;
    uint32_t debug = 0;
    uint32_t sound = 1;
    uint32_t resizable = 0;
    uint32_t framed = 1;
    std::string title;         // Shift-JIS
    int32_t titleLength = -1;  // the stored length; -1: the title's length
};
std::string MakeProjectSettingsImage(const ProjectSettings& settings);

// ---- the compiler link's file block ----
// One record per file: u32 name length, the name and its terminating zero byte, u32 data size,
// the data.
std::string MakeLinkRecords(const std::vector<std::pair<std::string, std::string>>& files);
