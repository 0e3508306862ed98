// The process entry: tavren [game folder] [arguments...]. Without a folder argument the working
// folder is the game.
#include <filesystem>
#include <string>
#include <system_error>

#include "shell/lifecycle.h"
#include "shell/modules.h"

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
    if (InitModules(g_engineModules) != 0) return 1;
    int code = RunEngineProcess(argc, argv, folder.lexically_normal().string());
    ShutdownModules(g_engineModules);
    return code;
}
