#include "script/save_data.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/errors.h"
#include "core/files.h"
#include "core/pack.h"
#include "core/sjis.h"
#include "platform/platform.h"
#include "script/args.h"
#include "script/commands.h"
#include "script/variables.h"

const char g_saveFolder[] = "save\\";
SaveLayerAccess g_saveLayerAccess;
std::vector<uint8_t> g_saveCache[SAVE_SLOTS];

namespace {

// zlib's deflate never shrinks data by more than this factor.
constexpr uint64_t MAX_INFLATE_RATIO = 1032;
// The largest raw variable record: type, dimension count, 8 dimensions, S and S bytes.
constexpr uint32_t MAX_VARIABLE_RAW = 4 + 4 + 4 * 8 + 4 + MAX_SAVE_DATA_SIZE;

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void SetU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    uint8_t bytes[4];
    SetU32(bytes, v);
    out->insert(out->end(), bytes, bytes + 4);
}

void PutBytes(std::vector<uint8_t>* out, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// Reads u32 fields from a block, never past its end.
struct BlockReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool U32(uint32_t* v) {
        if (size - pos < 4) return false;
        *v = GetU32(data + pos);
        pos += 4;
        return true;
    }
    size_t Left() const { return size - pos; }
};

// The raw data of a variable record.
int BuildVariableData(uint32_t variable, int64_t element, uint8_t isRef, std::vector<uint8_t>* raw) {
    const VariableRecord* var = FindVariable(variable);
    uint8_t type = var ? var->type : uint8_t{VAR_NONE};
    PutU32(raw, type);
    int64_t first = element, count = 1;
    if (isRef) {
        PutU32(raw, static_cast<uint32_t>(var ? var->dimCount : 0));
        for (int d = 0; var && d < var->dimCount; ++d) PutU32(raw, var->dims[d]);
        first = 0;
        count = var ? var->count : 0;
    } else {
        PutU32(raw, 0);
    }
    if (type == VAR_INT || type == VAR_FLOAT) {
        PutU32(raw, static_cast<uint32_t>(8 * count));
        for (int64_t i = 0; i < count; ++i) {
            if (type == VAR_INT) {
                int64_t v = FetchVarInt(variable, first + i);
                PutBytes(raw, &v, 8);
            } else {
                double v = FetchVarFloat(variable, first + i);
                PutBytes(raw, &v, 8);
            }
        }
    } else if (type == VAR_STRING) {
        uint64_t total = 0;
        for (int64_t i = 0; i < count; ++i) {
            const char* text = FetchVarString(variable, first + i);
            total += 4 + (text ? std::strlen(text) : 0);
        }
        // A record the loader would refuse is not written either.
        if (total > MAX_SAVE_DATA_SIZE) {
            ReportErrorAtF(ERR_SAVE_DATA_TOO_LARGE, 1, CommandName(CMD_SAVE_DATA));
            return -1;
        }
        PutU32(raw, static_cast<uint32_t>(total));
        for (int64_t i = 0; i < count; ++i) {
            const char* text = FetchVarString(variable, first + i);
            uint32_t length = static_cast<uint32_t>(text ? std::strlen(text) : 0);
            PutU32(raw, length);
            PutBytes(raw, text, length);
        }
    }
    return 0;
}

// 102140 with the errno's number and text in the runtime library's numbering.
int ReportWriteFailure(int command, const std::string& fileName, int linuxErrno) {
    int number = CrtErrorNumber(linuxErrno);
    const char* text = number >= 0 && g_crtErrorTexts[number] ? g_crtErrorTexts[number] : "";
    ReportErrorAtF(ERR_SAVE_WRITE, 1, CommandName(static_cast<uint32_t>(command)), fileName,
                   number >= 0 ? number : linuxErrno, text);
    return -1;
}

std::string SaveFilePath(const std::string& fileName) { return std::string(".\\") + g_saveFolder + fileName; }

// What the first `size` bytes of a save file say against it, in this order: 108030 without the
// magic; 108040 with the magic and another version, also when the file ends before its version
// is whole, as the version is checked before anything that follows it; 108030 for a file of this
// version shorter than `needed` bytes; else 0.
int HeaderRefusal(const uint8_t* head, size_t size, size_t needed) {
    if (size < 4 || std::memcmp(head, SAVE_MAGIC, 4) != 0) return ERR_SAVE_NOT_SAVE_FILE;
    if (size < 8 || GetU32(head + 4) != SAVE_FILE_VERSION) return ERR_SAVE_VERSION;
    return size < needed ? ERR_SAVE_NOT_SAVE_FILE : 0;
}

// The new save file from the old one (empty when there is none) and the cache: the old records
// in file order, each replaced by its slot's cached record when there is one, then the cached
// slots that were new to the file, in slot order; the table rebuilt. A damaged old file is
// refused (108030, 108040) and nothing is built; so is a file too large for 32-bit offsets (102140).
int BuildSaveFileImage(int command, const std::string& fileName, const std::vector<uint8_t>& old, bool exists,
                       std::vector<uint8_t>* out) {
    out->assign(SAVE_HEADER_SIZE, 0);
    std::memcpy(out->data(), SAVE_MAGIC, 4);
    SetU32(out->data() + 4, SAVE_FILE_VERSION);
    SetU32(out->data() + 12, SAVE_SLOTS);
    bool written[SAVE_SLOTS] = {};
    uint32_t records = 0;
    auto append = [&](uint32_t slot, const uint8_t* bytes, size_t size) {
        SetU32(out->data() + 16 + 4 * (slot - 1), static_cast<uint32_t>(out->size()));
        PutU32(out, slot);
        PutBytes(out, bytes, size);
        written[slot - 1] = true;
        ++records;
    };
    if (exists) {
        if (int refusal = HeaderRefusal(old.data(), old.size(), 8); refusal != 0) {
            ReportErrorAtF(refusal, 1, CommandName(static_cast<uint32_t>(command)));
            return -1;
        }
        // Walk the old records; each must lie whole inside the file, and the table must point at
        // each of them and at nothing else.
        bool damaged = old.size() < SAVE_HEADER_SIZE;
        uint32_t seen = 0;
        std::vector<std::pair<size_t, size_t>> spans;  // offset and size of each old record
        for (size_t at = SAVE_HEADER_SIZE; !damaged && at < old.size();) {
            if (old.size() - at < 4 + SAVE_RECORD_HEADER) {
                damaged = true;
                break;
            }
            uint32_t slot = GetU32(old.data() + at);
            size_t size = SAVE_RECORD_HEADER + GetU32(old.data() + at + 8);  // the compressed size
            if (slot < 1 || slot > SAVE_SLOTS || old.size() - at - 4 < size ||
                GetU32(old.data() + 16 + 4 * (slot - 1)) != at) {
                damaged = true;
                break;
            }
            spans.emplace_back(at, size);
            ++seen;
            at += 4 + size;
        }
        for (int s = 0; !damaged && s < SAVE_SLOTS; ++s) {
            if (GetU32(old.data() + 16 + 4 * s) != 0) --seen;
        }
        if (damaged || seen != 0) {
            ReportErrorAtF(ERR_SAVE_NOT_SAVE_FILE, 1, CommandName(static_cast<uint32_t>(command)));
            return -1;
        }
        for (const auto& [at, size] : spans) {
            uint32_t slot = GetU32(old.data() + at);
            const std::vector<uint8_t>& cached = g_saveCache[slot - 1];
            if (!cached.empty()) {
                append(slot, cached.data(), cached.size());
            } else {
                append(slot, old.data() + at + 4, size);
            }
        }
    }
    for (uint32_t slot = 1; slot <= SAVE_SLOTS; ++slot) {
        const std::vector<uint8_t>& cached = g_saveCache[slot - 1];
        if (!cached.empty() && !written[slot - 1]) append(slot, cached.data(), cached.size());
    }
    // Offsets are 32-bit: a file that would outgrow them is not written.
    if (out->size() > UINT32_MAX) return ReportWriteFailure(command, fileName, EFBIG);
    SetU32(out->data() + 8, records);
    return 0;
}

// Restores a variable record's raw data; every size is checked against the block before anything
// is stored, so a refused record changes nothing.
int RestoreVariable(int command, const uint8_t* raw, size_t rawSize, uint32_t variable, int64_t element,
                    uint8_t isRef) {
    const char* commandName = CommandName(static_cast<uint32_t>(command));
    BlockReader in{raw, rawSize};
    const VariableRecord* var = FindVariable(variable);
    uint8_t targetType = var ? var->type : uint8_t{VAR_NONE};
    uint32_t type = 0, dimCount = 0, dims[8] = {}, dataSize = 0;
    if (!in.U32(&type)) {
        ReportErrorAt(ERR_INTERNAL_CORRUPT, 1);
        return -1;
    }
    if (type != targetType) {
        if (type < VAR_INT || type > VAR_STRING) {
            ReportErrorAt(ERR_INTERNAL_CORRUPT, 1);
        } else {
            uint32_t declaring = targetType == VAR_INT ? 36 : targetType == VAR_FLOAT ? 20 : targetType == VAR_STRING ? 75 : 0;
            ReportErrorAtF(ERR_SAVE_TYPE_MISMATCH, 1, commandName, declaring ? CommandName(declaring) : "");
        }
        return -1;
    }
    if (!in.U32(&dimCount) || dimCount > 8) {
        ReportErrorAt(ERR_INTERNAL_CORRUPT, 1);
        return -1;
    }
    for (uint32_t d = 0; d < dimCount; ++d) {
        if (!in.U32(&dims[d])) {
            ReportErrorAt(ERR_INTERNAL_CORRUPT, 1);
            return -1;
        }
    }
    if (type < VAR_INT || type > VAR_STRING) return 0;  // a variable without values: nothing to restore
    if (!in.U32(&dataSize)) {
        ReportErrorAt(ERR_INTERNAL_CORRUPT, 1);
        return -1;
    }
    if (dataSize > MAX_SAVE_DATA_SIZE) {
        ReportErrorAtF(ERR_SAVE_DATA_TOO_LARGE, 1, commandName);
        return -1;
    }
    if (dataSize > in.Left()) {
        ReportErrorAt(ERR_INTERNAL_CORRUPT, 1);
        return -1;
    }
    if (isRef ? dimCount != static_cast<uint32_t>(var->dimCount) : dimCount != 0) {
        ReportErrorAtF(ERR_SAVE_DIM_COUNT, 1, commandName);
        return -1;
    }
    for (uint32_t d = 0; d < dimCount; ++d) {
        if (dims[d] != var->dims[d]) {
            ReportErrorAtF(ERR_SAVE_DIMS, 1, commandName);
            return -1;
        }
    }
    // Equal dimensions: the saved element count is the variable's (or 1 for one element).
    int64_t count = isRef ? var->count : 1;
    const uint8_t* data = raw + in.pos;
    if (type != VAR_STRING) {
        if (static_cast<uint64_t>(dataSize) != 8 * static_cast<uint64_t>(count)) {
            ReportErrorAt(ERR_INTERNAL_CORRUPT, 1);
            return -1;
        }
        for (int64_t i = 0; i < count && element + i < var->count; ++i) {
            if (type == VAR_INT) {
                int64_t v;
                std::memcpy(&v, data + 8 * i, 8);
                StoreVarInt(variable, element + i, v);
            } else {
                double v;
                std::memcpy(&v, data + 8 * i, 8);
                StoreVarFloat(variable, element + i, v);
            }
        }
        return 0;
    }
    // Strings: the lengths must walk the data exactly.
    BlockReader strings{data, dataSize};
    for (int64_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if (!strings.U32(&length) || length > strings.Left()) {
            ReportErrorAt(ERR_INTERNAL_CORRUPT, 1);
            return -1;
        }
        strings.pos += length;
    }
    if (strings.Left() != 0) {
        ReportErrorAt(ERR_INTERNAL_CORRUPT, 1);
        return -1;
    }
    strings.pos = 0;
    for (int64_t i = 0; i < count && element + i < var->count; ++i) {
        uint32_t length = 0;
        strings.U32(&length);
        if (SetStringElement(variable, element + i, reinterpret_cast<const char*>(data + strings.pos), length) != 0) {
            return -1;
        }
        strings.pos += length;
    }
    return 0;
}

// The slot of argument id 1: its low 32 bits, 1 to 1024, reported as the range check does.
int SaveSlotArg(int command, uint32_t* slot) {
    int64_t value = NumberArg(1);
    uint32_t low = static_cast<uint32_t>(value);
    if (low < 1 || low > SAVE_SLOTS) {
        ReportErrorAtF(ERR_ARG_RANGE, 1, CommandName(static_cast<uint32_t>(command)), SaveArgName(command, 1), value, 1,
                       SAVE_SLOTS);
        return -1;
    }
    *slot = low;
    return 0;
}

bool ReadAt(FILE* file, long offset, void* out, size_t size) {
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(out, 1, size, file) == size;
}

}  // namespace

const char* SaveArgName(int command, int id) {
    if (!g_commands || static_cast<uint32_t>(command) >= g_commandCount) return "";
    const char* name = g_commands[command].argNames[id];
    return name ? name : "";
}

void InitSaveData() { FreeSaveCache(-1); }

void ShutdownSaveData() { FreeSaveCache(-1); }

void FreeSaveCache(int slotIndex) {
    if (slotIndex == -1) {
        for (std::vector<uint8_t>& cached : g_saveCache) std::vector<uint8_t>().swap(cached);
    } else if (slotIndex >= 0 && slotIndex < SAVE_SLOTS) {
        std::vector<uint8_t>().swap(g_saveCache[slotIndex]);
    }
}

int BuildSaveRecord(int slotIndex, uint32_t variable, int64_t element, uint8_t isRef) {
    if (slotIndex < 0 || slotIndex >= SAVE_SLOTS) return -1;
    std::vector<uint8_t> raw;
    try {
        if (BuildVariableData(variable, element, isRef, &raw) != 0) return -1;
    } catch (const std::bad_alloc&) {
        ErrorBox(nullptr, "Compress Error.");
        return -1;
    }
    return CacheSaveRecord(slotIndex, RECORD_VARIABLE, raw);
}

int CacheSaveRecord(int slotIndex, uint8_t kind, const std::vector<uint8_t>& raw) {
    if (slotIndex < 0 || slotIndex >= SAVE_SLOTS) return -1;
    try {
        // Sized by zlib's own bound, so the compression cannot run out of room.
        uLongf compressedSize = compressBound(static_cast<uLong>(raw.size()));
        std::vector<uint8_t> record(SAVE_RECORD_HEADER + compressedSize);
        record[0] = kind;
        record[1] = 1;
        if (compress2(record.data() + SAVE_RECORD_HEADER, &compressedSize, raw.data(),
                      static_cast<uLong>(raw.size()), 1) != Z_OK) {
            ErrorBox(nullptr, "Compress Error.");
            return -1;
        }
        SetU32(record.data() + 4, static_cast<uint32_t>(compressedSize));
        SetU32(record.data() + 8, static_cast<uint32_t>(raw.size()));
        record.resize(SAVE_RECORD_HEADER + compressedSize);
        g_saveCache[slotIndex] = std::move(record);
    } catch (const std::bad_alloc&) {
        ErrorBox(nullptr, "Compress Error.");
        return -1;
    }
    return 0;
}

void CreateSaveFolder(const char* name) { MakeEngineFolder(std::string(g_gameDir) + name); }

int PrepareSaveFileName(int command, std::string* name) {
    LowerCaseAscii(name->data());
    name->resize(std::strlen(name->c_str()));
    for (size_t i = 0; i < name->size(); ++i) {
        if (IsSjisLead(static_cast<uint8_t>((*name)[i]))) {
            ++i;
        } else if ((*name)[i] == '/') {
            (*name)[i] = '\\';
        }
    }
    const char* commandName = CommandName(static_cast<uint32_t>(command));
    if (name->size() > MAX_SAVE_NAME) {
        ReportErrorAtF(ERR_SAVE_NAME_TOO_LONG, 1, commandName, *name);
        return -1;
    }
    for (size_t i = 0; i < name->size(); ++i) {
        if (IsSjisLead(static_cast<uint8_t>((*name)[i]))) {
            ++i;
        } else if ((*name)[i] == '\\') {
            ReportErrorAtF(ERR_SAVE_NAME_BACKSLASH, 1, commandName, *name);
            return -1;
        }
    }
    if (!EndsWithNoCase(name->c_str(), ".sd")) name->append(".sd");
    return 0;
}

int WriteSaveFile(int command, const std::string& fileName) {
    std::string path = SaveFilePath(fileName);
    std::vector<uint8_t> old, image;
    bool exists = false;
    try {
        FILE* file = OpenEngineFile(path);
        if (!file) {
            int error = errno;
            // Only a file that is not there is made anew; one that cannot be read is left alone.
            if (error != ENOENT) return ReportWriteFailure(command, fileName, error);
            CreateSaveFolder(g_saveFolder);
        } else {
            exists = true;
            uint8_t buffer[16384];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) old.insert(old.end(), buffer, buffer + n);
            int error = std::ferror(file) ? errno : 0;
            std::fclose(file);
            if (error) return ReportWriteFailure(command, fileName, error);
        }
        if (BuildSaveFileImage(command, fileName, old, exists, &image) != 0) return -1;
    } catch (const std::bad_alloc&) {
        ReportErrorAt(ERR_OUT_OF_MEMORY, 1);
        return -1;
    }
    int error = ReplaceEngineFile(path, image.data(), image.size());
    if (error != 0) return ReportWriteFailure(command, fileName, error);
    return 0;
}

int ReadSaveRecord(int command, const std::string& fileName, uint32_t slot, uint8_t wantedKind,
                   std::vector<uint8_t>* raw) {
    const char* commandName = CommandName(static_cast<uint32_t>(command));
    FILE* file = OpenEngineFile(SaveFilePath(fileName));
    if (!file) {
        ReportErrorAtF(ERR_SAVE_OPEN, 1, commandName, SaveArgName(command, 0), fileName);
        return -1;
    }
    // Header, the slot's table entry and the record's header; a short read is a damaged file.
    uint8_t header[16], entry[4], record[SAVE_RECORD_HEADER];
    uint32_t offset = 0;
    long fileSize = -1;
    int refusal = HeaderRefusal(header, std::fread(header, 1, sizeof header, file), sizeof header);
    if (refusal != 0) {
        // Another file, another version, or a header cut short: nothing more is read.
    } else if (slot < 1 || slot > SAVE_SLOTS || !ReadAt(file, static_cast<long>(16 + 4 * (slot - 1)), entry, 4)) {
        refusal = ERR_SAVE_NOT_SAVE_FILE;
    } else if ((offset = GetU32(entry)) == 0) {
        std::fclose(file);
        ReportErrorAtF(ERR_SAVE_SLOT_EMPTY, 1, commandName, SaveArgName(command, 1));
        return -1;
    } else if (offset < SAVE_HEADER_SIZE || !ReadAt(file, static_cast<long>(offset) + 4, record, sizeof record) ||
               std::fseek(file, 0, SEEK_END) != 0 || (fileSize = std::ftell(file)) < 0 ||
               GetU32(record + 4) > static_cast<uint64_t>(fileSize) - offset - 4 - sizeof record) {
        refusal = ERR_SAVE_NOT_SAVE_FILE;
    } else if (record[0] != RECORD_VARIABLE && record[0] != RECORD_LAYER) {
        refusal = ERR_INTERNAL_CORRUPT;
    } else if (record[0] != wantedKind) {
        refusal = wantedKind == RECORD_VARIABLE ? ERR_SAVE_IMAGE_INTO_VARIABLE : ERR_SAVE_VARIABLE_INTO_IMAGE;
    } else if (wantedKind == RECORD_VARIABLE && GetU32(record + 8) > MAX_VARIABLE_RAW) {
        refusal = ERR_SAVE_DATA_TOO_LARGE;
    } else if (GetU32(record + 8) > MAX_INFLATE_RATIO * uint64_t{GetU32(record + 4)} + 64) {
        // No zlib stream of that size inflates to the raw size given: the record is damaged, and
        // its raw size is not allocated.
        refusal = ERR_SAVE_NOT_SAVE_FILE;
    }
    if (refusal != 0) {
        std::fclose(file);
        ReportErrorAtF(refusal, 1, commandName);
        return -1;
    }
    uint32_t compressedSize = GetU32(record + 4);
    uint32_t rawSize = GetU32(record + 8);
    std::vector<uint8_t> compressed;
    try {
        compressed.resize(compressedSize);
        raw->resize(rawSize);
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        ErrorBox(nullptr, "%s", Utf8ToCp932("[Load]メモリ不足エラーです。"));
        return -1;
    }
    bool read = ReadAt(file, static_cast<long>(offset) + 4 + static_cast<long>(sizeof record), compressed.data(),
                       compressedSize);
    std::fclose(file);
    if (!read) {
        ReportErrorAtF(ERR_SAVE_NOT_SAVE_FILE, 1, commandName);
        return -1;
    }
    uLongf produced = rawSize;
    if (uncompress(raw->data(), &produced, compressed.data(), compressedSize) != Z_OK || produced != rawSize) {
        ErrorBox(nullptr, "Load Error.");
        return -1;
    }
    return 0;
}

int LoadSaveSlot(int command, const std::string& fileName, uint32_t slot, uint32_t variable, int64_t element,
                 uint8_t isRef) {
    std::vector<uint8_t> raw;
    if (ReadSaveRecord(command, fileName, slot, RECORD_VARIABLE, &raw) != 0) return -1;
    return RestoreVariable(command, raw.data(), raw.size(), variable, element, isRef);
}

int CrtErrorNumber(int linuxErrno) {
    // The runtime library numbers these as the classic Unix list does; 15, 26 and 35 are unused
    // there, and EDEADLK is 36.
    static const struct {
        int linuxErrno;
        int number;
    } kMeanings[] = {
        {EPERM, 1},   {ENOENT, 2},  {ESRCH, 3},   {EINTR, 4},   {EIO, 5},     {ENXIO, 6},   {E2BIG, 7},
        {ENOEXEC, 8}, {EBADF, 9},   {ECHILD, 10}, {EAGAIN, 11}, {ENOMEM, 12}, {EACCES, 13}, {EFAULT, 14},
        {EBUSY, 16},  {EEXIST, 17}, {EXDEV, 18},  {ENODEV, 19}, {ENOTDIR, 20}, {EISDIR, 21}, {EINVAL, 22},
        {ENFILE, 23}, {EMFILE, 24}, {ENOTTY, 25}, {EFBIG, 27},  {ENOSPC, 28}, {ESPIPE, 29}, {EROFS, 30},
        {EMLINK, 31}, {EPIPE, 32},  {EDOM, 33},   {ERANGE, 34}, {EDEADLK, 36},
        // Linux's own numbers with a meaning the list has.
        {EDQUOT, 28}, {ETXTBSY, 16},
    };
    if (linuxErrno == 0) return 0;
    for (const auto& m : kMeanings) {
        if (m.linuxErrno == linuxErrno) return m.number;
    }
    return -1;
}

namespace {
// The layer of id 3, looked up before anything else; false after a report.
bool FindLayerArg(int command, void** layer) {
    *layer = nullptr;
    if (!HasArg(3)) return true;
    *layer = g_saveLayerAccess.find ? g_saveLayerAccess.find(command, StringArg(3)) : nullptr;
    return *layer != nullptr;
}
}  // namespace

int SaveDataFromArgs() {
    const char* commandName = CommandName(CMD_SAVE_DATA);
    void* layer = nullptr;
    if (!FindLayerArg(CMD_SAVE_DATA, &layer)) return -1;
    std::string fileName;
    if (HasArg(0)) {
        fileName = StringArg(0);
        if (PrepareSaveFileName(CMD_SAVE_DATA, &fileName) != 0) return -1;
    }
    if (HasArg(1)) {
        uint32_t slot = 0;
        if (SaveSlotArg(CMD_SAVE_DATA, &slot) != 0) return -1;
        if (!g_saveCache[slot - 1].empty()) {
            ReportErrorAtF(ERR_SAVE_SLOT_CACHED, 1, commandName, SaveArgName(CMD_SAVE_DATA, 1), slot);
            return -1;
        }
        std::vector<uint8_t> raw;
        if (layer && (g_saveLayerAccess.serialise(layer, &raw) != 0 ||
                      CacheSaveRecord(static_cast<int>(slot - 1), RECORD_LAYER, raw) != 0)) {
            return -1;
        }
        // Without a layer or a variable (id 2) there is nothing to cache.
        ArgVarRef var = VarRefArg(2);
        if (!layer && var.present && BuildSaveRecord(static_cast<int>(slot - 1), static_cast<uint32_t>(var.variable),
                                                     var.element, var.reference) != 0) {
            return -1;
        }
    }
    if (!HasArg(0)) return 0;
    if (WriteSaveFile(CMD_SAVE_DATA, fileName) != 0) return -1;
    FreeSaveCache(-1);
    return 0;
}

int LoadDataFromArgs() {
    void* layer = nullptr;
    if (!FindLayerArg(CMD_LOAD_DATA, &layer)) return -1;
    std::string fileName;
    if (HasArg(0)) {
        fileName = StringArg(0);
        if (PrepareSaveFileName(CMD_LOAD_DATA, &fileName) != 0) return -1;
    } else {
        ReportErrorAtF(ERR_SAVE_OPEN, 1, CommandName(CMD_LOAD_DATA), SaveArgName(CMD_LOAD_DATA, 0), "");
        return -1;
    }
    if (!HasArg(1)) {
        ReportErrorAtF(ERR_SAVE_SLOT_EMPTY, 1, CommandName(CMD_LOAD_DATA), SaveArgName(CMD_LOAD_DATA, 1));
        return -1;
    }
    uint32_t slot = 0;
    if (SaveSlotArg(CMD_LOAD_DATA, &slot) != 0) return -1;
    if (layer) {
        std::vector<uint8_t> raw;
        if (ReadSaveRecord(CMD_LOAD_DATA, fileName, slot, RECORD_LAYER, &raw) != 0) return -1;
        return g_saveLayerAccess.restore(CMD_LOAD_DATA, StringArg(3), raw.data(), raw.size());
    }
    ArgVarRef var = VarRefArg(2);
    if (!var.present) return 0;  // no variable to restore into
    return LoadSaveSlot(CMD_LOAD_DATA, fileName, slot, static_cast<uint32_t>(var.variable), var.element,
                        var.reference) == 0
               ? 0
               : -1;
}
