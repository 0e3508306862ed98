// The compiler link's answer: the first 512 bytes are block 1 (zero-padded when shorter), the
// rest is block 2, and the file count is block 1's word at offset 16, as the compiler wrote them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "shell/compiler_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t block[LINK_BLOCK_SIZE] = {};
    size_t head = size < LINK_BLOCK_SIZE ? size : LINK_BLOCK_SIZE;
    if (head > 0) std::memcpy(block, data, head);
    // Block 2 in a buffer of its own size, so that any read past it is caught.
    std::vector<uint8_t> files(data + head, data + size);
    CompilerAnswer answer;
    if (ReadCompilerAnswer(block, GetLinkWord(block, LINK_FILE_COUNT), files.data(), files.size(), &answer) == 0) {
        size_t total = 0;
        for (const DeliveredFile& file : answer.files) total += file.name.size() + file.data.size();
        if (total > files.size()) __builtin_trap();
    }
    return 0;
}
