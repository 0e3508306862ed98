/*
 * Reads the compiled files under "qzbin\" into globals and gives start-up its first thread
 * position. Each Load function reads a whole file into a vector through ReadCompiledFile and hands
 * the bytes to its Parse function, which checks every count and length against the image before
 * using it. LoadCompiledData runs them in a fixed order because later checks depend on earlier
 * results: qzv.qzb's variable numbers are checked against the count InitVariables set from
 * qzt.qzb, and the labels' script numbers against g_scriptCount from qzt_list.qzb. The qzv.qzb
 * image stays in s_variableImage so InitScriptVariables can walk it again for each scope.
 */
#include "script/compiled_data.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "core/tree.h"
#include "script/commands.h"
#include "script/evaluator.h"
#include "script/script_file.h"
#include "script/script_thread.h"
#include "script/values.h"
#include "script/variables.h"

// g_scripts and g_scriptNames both hold g_scriptCount entries; FreeScriptTables frees them
// together and zeroes the count.
uint32_t g_scriptCount = 0;
char** g_scriptNames = nullptr;
ScriptFile** g_scripts = nullptr;
uint32_t g_scriptIndexValue = 0;
uint32_t g_labelCount = 0;
LabelRecord* g_labels = nullptr;
// Filled from qzl.qzb's 256 bucket words by ParseLabelTable, which always forces bucket 0 to 0.
uint32_t g_labelBuckets[LABEL_BUCKETS];

namespace {

const char* const QZT_PATH = "qzbin\\qzt.qzb";
const char* const QZT_LIST_PATH = "qzbin\\qzt_list.qzb";
const char* const QZV_PATH = "qzbin\\qzv.qzb";
const char* const QZL_PATH = "qzbin\\qzl.qzb";

std::vector<uint8_t> s_variableImage;  // qzv.qzb, kept for the scripts' local variables

// Both readers decode little-endian values, so the files read the same on any host byte order.
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Reports the file as malformed and returns -1, so a parser can fail in a single return.
int ReportMalformed(const char* path) {
    ReportErrorF(ERR_COMPILED_FILE_MALFORMED, 1, path);
    return -1;
}

// Allocates length + 1 zeroed bytes, so the copy is always NUL-terminated; null bytes with length
// 0 give "", and the result is null only when allocation fails.
char* CopyName(const uint8_t* bytes, size_t length) {
    auto* name = static_cast<char*>(AllocZeroed(length + 1));
    if (name && length) std::memcpy(name, bytes, length);
    return name;
}

// Each array is tested before use because a failed parse can leave g_scriptCount set while one
// array is still null.
void FreeScriptTables() {
    for (uint32_t n = 0; n < g_scriptCount; ++n) {
        if (g_scripts) FreeScriptFile(g_scripts[n]);
        if (g_scriptNames) std::free(g_scriptNames[n]);
    }
    std::free(g_scripts);
    std::free(g_scriptNames);
    g_scripts = nullptr;
    g_scriptNames = nullptr;
    g_scriptCount = 0;
}

void FreeLabels() {
    for (uint32_t k = 0; k < g_labelCount; ++k) std::free(g_labels[k].name);
    std::free(g_labels);
    g_labels = nullptr;
    g_labelCount = 0;
    std::fill(std::begin(g_labelBuckets), std::end(g_labelBuckets), 0u);
}

// A variable record of qzv.qzb as walked: its fields and where its initial value lies.
struct VariableEntry {
    uint8_t scope;
    uint16_t script;
    uint16_t number;
    uint8_t type;
    uint8_t dimCount;
    uint32_t dims[MAX_DIMENSIONS];
    const uint8_t* value;  // 8 bytes, or for a string the expression
    uint16_t valueLength;
};

// Reads the record at *at; false when it does not fit the image or is not well formed.
bool TakeVariableEntry(const std::vector<uint8_t>& image, size_t* at, VariableEntry* entry) {
    const size_t size = image.size();
    const uint8_t* p = image.data() + *at;
    // The fixed head is scope, script (u16), number (u16), type and dimension count, 7 bytes in
    // all; every later test compares against size - *at, so no sum can reach past the image end.
    if (size - *at < 7) return false;
    entry->scope = p[0];
    entry->script = ReadU16(p + 1);
    entry->number = ReadU16(p + 3);
    entry->type = p[5];
    entry->dimCount = p[6];
    size_t used = 7;
    // A type outside VAR_INT..VAR_STRING or too many dimensions rejects the record before any
    // dimension is read.
    if (entry->dimCount > MAX_DIMENSIONS || entry->type < VAR_INT || entry->type > VAR_STRING) return false;
    if (size - *at < used + 4u * entry->dimCount) return false;
    for (int d = 0; d < entry->dimCount; ++d) entry->dims[d] = ReadU32(p + used + 4 * d);
    used += 4u * entry->dimCount;
    // For example, a string with 2 dimensions and a 5-byte expression takes 7 + 8 + 2 + 5 = 22
    // bytes, and an int with no dimensions takes 7 + 8 = 15.
    if (entry->type == VAR_STRING) {
        if (size - *at < used + 2) return false;
        entry->valueLength = ReadU16(p + used);
        used += 2;
    } else {
        entry->valueLength = 8;
    }
    if (size - *at < used + entry->valueLength) return false;
    // value points into image, so it stays usable only while that vector is not reassigned or
    // cleared.
    entry->value = p + used;
    *at += used + entry->valueLength;
    return true;
}

// Reads a compiled file through the file layer into an owned buffer; -1 when it cannot be read
// (the file layer has reported why).
int ReadCompiledFile(const char* path, std::vector<uint8_t>* out) {
    LoadedFile file{};
    // The data is copied into out and the file layer's buffer is freed at once, so the caller owns
    // only the vector.
    if (OpenDataFile(&file, path, 1, 1) != 0) return -1;
    out->assign(file.data, file.data + file.size);
    std::free(file.data);
    return 0;
}

}  // namespace

int ParseScriptIndex(const uint8_t* image, size_t size) {
    // A 16-byte header: version at 4, the variable count less one at 8, and g_scriptIndexValue at
    // 12.
    if (size < 16) return ReportMalformed(QZT_PATH);
    if (ReadU32(image + 4) != COMPILED_DATA_VERSION) {
        ReportError(ERR_COMPILED_VERSION, 1);
        return -1;
    }
    // Every system number gets a record, and variable numbers are 16 bits wide everywhere.
    uint64_t count = uint64_t{ReadU32(image + 8)} + 1;
    // The sum is taken in 64 bits so a stored 0xFFFFFFFF cannot wrap to 0; a stored 99 gives 100,
    // which is then clamped to MIN_VARIABLE_COUNT..MAX_VARIABLE_COUNT.
    count = std::clamp<uint64_t>(count, MIN_VARIABLE_COUNT, MAX_VARIABLE_COUNT);
    g_scriptIndexValue = ReadU32(image + 12);
    return InitVariables(static_cast<uint32_t>(count));
}

int AllocScriptRecords() {
    // At least one element is allocated, so a list of zero scripts still gets a non-null table.
    g_scripts = static_cast<ScriptFile**>(AllocZeroed(sizeof(ScriptFile*) * std::max<uint32_t>(g_scriptCount, 1)));
    if (!g_scripts) {
        ReportError(ERR_OUT_OF_MEMORY, 1);
        return -1;
    }
    return 0;
}

int ParseScriptNameList(const uint8_t* image, size_t size) {
    FreeScriptTables();
    // Failures return 1, like LoadScriptNameList, and every failure path frees both tables so no
    // half-built list survives.
    auto malformed = [] {
        ReportMalformed(QZT_LIST_PATH);
        FreeScriptTables();
        return 1;
    };
    // A 12-byte header holds the count at 8; each record is the number (4), the name length (4),
    // the name, then 16 bytes this parser skips.
    if (size < 12) return malformed();
    uint32_t count = ReadU32(image + 8);
    // A record takes at least 24 bytes.
    if (count > (size - 12) / 24) return malformed();
    g_scriptCount = count;
    g_scriptNames = static_cast<char**>(AllocZeroed(sizeof(char*) * std::max<uint32_t>(count, 1)));
    if (!g_scriptNames || AllocScriptRecords() != 0) {
        if (!g_scriptNames) ReportError(ERR_OUT_OF_MEMORY, 1);
        FreeScriptTables();
        return 1;
    }
    size_t at = 12;
    for (uint32_t k = 0; k < count; ++k) {
        if (size - at < 8) return malformed();
        uint32_t number = ReadU32(image + at);
        uint32_t length = ReadU32(image + at + 4);
        // The right side is 64-bit, so a huge length cannot wrap past the test; size - at - 8
        // cannot underflow after the 8-byte check.
        if (size - at - 8 < uint64_t{length} + 16) return malformed();
        // Numbers index the tables directly, so one at or past count fails the whole list.
        if (number >= count) {
            ReportError(ERR_SCRIPT_NUMBER_RANGE, 1);
            FreeScriptTables();
            return 1;
        }
        std::free(g_scriptNames[number]);  // a number listed twice keeps its last name
        g_scriptNames[number] = CopyName(image + at + 8, length);
        at += 8 + size_t{length} + 16;
    }
    // A number the list lacks still has a name, so every report can show one.
    for (uint32_t n = 0; n < count; ++n) {
        if (!g_scriptNames[n]) g_scriptNames[n] = CopyName(nullptr, 0);
        if (!g_scriptNames[n]) {
            ReportError(ERR_OUT_OF_MEMORY, 1);
            FreeScriptTables();
            return 1;
        }
    }
    return 0;
}

int ParseVariableFile(const uint8_t* image, size_t size) {
    s_variableImage.clear();
    if (size < 10) return ReportMalformed(QZV_PATH);
    // The copy outlives the caller's buffer; this walk and every later one run on the copy.
    s_variableImage.assign(image, image + size);
    // Walk every record once here, so the later walks meet only well-formed records.
    uint16_t count = ReadU16(image + 8);
    size_t at = 10;
    VariableEntry entry;
    // Only the first count records are checked and later walked; any bytes after them are kept but
    // never read.
    for (uint32_t k = 0; k < count; ++k) {
        // A bad record clears the copy, so InitScriptVariables then finds fewer than 10 bytes and
        // declares nothing.
        if (!TakeVariableEntry(s_variableImage, &at, &entry)) {
            s_variableImage.clear();
            return ReportMalformed(QZV_PATH);
        }
    }
    return 0;
}

int InitScriptVariables(int scope) {
    // With no parsed image there is nothing to declare, and this is not an error.
    if (s_variableImage.size() < 10) return 0;
    // One static buffer of STRING_VALUE_SIZE is reused for the evaluated initial value of each
    // string record.
    static char text[STRING_VALUE_SIZE];
    uint16_t count = ReadU16(s_variableImage.data() + 8);
    size_t at = 10;
    VariableEntry entry;
    for (uint32_t k = 0; k < count; ++k) {
        if (!TakeVariableEntry(s_variableImage, &at, &entry)) return ReportMalformed(QZV_PATH);
        // Every record is checked, wanted or not, against the count InitVariables set from
        // qzt.qzb, so ParseScriptIndex must have run first.
        if (entry.number >= g_variableCount) {
            ReportError(ERR_VARIABLE_NUMBER_RANGE, 1);
            return -1;
        }
        // A scope of -1 picks the records whose scope byte is 1; any other value picks scope byte
        // 2 with a matching script field, so scope 5 takes the records marked (2, 5).
        bool wanted = scope < 0 ? entry.scope == 1 : (entry.scope == 2 && entry.script == scope);
        if (!wanted) continue;
        int result = 0;
        // Numeric initial values are copied as 8 raw bytes into an int64_t or a double, in host
        // representation.
        if (entry.type == VAR_INT) {
            int64_t value;
            std::memcpy(&value, entry.value, 8);
            result = DeclareIntVar(entry.number, entry.dimCount, entry.dims, value);
        } else if (entry.type == VAR_FLOAT) {
            double value;
            std::memcpy(&value, entry.value, 8);
            result = DeclareFloatVar(entry.number, entry.dimCount, entry.dims, value);
        } else {
            text[0] = '\0';
            // A string's initial value is an expression that is evaluated now; the length it
            // returns goes to the declaration along with the text.
            uint32_t length = EvalStringExpr(text, sizeof text, entry.value, entry.valueLength);
            result = DeclareStringVar(entry.number, entry.dimCount, entry.dims, text, length);
        }
        // The first failing declaration stops the walk, and the variables declared before it stay
        // declared.
        if (result != 0) return -1;
    }
    return 0;
}

// The layout is a 12-byte header with the count at 8, then 256 four-byte bucket words, then
// records made of a length byte, the name, crc (4), pc (4), script number (2), and the if and loop
// depths (1 byte each).
int ParseLabelTable(const uint8_t* image, size_t size) {
    FreeLabels();
    const size_t recordsStart = 12 + 4 * LABEL_BUCKETS;
    if (size < recordsStart) return ReportMalformed(QZL_PATH);
    uint32_t count = ReadU32(image + 8);
    // A record takes at least 13 bytes.
    if (count > (size - recordsStart) / 13) return ReportMalformed(QZL_PATH);
    g_labels = static_cast<LabelRecord*>(AllocZeroed(sizeof(LabelRecord) * std::max<uint32_t>(count, 1)));
    if (!g_labels) {
        ReportError(ERR_OUT_OF_MEMORY, 1);
        return -1;
    }
    for (int b = 0; b < LABEL_BUCKETS; ++b) g_labelBuckets[b] = ReadU32(image + 12 + 4 * b);
    // Bucket 0 is always 0, whatever the file holds there.
    g_labelBuckets[0] = 0;
    size_t at = recordsStart;
    for (uint32_t k = 0; k < count; ++k) {
        // A short or invalid record only breaks the loop; the count test after the loop turns that
        // into a malformed report and frees the labels read so far.
        if (at >= size) break;
        size_t length = image[at];
        if (size - at < 1 + length + 12) break;
        const uint8_t* p = image + at + 1 + length;
        LabelRecord& label = g_labels[k];
        label.crc = ReadU32(p);
        label.pc = ReadU32(p + 4);
        label.scriptNo = ReadU16(p + 8);
        label.ifDepth = p[10];
        label.loopDepth = p[11];
        // Depths index the 64-level block stacks; the script must be one of the list's.
        if (label.scriptNo >= g_scriptCount || label.ifDepth >= MAX_NEST || label.loopDepth >= MAX_NEST) break;
        label.name = CopyName(image + at + 1, length);
        if (!label.name) {
            // g_labelCount counts only the labels whose name was allocated, so FreeLabels frees
            // exactly those.
            g_labelCount = k;
            ReportError(ERR_OUT_OF_MEMORY, 1);
            FreeLabels();
            return -1;
        }
        g_labelCount = k + 1;
        at += 1 + length + 12;
    }
    if (g_labelCount != count) {
        FreeLabels();
        return ReportMalformed(QZL_PATH);
    }
    return 0;
}

int LoadScriptIndex() {
    std::vector<uint8_t> image;
    if (ReadCompiledFile(QZT_PATH, &image) != 0) return -1;
    return ParseScriptIndex(image.data(), image.size());
}

int LoadScriptNameList() {
    std::vector<uint8_t> image;
    // A read failure returns 1 here, matching ParseScriptNameList's failure value.
    if (ReadCompiledFile(QZT_LIST_PATH, &image) != 0) return 1;
    return ParseScriptNameList(image.data(), image.size());
}

int LoadVariableFile() {
    std::vector<uint8_t> image;
    if (ReadCompiledFile(QZV_PATH, &image) != 0) return -1;
    return ParseVariableFile(image.data(), image.size());
}

int LoadLabelTable() {
    // A missing label table is reported like every other compiled file: start-up cannot go on
    // without it, and must not end without a word.
    std::vector<uint8_t> image;
    if (ReadCompiledFile(QZL_PATH, &image) != 0) return -1;
    return ParseLabelTable(image.data(), image.size());
}

int LoadCompiledData() {
    if (LoadErrorTexts() != 0) return -1;
    if (LoadCommandTable() != 0) return -1;
    if (LoadScriptIndex() != 0) return -1;
    if (LoadScriptNameList() != 0) return -1;
    if (LoadVariableFile() != 0) return -1;
    // Only the records whose scope byte is 1 are declared here.
    if (InitScriptVariables(-1) != 0) return -1;
    if (LoadLabelTable() != 0) return -1;

    static const char START_LABEL[] = "SYSTEM_START";
    int label = FindLabel(START_LABEL, sizeof START_LABEL - 1);
    // The "SYSTEM" leaf under the thread tree root carries the ScriptThread to start; without it
    // start-up fails and this function reports nothing itself.
    TreeNode* node = g_threadTreeRoot ? FindChildNode(g_threadTreeRoot, "SYSTEM", 6, NodeKind::LEAF) : nullptr;
    if (!node || !node->payload) return -1;
    // Without the start label or its script there is nothing to run: fail the start-up.
    if (label < 0 || !LoadScriptFile(g_labels[label].scriptNo)) {
        ReportErrorF(ERR_START_LABEL_MISSING, 1, START_LABEL);
        return -1;
    }
    // The thread starts at the label's pc with the label's block depths, so a start label inside
    // open IF or LOOP blocks resumes with those levels counted.
    const LabelRecord& start = g_labels[label];
    auto* thread = static_cast<ScriptThread*>(node->payload);
    AttachThreadToScript(thread, start.scriptNo);
    thread->pc = start.pc;
    thread->ifDepth = static_cast<int8_t>(start.ifDepth);
    thread->loopDepth = static_cast<int8_t>(start.loopDepth);
    return 0;
}

// Init frees whatever an earlier load left by running the shutdown.
void InitCompiledData() { ShutdownCompiledData(); }

void ShutdownCompiledData() {
    FreeScriptTables();
    FreeLabels();
    s_variableImage.clear();
    g_scriptIndexValue = 0;
}
