/*
 * Holds the command line, the user settings and the project settings, and fills them from their
 * sources. InitSettings sets the defaults. CopyCommandLineArgs and LoadUserSettings run early, and
 * LoadProjectSettings runs after the desktop size is known. The user file overrides a default only
 * where its field is in range, while a bad project value stops the start-up. Both appliers take a
 * byte buffer of little-endian fields, so they work without files.
 */
#include "shell/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/files.h"
#include "core/pack.h"
#include "platform/platform.h"
#include "shell/lifecycle.h"

// Entry 0 is the program. Each entry is the Shift-JIS form of its UTF-8 argument, and entries past
// argc stay empty.
std::string g_commandLine[COMMAND_LINE_ENTRIES];
int32_t g_commandLineCount = 0;

uint8_t g_userSettingField1;
uint8_t g_allowSse2;
int8_t g_workerMin;
int8_t g_workerMax;
uint8_t g_displayModeSwitch;
uint8_t g_userSettingFlag;
uint8_t g_userSettingField15;

int32_t g_mainGameWidth;
int32_t g_mainGameHeight;
uint8_t g_mainShown;
uint8_t g_soundEnabled;

uint8_t g_folderNotWritable;

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void InitSettings() {
    for (std::string& entry : g_commandLine) entry.clear();
    g_commandLineCount = 0;

    g_movieDirectShow = 1;
    g_userSettingField1 = 0;
    g_allowSse = 1;
    g_allowSse2 = 1;
    g_workerMin = 1;
    g_workerMax = 2;
    g_displayModeSwitch = 0;
    g_changeDisplayMode = 1;
    g_screenScaleMode = 1;
    g_d3dScaleFilter = 0;
    g_smoothScaling = 1;
    g_gpuDrawing = 1;
    g_reportCaptionDoubleClick = 0;
    g_userSettingFlag = 0;
    g_skipHardwareVp = 0;
    g_texture16Bit = 0;
    g_textureFormat = 0;
    g_textureDither = 1;
    g_userSettingField15 = 0;
    g_tileWidthLimit = 0;
    g_tileHeightLimit = 0;
    g_magFilter = 0;
    g_minFilter = 0;
    g_mipFilter = 0;

    g_mainGameWidth = 0;
    g_mainGameHeight = 0;
    g_mainShown = 0;
    g_engineThreadMode = 0;
    g_debugMode = 0;
    g_soundEnabled = 0;
    g_resizableWindow = 0;
    g_framedWindow = 0;
    g_gameTitle[0] = '\0';

    g_folderNotWritable = 0;
}

// Returns every setting to its default, so the module can be started again from a clean state.
void ShutdownSettings() { InitSettings(); }

void CopyCommandLineArgs(int argc, const char* const* argv) {
    for (int k = 0; k < COMMAND_LINE_ENTRIES; ++k) {
        g_commandLine[k] = k < argc && argv[k] ? Utf8ToCp932(argv[k]) : std::string();
    }
    int count = argc - 1;
    // Counts the arguments after the program, clamped to the entries that can hold them: argc 0 or
    // 1 gives 0.
    g_commandLineCount = count < 0 ? 0 : count > COMMAND_LINE_ENTRIES - 1 ? COMMAND_LINE_ENTRIES - 1 : count;
}

int LoadUserSettings() {
    // A missing user file is not an error: the defaults from InitSettings stay and the result is
    // 0.
    FILE* file = OpenEngineFile(g_programDir + "qzcfg.dat");
    if (!file) return 0;
    uint8_t fields[USER_SETTINGS_SIZE];
    // A short read is allowed, since ApplyUserSettings zero-fills whatever the file lacks.
    size_t got = std::fread(fields, 1, sizeof fields, file);
    std::fclose(file);
    ApplyUserSettings(fields, got);
    return 0;
}

void ApplyUserSettings(const uint8_t* data, size_t size) {
    // Bytes past `size` stay zero, and zero passes every check below, so a short or empty file
    // still applies values: field 4 at 0 caps the workers at one, and field 8 at 0 picks filter 3.
    uint8_t image[USER_SETTINGS_SIZE] = {};
    if (size > 0) std::memcpy(image, data, size < sizeof image ? size : sizeof image);
    uint32_t f[USER_SETTINGS_SIZE / 4];
    // Field k is the little-endian 32-bit value at byte 4k.
    for (size_t k = 0; k < USER_SETTINGS_SIZE / 4; ++k) f[k] = ReadU32(image + 4 * k);

    if (f[0] <= 1) g_movieDirectShow = static_cast<uint8_t>(f[0]);
    if (f[1] <= 1) g_userSettingField1 = static_cast<uint8_t>(f[1]);
    if (f[2] <= 1) g_allowSse = static_cast<uint8_t>(f[2]);
    if (f[3] <= 1) g_allowSse2 = static_cast<uint8_t>(f[3]);
    // Only 0 changes anything here; any other value keeps the maximum that InitSettings set.
    if (f[4] == 0) g_workerMax = 1;
    if (f[5] <= 1) g_displayModeSwitch = static_cast<uint8_t>(f[5]);
    // The stored flag is the inverse: 0 turns display-mode changes on, and 1 turns them off.
    if (f[6] <= 1) g_changeDisplayMode = static_cast<uint8_t>(1 - f[6]);
    // Shifts the mode up by one with wrap-around: 0 gives 1, 2 gives 3, and 3 gives 0.
    if (f[7] <= 3) g_screenScaleMode = static_cast<int32_t>((f[7] + 1) % 4);
    switch (f[8]) {
        case 0: g_d3dScaleFilter = 3, g_smoothScaling = 1; break;
        case 1: g_d3dScaleFilter = 2, g_smoothScaling = 1; break;
        // Values 2 and 3 also turn GPU drawing off, while a value above 3 leaves all three
        // settings as they were.
        case 2: g_d3dScaleFilter = 1, g_smoothScaling = 1, g_gpuDrawing = 0; break;
        case 3: g_d3dScaleFilter = 0, g_smoothScaling = 0, g_gpuDrawing = 0; break;
        default: break;
    }
    if (f[9] <= 1) g_reportCaptionDoubleClick = static_cast<uint8_t>(f[9]);
    if (f[10] <= 1) g_userSettingFlag = static_cast<uint8_t>(f[10]);
    // Field 11 is not read.
    if (f[12] <= 1) g_skipHardwareVp = static_cast<uint8_t>(f[12]);
    if (f[13] <= 1) {
        g_texture16Bit = static_cast<uint8_t>(f[13]);
        g_textureFormat = g_texture16Bit ? 26 : 21;
    }
    if (f[14] <= 1) g_textureDither = static_cast<uint8_t>(f[14]);
    if (f[15] <= 2) g_userSettingField15 = static_cast<uint8_t>(f[15]);
    // Fields 16 to 31 are not read.

    g_tileWidthLimit = 512;
    // These limits and filters are set on every apply, whatever the file holds.
    g_tileHeightLimit = 256;
    g_magFilter = 1;
    g_minFilter = 1;
    g_mipFilter = 0;
    if (g_smoothScaling > 1) g_smoothScaling = 1;
}

int LoadProjectSettings() {
    LoadedFile file{};
    // A missing or unreadable project file stops the start-up with -1.
    if (OpenDataFile(&file, "qzbin\\qzcfg.qzb", 1, 1) != 0) return -1;
    int result = ApplyProjectSettings(file.data, file.size);
    // ApplyProjectSettings only reads the buffer, so it is freed here whatever the result.
    std::free(file.data);
    return result;
}

int ApplyProjectSettings(const uint8_t* data, size_t size) {
    // A file too short for its fixed fields or for the title it announces is damaged: reported
    // like a bad title length rather than read past its end.
    if (size < PROJECT_SETTINGS_HEADER) {
        ReportError(ERR_PROJECT_TITLE_LENGTH, 1);
        return 1;
    }
    uint32_t width = ReadU32(data + 16);
    uint32_t height = ReadU32(data + 20);
    uint32_t shown = ReadU32(data + 24);
    int32_t engineThread = static_cast<int32_t>(ReadU32(data + 40));
    // Of the 8 and 4 bytes of the extension orders, the file layer uses the first 4 and 2.
    std::memcpy(g_imageExtOrder, data + 28, sizeof g_imageExtOrder);
    std::memcpy(g_soundExtOrder, data + 36, sizeof g_soundExtOrder);
    // The title length is a little-endian 16-bit value at bytes 64 and 65.
    uint32_t titleLength = static_cast<uint32_t>(data[64]) | static_cast<uint32_t>(data[65]) << 8;
    if (titleLength > MAX_TITLE_LENGTH || size < PROJECT_SETTINGS_HEADER + titleLength) {
        ReportError(ERR_PROJECT_TITLE_LENGTH, 1);
        return 1;
    }
    char title[MAX_TITLE_LENGTH + 1];
    std::memcpy(title, data + PROJECT_SETTINGS_HEADER, titleLength);
    title[titleLength] = '\0';

    // A size of 0 by 0 means the desktop size, so g_screenSize must already be filled. Otherwise
    // 128 by 16 is the smallest size accepted, and a width of 100 fails.
    if (width == 0 && height == 0) {
        width = static_cast<uint32_t>(g_screenSize[0]);
        height = static_cast<uint32_t>(g_screenSize[1]);
    } else if (width < 128 || width > 8192 || height < 16 || height > 8192) {
        ReportError(ERR_PROJECT_VALUE_RANGE, 1);
        return 1;
    }
    // The size, the shown flag and the title are stored before the thread-mode check, so a failure
    // there still leaves them set.
    g_mainGameWidth = static_cast<int32_t>(width);
    g_mainGameHeight = static_cast<int32_t>(height);
    g_mainShown = static_cast<uint8_t>(shown);

    std::memcpy(g_gameTitle, title, titleLength + 1);
    // An empty title becomes a single blank.
    if (titleLength == 0) std::strcpy(g_gameTitle, " ");

    if (engineThread < 0 || engineThread > 1) {
        ReportError(ERR_PROJECT_VALUE_RANGE, 1);
        return 1;
    }
    g_engineThreadMode = static_cast<uint8_t>(engineThread);
    g_debugMode = data[44];
    g_soundEnabled = data[48];
    g_resizableWindow = data[52];
    g_framedWindow = data[56];
    return 0;
}

int ProbeFolderWritable() {
    // Only records the result: the return is 0 even when no file can be made.
    if (ProbeCreateFile(".\\qzcfg.ini") != 0) g_folderNotWritable = 1;
    return 0;
}
