// The program that the desktop associates with a file type, and opening files as the desktop does.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace {

// What a program wrote to standard output, without a trailing line feed; empty when it could not
// be run or ended with a failure.
std::string OutputOf(const std::vector<std::string>& argv) {
    std::string output;
    if (RunProgramForOutput(argv, &output) != 0) return {};
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The full path of a program: as given when it names a folder, else the first match in PATH;
// empty when there is none.
std::string FindProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : std::string();
    std::string folders = EnvOr("PATH", "/usr/local/bin:/usr/bin:/bin");
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        // An empty entry stands for the working folder.
        std::string candidate = (end > start ? folders.substr(start, end - start) : std::string(".")) + "/" + program;
        if (IsExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

// The desktop file of a desktop-file id, searched in the user's and then the system's data
// folders; empty when none exists.
std::string FindDesktopFile(const std::string& id) {
    const char* home = std::getenv("HOME");
    std::vector<std::string> folders{EnvOr("XDG_DATA_HOME", std::string(home ? home : "") + "/.local/share")};
    for (std::string& folder : SplitFolderList(EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))) {
        folders.push_back(std::move(folder));
    }
    for (const std::string& folder : folders) {
        std::ifstream in(folder + "/applications/" + id, std::ios::binary);
        if (in) return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    return {};
}

}  // namespace

std::vector<std::string> ParseDesktopExec(std::string_view desktopFile) {
    // The Exec key of the [Desktop Entry] group.
    std::string_view exec;
    bool inEntry = false;
    size_t start = 0;
    while (start < desktopFile.size()) {
        size_t end = desktopFile.find('\n', start);
        if (end == std::string_view::npos) end = desktopFile.size();
        std::string_view line = desktopFile.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        if (!line.empty() && line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
        } else if (inEntry && line.substr(0, 5) == "Exec=") {
            exec = line.substr(5);
            break;
        }
    }
    return SplitCommandLine(exec, true);
}

std::vector<std::string> SplitFolderList(std::string_view list) {
    std::vector<std::string> folders;
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string_view::npos) end = list.size();
        if (end > start) folders.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

std::vector<std::string> SplitCommandLine(std::string_view line, bool desktopFieldCodes) {
    std::vector<std::string> argv;
    std::string current;
    bool have = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < line.size()) {
                current.push_back(line[++i]);
            } else {
                current.push_back(c);
            }
        } else if (c == ' ' || c == '\t') {
            if (have) argv.push_back(current);
            current.clear();
            have = false;
        } else if (c == '"') {
            quoted = true;
            have = true;
        } else if (desktopFieldCodes && c == '%' && i + 1 < line.size()) {
            if (line[++i] == '%') {
                current.push_back('%');
                have = true;
            }
        } else {
            current.push_back(c);
            have = true;
        }
    }
    if (have) argv.push_back(current);
    return argv;
}

std::vector<std::string> FindAssociatedCommand(const std::string& nativePath) {
    std::string type = OutputOf({"xdg-mime", "query", "filetype", nativePath});
    if (type.empty()) return {};
    std::string id = OutputOf({"xdg-mime", "query", "default", type});
    // The answer may list several ids separated by ";"; the first is the default.
    id = id.substr(0, id.find(';'));
    if (id.empty() || id.find('/') != std::string::npos) return {};
    std::vector<std::string> command = ParseDesktopExec(FindDesktopFile(id));
    if (command.empty()) return {};
    std::string program = FindProgram(command[0]);
    if (program.empty()) return {};
    command[0] = std::move(program);
    return command;
}

int OpenWithDesktop(const std::string& target, const std::vector<std::string>& args,
                    const std::atomic<bool>* waitUnless) {
    WatchedProgram program;
    int started = -1;
    if (IsExecutableFile(target)) {
        started = StartWatchedProgram(target, args, "", &program);
    } else {
        std::string opener = FindProgram("xdg-open");
        if (!opener.empty()) started = StartWatchedProgram(opener, {target}, "", &program);
    }
    if (started != 0) return -1;
    if (waitUnless) {
        AwaitProgramEnd(&program, *waitUnless);
    } else {
        ReleaseWatchedProgram(&program);
    }
    return 0;
}
