// The single-file game and the screen-saver build: the block appended to the program (after it
// the game's pack), the marker variable that holds the block's offset, the decisions taken from
// them at start-up, and the screen-saver switches of the command line. The layout is in
// core/data_keys.h; qzpack -e writes the block and patches the marker.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/window.h"

extern uint32_t g_appendedOffset;   // the marker's offset of the block
extern uint32_t g_programFileSize;  // the program file's size (0: it cannot be opened)
extern uint32_t g_packBaseOffset;   // where the appended pack starts, from the block's start
// g_screenSaverMode (desktop/window.h): the block carries a preview, a screen-saver build.

void InitAppendedData();

// The offset the marker holds; for an unpatched program its own size. `programPath` is native.
uint32_t ReadAppendedDataOffset(const std::string& programPath);
// Opens the program (failing: 0); when `offset` is non-zero and the block's magic stands there,
// reads the pack base into g_packBaseOffset and sets g_screenSaverMode for a non-zero preview
// size. Returns the file's size.
uint32_t ReadAppendedHeader(const std::string& programPath, uint32_t offset);
// The magic "QZER" stands at `offset` of the program (bytes that cannot be read are no magic).
bool HasAppendedData(const std::string& programPath, uint32_t offset);
// The start-up's decisions: the block's offset and header, the box "FS" for an offset of 0 (the
// marker holds no offset), and single-file mode (the pack read from the program) when a block follows the program.
void ApplyAppendedData(const std::string& programPath, uint32_t offset);

// The screen-saver switches (argument 0 is the program): 0 runs the game (as a screen saver), -1
// ends the process.
int HandleScreenSaverArgs(int argc, const char* const* argv);

// A preview image the preview could show: a BMP file of 24 bits per pixel, a positive width, a
// non-zero height (negative: top-down) and every padded row inside the file.
bool IsUsablePreviewBitmap(std::string_view bmp);
