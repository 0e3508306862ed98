#include "shell/modules.h"

#include "compose/blend_tables.h"
#include "compose/pixel_ops.h"
#include "compose/workers.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/pack.h"
#include "core/tree.h"
#include "desktop/input.h"
#include "desktop/menus.h"
#include "desktop/message_boxes.h"
#include "desktop/tray.h"
#include "desktop/window.h"
#include "desktop/window_commands.h"
#include "gpu/device.h"
#include "images/image_decode.h"
#include "layers/layer.h"
#include "layers/layer_commands.h"
#include "layers/layer_filters.h"
#include "movie/flash_commands.h"
#include "movie/movie_commands.h"
#include "platform/platform.h"
#include "script/args.h"
#include "script/commands.h"
#include "script/compiled_data.h"
#include "script/evaluator.h"
#include "script/math_commands.h"
#include "script/random.h"
#include "script/save_data.h"
#include "script/scheduler.h"
#include "script/variables.h"
#include "shell/appended_data.h"
#include "shell/frame.h"
#include "shell/host_commands.h"
#include "shell/lifecycle.h"
#include "shell/settings.h"
#include "shell/system_variables.h"
#include "sound/sound_commands.h"
#include "sound/sound_stream.h"
#include "sound/sound_thread.h"
#include "text/fonts.h"
#include "text/message_text.h"
#include "text/text_commands.h"

namespace {

// An init that cannot fail, as the list's init.
template <void (*INIT)()>
int Always() {
    INIT();
    return 0;
}

int InitVariableStore() {
    InitVariables(MIN_VARIABLE_COUNT);
    return 0;
}

// The pixel kernels with every tier allowed, so rows can be blended from the start; the start-up
// chooses the tier again once the user settings are read.
void InitPixelKernels() {
    InitPixelOps(true, true);
    InitBlendTables();
}

// The command table: cleared, then filled from every folder's table before any script loads.
int InitCommands() {
    InitCommandTable();
    return InstallCommandHandlers();
}

const EngineModule MODULES[] = {
    {"platform", InitPlatform, ShutdownPlatform},
    {"error reporting", Always<InitErrorReporting>, ShutdownErrorReporting},
    {"files", Always<InitFiles>, ShutdownFiles},
    {"packs", Always<InitPacks>, ShutdownPacks},
    {"object trees", nullptr, DestroySystemTrees},  // built by the start-up
    {"evaluator", Always<InitEvaluator>, ShutdownEvaluator},
    {"variables", InitVariableStore, ShutdownVariables},
    {"system variables", Always<InitSystemVariables>, nullptr},
    {"random", Always<InitRandom>, nullptr},
    {"option flags", Always<InitOptionFlags>, nullptr},
    {"pixel kernels", Always<InitPixelKernels>, nullptr},
    {"images", nullptr, ShutdownImages},  // the frame archive and the JPEG decompressor
    {"fonts", BuildFontList, ShutdownFonts},
    {"arguments", Always<InitArgs>, ShutdownArgs},
    {"commands", InitCommands, ShutdownCommandTable},
    {"compiled data", Always<InitCompiledData>, ShutdownCompiledData},
    {"scheduler", Always<InitScheduler>, ShutdownScheduler},
    {"save data", Always<InitSaveData>, ShutdownSaveData},
    {"layers", Always<InitLayers>, ShutdownLayers},  // the tree is built by the start-up
    {"layer filters", Always<InitLayerFilters>, nullptr},
    {"glyph stamping", Always<ConnectGlyphsToLayers>, nullptr},
    {"gpu device", Always<InitGpuDevice>, ShutdownGpuDevice},  // made by the start-up
    {"message text", InitMessageState, ShutdownMessageState},
    {"settings", Always<InitSettings>, ShutdownSettings},
    {"lifecycle", Always<InitLifecycle>, ShutdownLifecycle},
    {"appended data", Always<InitAppendedData>, nullptr},
    {"windows", InitWindows, ShutdownWindows},
    {"menus", Always<ShutdownMenus>, ShutdownMenus},
    {"boxes", Always<InitDrawnBoxes>, ShutdownDrawnBoxes},
    {"input", Always<InitInput>, ShutdownInput},
    {"tray icon", Always<InitTray>, ShutdownTray},
    {"frame loop", InitFrameLoop, ShutdownFrameLoop},
    {"compositing workers", nullptr, StopCompositeWorkers},  // started by the start-up
    {"sound streaming", Always<InstallSoundStreaming>, RemoveSoundStreaming},
    {"sound", Always<InitSound>, ShutdownSound},  // its thread reads the windows
    {"flash", Always<InitFlash>, ShutdownFlash},
    {"movies", InitMovies, ShutdownMovies},  // after the frame loop, whose init clears the hooks
};

const FolderCommands* const FOLDER_COMMANDS[] = {&g_scriptCommands, &g_layerCommands, &g_textCommands, &g_soundCommands,
                                                   &g_desktopCommands, &g_movieCommands, &g_flashCommands, &g_shellCommands};

}  // namespace

const std::span<const EngineModule> g_engineModules = MODULES;

int InitModules(std::span<const EngineModule> modules) {
    for (size_t i = 0; i < modules.size(); ++i) {
        if (modules[i].init && modules[i].init() != 0) {
            ShutdownModules(modules.first(i));
            return -1;
        }
    }
    return 0;
}

void ShutdownModules(std::span<const EngineModule> modules) {
    for (size_t i = modules.size(); i-- > 0;) {
        if (modules[i].shutdown) modules[i].shutdown();
    }
}

int InstallCommandHandlers() { return InstallCommandTables(FOLDER_COMMANDS); }
