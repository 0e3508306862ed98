// Pack archives: the header and directory (BuildPackIndex), then every entry the directory names
// is loaded, which reads the entry fields, runs the integrity check and repair and inflates. Each
// entry is loaded a second time with its checksum made to match its bytes: the check finds
// almost every mutation before inflating, and zlib and the size checks must see them too.
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/pack.h"
#include "platform/platform.h"

namespace {

// The working folder of the run, removed when the process ends.
struct ScratchFolder {
    std::string path;
    ~ScratchFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
} s_scratch;

// Reads the name and type of directory entry k and points the record at it.
bool EntryRecord(uint32_t k, LoadedFile* record, char* name) {
    PackStream stream;
    if (OpenRegisteredPack(&stream, g_packEntryPacks[k]) != 0) return false;
    uint8_t stored = 0, type = 0;
    bool ok = PackSeek(&stream, g_packEntryPositions[k]) == 0 && PackReadU8(&stream, &stored) == 0;
    size_t length = ok ? g_nameLengthMap[255 - stored] : 0;
    ok = ok && PackRead(&stream, name, length) == length && PackReadU8(&stream, &type) == 0;
    name[length] = '\0';
    *record = LoadedFile{};
    record->source = SOURCE_PACK;
    record->fileType = type;
    record->packIndex = static_cast<int32_t>(g_packEntryPacks[k]);
    record->entryPos = static_cast<uint32_t>(PackPosition(&stream));
    ClosePackStream(&stream);
    return ok;
}

// Writes the Adler-32 of entry k's stored bytes, as the file holds them, into its checksum field.
// False when the fields or the bytes cannot be read.
bool MatchChecksum(const LoadedFile& record) {
    FILE* file = std::fopen("f.qzp", "rb+");
    if (!file) return false;
    uint8_t fields[17];  // compression, unpacked size, stored size, offset, checksum
    bool ok = std::fseek(file, record.entryPos, SEEK_SET) == 0 && std::fread(fields, 1, sizeof fields, file) == sizeof fields;
    auto u32 = [&](int at) { return uint32_t{fields[at]} | fields[at + 1] << 8 | fields[at + 2] << 16 | uint32_t{fields[at + 3]} << 24; };
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    const uint32_t stored = u32(5), offset = u32(9);
    ok = ok && length >= 0 && stored <= static_cast<unsigned long>(length);
    std::vector<uint8_t> bytes(ok ? stored : 0);
    ok = ok && std::fseek(file, offset, SEEK_SET) == 0 && std::fread(bytes.data(), 1, stored, file) == stored;
    if (ok) {
        const uLong sum = adler32(1, bytes.data(), stored);
        const uint8_t le[4] = {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum >> 16),
                               static_cast<uint8_t>(sum >> 24)};
        ok = std::fseek(file, record.entryPos + 13, SEEK_SET) == 0 && std::fwrite(le, 1, 4, file) == 4;
    }
    std::fclose(file);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = [] {
        char folder[] = "/tmp/tavren-fuzz-pack-XXXXXX";
        if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
        s_scratch.path = folder;
        setenv("TAVREN_PLATFORM", "headless", 1);
        InitPlatform();
        InitErrorReporting();
        InitFiles();
        InitPacks();
        return true;
    }();
    (void)initialised;
    FILE* file = std::fopen("f.qzp", "wb");
    if (!file) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    std::remove("info.txt");

    g_quitRequested.store(false);
    if (BuildPackIndex() != 0) return 0;
    for (uint32_t k = 0; k < g_packHashes.size() && k < 64; ++k) {
        LoadedFile record;
        char name[256];
        if (!EntryRecord(k, &record, name)) continue;
        if (OpenDataFile(&record, name, 0, 0) == 0) std::free(record.data);
        if (MatchChecksum(record) && OpenDataFile(&record, name, 0, 0) == 0) std::free(record.data);
        LoadedFile probe{};
        FindPackEntry(&probe, name);
    }
    return 0;
}
