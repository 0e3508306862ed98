// TEMPORARY: stand-ins for the evaluator, variables and file layer until those branches land.
#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "core/errors.h"
#include "core/files.h"
#include "core/pack.h"
#include "platform/platform.h"

uint8_t g_scriptKey[4];
// The CRC-32 that zlib computes, started from 0.
uint32_t Crc32(const void* data, size_t length) {
    return static_cast<uint32_t>(crc32(0, static_cast<const Bytef*>(data), static_cast<uInt>(length)));
}
// Reads the whole file into a malloc'd buffer one byte larger than the file. size is the count
// actually read, and the caller frees data with free. A missing file returns -1 and is reported
// only when reportErrors is nonzero; the last parameter is unused.
int OpenDataFile(LoadedFile* record, const char* name, int reportErrors, int) {
    std::string path = ResolveEnginePath(name);
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        if (reportErrors) ReportErrorF(ERR_FILE_MISSING, 1, name);
        return -1;
    }
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    record->data = static_cast<uint8_t*>(malloc(n + 1));
    record->size = static_cast<uint32_t>(fread(record->data, 1, n, f));
    fclose(f);
    return 0;
}
int InitScrambleTables() { return 0; }
int LoadErrorTexts() {
    LoadedFile file{};
    if (OpenDataFile(&file, "qzbin\\qze.qzb", 1, 1) != 0) return -1;
    ParseErrorTexts(file.data, file.size);
    free(file.data);
    return 0;
}
