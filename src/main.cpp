// The process entry: tavren [game folder] [arguments...]. Without a folder argument the working
// folder is the game. A single-file game (a program with the game appended by qzpack -e) is its
// own game: its folder is the game folder and every argument is the game's.
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "shell/appended_data.h"
#include "shell/lifecycle.h"
#include "shell/modules.h"

int main(int argc, char** argv) {
    if (InitModules(g_engineModules) != 0) return 1;
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    std::string program = QueryHostInfo().executablePath;
    if (HasAppendedData(program, ReadAppendedDataOffset(program))) {
        folder = std::filesystem::path(program).parent_path();
    } else if (argc > 1 && std::filesystem::is_directory(argv[1], error)) {
        folder = std::filesystem::absolute(argv[1], error);
        // The folder is not one of the game's arguments: the program path stays entry 0.
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    int code = RunEngineProcess(argc, argv, folder.lexically_normal().string());
    ShutdownModules(g_engineModules);
    return code;
}
