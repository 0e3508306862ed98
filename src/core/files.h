// The file layer: every file the engine reads is found and read whole into memory here. Sources,
// probed in this order: the in-memory files that scripts cache with the file command, the files
// delivered by the script compiler, then the disk (relative to the working folder) and the packs;
// in single-file mode the packs before the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

constexpr size_t FILE_NAME_SIZE = 256;  // name buffers, including the terminating NUL

enum : int8_t { SOURCE_NONE = 0, SOURCE_DISK = 1, SOURCE_PACK = 2, SOURCE_DELIVERED = 3, SOURCE_MEMORY = 4 };
enum : uint8_t {
    FILE_TYPE_NONE = 0,
    FILE_TYPE_BMP = 1,
    FILE_TYPE_PNG = 2,
    FILE_TYPE_JPEG = 3,
    FILE_TYPE_GIF = 4,
    FILE_TYPE_WAV = 5,
    FILE_TYPE_OGG = 6,
    FILE_TYPE_PSD = 7,
};

struct LoadedFile {
    uint32_t size;    // bytes in data
    uint8_t* data;    // one heap block (std::free); the caller owns it after a load
    int8_t source;    // SOURCE_...
    uint8_t fileType; // FILE_TYPE_...
    int32_t packEntry;
    int32_t packIndex;
    uint32_t entryPos;  // position of the entry's compression byte in its pack
    int32_t deliveredIndex;
    int32_t memGroup;
    int32_t memIndex;
};

// Extension orders from the project settings: images 1 ".png", 2 ".bmp", 3 ".jpg", 4 ".gif";
// sounds 1 ".ogg", 2 ".wav". Other codes are skipped; all 0 until the settings are loaded.
extern uint8_t g_imageExtOrder[4];
extern uint8_t g_soundExtOrder[2];
// The packs are appended to the program file: packs are probed before the disk.
extern uint8_t g_singleFileMode;

// The in-memory files of the file command: four groups of up to 512 entries. Every access holds
// g_memoryFilesMutex, as the sound thread loads files while the frame thread changes the groups.
constexpr int MEMORY_GROUP_COUNT = 4;
constexpr size_t MEMORY_GROUP_CAPACITY = 512;
struct MemoryFile {
    std::string name;
    uint8_t fileType;
    std::vector<uint8_t> data;
};
extern std::vector<MemoryFile> g_memoryFiles[MEMORY_GROUP_COUNT];
extern std::mutex g_memoryFilesMutex;

// Files delivered by the script compiler through the compiler link.
struct DeliveredFile {
    std::string name;
    std::vector<uint8_t> data;
};
// Replaces the list of delivered files (the compiler link calls it).
void SetDeliveredFiles(std::vector<DeliveredFile> files);

// Finds and loads a file. With resolve 1 the sources are probed for the name first; with 0 the
// record already holds the source from LocateMediaFile. 0 loaded, -1 not found (reported only
// with reportErrors), -2 damaged pack entry or failed decompression, -3 any other failure.
int OpenDataFile(LoadedFile* record, const char* name, int reportErrors, int resolve);
// Turns a script's image (kind 0) or sound (kind 1) name into a file name, guessing the extension
// in the settings' order; writes it to outName (FILE_NAME_SIZE bytes). 0 found, 1 not found,
// -1 a pack could not be opened or the kind is unknown.
int LocateMediaFile(LoadedFile* record, char* outName, const char* name, int kind);

// Probes: the source number when found, 0 when not.
int FindMemoryFile(LoadedFile* record, const char* name);
int FindDeliveredFile(LoadedFile* record, const char* name);
int ProbeDiskFile(LoadedFile* record, const char* name, int setType);

// The file type of a name's extension (".bmp", ".png", ".jpg", ".gif", ".psd", ".wav", ".ogg"),
// FILE_TYPE_NONE for any other.
uint8_t FileTypeOfExtension(const char* name);
int EndsWithNoCase(const char* text, const char* suffix);
void LowerCaseAscii(char* text);
// Turns every "/" outside double-byte characters into "\".
void SlashesToBackslashes(char* text);

void InitFiles();
void ShutdownFiles();
