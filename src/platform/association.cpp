// The program that the desktop associates with a file type.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/platform.h"

extern char** environ;

namespace {

std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Runs a program to its end and returns what it wrote to standard output, without a trailing
// line feed; empty when it could not be run or ended with a failure.
std::string RunForOutput(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args = ArgvPointers(argv);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[512];
        for (;;) {
            ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
    }
    close(pipeFds[0]);
    if (spawned != 0) return {};
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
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
    std::string dirs = EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (end > start) folders.push_back(dirs.substr(start, end - start));
        start = end + 1;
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
    // Split into arguments: blanks separate, double quotes group (with "\" escaping the next
    // character inside them); a field code ("%f", "%U", ...) stands for what the launcher adds
    // and is dropped, "%%" is a "%".
    std::vector<std::string> argv;
    std::string current;
    bool have = false;
    bool quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size()) {
                current.push_back(exec[++i]);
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
        } else if (c == '%' && i + 1 < exec.size()) {
            if (exec[++i] == '%') {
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
    std::string type = RunForOutput({"xdg-mime", "query", "filetype", nativePath});
    if (type.empty()) return {};
    std::string id = RunForOutput({"xdg-mime", "query", "default", type});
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
