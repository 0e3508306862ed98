/*
 * Reads the engine's pack files. It finds them on disk, or in the program file in single-file
 * mode, and registers each with its entry count. It then merges all pack directories into one
 * index of name CRC-32s sorted by hash. FindPackEntry looks a name up in that index and confirms
 * it against the scrambled name stored in the pack, filling a LoadedFile for files.cpp to read.
 * RepairPackEntry mends damaged entry bytes from per-block CRCs and one XOR parity block.
 * PackStream pairs a FILE* with a start offset, so pack positions mean the same in a standalone
 * pack and in one appended to the program.
 */
#include "core/pack.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <numeric>
#include <unordered_map>

#include "core/data_keys.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/sjis.h"
#include "platform/platform.h"

// A permutation of 0..255 built by InitScrambleTables. The real name length is g_nameLengthMap[255
// - stored byte]; any byte gives a length of at most 255, which fits the 256-byte name buffers
// with their NUL.
uint8_t g_nameLengthMap[256];
uint8_t g_scriptKey[4];
std::vector<std::string> g_packPaths;
std::vector<uint32_t> g_packEntryCounts;
uint32_t g_packCount = 0;
uint32_t g_packFileTotal = 0;
// These three vectors are parallel: element k of each describes the same entry, in hash order.
std::vector<uint32_t> g_packHashes;
std::vector<uint32_t> g_packEntryPacks;
std::vector<uint32_t> g_packEntryPositions;
// Slot n - 1 holds the path of the pack named "updaten". BuildPackIndex registers them after every
// other pack, in slot order.
std::string g_updatePackPaths[9];
// Set in single-file mode, or when any pack has the entry checked in BuildPackIndex. When it is 0,
// OpenRegisteredPack prefixes g_programDir.
uint8_t g_hasCompiledData = 0;
std::string g_programDir;
char g_gameDir[ENGINE_PATH_SIZE];

namespace {

std::string s_programPath;     // the program file holding the appended pack
// Added to every pack position in single-file mode, where the pack starts inside the program file.
uint64_t s_appendedPackStart = 0;

// Little-endian, as every u32 in a pack is stored.
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The file name without folder and extension is "update1" to "update9".
bool IsUpdatePackPath(const std::string& path) {
    // For example, "pac\Update3.qzp" gives "Update3" and true, while "update10.qzp" (8 characters)
    // and "update0.qzp" give false.
    size_t slash = path.find_last_of("\\/");
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
    return name.size() == 7 && NamesEqualNoCase(name.c_str(), 6, "update", 6) && name[6] >= '1' && name[6] <= '9';
}

// Reads the stored name of the entry whose length byte is at `position`; false on a short read.
bool ReadStoredName(PackStream* stream, uint32_t position, char* name, size_t* length) {
    // The length byte is mapped through g_nameLengthMap, and each name byte is stored
    // bit-inverted. name must hold 256 bytes. The stream is left just past the name, where
    // FindPackEntry reads the type byte.
    uint8_t stored;
    if (PackSeek(stream, position) != 0 || PackReadU8(stream, &stored) != 0) return false;
    *length = g_nameLengthMap[255 - stored];
    if (PackRead(stream, name, *length) != *length) return false;
    for (size_t i = 0; i < *length; ++i) name[i] = static_cast<char>(~static_cast<uint8_t>(name[i]));
    name[*length] = '\0';
    return true;
}

// The name with ASCII letters in lower case, double-byte characters unchanged: two names are
// equal for NamesEqualNoCase exactly when their folded forms are equal.
std::string FoldedName(std::string name) {
    // The ++i skips the trail byte after a lead byte, so its value is left unchanged.
    for (size_t i = 0; i < name.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(name[i]);
        if (IsSjisLead(c)) {
            ++i;
        } else if (c >= 'A' && c <= 'Z') {
            name[i] = static_cast<char>(c + 32);
        }
    }
    return name;
}

// One entry of a pack's directory as read by BuildPackIndex.
struct DirectoryEntry {
    uint32_t hash;
    uint32_t pack;
    uint32_t position;
    std::string name;
};

// Reads pack `pack`'s directory, checking that it lies within the file, that every entry lies
// within it, and that the count is the one registered. 0, or -1 after a report.
int ReadPackDirectory(uint32_t pack, std::vector<DirectoryEntry>* entries) {
    // The header holds the entry count at byte 8 and the directory size at byte 12, and the
    // directory starts at PACK_HEADER_SIZE. Each entry is PACK_ENTRY_FIXED_SIZE bytes plus its
    // name: a 4-byte hash, the mapped length byte, then the inverted name.
    const std::string& path = g_packPaths[pack];
    PackStream stream;
    if (OpenPackStream(&stream, path) != 0) {
        ReportErrorF(ERR_INTERNAL_PACK_OPEN, 1, path);
        return -1;
    }
    uint64_t length = PackLength(&stream);
    uint32_t count = 0, size = 0;
    // The count must equal the one RegisterPack read, and the directory must end within the file.
    bool ok = PackSeek(&stream, 8) == 0 && PackReadU32(&stream, &count) == 0 && PackReadU32(&stream, &size) == 0 &&
              count == g_packEntryCounts[pack] && PACK_HEADER_SIZE + uint64_t{size} <= length;
    std::vector<uint8_t> directory;
    if (ok) {
        // The directory is read whole and parsed from memory, so the stream can be closed before
        // parsing.
        directory.resize(size);
        ok = PackSeek(&stream, PACK_HEADER_SIZE) == 0 && PackRead(&stream, directory.data(), size) == size;
    }
    ClosePackStream(&stream);
    size_t at = 0;
    for (uint32_t k = 0; ok && k < count; ++k) {
        // Written as size - at so that nothing can wrap: each step has already checked that at
        // stays within size.
        if (size - at < PACK_ENTRY_FIXED_SIZE) {
            ok = false;
            break;
        }
        DirectoryEntry entry;
        entry.hash = GetU32(&directory[at]);
        entry.pack = pack;
        entry.position = static_cast<uint32_t>(PACK_HEADER_SIZE + at + 4);
        size_t nameLength = g_nameLengthMap[255 - directory[at + 4]];
        // The name must fit in what remains after the fixed part, otherwise the pack is a format
        // error.
        if (size - at - PACK_ENTRY_FIXED_SIZE < nameLength) {
            ok = false;
            break;
        }
        entry.name.resize(nameLength);
        for (size_t i = 0; i < nameLength; ++i) entry.name[i] = static_cast<char>(~directory[at + 5 + i]);
        entries->push_back(std::move(entry));
        at += PACK_ENTRY_FIXED_SIZE + nameLength;
    }
    if (!ok) {
        ReportErrorF(ERR_PACK_FORMAT, 1, path);
        return -1;
    }
    return 0;
}

}  // namespace

// Must come after InitPacks, which clears both values, and before BuildPackIndex in single-file
// mode.
void SetAppendedPack(const std::string& programPath, uint64_t packStart) {
    s_programPath = programPath;
    s_appendedPackStart = packStart;
}

// ---- Pack reading ----

int OpenPackStream(PackStream* stream, const std::string& path) {
    *stream = PackStream{};
    // In single-file mode the path argument is ignored and the program file is opened, with every
    // position offset by s_appendedPackStart. The stream is unbuffered because reads go straight
    // into the callers' blocks.
    stream->embedded = g_singleFileMode != 0;
    stream->start = stream->embedded ? s_appendedPackStart : 0;
    stream->file = OpenEngineFile(stream->embedded ? s_programPath : path);
    if (!stream->file) return -1;
    std::setvbuf(stream->file, nullptr, _IONBF, 0);
    stream->open = true;
    // Starts the stream at pack byte 0. If that seek fails the file is closed and -1 returned.
    return PackRewind(stream) == 0 ? 0 : (ClosePackStream(stream), -1);
}

int OpenRegisteredPack(PackStream* stream, uint32_t pack) {
    if (pack >= g_packPaths.size()) return -1;
    const std::string& path = g_packPaths[pack];
    // Pack paths are used relative to g_programDir while no compiled data was found and a
    // directory is known.
    if (!g_hasCompiledData && !g_programDir.empty()) return OpenPackStream(stream, g_programDir + "\\" + path);
    return OpenPackStream(stream, path);
}

void ClosePackStream(PackStream* stream) {
    if (stream->file) std::fclose(stream->file);
    stream->file = nullptr;
    stream->open = false;
}

int PackSeek(PackStream* stream, uint64_t position) {
    uint64_t at = stream->start + position;
    // off_t is signed, so positions beyond INT64_MAX are refused instead of passed to fseeko.
    if (at > static_cast<uint64_t>(INT64_MAX)) return -1;
    return fseeko(stream->file, static_cast<off_t>(at), SEEK_SET) == 0 ? 0 : -1;
}

int PackRewind(PackStream* stream) { return PackSeek(stream, 0); }

uint64_t PackPosition(PackStream* stream) {
    off_t at = ftello(stream->file);
    // Gives 0 when ftello fails or the file position lies before the pack's start.
    return at < 0 || static_cast<uint64_t>(at) < stream->start ? 0 : static_cast<uint64_t>(at) - stream->start;
}

uint64_t PackLength(PackStream* stream) {
    off_t here = ftello(stream->file);
    // The position is restored afterwards. Failure gives 0, which makes LoadPackEntry treat any
    // nonzero stored size as damage.
    if (here < 0 || fseeko(stream->file, 0, SEEK_END) != 0) return 0;
    off_t end = ftello(stream->file);
    fseeko(stream->file, here, SEEK_SET);
    return end < 0 || static_cast<uint64_t>(end) < stream->start ? 0 : static_cast<uint64_t>(end) - stream->start;
}

// A request of 0 bytes returns 0 without calling fread. A short read returns the count actually
// read.
size_t PackRead(PackStream* stream, void* out, size_t n) { return n == 0 ? 0 : std::fread(out, 1, n, stream->file); }

size_t PackReadSummed(PackStream* stream, uint8_t* out, size_t n, uint32_t* sum) {
    // A part at a time, summed while it is still in the cache: one pass over memory, not two.
    constexpr size_t PART = 256 * 1024;
    size_t done = 0;
    // The caller seeds sum, and it carries across parts. For example, 600 KiB is read as 256, 256
    // and 88 KiB, and a zero-byte read ends the loop early.
    while (done < n) {
        size_t got = PackRead(stream, out + done, std::min(PART, n - done));
        *sum = libdeflate_adler32(*sum, out + done, got);
        done += got;
        if (got == 0) break;
    }
    return done;
}

int PackReadU8(PackStream* stream, uint8_t* value) { return PackRead(stream, value, 1) == 1 ? 0 : -1; }

int PackReadU32(PackStream* stream, uint32_t* value) {
    uint8_t bytes[4];
    if (PackRead(stream, bytes, 4) != 4) return -1;
    *value = GetU32(bytes);
    return 0;
}

// ---- Tables ----

uint32_t Crc32(const void* data, size_t length) {
    // zlib's crc32 takes a uInt length, so the data is fed in parts of at most 0x40000000 bytes.
    // Chaining the calls gives the same value as one pass.
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* bytes = static_cast<const Bytef*>(data);
    while (length > 0) {
        uInt part = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        crc = crc32(crc, bytes, part);
        bytes += part;
        length -= part;
    }
    return static_cast<uint32_t>(crc);
}

int InitScrambleTables() {
    // The map starts as identity and each pair is swapped, so it stays a permutation.
    for (int i = 0; i < 256; ++i) g_nameLengthMap[i] = static_cast<uint8_t>(i);
    for (const auto& pair : NAME_LENGTH_PAIRS) std::swap(g_nameLengthMap[pair[0]], g_nameLengthMap[pair[1]]);
    uint32_t key = Crc32(SCRIPT_KEY_TEXT, SCRIPT_KEY_TEXT_LENGTH);
    // The CRC is stored most significant byte first: 0x11223344 gives {0x11, 0x22, 0x33, 0x44}.
    for (int i = 0; i < 4; ++i) g_scriptKey[i] = static_cast<uint8_t>(key >> (24 - 8 * i));
    return 0;
}

bool NamesEqualNoCase(const char* a, size_t aLength, const char* b, size_t bLength) {
    // Names of different byte lengths are never equal.
    if (aLength != bLength) return false;
    for (size_t i = 0; i < aLength; ++i) {
        uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
        if (IsSjisLead(x)) {
            // Both bytes of a double-byte character compare exactly.
            if (x != y) return false;
            // A lead byte in the last position is compared alone, with no trail byte to check.
            if (i + 1 < aLength) {
                if (a[i + 1] != b[i + 1]) return false;
                ++i;
            }
            continue;
        }
        if (x >= 'A' && x <= 'Z') x = static_cast<uint8_t>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<uint8_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// ---- Registration and the index ----

int RegisterPack(const std::string& path) {
    PackStream stream;
    if (OpenPackStream(&stream, path) != 0) {
        ReportErrorF(ERR_INTERNAL_PACK_OPEN, 1, path);
        return -2;
    }
    uint8_t header[12];
    size_t got = PackRead(&stream, header, sizeof header);
    ClosePackStream(&stream);
    if (got < 4 || std::memcmp(header, "QZP", 4) != 0) return 0;
    if (got < sizeof header || static_cast<int32_t>(GetU32(header + 4)) < static_cast<int32_t>(PACK_VERSION_MIN)) {
        ReportErrorF(ERR_PACK_FORMAT, 1, path);
        return -1;
    }
    // Summed in 64 bits so the total cannot wrap before it is compared with MAX_PACK_ENTRIES.
    uint64_t total = uint64_t{g_packFileTotal} + GetU32(header + 8);
    if (total > MAX_PACK_ENTRIES) {
        ReportErrorF(ERR_PACK_TOO_MANY_ENTRIES, 1, MAX_PACK_ENTRIES);
        return -1;
    }
    if (g_packCount >= MAX_PACKS) {
        ReportErrorF(ERR_PACK_TOO_MANY_PACKS, 1, MAX_PACKS);
        return -1;
    }
    // State changes only after every check passed, so a refused pack leaves the tables as they
    // were.
    g_packFileTotal = static_cast<uint32_t>(total);
    g_packPaths.push_back(path);
    g_packEntryCounts.push_back(GetU32(header + 8));
    ++g_packCount;
    return 0;
}

// Breadth-first from startFolder. It descends only into subfolders named "pac" in any case, and
// only while the depth is within depthLimit. With limit 1, "." and ".\pac" are scanned but
// ".\pac\pac" is not. A folder that cannot be listed is skipped.
int FindPackFiles(int depthLimit, const char* startFolder) {
    struct Folder {
        std::string path;
        int depth;
    };
    std::deque<Folder> queue{{startFolder, 1}};
    std::vector<FolderEntry> entries;
    while (!queue.empty()) {
        Folder folder = std::move(queue.front());
        queue.pop_front();
        if (ListEngineFolder(folder.path, &entries) != 0) continue;
        for (const FolderEntry& entry : entries) {
            if (entry.isFolder) {
                if (NamesEqualNoCase(entry.name.c_str(), entry.name.size(), "pac", 3) && folder.depth <= depthLimit) {
                    queue.push_back({folder.path + "\\" + entry.name, folder.depth + 1});
                }
                continue;
            }
            if (!EndsWithNoCase(entry.name.c_str(), ".qzp")) continue;
            std::string path = folder.path + "\\" + entry.name;
            LowerCaseAscii(path.data());
            // Update packs are only recorded here and are registered later by BuildPackIndex. A
            // second updaten with the same number replaces the first path.
            if (IsUpdatePackPath(entry.name)) {
                g_updatePackPaths[entry.name[6] - '1'] = path;
            } else if (RegisterPack(path) < 0) {
                return -1;
            }
        }
    }
    return 0;
}

// Rebuilds every table from scratch. Update packs are registered after all others, so their
// entries come later in directory order. RegisterPack's program path is ignored by OpenPackStream
// in single-file mode, which opens the program file anyway.
int BuildPackIndex() {
    ShutdownPacks();
    if (g_singleFileMode) {
        g_hasCompiledData = 1;
        if (RegisterPack(s_programPath) < 0) return -1;
    } else if (FindPackFiles(1, ".") != 0) {
        return -1;
    }
    for (const std::string& path : g_updatePackPaths) {
        if (!path.empty() && RegisterPack(path) < 0) return -1;
    }

    std::vector<DirectoryEntry> entries;
    entries.reserve(g_packFileTotal);
    for (uint32_t pack = 0; pack < g_packCount; ++pack) {
        if (ReadPackDirectory(pack, &entries) != 0) return -1;
    }

    // Two entries are the same file when their hashes are equal and their names are equal as
    // lookups compare them (ASCII case folded outside double-byte characters). An update pack's
    // entry hides the earlier one by changing its hash, so it is never found again.
    std::unordered_map<std::string, uint32_t> live;
    live.reserve(entries.size());
    for (uint32_t k = 0; k < entries.size(); ++k) {
        DirectoryEntry& entry = entries[k];
        if (NamesEqualNoCase(entry.name.c_str(), entry.name.size(), "qzbin\\qzcfg.qzb", 15)) g_hasCompiledData = 1;
        // The key is the 4 raw hash bytes plus the folded name, so two entries collide only when
        // both the hash and the folded name are equal.
        std::string key(reinterpret_cast<const char*>(&entry.hash), 4);
        key += FoldedName(entry.name);
        auto [it, added] = live.emplace(std::move(key), k);
        if (added) continue;
        // A repeat is allowed only from an update pack; otherwise it is reported and the whole
        // build fails.
        if (!IsUpdatePackPath(g_packPaths[entry.pack])) {
            ReportErrorF(ERR_PACK_DUPLICATE_ENTRY, 0, entry.name);
            return -1;
        }
        DirectoryEntry& earlier = entries[it->second];
        // The earlier entry's hash is changed to a different value: 0 becomes 1 and anything else
        // becomes 0. The map then points at the newer entry, so a third copy hides this one in
        // turn.
        earlier.hash = earlier.hash == 0 ? 1 : 0;
        it->second = k;
    }

    std::vector<uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0u);
    // The index breaks ties so that entries sharing a hash keep directory order.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return entries[a].hash != entries[b].hash ? entries[a].hash < entries[b].hash : a < b;
    });
    g_packHashes.resize(entries.size());
    g_packEntryPacks.resize(entries.size());
    g_packEntryPositions.resize(entries.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const DirectoryEntry& entry = entries[order[i]];
        g_packHashes[i] = entry.hash;
        g_packEntryPacks[i] = entry.pack;
        g_packEntryPositions[i] = entry.position;
    }
    return 0;
}

// The CRC is over the exact bytes of name, and the stored name is then compared without case. For
// each candidate the pack is opened and its stored name and type byte read. The first match
// records the position after the type byte for LoadPackEntry. A pack that cannot be opened stops
// the search with -2.
int FindPackEntry(LoadedFile* record, const char* name) {
    size_t wantedLength = std::strlen(name);
    uint32_t hash = Crc32(name, wantedLength);
    // The table is sorted by hash (entries of one hash in directory order): only the run of the
    // name's hash is read.
    const size_t first = static_cast<size_t>(std::lower_bound(g_packHashes.begin(), g_packHashes.end(), hash) - g_packHashes.begin());
    for (size_t k = first; k < g_packHashes.size() && g_packHashes[k] == hash; ++k) {
        PackStream stream;
        if (OpenRegisteredPack(&stream, g_packEntryPacks[k]) != 0) return -2;
        char stored[256];
        size_t length = 0;
        uint8_t type = 0;
        bool match = ReadStoredName(&stream, g_packEntryPositions[k], stored, &length) &&
                     NamesEqualNoCase(stored, length, name, wantedLength) && PackReadU8(&stream, &type) == 0;
        uint64_t entryPos = PackPosition(&stream);
        ClosePackStream(&stream);
        if (!match) continue;
        record->source = SOURCE_PACK;
        record->fileType = type;
        record->packEntry = static_cast<int32_t>(k);
        record->packIndex = static_cast<int32_t>(g_packEntryPacks[k]);
        record->entryPos = static_cast<uint32_t>(entryPos);
        return SOURCE_PACK;
    }
    return 0;
}

// ---- Integrity check and repair ----

int RepairPackEntry(PackStream* stream, uint8_t* data, uint32_t length, uint32_t checksum, const char* fileName) {
    uint32_t parityLength = 0, blockWords = 0;
    if (PackReadU32(stream, &parityLength) != 0 || parityLength == 0) return -1;
    if (PackReadU32(stream, &blockWords) != 0) return -1;
    static const std::string damagedLine = Utf8ToCp932("[%s] ファイルに破損が見つかりました。修復を試みます。");
    // Logged before any check of the record, so the line appears even when repair is not possible.
    WriteInfoLog(nullptr, damagedLine, fileName);

    // Use the record only when it is whole: a full parity block and no more CRCs than blocks.
    uint32_t blocks = length / REPAIR_BLOCK_SIZE + (length % REPAIR_BLOCK_SIZE ? 1 : 0);
    if (parityLength < REPAIR_BLOCK_SIZE || blockWords > blocks) return -1;
    std::vector<uint8_t> crcBytes(size_t{blockWords} * 2);
    uint8_t parity[REPAIR_BLOCK_SIZE];
    if (PackRead(stream, crcBytes.data(), crcBytes.size()) != crcBytes.size()) return -1;
    if (PackRead(stream, parity, sizeof parity) != sizeof parity) return -1;

    uint8_t current[REPAIR_BLOCK_SIZE] = {};
    // XOR of all data folded at block-size positions. A short last block adds only to its first
    // bytes, as if zero-padded.
    for (uint32_t at = 0; at < length; ++at) current[at % REPAIR_BLOCK_SIZE] ^= data[at];

    for (uint32_t block = 0; block < blockWords; ++block) {
        uint8_t* bytes = data + size_t{block} * REPAIR_BLOCK_SIZE;
        uint32_t blockLength = std::min(REPAIR_BLOCK_SIZE, length - block * REPAIR_BLOCK_SIZE);
        uint16_t stored = static_cast<uint16_t>(crcBytes[2 * block] | crcBytes[2 * block + 1] << 8);
        // A block whose low 16 CRC bits match is taken as intact.
        if (static_cast<uint16_t>(Crc32(bytes, blockLength)) == stored) continue;
        // The XOR of every other block's byte k is the current XOR without this block's byte.
        for (uint32_t k = 0; k < blockLength; ++k) {
            // current is computed once, before any block is rewritten. With one damaged block,
            // parity ^ current ^ bytes[k] is the byte value that the parity implies.
            if (parity[k] != current[k]) bytes[k] = static_cast<uint8_t>(parity[k] ^ current[k] ^ bytes[k]);
        }
    }
    // The final Adler-32 over the whole entry decides whether the repair counts.
    if (libdeflate_adler32(1, data, length) != checksum) return -1;
    static const std::string repairedLine = Utf8ToCp932("[%s] ファイルの修復に成功しました。");
    WriteInfoLog(nullptr, repairedLine, fileName);
    return 1;
}

// Clears the tables, builds the name length map and script key, and clears the program path and
// directory. SetAppendedPack and g_programDir must be set after this call.
void InitPacks() {
    ShutdownPacks();
    InitScrambleTables();
    s_programPath.clear();
    s_appendedPackStart = 0;
    g_programDir.clear();
}

// Empties every index table and update slot and resets g_hasCompiledData; g_gameDir is not
// touched.
void ShutdownPacks() {
    g_packPaths.clear();
    g_packEntryCounts.clear();
    g_packCount = 0;
    g_packFileTotal = 0;
    g_packHashes.clear();
    g_packEntryPacks.clear();
    g_packEntryPositions.clear();
    for (std::string& path : g_updatePackPaths) path.clear();
    g_hasCompiledData = 0;
}
