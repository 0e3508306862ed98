/*
 * Makes seeded pseudo-random test bytes, and loads data files into strings through OpenDataFile.
 */
#include "support/pack_fixture.h"

#include <cstdlib>

#include "core/files.h"

std::string PatternBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        // Every seventh byte, starting at index 0, is the top byte of the state; the others are
        // 'a' plus its top 4 bits, so 'a' to 'p'.
        bytes[i] = static_cast<char>(i % 7 == 0 ? state >> 24 : 'a' + (state >> 28));
    }
    return bytes;
}

int LoadDataFile(const char* name, std::string* bytes, int reportErrors) {
    LoadedFile file{};
    int result = OpenDataFile(&file, name, reportErrors, 1);
    bytes->clear();
    if (result == 0) {
        // The loader's buffer is copied into the string and then freed here.
        bytes->assign(reinterpret_cast<const char*>(file.data), file.size);
        std::free(file.data);
    }
    return result;
}
