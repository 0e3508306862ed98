/*
 * Finds a named file among in-memory files, delivered files, the disk and the packs, and reads it
 * whole into one malloc'd block that the caller then owns. A LoadedFile record links the two
 * phases. The probes only record where the name lives: FindMemoryFile, FindDeliveredFile,
 * ProbeDiskFile, and FindPackEntry from the pack layer. OpenDataFile then dispatches on
 * record->source to the matching loader. LocateMediaFile runs the same probes for script media
 * names, trying extensions in the settings' order, so OpenDataFile can then be called without
 * resolving again. The memory groups and the delivered list are each read only while their own
 * mutex is held.
 */
#include "core/files.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/pack.h"
#include "core/sjis.h"
#include "core/tree.h"
#include "platform/platform.h"

// Holds order codes 1..4 that index kImageExtensions as code minus one. LocateMediaFile skips any
// other code, so the all-zero state set by InitFiles makes it guess no extension at all.
uint8_t g_imageExtOrder[4];
uint8_t g_soundExtOrder[2];
// Nonzero puts pack probing ahead of the disk in ProbeSources, and makes OpenPackStream read the
// program file instead of a pack's own path.
uint8_t g_singleFileMode = 0;
std::vector<MemoryFile> g_memoryFiles[MEMORY_GROUP_COUNT];
std::mutex g_memoryFilesMutex;

namespace {

// Replaced wholesale by SetDeliveredFiles. Records keep only an index into it, so
// LoadDeliveredFile checks that index again under s_deliveredMutex before using it.
std::vector<DeliveredFile> s_deliveredFiles;
std::mutex s_deliveredMutex;

// LocateMediaFile indexes this as extensions[code - 1]. Its first loop also scans the entries in
// this array order when the name already carries one of them.
const char* const kImageExtensions[] = {".png", ".bmp", ".jpg", ".gif"};  // by order code 1..4
const char* const kSoundExtensions[] = {".ogg", ".wav"};                  // by order code 1..2

// zlib never expands data by more than this factor, plus a small constant.
constexpr uint64_t MAX_INFLATE_RATIO = 1032;
// Worked limit in LoadPackEntry: a compressed entry with 100 stored bytes may declare at most 100
// * 1032 + 64 = 103264 unpacked bytes. Any larger declaration is reported as damage before
// anything is allocated.
constexpr uint64_t MAX_INFLATE_EXTRA = 64;

// Equal only when the lengths match. ASCII letters are compared without case, and double-byte
// characters byte for byte, as NamesEqualNoCase does.
bool SameName(const std::string& stored, const char* name) {
    return NamesEqualNoCase(stored.data(), stored.size(), name, std::strlen(name));
}

// Probes every source in order; the first that has the name fills the record. The source number,
// 0 when none has it, -2 when a pack could not be opened.
int ProbeSources(LoadedFile* record, const char* name, int setType) {
    // Any nonzero result returns at once, including FindPackEntry's -2. In single-file mode a pack
    // that cannot be opened therefore also stops the disk probe.
    if (int found = FindMemoryFile(record, name)) return found;
    if (int found = FindDeliveredFile(record, name)) return found;
    if (g_singleFileMode) {
        if (int found = FindPackEntry(record, name)) return found;
        return ProbeDiskFile(record, name, setType);
    }
    if (int found = ProbeDiskFile(record, name, setType)) return found;
    return FindPackEntry(record, name);
}

// A block for `size` bytes that the caller fills whole (a read, a copy or an inflate to the
// declared size), so it is not cleared first; at least one byte, which an empty file leaves 0.
uint8_t* AllocateData(size_t size, const char* name) {
    // An empty file still gets a one-byte block. A successful empty load thus leaves data non-null
    // and size 0, and only a failed allocation returns null; that failure is reported here with
    // the name.
    auto* data = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (!data) {
        ReportErrorF(ERR_FILE_READ_NO_MEMORY, 1, name);
    } else if (size == 0) {
        data[0] = 0;
    }
    return data;
}

// Fills record->data and record->size from a byte vector. It returns 0, or -3 when the allocation
// failed (already reported). The memcpy is skipped for an empty vector, whose data() may be null.
int CopyBytes(LoadedFile* record, const std::vector<uint8_t>& bytes, const char* name) {
    record->data = AllocateData(bytes.size(), name);
    if (!record->data) return -3;
    if (!bytes.empty()) std::memcpy(record->data, bytes.data(), bytes.size());
    record->size = static_cast<uint32_t>(bytes.size());
    return 0;
}

// Copies an in-memory file, finding it again under the lock: the groups may have changed since
// the probe.
int LoadMemoryFile(LoadedFile* record, const char* name) {
    // Finds the file again by name instead of trusting record->memGroup and memIndex. The first
    // match across groups 0..3 is copied. If the name is gone the result is -1, which OpenDataFile
    // reports as a missing file.
    std::lock_guard<std::mutex> lock(g_memoryFilesMutex);
    for (int group = 0; group < MEMORY_GROUP_COUNT; ++group) {
        for (const MemoryFile& file : g_memoryFiles[group]) {
            if (SameName(file.name, name)) return CopyBytes(record, file.data, name);
        }
    }
    return -1;
}

int LoadDeliveredFile(LoadedFile* record, const char* name) {
    std::lock_guard<std::mutex> lock(s_deliveredMutex);
    // The negative check uses the signed field itself, so the wrapped value of the cast is never
    // used. An index past the current list, for example after the list was replaced by a shorter
    // one, gives -1.
    size_t index = static_cast<size_t>(record->deliveredIndex);
    if (record->deliveredIndex < 0 || index >= s_deliveredFiles.size()) return -1;
    return CopyBytes(record, s_deliveredFiles[index].data, name);
}

// Opens the file again, since ProbeDiskFile closed it. The size comes from fstat, and files over 4
// GiB are refused because record->size is 32-bit. A short read reports ERR_FILE_READ and returns
// -3 with the block still in record->data; OpenDataFile frees it on any nonzero result.
int LoadDiskFile(LoadedFile* record, const char* name) {
    FILE* file = OpenEngineFile(name);
    struct stat st{};
    if (!file || fstat(fileno(file), &st) != 0 || static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
        if (file) std::fclose(file);
        ReportErrorF(ERR_FILE_READ, 1, name);
        return -3;
    }
    // The whole file is read with one fread straight into its block, so a stdio buffer would only
    // add a copy.
    std::setvbuf(file, nullptr, _IONBF, 0);
    size_t size = static_cast<size_t>(st.st_size);
    record->data = AllocateData(size, name);
    if (!record->data) {
        std::fclose(file);
        return -3;
    }
    size_t got = size == 0 ? 0 : std::fread(record->data, 1, size, file);
    std::fclose(file);
    if (got != size) {
        ReportErrorF(ERR_FILE_READ, 1, name);
        return -3;
    }
    record->size = static_cast<uint32_t>(size);
    return 0;
}

// The entry header at entryPos is a compression byte followed by four little-endian u32 values:
// unpacked size, stored size, data offset and Adler-32 of the stored bytes. Compression 0 stores
// the bytes raw and 1 stores a zlib stream. The function returns 0, -2 for damage reported as
// ERR_PACK_DAMAGED_ENTRY, or -3 for other failures.
int LoadPackEntry(LoadedFile* record, const char* name) {
    // A pack index outside the registered packs, for example after BuildPackIndex rebuilt the
    // tables from fewer packs, fails with -3 without a report.
    if (record->packIndex < 0 || static_cast<uint32_t>(record->packIndex) >= g_packCount) return -3;
    const std::string& packPath = g_packPaths[static_cast<size_t>(record->packIndex)];
    PackStream stream;
    if (OpenRegisteredPack(&stream, static_cast<uint32_t>(record->packIndex)) != 0) {
        ReportErrorF(ERR_INTERNAL_PACK_OPEN, 1, packPath);
        return -3;
    }
    uint8_t* packed = nullptr;
    uint8_t* asRead = nullptr;  // a compressed entry's bytes as read, kept while the repair works
    // The single cleanup path: it closes the stream and frees every block, record->data included,
    // so a failed load never leaves partial output. std::free of a null pointer does nothing.
    auto fail = [&](int result) {
        ClosePackStream(&stream);
        std::free(packed);
        std::free(asRead);
        std::free(record->data);
        record->data = nullptr;
        return result;
    };
    auto damaged = [&] {
        ReportErrorF(ERR_PACK_DAMAGED_ENTRY, 1, packPath, name);
        return fail(-2);
    };

    uint8_t compression = 0;
    uint32_t unpacked = 0, stored = 0, offset = 0, checksum = 0;
    // entryPos is the position just past the entry's type byte, as FindPackEntry recorded it. Any
    // short read of the header counts as damage.
    if (PackSeek(&stream, record->entryPos) != 0 || PackReadU8(&stream, &compression) != 0 ||
        PackReadU32(&stream, &unpacked) != 0 || PackReadU32(&stream, &stored) != 0 ||
        PackReadU32(&stream, &offset) != 0 || PackReadU32(&stream, &checksum) != 0) {
        return damaged();
    }
    // Unknown compression codes are reported as a pack open error and return -3, not -2.
    if (compression > 1) {
        ReportErrorF(ERR_INTERNAL_PACK_OPEN, 1, packPath);
        return fail(-3);
    }
    // Sizes that the pack cannot hold or zlib cannot produce are damage, not allocations.
    if (stored > PackLength(&stream)) return damaged();
    // A raw entry must declare equal unpacked and stored sizes, since its bytes are used as they
    // are.
    if (compression == 0 && unpacked != stored) return damaged();
    if (compression == 1 && unpacked > stored * MAX_INFLATE_RATIO + MAX_INFLATE_EXTRA) return damaged();

    uint8_t* bytes = AllocateData(stored, name);
    if (!bytes) return fail(-3);
    (compression == 0 ? record->data : packed) = bytes;
    if (PackSeek(&stream, offset) != 0) return damaged();
    // The stored bytes are checked as they are read; those that do not match their checksum go to
    // the repair, which reads the recovery record that follows them.
    uint32_t sum = 1;
    if (PackReadSummed(&stream, bytes, stored, &sum) != stored) return damaged();
    if (compression == 0) {
        // The repair runs only on a checksum mismatch. It rewrites bytes in place and returns 1
        // only when the whole block then matches checksum, so a raw entry loads only with matching
        // bytes.
        if (sum != checksum && RepairPackEntry(&stream, bytes, stored, checksum, name) < 0) return damaged();
        record->size = stored;
        ClosePackStream(&stream);
        return 0;
    }

    // The output block is sized to the declared unpacked size, which the ratio check above has
    // bounded.
    record->data = AllocateData(unpacked, name);
    if (!record->data) return fail(-3);
    // A compressed entry's stored checksum may be wrong where its stream is whole (packs written
    // by other tools), and zlib checks the inflated bytes itself: whatever the repair made of the
    // bytes, the entry loads when they, or else the bytes as read, inflate to the declared size.
    // Bytes that do not (bad data, a short buffer, a shorter stream) are damaged beyond repair.
    if (sum != checksum) {
        // The repair rewrites packed in place, so a copy of the bytes as read is kept first. Its
        // result is deliberately not checked here: inflation decides.
        asRead = AllocateData(stored, name);
        if (!asRead) return fail(-3);
        std::memcpy(asRead, packed, stored);
        RepairPackEntry(&stream, packed, stored, checksum, name);
    }
    // uncompress takes the output capacity in length and returns the produced size in it. Only an
    // exact match with unpacked is accepted.
    uLongf length = unpacked;
    int z = uncompress(record->data, &length, packed, stored);
    // The second inflate from the bytes as read runs only when the repair changed something. With
    // equal bytes it would just repeat the first attempt.
    if ((z != Z_OK || length != unpacked) && asRead && std::memcmp(asRead, packed, stored) != 0) {
        length = unpacked;
        z = uncompress(record->data, &length, asRead, stored);
    }
    // An allocation failure inside zlib gets its own report but still returns -2, like damage.
    if (z == Z_MEM_ERROR) {
        ReportErrorF(ERR_INFLATE_NO_MEMORY, 1, name);
        return fail(-2);
    }
    if (z != Z_OK || length != unpacked) return damaged();
    // On success only record->data survives; the as-read copy and the compressed block are freed.
    std::free(asRead);
    record->size = unpacked;
    ClosePackStream(&stream);
    std::free(packed);
    return 0;
}

}  // namespace

// Returns the first case-insensitive suffix match. For example, "BG.PNG" gives FILE_TYPE_PNG,
// while "bg.jpeg" matches no entry and gives FILE_TYPE_NONE.
uint8_t FileTypeOfExtension(const char* name) {
    static const struct {
        const char* extension;
        uint8_t type;
    } kTypes[] = {{".bmp", FILE_TYPE_BMP}, {".png", FILE_TYPE_PNG}, {".jpg", FILE_TYPE_JPEG}, {".gif", FILE_TYPE_GIF},
                  {".psd", FILE_TYPE_PSD}, {".wav", FILE_TYPE_WAV}, {".ogg", FILE_TYPE_OGG}};
    for (const auto& t : kTypes) {
        if (EndsWithNoCase(name, t.extension)) return t.type;
    }
    return FILE_TYPE_NONE;
}

// Taken by value and moved in, so the old list is destroyed under the lock. ShutdownFiles passes
// an empty list to clear it.
void SetDeliveredFiles(std::vector<DeliveredFile> files) {
    std::lock_guard<std::mutex> lock(s_deliveredMutex);
    s_deliveredFiles = std::move(files);
}

// Probes with setType 0: a disk file leaves fileType as it was, while memory and pack probes set
// it from their own records.
int FindDataFile(LoadedFile* record, const char* name) { return ProbeSources(record, name, 0); }

// Groups are scanned from 0 up, and the first match wins, so a name in a lower group hides the
// same name in a higher one. The recorded group and index are informational; LoadMemoryFile
// searches by name again.
int FindMemoryFile(LoadedFile* record, const char* name) {
    std::lock_guard<std::mutex> lock(g_memoryFilesMutex);
    for (int group = 0; group < MEMORY_GROUP_COUNT; ++group) {
        for (size_t k = 0; k < g_memoryFiles[group].size(); ++k) {
            const MemoryFile& file = g_memoryFiles[group][k];
            if (!SameName(file.name, name)) continue;
            record->source = SOURCE_MEMORY;
            record->fileType = file.fileType;
            record->memGroup = group;
            record->memIndex = static_cast<int32_t>(k);
            return SOURCE_MEMORY;
        }
    }
    return 0;
}

int FindDeliveredFile(LoadedFile* record, const char* name) {
    std::lock_guard<std::mutex> lock(s_deliveredMutex);
    for (size_t k = 0; k < s_deliveredFiles.size(); ++k) {
        if (!SameName(s_deliveredFiles[k].name, name)) continue;
        record->source = SOURCE_DELIVERED;
        record->deliveredIndex = static_cast<int32_t>(k);
        return SOURCE_DELIVERED;
    }
    return 0;
}

// Only tests that the file opens and closes it at once. A file removed before OpenDataFile loads
// it makes LoadDiskFile report ERR_FILE_READ.
int ProbeDiskFile(LoadedFile* record, const char* name, int setType) {
    FILE* file = OpenEngineFile(name);
    if (!file) return 0;
    std::fclose(file);
    record->source = SOURCE_DISK;
    if (setType) record->fileType = FileTypeOfExtension(name);
    return SOURCE_DISK;
}

// With resolve 0, found is the source the record already holds, so the record must come from
// LocateMediaFile or a probe. SOURCE_NONE leads to -1.
int OpenDataFile(LoadedFile* record, const char* name, int reportErrors, int resolve) {
    int found = record->source;
    if (resolve) {
        // Reset before probing, so a reused record does not keep an earlier source when nothing is
        // found now.
        record->source = SOURCE_NONE;
        record->fileType = FILE_TYPE_NONE;
        found = ProbeSources(record, name, 0);
    }
    // Cleared before loading, so the cleanup below and the caller see null data on every failure.
    record->data = nullptr;
    record->size = 0;
    int result = -1;
    if (found > 0) {
        switch (record->source) {
            case SOURCE_MEMORY: result = LoadMemoryFile(record, name); break;
            case SOURCE_DELIVERED: result = LoadDeliveredFile(record, name); break;
            case SOURCE_DISK: result = LoadDiskFile(record, name); break;
            case SOURCE_PACK: result = LoadPackEntry(record, name); break;
            default: break;
        }
    }
    // Only -1 is reported here, since the loaders report their own -2 and -3. found < 0 means a
    // pack could not be opened while probing. A memory or delivered file that vanished after the
    // probe also ends here as missing.
    if (result == -1 && reportErrors) ReportErrorF(found < 0 ? ERR_INTERNAL_PACK_OPEN : ERR_FILE_MISSING, 1, name);
    if (result != 0) {
        std::free(record->data);
        record->data = nullptr;
        record->size = 0;
    }
    return result;
}

// Clears outName and the record first, so even an unknown kind leaves them empty.
int LocateMediaFile(LoadedFile* record, char* outName, const char* name, int kind) {
    outName[0] = '\0';
    record->source = SOURCE_NONE;
    record->fileType = FILE_TYPE_NONE;
    if (kind != 0 && kind != 1) return -1;
    char normal[OBJECT_PATH_SIZE];
    if (NormalizeObjectPath(normal, name, "", 1) < 0) return 1;  // too long: reported, not found
    // FindPackEntry hashes the exact bytes of the name. Case and slash style are therefore settled
    // here once, before any probe.
    LowerCaseAscii(normal);
    SlashesToBackslashes(normal);
    const char* const* extensions = kind == 0 ? kImageExtensions : kSoundExtensions;
    const size_t extensionCount = kind == 0 ? 4 : 2;
    const uint8_t* order = kind == 0 ? g_imageExtOrder : g_soundExtOrder;

    // A name that already ends in one of the kind's extensions is probed only as written. For
    // example, "bg/Sky.PNG" becomes "bg\sky.png" and is tried once; if it is not found the result
    // is 1, with no other extension guessed.
    for (size_t k = 0; k < extensionCount; ++k) {
        if (!EndsWithNoCase(normal, extensions[k])) continue;
        std::strcpy(outName, normal);
        int found = ProbeSources(record, outName, 1);
        // Maps the probe result: -2 gives -1, a source number gives 0, and 0 gives 1.
        return found < 0 ? -1 : found > 0 ? 0 : 1;
    }
    const size_t length = std::strlen(normal);
    // For example, image order {2, 1, 0, 0} tries ".bmp" and then ".png", and skips both zero
    // codes.
    for (size_t k = 0; k < extensionCount; ++k) {
        uint8_t code = order[k];
        if (code < 1 || code > extensionCount) continue;
        // Every extension here is four bytes. A 251-byte base needs 251 + 4 + 1 = 256 bytes and
        // fits; 252 gives 252 + 4 >= 256 and returns 1.
        if (length + 4 >= FILE_NAME_SIZE) return 1;  // the name with its extension would not fit
        // The base is copied again on each try, because the previous strcpy left its own extension
        // after it.
        std::memcpy(outName, normal, length);
        std::strcpy(outName + length, extensions[code - 1]);
        int found = ProbeSources(record, outName, 1);
        if (found < 0) return -1;
        if (found > 0) return 0;
    }
    return 1;
}

// Compares byte by byte, folding only ASCII letters, with no regard for double-byte characters. An
// empty suffix matches any text.
int EndsWithNoCase(const char* text, const char* suffix) {
    size_t textLength = std::strlen(text), suffixLength = std::strlen(suffix);
    if (textLength < suffixLength) return 0;
    const char* tail = text + textLength - suffixLength;
    for (size_t i = 0; i < suffixLength; ++i) {
        char a = tail[i], b = suffix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
        if (a != b) return 0;
    }
    return 1;
}

// The byte after a Shift-JIS lead byte is skipped, so a trail byte in the 'A'..'Z' range keeps its
// value. The text[i + 1] test stops a lead byte at the very end from stepping over the terminator.
void LowerCaseAscii(char* text) {
    for (size_t i = 0; text[i]; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (IsSjisLead(c)) {
            if (text[i + 1]) ++i;
        } else if (c >= 'A' && c <= 'Z') {
            text[i] = static_cast<char>(c + 32);
        }
    }
}

// Like LowerCaseAscii, it skips the byte after a lead byte, so a trail byte equal to '/' is left
// unchanged.
void SlashesToBackslashes(char* text) {
    for (size_t i = 0; text[i]; ++i) {
        if (IsSjisLead(static_cast<uint8_t>(text[i]))) {
            if (text[i + 1]) ++i;
        } else if (text[i] == '/') {
            text[i] = '\\';
        }
    }
}

// Calls ShutdownFiles first, so initializing again also empties the memory groups and the
// delivered list. The zeroed orders make LocateMediaFile guess nothing until the settings fill
// them.
void InitFiles() {
    ShutdownFiles();
    for (uint8_t& code : g_imageExtOrder) code = 0;
    for (uint8_t& code : g_soundExtOrder) code = 0;
    g_singleFileMode = 0;
}

// The memory lock is released at the end of this block, before SetDeliveredFiles takes the
// delivered mutex, so the two locks are never held together.
void ShutdownFiles() {
    {
        std::lock_guard<std::mutex> lock(g_memoryFilesMutex);
        for (auto& group : g_memoryFiles) group.clear();
    }
    SetDeliveredFiles({});
}
