// A working folder of the harness's own for harnesses that read and write files: made under /tmp
// with a "save" folder in it, entered, and removed when the run ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

inline void EnterFuzzFolder(const char* name) {
    static struct Folder {
        std::filesystem::path path;
        ~Folder() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    } s_folder;
    std::string pattern = std::string("/tmp/tavren-fuzz-") + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    s_folder.path = pattern;
    std::filesystem::current_path(s_folder.path);
    std::filesystem::create_directory("save");
}
