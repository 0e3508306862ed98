#include "shell/compiler_link.h"

#include <array>
#include <cstdio>

#include "core/engine.h"
#include "core/errors.h"
#include "core/pack.h"
#include "core/sjis.h"
#include "platform/platform.h"
#include "shell/lifecycle.h"

namespace {

// Ends the compiler's waits: block 1 is polled every 10 ms while the compiler runs.
constexpr uint32_t POLL_MS = 10;

void ShowCommunicationFailure() {
    ErrorBox(nullptr, Utf8ToCp932("TAVRENコンパイラとデータ通信が出来ませんでした。"));
}

// Both blocks are removed after the link, whatever its outcome: a shm object outlives its users.
struct LinkBlocks {
    SharedBlock block;
    SharedBlock files;
    ~LinkBlocks() {
        UnmapSharedBlock(&files);
        UnmapSharedBlock(&block);
        RemoveSharedBlock(LINK_FILES_BLOCK_NAME);
        RemoveSharedBlock(LINK_BLOCK_NAME);
    }
};

}  // namespace

int ReadCompilerAnswer(const uint8_t* block, uint32_t count, const uint8_t* files, size_t filesSize,
                       CompilerAnswer* answer) {
    *answer = {};
    const char* folder = reinterpret_cast<const char*>(block + LINK_FOLDER);
    size_t folderLength = strnlen(folder, LINK_FOLDER_FIELD);
    if (folderLength >= ENGINE_PATH_SIZE) return -1;
    answer->result = static_cast<int8_t>(block[LINK_RESULT]);
    answer->gameDir.assign(folder, folderLength);

    // Each field is read once, so a block that changes while it is read yields wrong bytes at
    // worst, never a read out of bounds.
    size_t pos = 0;
    auto takeU32 = [&](uint32_t* value) {
        if (filesSize - pos < 4) return false;
        std::memcpy(value, files + pos, 4);
        pos += 4;
        return true;
    };
    while (answer->files.size() < count) {
        uint32_t nameLength = 0;
        uint32_t dataSize = 0;
        if (!takeU32(&nameLength) || nameLength == 0 || nameLength > filesSize - pos) break;
        std::string name(reinterpret_cast<const char*>(files + pos), nameLength);
        pos += nameLength;
        if (name.back() != '\0' || !takeU32(&dataSize) || dataSize > filesSize - pos) break;
        DeliveredFile file;
        file.name.assign(name.c_str());  // the name is the text up to its first zero byte
        file.data.assign(files + pos, files + pos + dataSize);
        pos += dataSize;
        answer->files.push_back(std::move(file));
    }
    return 0;
}

int RunCompilerLink() {
    FILE* compiler = OpenEngineFile(COMPILER_PATH);
    if (!compiler) {
        ReportLicenseNotice();
        return 1;
    }
    std::fclose(compiler);

    // Objects left by an earlier run that ended during a link would be taken for this run's.
    RemoveSharedBlock(LINK_FILES_BLOCK_NAME);
    RemoveSharedBlock(LINK_BLOCK_NAME);
    LinkBlocks link;
    if (MapSharedBlock(LINK_BLOCK_NAME, LINK_BLOCK_SIZE, true, &link.block) != 0) {
        ShowCommunicationFailure();
        return -1;
    }
    uint8_t* block = link.block.data;
    std::memset(block, 0, LINK_BLOCK_SIZE);
    SetLinkWord(block, LINK_VERSION, LINK_DATA_VERSION);
    SjisCopyBounded(reinterpret_cast<char*>(block + LINK_FOLDER), LINK_FOLDER_FIELD, g_programDir.data(),
                    g_programDir.size());

    WatchedProgram process;
    if (StartWatchedProgram(ResolveEnginePath(COMPILER_PATH), {"qz"}, "", &process) != 0) {
        ErrorBox(nullptr, Utf8ToCp932("TAVRENコンパイラを起動できませんでした。"));
        return 1;
    }
    // The one-time tables are built while the compiler works.
    InitEngineTables();

    // No time limit: the compiler takes as long as it needs, and a compiler that ends without
    // reporting ready ends the start silently (it reports its own errors). The quit request ends
    // the wait too; the compiler is then let go.
    while (GetLinkSignal(block, LINK_READY) != 1) {
        if (WaitForProgramEnd(&process, POLL_MS)) return 1;
        if (g_quitRequested.load()) {
            ReleaseWatchedProgram(&process);
            return 1;
        }
    }
    uint32_t count = GetLinkWord(block, LINK_FILE_COUNT);
    uint32_t filesSize = GetLinkWord(block, LINK_FILES_SIZE);
    if (filesSize == 0) filesSize = 16;
    if (MapSharedBlock(LINK_FILES_BLOCK_NAME, filesSize, false, &link.files) != 0) {
        // The compiler waits for a go that never comes; it is left to end on its own.
        ReleaseWatchedProgram(&process);
        ShowCommunicationFailure();
        return -1;
    }
    std::memset(link.files.data, 0, filesSize);
    SetLinkSignal(block, LINK_GO, 1);
    if (!AwaitProgramEnd(&process, g_quitRequested)) return 1;

    // The answer is read from a private copy of block 1, and from block 2 field by field, only as
    // far as the compiler left block 2: a compiler may have cut it after the go.
    std::array<uint8_t, LINK_BLOCK_SIZE> copy;
    std::memcpy(copy.data(), block, LINK_BLOCK_SIZE);
    CompilerAnswer answer;
    if (ReadCompilerAnswer(copy.data(), count, link.files.data, SharedBlockBytesHeld(link.files), &answer) != 0) {
        ShowCommunicationFailure();
        return -1;
    }
    if (answer.result != 1) return 1;
    // A game folder that cannot be entered is an answer the engine cannot use: the files it
    // writes would land elsewhere.
    if (SetWorkingFolder(ResolveEnginePath(answer.gameDir)) != 0) {
        ShowCommunicationFailure();
        return -1;
    }
    SetDeliveredFiles(std::move(answer.files));
    SjisCopyBounded(g_gameDir, ENGINE_PATH_SIZE, answer.gameDir.data(), answer.gameDir.size());
    return 0;
}
