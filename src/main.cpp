// The process entry: tavren [game folder] [arguments...]. Without a folder argument the working
// folder is the game.
#include <filesystem>
#include <string>
#include <system_error>

#include "core/errors.h"
#include "core/files.h"
#include "core/pack.h"
#include "core/tree.h"
#include "platform/platform.h"
#include "script/args.h"
#include "script/commands.h"
#include "script/compiled_data.h"
#include "script/evaluator.h"
#include "script/math_commands.h"
#include "script/random.h"
#include "script/scheduler.h"
#include "script/variables.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/lifecycle.h"
#include "shell/settings.h"
#include "shell/window.h"

int main(int argc, char** argv) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    if (argc > 1 && std::filesystem::is_directory(argv[1], error)) {
        folder = std::filesystem::absolute(argv[1], error);
        // The folder is not one of the game's arguments: the program path stays entry 0.
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    // The modules start in this order and end in the reverse one.
    InitPlatform();
    InitErrorReporting();
    InitFiles();
    InitPacks();
    InitEvaluator();
    InitVariables(MIN_VARIABLE_COUNT);
    InitRandom();
    InitOptionFlags();
    InitArgs();
    InitCommandTable();
    InitCompiledData();
    InitScheduler();
    InitSettings();
    InitLifecycle();
    InitWindows();
    InitInput();
    InitFrameLoop();
    int code = RunEngineProcess(argc, argv, folder.lexically_normal().string());
    ShutdownFrameLoop();
    ShutdownInput();
    ShutdownWindows();
    ShutdownLifecycle();
    ShutdownSettings();
    ShutdownScheduler();
    ShutdownCompiledData();
    ShutdownCommandTable();
    ShutdownArgs();
    ShutdownVariables();
    ShutdownEvaluator();
    DestroySystemTrees();
    ShutdownPacks();
    ShutdownFiles();
    ShutdownErrorReporting();
    ShutdownPlatform();
    return code;
}
