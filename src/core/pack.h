// Pack archives (".qzp"): registration of every pack at start-up, one directory of all entries
// sorted by name hash, lookup by name, and the integrity check and repair of stored bytes. Also
// the CRC-32 routine and the pack-name length table and script-section key.
//
// Pack file (little-endian): "QZP\0", u32 version (at least 234), u32 entry count, u32 directory
// size, 16 unread bytes, then the directory from offset 32. Each entry: u32 name hash (CRC-32 of
// the lower-case "\"-separated name), u8 stored name length (the length is
// g_nameLengthMap[255 - byte]), the name bytes each inverted, u8 file type, u8 compression
// (0 stored, 1 zlib), u32 unpacked size, u32 stored size, u32 data offset, u32 Adler-32 of the
// stored bytes. Directly after an entry's stored bytes stands its recovery record: u32 parity
// length P (0 = none), u32 block count N, N u16 low halves of the CRC-32 of every 1024-byte block,
// and P parity bytes (the XOR of all blocks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr uint32_t PACK_VERSION_MIN = 234;
constexpr uint32_t PACK_HEADER_SIZE = 32;
constexpr uint32_t PACK_ENTRY_FIXED_SIZE = 23;  // an entry's bytes besides its name
constexpr uint32_t MAX_PACKS = 100;
constexpr uint32_t MAX_PACK_ENTRIES = 100000;
constexpr uint32_t REPAIR_BLOCK_SIZE = 1024;

extern uint8_t g_nameLengthMap[256];
extern uint8_t g_scriptKey[4];

// Registered packs in registration order (paths as found, lower case) and their entry counts.
extern std::vector<std::string> g_packPaths;
extern std::vector<uint32_t> g_packEntryCounts;
extern uint32_t g_packCount;
extern uint32_t g_packFileTotal;
// The directory, sorted by hash: the name hash, the pack number and the position of the stored
// name length byte from the start of the pack, for every entry.
extern std::vector<uint32_t> g_packHashes;
extern std::vector<uint32_t> g_packEntryPacks;
extern std::vector<uint32_t> g_packEntryPositions;
extern std::string g_updatePackPaths[9];  // update1.qzp .. update9.qzp, empty until found
extern uint8_t g_hasCompiledData;         // a pack holds "qzbin\qzcfg.qzb", or single-file mode
// The program's folder: pack paths are prefixed with it for lookups and loads while
// g_hasCompiledData is 0 (empty: the working folder).
extern std::string g_programDir;
// The game folder, lower-cased, ending in "\": where save folders are made. Set by the start-up.
constexpr size_t ENGINE_PATH_SIZE = 261;
extern char g_gameDir[ENGINE_PATH_SIZE];

// Single-file mode reads the one pack appended to the program file, which starts at the given
// offset of that file (the appended-data offset plus the pack base of the appended block).
void SetAppendedPack(const std::string& programPath, uint64_t packStart);

// An open pack. An embedded stream is the program file: every seek adds the pack start and every
// position subtracts it, so positions inside a pack are the same in both modes.
struct PackStream {
    FILE* file = nullptr;
    bool open = false;
    bool embedded = false;
    uint64_t start = 0;
};

// Opens a pack by path (the program file in single-file mode). 0, or -1 when it cannot be opened.
int OpenPackStream(PackStream* stream, const std::string& path);
// Opens registered pack `pack` for a lookup or a load (with the program folder prefix).
int OpenRegisteredPack(PackStream* stream, uint32_t pack);
void ClosePackStream(PackStream* stream);
int PackSeek(PackStream* stream, uint64_t position);
int PackRewind(PackStream* stream);
uint64_t PackPosition(PackStream* stream);
uint64_t PackLength(PackStream* stream);  // the pack's length (of the file past the pack start)
// Reads up to n bytes; returns the count read.
size_t PackRead(PackStream* stream, void* out, size_t n);
// PackRead that also carries the Adler-32 *sum on over the bytes read (start it at 1).
size_t PackReadSummed(PackStream* stream, uint8_t* out, size_t n, uint32_t* sum);
// 0, or -1 on a short read.
int PackReadU8(PackStream* stream, uint8_t* value);
int PackReadU32(PackStream* stream, uint32_t* value);

// The standard reflected CRC-32 (polynomial 0xEDB88320).
uint32_t Crc32(const void* data, size_t length);

// Builds g_nameLengthMap and g_scriptKey. Returns 0.
int InitScrambleTables();

// Registers every pack and builds the sorted directory. 0, or -1 after a reported failure.
int BuildPackIndex();
// Walks the start folder and its sub-folder "pac" (up to the depth limit) for ".qzp" files.
int FindPackFiles(int depthLimit, const char* startFolder);
// Checks a pack's header and adds it. 0 (also for a file without the magic, which is skipped),
// -1 after a reported failure, -2 when the pack cannot be opened.
int RegisterPack(const std::string& path);

struct LoadedFile;
// Looks a name up (lower case, "\" between folders): 2 found (record filled), 0 not found,
// -2 a pack could not be opened.
int FindPackEntry(LoadedFile* record, const char* name);

// Repairs stored bytes whose Adler-32 differs from the entry's checksum from the recovery record
// that follows them in the stream (the stream stands at its start): each 1024-byte block whose
// CRC differs is rebuilt from the parity, and the result must match the checksum. 1 repaired in
// place, -1 damaged beyond repair (no record, an unusable one, or more damage than it mends).
int RepairPackEntry(PackStream* stream, uint8_t* data, uint32_t length, uint32_t checksum, const char* fileName);

// Equality of two Shift-JIS names without regard to ASCII case (trail bytes compared exactly).
bool NamesEqualNoCase(const char* a, size_t aLength, const char* b, size_t bLength);

void InitPacks();
void ShutdownPacks();
