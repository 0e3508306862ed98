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
#include "script/evaluator.h"
#include "script/variables.h"
#include "shell/lifecycle.h"
#include "shell/settings.h"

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
    InitPlatform();
    InitErrorReporting();
    InitFiles();
    InitPacks();
    InitSettings();
    InitLifecycle();
    InitEvaluator();
    InitVariables(MIN_VARIABLE_COUNT);
    int code = RunEngineProcess(argc, argv, folder.lexically_normal().string());
    ShutdownVariables();
    ShutdownEvaluator();
    DestroySystemTrees();
    ShutdownLifecycle();
    ShutdownSettings();
    ShutdownPacks();
    ShutdownFiles();
    ShutdownErrorReporting();
    ShutdownPlatform();
    return code;
}
