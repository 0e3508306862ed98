// The file, folder and registry commands (#15, #16, #61) and the in-memory file groups that #15
// fills. Every host call of #15 is fire-and-forget: a failure is not reported and the script goes
// on. Names are std::strings, so an appended extension or separator never outgrows a buffer.
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/engine.h"
#include "core/files.h"
#include "core/sjis.h"
#include "images/image_encode.h"
#include "layers/layer.h"
#include "layers/layer_commands.h"
#include "platform/platform.h"
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/variables.h"
#include "shell/host_commands.h"

namespace {

enum class NameKind { FOLDER, FILE, IMAGE, SOUND };

// Whether the text ends with a "\" that is a character of its own, after its first byte.
bool EndsWithSeparator(const std::string& text) {
    size_t last = 0;
    for (size_t i = 0; i < text.size(); i += SjisCharSize(text.data(), i, text.size())) last = i;
    return last > 0 && text[last] == '\\';
}

void AppendUnlessEndsWith(std::string* name, const char* extension) {
    if (!EndsWithNoCase(name->c_str(), extension)) name->append(extension);
}

// Creates every folder whose path is a prefix of `path` ending before a "\"; the part after the
// last separator is not created. Folders that exist, or cannot be made, are passed over.
void MakeDirectories(const std::string& path) {
    for (size_t i = 0; i < path.size(); i += SjisCharSize(path.data(), i, path.size())) {
        if (path[i] == '\\' && i > 0) MakeEngineFolder(std::string_view(path).substr(0, i));
    }
}

// Saves the layer that id 10 names to the file name, completed with the format's extension:
// PNG unless id 11 (BMP) or id 13 (JPEG) is 1, id 12 being PNG again; id 9 is the PNG level or
// the JPEG quality. 0, or -1 after a report or a failed encoder.
int SaveLayerAsImage(std::string* name) {
    enum { BMP, PNG, JPEG } format = PNG;
    if (NumberArg(11) == 1) format = BMP;
    if (NumberArg(12) == 1) format = PNG;
    if (NumberArg(13) == 1) format = JPEG;
    const LayerObject* layer = LayerOf(FindNamedLayer(CMD_FILE_OPERATION, StringArg(10)));
    if (!layer) return -1;
    const PictureView picture{layer->pixels, layer->width, layer->height, layer->hasAlpha != 0};
    const int64_t value = NumberArg(9);
    int result = 0;
    switch (format) {
        case BMP:
            AppendUnlessEndsWith(name, ".bmp");
            result = EncodeBmpFile(picture, name->c_str());
            break;
        case PNG:
            AppendUnlessEndsWith(name, ".png");
            result = EncodePngFile(picture, name->c_str(),
                                   HasArg(9) ? static_cast<int>(std::clamp<int64_t>(value, 0, 9)) : 5);
            break;
        case JPEG:
            AppendUnlessEndsWith(name, ".jpg");
            result = EncodeJpegFile(picture, name->c_str(),
                                    HasArg(9) ? static_cast<int>(std::clamp<int64_t>(value, 1, 100)) : 90);
            break;
    }
    return result == 0 ? 0 : -1;
}

// A target that #15 opens: a URL as the script wrote it (its "\" back to "/"), else the native
// path of the file.
std::string OpenTarget(const std::string& name) {
    size_t colon = name.find(":\\\\");
    if (colon != std::string::npos && colon > 1) {
        std::string url = Cp932ToUtf8(name);
        for (char& c : url) {
            if (c == '\\') c = '/';
        }
        return url;
    }
    return ResolveEnginePath(name);
}

bool FileExists(const std::string& name) {
    LoadedFile record{};
    return FindDataFile(&record, name.c_str()) > 0;
}

bool FolderExists(const std::string& name) {
    EnginePathInfo info{};
    return QueryEnginePath(name, &info) == 0 && info.isFolder;
}

// Existence by kind: an image or a sound is also found with each of its extensions.
bool NameExists(const std::string& name, NameKind kind) {
    static const char* const kImageExtensions[] = {"", ".bmp", ".png", ".jpg", ".gif", ".psd"};
    static const char* const kSoundExtensions[] = {"", ".ogg", ".wav"};
    switch (kind) {
        case NameKind::FOLDER: return FolderExists(name);
        case NameKind::FILE: return FileExists(name);
        case NameKind::IMAGE:
            for (const char* extension : kImageExtensions) {
                if (FileExists(name + extension)) return true;
            }
            return false;
        case NameKind::SOUND:
            for (const char* extension : kSoundExtensions) {
                if (FileExists(name + extension)) return true;
            }
            return false;
    }
    return false;
}

// The program the desktop associates with a file, "" when there is none.
std::string AssociatedProgram(const std::string& name) {
    std::vector<std::string> command = FindAssociatedCommand(ResolveEnginePath(name));
    return command.empty() ? std::string() : Utf8ToCp932(command[0]);
}

}  // namespace

int CacheFileInMemory(int group, const char* name, int kind) {
    LoadedFile record{};
    char located[FILE_NAME_SIZE];
    const int found = LocateMediaFile(&record, located, name, kind);
    if (found < 0) return -1;
    if (found > 0) return 0;
    std::vector<MemoryFile>& files = g_memoryFiles[group];
    if (record.source == SOURCE_MEMORY && record.memGroup == group) {
        // Already here: it becomes the newest entry without being read again.
        std::lock_guard<std::mutex> lock(g_memoryFilesMutex);
        const size_t index = static_cast<size_t>(record.memIndex);
        if (index < files.size()) {
            MemoryFile entry = std::move(files[index]);
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
            entry.name = located;
            files.push_back(std::move(entry));
        }
        return 0;
    }
    if (OpenDataFile(&record, located, 1, 0) != 0) return -1;
    MemoryFile entry{located, record.fileType, std::vector<uint8_t>(record.data, record.data + record.size)};
    std::free(record.data);
    // The sound thread reads the groups while it loads files: they change only under their lock.
    std::lock_guard<std::mutex> lock(g_memoryFilesMutex);
    if (files.size() >= MEMORY_GROUP_CAPACITY) files.erase(files.begin());
    files.push_back(std::move(entry));
    return 0;
}

int CmdFileOperation() {
    if (FetchCommandArgs(CMD_FILE_OPERATION) != 0) return -1;
    const bool hasName = HasArg(0), hasFolder = HasArg(2);
    std::string name = PreparedNameArg(0);
    const std::string second = PreparedNameArg(1);
    std::string folder = PreparedNameArg(2);
    if (hasFolder && !EndsWithSeparator(folder)) folder.push_back('\\');

    // Groups are numbered 1..4 by scripts; another number names no group and the step is skipped.
    for (int id : {14, 15}) {
        const int64_t group = NumberArg(id);
        if (HasArg(id) && hasName && group >= 1 && group <= MEMORY_GROUP_COUNT) {
            CacheFileInMemory(static_cast<int>(group - 1), name.c_str(), id == 14 ? 0 : 1);
        }
    }
    if (HasArg(10) && SaveLayerAsImage(&name) != 0) return -1;
    if (HasArg(3)) MakeDirectories(folder);
    if (HasArg(4)) CopyEngineFile(name, second);
    if (HasArg(5)) {
        if (hasName) {
            AppendUnlessEndsWith(&name, ".sd");
            DeleteEngineFile(name);
        }
        if (hasFolder) RemoveEngineFolder(folder);
    }
    if ((HasArg(6) || HasArg(7)) && !name.empty()) {
        const std::vector<std::string> args = SplitCommandLine(Cp932ToUtf8(StringArg(8)), false);
        if (HasArg(6)) {
            OpenWithDesktop(OpenTarget(name), args, nullptr);
        } else {
            // Run-and-wait ends with the program, or at once when the program is asked to end
            // (the close box, which the wait lets open, may ask it).
            FrameLockReleased wait;
            OpenWithDesktop(OpenTarget(name), args, &g_quitRequested);
        }
    }
    return 0;
}

int CmdFileQuery() {
    if (FetchCommandArgs(CMD_FILE_QUERY) != 0) return -1;
    const ArgVarRef out = VarRefArg(7);
    if (!out.present) return 0;
    const uint32_t var = static_cast<uint32_t>(out.variable);
    int nameId = -1;
    for (int id = 0; id <= 3; ++id) {
        if (HasArg(id)) nameId = id;
    }
    const NameKind kind = static_cast<NameKind>(nameId < 0 ? 1 : nameId);
    const std::string name = PreparedNameArg(nameId);

    if (HasArg(4)) {
        StoreVarInt(var, out.element, nameId >= 0 && NameExists(name, kind) ? 1 : 0);
    } else if (HasArg(5)) {
        EnginePathInfo info{};
        const bool file = nameId >= 0 && kind == NameKind::FILE && QueryEnginePath(name, &info) == 0 && !info.isFolder;
        StoreVarInt(var, out.element, file ? static_cast<int64_t>(info.size) : 0);
    } else if (HasArg(6)) {
        const VariableRecord* record = FindVariable(var);
        if (kind != NameKind::FOLDER && nameId >= 0 && record && record->type == VAR_STRING) {
            StoreStringVar(var, out.element, AssociatedProgram(name).c_str());
        } else {
            StoreNumberDirect(var, out.element, 0, true);
        }
    }
    return 0;
}

int CmdRegistryRead() {
    if (FetchCommandArgs(CMD_REGISTRY_READ) != 0) return -1;
    const ArgVarRef out = VarRefArg(2);
    if (!out.present) return 0;
    if (HasArg(0)) {
        std::string key = StringArg(0);
        SlashesToBackslashes(key.data());
        static const char* const kRoots[] = {"HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE",
                                             "HKEY_USERS",            "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG",
                                             "HKEY_DYN_DATA"};
        bool rooted = false;
        for (const char* root : kRoots) {
            const std::string prefix = std::string(root) + "\\";
            if (key.compare(0, prefix.size(), prefix) == 0) rooted = true;
        }
        if (!rooted) return 0;
    }
    // This system has no registry: every read fails, and the element gets its type's empty value.
    StoreNumberDirect(static_cast<uint32_t>(out.variable), out.element, 0, true);
    return 0;
}
