// The compiler link. A game folder in development holds the script compiler instead of packs with
// compiled data: start-up starts the compiler, which compiles the scripts and hands the compiled
// files over through two named shared-memory blocks; the file layer then finds them before the
// disk and the packs. The compiler's own result decides whether the engine starts.
//
// Handshake: the engine makes block 1 and starts the compiler; the compiler compiles, makes block
// 2 of the size it needs and writes the file count, that size and then ready; the engine opens
// and clears block 2 and writes go; the compiler writes its records into block 2 and its result
// and the game folder into block 1, and ends; the engine reads both blocks.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"

// Relative to the game folder; started with the argument "qz".
constexpr const char* COMPILER_PATH = "system\\ZIViv\\ZIViv.exe";
constexpr const char* LINK_BLOCK_NAME = "TAVRENCompilerFileMapObject";
constexpr const char* LINK_FILES_BLOCK_NAME = "TAVRENCompilerFileMapObject2";
constexpr uint32_t LINK_DATA_VERSION = 550;

// Block 1: little-endian u32 fields at these offsets, except the result byte and the folder text.
enum : size_t {
    LINK_BLOCK_SIZE = 512,
    LINK_READY = 0,       // compiler: 1 when the compiled files wait for block 2
    LINK_GO = 4,          // engine: 1 once block 2 is open and cleared
    LINK_RESULT = 12,     // compiler, i8: 1 lets the engine start
    LINK_FILE_COUNT = 16, // compiler
    LINK_FILES_SIZE = 20, // compiler: bytes of block 2, 0 meaning 16
    LINK_VERSION = 128,   // engine: LINK_DATA_VERSION
    LINK_FOLDER = 132,    // engine, then compiler: the game folder, zero-terminated
    LINK_FOLDER_FIELD = LINK_BLOCK_SIZE - LINK_FOLDER,
};
static_assert(std::endian::native == std::endian::little, "the blocks hold little-endian words");

// The u32 field of block 1 at `offset`. The ready and go words are written and read atomically:
// they are the signals that the other side's fields are complete.
inline uint32_t GetLinkWord(const uint8_t* block, size_t offset) {
    uint32_t value;
    std::memcpy(&value, block + offset, 4);
    return value;
}
inline void SetLinkWord(uint8_t* block, size_t offset, uint32_t value) { std::memcpy(block + offset, &value, 4); }
inline uint32_t GetLinkSignal(uint8_t* block, size_t offset) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(block + offset)).load(std::memory_order_acquire);
}
inline void SetLinkSignal(uint8_t* block, size_t offset, uint32_t value) {
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(block + offset)).store(value, std::memory_order_release);
}

// Block 2 holds one record per file: u32 name length n, n name bytes ending in a zero byte,
// u32 data size s, s data bytes.

// What the compiler answered.
struct CompilerAnswer {
    int8_t result = 0;
    std::string gameDir;  // Shift-JIS engine path
    std::vector<DeliveredFile> files;
};
// Reads the answer from a copy of block 1 (LINK_BLOCK_SIZE bytes) and from block 2, given the file
// count that the compiler announced. Records are read in order up to that count; a record that
// runs past the block or whose name is empty or not zero-terminated ends the list (so a count
// larger than the block holds delivers the whole records). -1 when the folder is not a text of at
// most 260 bytes.
int ReadCompilerAnswer(const uint8_t* block, uint32_t count, const uint8_t* files, size_t filesSize,
                       CompilerAnswer* answer);

// Runs the compiler and takes its files. 0: the engine starts with the delivered files, in the
// game folder that the compiler sent back (g_gameDir); non-zero: start-up stops (the failure was
// shown, or the compiler reported its own).
int RunCompilerLink();
