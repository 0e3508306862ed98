// The Flash commands: #17 chooses a Flash file and its place in window 0 and starts it, #18
// closes it, #19 reads its state into a variable element. The movie itself is the host's
// (movie/flash_host.h); these keep what scripts see.
#pragma once

#include <cstdint>
#include <string>

#include "script/commands.h"

// 1 while a started movie is held by the host (a failed start leaves it 0).
extern uint8_t g_flashPlaying;
// The frame count the host gave at the start.
extern int32_t g_flashTotalFrames;
// #17's argument 6, kept for #19.
extern int32_t g_flashValue;
// x, y, width, height of the movie in window 0's client pixels.
extern int32_t g_flashRect[4];
// The chosen file (lower-cased engine path relative to the game folder).
extern std::string g_flashFile;

int CmdFlash();
int CmdFlashClose();
int CmdFlashStatus();

void InitFlash();
void ShutdownFlash();  // closes the movie the host holds

// The Flash commands of the movie folder.
extern const FolderCommands g_flashCommands;
