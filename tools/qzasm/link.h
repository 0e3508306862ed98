// qzasm as the engine's script compiler: the compiler's side of the compiler link. The engine
// starts the program at "system\ZIViv\ZIViv.exe" in the game folder with the argument "qz"; in a
// game in development that is a launcher that runs `qzasm --link SCRIPT...`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

// What the compiler hands the engine.
struct LinkAnswer {
    uint32_t count = 0;     // files announced in block 1
    uint32_t size = 0;      // bytes of block 2 announced (0 means 16)
    std::string records;    // written into block 2 after the engine's go
    int8_t result = 0;      // 1 lets the engine start
    std::optional<std::string> folder;  // written over the folder field; none keeps the engine's
};

// Opens the block that the engine made. 0, or -1 with a message in *error.
int OpenLinkBlock(SharedBlock* block, std::string* error);
// The game folder (an engine path) and the data version that the engine wrote.
std::string LinkGameFolder(const SharedBlock& block);
uint32_t LinkDataVersion(const SharedBlock& block);

// Makes block 2 of the records' size, reports ready, waits for the engine's go, fills block 2 and writes the result and
// the folder; unmaps both blocks. 0, or -1 with a message in *error (block 2 cannot be made, or
// the engine ended before its go).
int AnswerLink(SharedBlock* block, const LinkAnswer& answer, std::string* error);

// The whole link mode: compiles the scripts, named relative to the game folder that the engine
// sent (the first is script 0), and delivers the compiled set as the files "qzbin\NAME", with the
// result 1; a script error is printed and delivered as no files and the result 0. Returns the
// program's exit code.
int RunLinkMode(const std::vector<std::string>& scripts);
