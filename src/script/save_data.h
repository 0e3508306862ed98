// Save data: numbered records (one variable element, or a whole variable) kept in ".sd" files
// in the save folder. #69 builds a slot's record in a memory cache and, given a file name, writes
// every cached record into the file; #40 restores one slot of a file; #70 discards the cache.
//
// File: "QZSD", u32 version 192, u32 record count, u32 1024, a table of 1024 u32 record offsets
// (slot n at 16 + 4(n - 1), 0 = no record), then the records from offset 4112. Record: u32 slot,
// u8 kind (0 variable, 1 layer picture), u8 1, two zero bytes, u32 compressed size Z, u32 raw
// size R, then Z bytes of zlib stream. A variable's raw data: u32 type, u32 dimension count
// (0 for one element), the dimensions, u32 data size S, then the elements (8 bytes each for
// numbers; u32 length and bytes for each string).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "script/command_numbers.h"

constexpr char SAVE_MAGIC[4] = {'Q', 'Z', 'S', 'D'};
constexpr uint32_t SAVE_FILE_VERSION = 192;
constexpr int SAVE_SLOTS = 1024;
constexpr size_t SAVE_HEADER_SIZE = 16 + 4 * SAVE_SLOTS;  // records start here
constexpr size_t SAVE_RECORD_HEADER = 12;                 // after the slot number
constexpr uint32_t MAX_SAVE_DATA_SIZE = 40000000;         // S of a variable record
constexpr size_t MAX_SAVE_NAME = 32;                      // bytes of a file name before ".sd"
constexpr uint8_t RECORD_VARIABLE = 0;
constexpr uint8_t RECORD_LAYER = 1;

// The save folder, relative to the working folder.
extern const char g_saveFolder[];
// The cached record of each slot (index = slot - 1), without its slot number; empty = none.
extern std::vector<uint8_t> g_saveCache[SAVE_SLOTS];

// The layer-picture records, filled by the layers module (the save data cannot reach layers
// itself). A layer argument is refused while they are null.
struct SaveLayerAccess {
    // The layer that a script's layer path names (a leaf); null after a report (100230, 101250).
    void* (*find)(int command, const char* path);
    // The raw data of the layer's record; 0, or -1 after a report.
    int (*serialise)(const void* layer, std::vector<uint8_t>* raw);
    // Replaces the layer `path` names by one made from a record's raw data; a refused record
    // changes no layer. 0, or -1 after a report.
    int (*restore)(int command, const char* path, const uint8_t* raw, size_t size);
};
extern SaveLayerAccess g_saveLayerAccess;

void InitSaveData();
void ShutdownSaveData();

// Frees the cached record of a slot index (0 to 1023), or of every slot for -1.
void FreeSaveCache(int slotIndex);
// Builds the cached record of slot index `slotIndex` from variable `variable`: element `element`
// alone, or the whole variable when `isRef` is set. 0, or -1 after a report (nothing cached).
int BuildSaveRecord(int slotIndex, uint32_t variable, int64_t element, uint8_t isRef);
// Compresses a record's raw data into the cache of slot index `slotIndex` as a record of `kind`;
// 0, or -1 after a report (nothing cached).
int CacheSaveRecord(int slotIndex, uint8_t kind, const std::vector<uint8_t>& raw);
// Reads and inflates the record of `slot` from a save file; a record of another kind than
// `wantedKind` is refused (108050, 108100), as is a short or damaged file. 0, or -1 after a report.
int ReadSaveRecord(int command, const std::string& fileName, uint32_t slot, uint8_t wantedKind,
                   std::vector<uint8_t>* raw);
// Creates the folder `name` in the game folder; the result is not checked.
void CreateSaveFolder(const char* name);
// Lower-cases a script's file name, turns "/" into "\", refuses names longer than 32 bytes
// (102160) or holding a "\" (102150), and appends ".sd" unless it ends so. 0, or -1 after a
// report with `command`'s name.
int PrepareSaveFileName(int command, std::string* name);
// Writes every cached record into the save file `fileName` (prepared): creates it, or replaces
// the records of the cached slots and adds the others. The file is replaced whole, so a failure
// leaves the old file as it was. 0, or -1 after a report; the cache is kept either way.
int WriteSaveFile(int command, const std::string& fileName);
// Restores slot `slot` (1 to 1024) of the save file `fileName` into variable `variable` from
// element `element` on (the whole variable when `isRef` is set). A file or record that is short,
// damaged or of another version is refused with a report and changes no variable. 0, or -1.
int LoadSaveSlot(int command, const std::string& fileName, uint32_t slot, uint32_t variable, int64_t element,
                 uint8_t isRef);
// The number in the runtime library's error-number list (0 to 36) with the meaning of a Linux
// errno, or -1 when the list has none.
int CrtErrorNumber(int linuxErrno);

// The declared name of argument `id` of a save command, "" without one.
const char* SaveArgName(int command, int id);

// The work of #69 and #40 over the fetched arguments: id 0 the file name, id 1 the slot, id 2 the
// variable element (the whole variable when it is a reference). 0, or -1 after a report.
int SaveDataFromArgs();
int LoadDataFromArgs();

int CmdSaveData();
int CmdLoadData();
int CmdFlushSaveCache();
