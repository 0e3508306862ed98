/*
 * Runs qzasm's link mode. It opens the engine's shared link block, reads the game folder and data
 * version from it, loads and assembles the named scripts from that folder, and hands the compiled
 * files back through a second shared block. AnswerLink follows a fixed handshake: create the file
 * block, publish the file count and size, raise READY, wait for GO, then copy the records and the
 * result. Once the link block is open, every failure still reaches AnswerLink, which sends
 * whatever answer was filled in by then.
 */
#include "qzasm/link.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "qzasm/assembler.h"
#include "qzasm/formats.h"
#include "shell/compiler_link.h"

int OpenLinkBlock(SharedBlock* block, std::string* error) {
    // Also fails when the mapped block is smaller than LINK_BLOCK_SIZE. The block is unmapped
    // before returning, so the caller has nothing to release.
    if (OpenSharedBlock(LINK_BLOCK_NAME, block) != 0 || block->size < LINK_BLOCK_SIZE) {
        UnmapSharedBlock(block);
        *error = "the engine's link block cannot be opened (qzasm --link runs only when the engine starts it)";
        return -1;
    }
    return 0;
}

std::string LinkGameFolder(const SharedBlock& block) {
    const char* folder = reinterpret_cast<const char*>(block.data + LINK_FOLDER);
    // strnlen keeps the read inside the field, even when the folder fills it with no zero byte.
    return std::string(folder, strnlen(folder, LINK_FOLDER_FIELD));
}

uint32_t LinkDataVersion(const SharedBlock& block) { return GetLinkWord(block.data, LINK_VERSION); }

int AnswerLink(SharedBlock* block, const LinkAnswer& answer, std::string* error) {
    // The engine is the program that started this one (the launcher hands over with exec): when
    // it ends, the go it would have sent never comes.
    pid_t engine = getppid();
    // Any old block of that name is removed before a new one is created, so none of its contents
    // carry over.
    SharedBlock files;
    RemoveSharedBlock(LINK_FILES_BLOCK_NAME);
    // The block is at least 16 bytes long, even when there are no records.
    int result = MapSharedBlock(LINK_FILES_BLOCK_NAME, std::max<size_t>(answer.records.size(), 16), true, &files);
    if (result != 0) {
        *error = "the link's file block cannot be made";
    } else {
        SetLinkWord(block->data, LINK_FILE_COUNT, answer.count);
        SetLinkWord(block->data, LINK_FILES_SIZE, answer.size);
        SetLinkSignal(block->data, LINK_READY, 1);
        // Polls every 10 ms. If the parent process id changes, the engine has exited, and the wait
        // ends with an error.
        while (GetLinkSignal(block->data, LINK_GO) != 1) {
            if (getppid() != engine) {
                *error = "the engine ended before it took the files";
                result = -1;
                break;
            }
            usleep(10000);
        }
    }
    if (result == 0) {
        // The copy is limited to the block's size.
        std::memcpy(files.data, answer.records.data(), std::min(answer.records.size(), files.size));
        block->data[LINK_RESULT] = static_cast<uint8_t>(answer.result);
        if (answer.folder) {
            // The field is zeroed first, so a shorter new folder leaves none of the old bytes
            // behind.
            std::memset(block->data + LINK_FOLDER, 0, LINK_FOLDER_FIELD);
            std::memcpy(block->data + LINK_FOLDER, answer.folder->data(),
                        std::min(answer.folder->size(), size_t{LINK_FOLDER_FIELD}));
        }
    }
    // Both blocks are unmapped on every path, so the caller's block cannot be used after this
    // returns.
    UnmapSharedBlock(&files);
    UnmapSharedBlock(block);
    return result;
}

int RunLinkMode(const std::vector<std::string>& scripts) {
    SharedBlock block;
    std::string error;
    if (OpenLinkBlock(&block, &error) != 0) {
        std::fprintf(stderr, "qzasm: %s\n", error.c_str());
        return 1;
    }
    LinkAnswer answer;
    std::vector<SourceFile> sources;
    // A version mismatch only records the error. The scripts are then skipped, but the engine is
    // still answered.
    if (LinkDataVersion(block) != LINK_DATA_VERSION) {
        error = "the engine expects data version " + std::to_string(LinkDataVersion(block)) + ", qzasm makes " +
                std::to_string(LINK_DATA_VERSION);
    }
    std::string folder = ResolveEnginePath(LinkGameFolder(block));
    for (size_t k = 0; error.empty() && k < scripts.size(); ++k) {
        std::ifstream in(folder + "/" + scripts[k], std::ios::binary);
        if (!in) error = "cannot read " + folder + "/" + scripts[k];
        // The name is the text after the last "/", or the whole path when it has none.
        std::string name = scripts[k].substr(scripts[k].find_last_of('/') + 1);
        sources.push_back({name, std::string(std::istreambuf_iterator<char>(in), {})});
    }
    CompiledSet set;
    if (error.empty() && scripts.empty()) error = "no scripts named";
    if (error.empty() && AssembleScripts(sources, &set, &error) == 0) {
        std::vector<std::pair<std::string, std::string>> files;
        // The "qzbin\" prefix uses a backslash separator, whatever the host uses.
        for (const auto& [name, bytes] : set.files) files.emplace_back("qzbin\\" + name, bytes);
        std::string records = MakeLinkRecords(files);
        // The size is carried in a u32, so anything larger is refused rather than cut.
        if (records.size() > UINT32_MAX) {
            error = "the compiled files exceed the 4 GiB that the link can carry";
        } else {
            answer = {static_cast<uint32_t>(files.size()), static_cast<uint32_t>(records.size()), std::move(records), 1,
                      std::nullopt};
        }
    }
    // A script error is this program's to report; the result keeps the engine from starting.
    if (!error.empty()) std::fprintf(stderr, "qzasm: %s\n", error.c_str());
    std::string linkError;
    if (AnswerLink(&block, answer, &linkError) != 0) {
        std::fprintf(stderr, "qzasm: %s\n", linkError.c_str());
        return 1;
    }
    // Exits with 0 only when the answer's result is 1.
    return answer.result == 1 ? 0 : 1;
}
