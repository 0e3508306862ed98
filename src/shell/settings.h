// The command line, the user settings (qzcfg.dat), the project settings (qzbin\qzcfg.qzb) and the
// probe that tells scripts whether the working folder can be written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "compose/pixel_ops.h"  // g_allowSse
#include "desktop/window.h"
#include "gpu/device.h"  // the graphics-card settings
#include "gpu/draw.h"    // the texture filters
#include "movie/movie_commands.h"  // g_movieDirectShow

constexpr int COMMAND_LINE_ENTRIES = 9;  // the program path and the first eight arguments
constexpr size_t USER_SETTINGS_SIZE = 128;  // 32 little-endian u32 fields
constexpr size_t PROJECT_SETTINGS_HEADER = 66;  // fixed fields up to the title

// Command line, in Shift-JIS; missing entries are "".
extern std::string g_commandLine[COMMAND_LINE_ENTRIES];
extern int32_t g_commandLineCount;

// User settings (qzcfg.dat). Each keeps its value below unless the file gives a listed value.
// Those of the graphics card are declared in gpu/device.h, those the windows and the present
// read in desktop/window.h, the movies' player choice in movie/movie_commands.h, the SSE
// permission (which the filtered scaler reads) in compose/pixel_ops.h.
extern uint8_t g_userSettingField1;         // kept; nothing uses it
extern uint8_t g_allowSse2;                 // the pixel kernels' tier 3 may be used
extern int8_t g_workerMin;                  // bounds of the compositing worker count
extern int8_t g_workerMax;
extern uint8_t g_displayModeSwitch;         // kept; no behaviour uses it
extern uint8_t g_userSettingFlag;           // readable by scripts
extern uint8_t g_userSettingField15;        // kept; nothing uses it

// Project settings (qzcfg.qzb).
extern int32_t g_mainGameWidth;             // window 0's game size and shown flag, taken into the
extern int32_t g_mainGameHeight;            // window object when the main window is set up
extern uint8_t g_mainShown;
// g_debugMode (core/errors.h)
extern uint8_t g_soundEnabled;

extern uint8_t g_folderNotWritable;

void InitSettings();
void ShutdownSettings();

// Copies argv[0] and the first eight arguments (UTF-8) as Shift-JIS entries.
void CopyCommandLineArgs(int argc, const char* const* argv);

// Reads "qzcfg.dat" from the program folder; a missing file changes nothing. Returns 0.
int LoadUserSettings();
// Applies the fields of a qzcfg.dat image: a shorter image gives 0 for every missing field, bytes
// after the 128th are not read.
void ApplyUserSettings(const uint8_t* data, size_t size);

// Loads "qzbin\qzcfg.qzb": 0 on success, -1 when the file cannot be opened, 1 when a value is out
// of range or the file is too short (reported with the end flag).
int LoadProjectSettings();
int ApplyProjectSettings(const uint8_t* data, size_t size);

// Sets g_folderNotWritable when no file can be created in the working folder. Returns 0.
int ProbeFolderWritable();
