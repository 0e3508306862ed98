/*
 * Builds pack archives and single-file games. RunQzpack collects inputs into PackInput entries
 * through CollectPackFolder or CollectPackFile, where AddFile converts each name and reads its
 * data. It then sets the compression and recovery flags on every entry and hands them to
 * BuildPackImage. BuildPackImage writes the header, a directory record per entry and the stored
 * data, each followed by a recovery record or an empty trailer. With -e, AppendGameToProgram puts
 * the image behind a copy of a program that carries the appended-data marker and patches that
 * marker with the block's offset.
 */
#include "qzpack/pack_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/data_keys.h"
#include "core/files.h"
#include "core/pack.h"
#include "core/sjis.h"
#include "platform/platform.h"
#include "shell/appended_data.h"

namespace {

// Appends v least significant byte first; every number in the pack and in the appended block is
// written this way.
void PutU32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}

// The stored length byte for a name of n bytes: the engine reads the length as
// map[255 - byte], and the map is its own inverse.
uint8_t StoredNameLength(size_t n) {
    // A length found in a pair becomes the pair's other member, with the first match winning, and
    // any other length is kept; so a 10-byte name that no pair holds would be stored as 245.
    uint8_t mapped = static_cast<uint8_t>(n);
    for (const auto& pair : NAME_LENGTH_PAIRS) {
        if (mapped == pair[0]) {
            mapped = pair[1];
            break;
        }
        if (mapped == pair[1]) {
            mapped = pair[0];
            break;
        }
    }
    return static_cast<uint8_t>(255 - mapped);
}

std::string RecoveryRecord(const std::string& stored) {
    std::string record;
    // Rounds up, so the last block may be short; an empty entry gives 0 blocks and a record
    // holding only the two counts and an all-zero parity block.
    const size_t blocks = (stored.size() + REPAIR_BLOCK_SIZE - 1) / REPAIR_BLOCK_SIZE;
    PutU32(&record, REPAIR_BLOCK_SIZE);
    PutU32(&record, static_cast<uint32_t>(blocks));
    std::string parity(REPAIR_BLOCK_SIZE, '\0');
    for (size_t block = 0; block < blocks; ++block) {
        size_t at = block * REPAIR_BLOCK_SIZE;
        size_t length = std::min<size_t>(REPAIR_BLOCK_SIZE, stored.size() - at);
        // Only the low 16 bits of each block's CRC32 are kept, low byte first.
        uint32_t crc = Crc32(stored.data() + at, length);
        record.push_back(static_cast<char>(crc & 0xFF));
        record.push_back(static_cast<char>((crc >> 8) & 0xFF));
        // The parity block is the XOR of all blocks, with the short last block counted as padded
        // with zeros; the record ends up 8 + 2 × blocks + REPAIR_BLOCK_SIZE bytes long.
        for (size_t k = 0; k < length; ++k) parity[k] = static_cast<char>(parity[k] ^ stored[at + k]);
    }
    return record + parity;
}

bool ReadWholeFile(const std::filesystem::path& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), {});
    // Reaching the end of the file sets eof and fail, so only bad, a read error, counts as
    // failure.
    return !in.bad();
}

int AddFile(const std::filesystem::path& path, const std::string& utf8Name, std::vector<PackInput>* entries,
            std::string* error) {
    PackInput input;
    // The name is converted before the length check because the limit applies to the stored bytes,
    // which one length byte must hold.
    input.name = Utf8ToCp932(utf8Name);
    std::replace(input.name.begin(), input.name.end(), '/', '\\');
    if (input.name.size() > 255) {
        *error = "name longer than 255 bytes: " + utf8Name;
        return -1;
    }
    if (!ReadWholeFile(path, &input.data)) {
        *error = "cannot read " + path.string();
        return -1;
    }
    // The type is chosen from the converted name's extension.
    input.fileType = FileTypeOfExtension(input.name.c_str());
    entries->push_back(std::move(input));
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: qzpack [-z] [-r] [-e EXECUTABLE [-s PREVIEW]] -o OUTPUT (FOLDER | FILE...)\n"
                 "  -z  compress the entries with zlib\n"
                 "  -r  add a recovery record to every entry\n"
                 "  -e  write a single-file game: a copy of EXECUTABLE (a built tavren) with the pack\n"
                 "      appended; prints the pack's start\n"
                 "  -s  make it a screen saver whose preview is PREVIEW (a 24-bit BMP file)\n");
    return 2;
}

uint32_t GetU32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    // Reads four bytes as a little-endian number, the inverse of PutU32; at + 3 must lie inside
    // bytes.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
}

}  // namespace

int AppendGameToProgram(const std::string& program, const std::string& preview, const std::string& pack,
                        std::string* out, std::string* error) {
    // The tag must occur exactly once and be followed by a whole AppendedDataMarker, whose offset
    // field sits right after the tag.
    const std::string_view tag(APPENDED_MARKER_TAG, sizeof(AppendedDataMarker::tag));
    size_t marker = program.find(tag);
    if (marker == std::string::npos || program.find(tag, marker + 1) != std::string::npos ||
        program.size() - marker < sizeof(AppendedDataMarker)) {
        *error = "the program has no single appended-data marker (is it a built tavren?)";
        return -1;
    }
    // A game appended before is cut off and replaced.
    size_t end = program.size();
    // A patched offset that points past the marker, inside the program, at the appended magic
    // marks an earlier game; cutting the program there means appending twice gives the same result
    // as appending once.
    uint32_t offset = GetU32(program, marker + tag.size());
    if (offset != APPENDED_OFFSET_UNPATCHED && offset > marker && offset < end &&
        program.compare(offset, 4, APPENDED_MAGIC, 4) == 0) {
        end = offset;
    }
    // The offset field is 32 bits, and the block size written below is the header plus the
    // preview, so both values must fit.
    if (end > UINT32_MAX - 1 || preview.size() > UINT32_MAX - APPENDED_HEADER_SIZE) {
        *error = "the program or the preview is too large";
        return -1;
    }
    if (!preview.empty() && !IsUsablePreviewBitmap(preview)) {
        *error = "the preview is not a whole 24-bit BMP file";
        return -1;
    }
    *out = program.substr(0, end);
    std::string patched;
    PutU32(&patched, static_cast<uint32_t>(end));
    out->replace(marker + tag.size(), 4, patched);
    out->append(APPENDED_MAGIC, 4);
    // The block holds the magic, APPENDED_HEADER_SIZE plus the preview's size, the preview's size
    // and a zero word, followed by the preview and then the pack.
    PutU32(out, static_cast<uint32_t>(APPENDED_HEADER_SIZE + preview.size()));
    PutU32(out, static_cast<uint32_t>(preview.size()));
    PutU32(out, 0);
    *out += preview;
    *out += pack;
    return 0;
}

// Directory hashes are taken of this form, so names that differ only in ASCII case or slash
// direction hash alike.
std::string PackLookupName(const std::string& name) {
    std::string lookup = name;
    LowerCaseAscii(lookup.data());
    SlashesToBackslashes(lookup.data());
    return lookup;
}

std::string BuildPackImage(const std::vector<PackInput>& entries, uint32_t version) {
    std::vector<std::string> stored;
    std::string directory;
    for (const PackInput& entry : entries) {
        std::string bytes = entry.data;
        if (entry.compress) {
            // compressBound sizes a buffer that always fits the output, and compress2 shrinks
            // length to the bytes actually used.
            uLongf length = compressBound(static_cast<uLong>(bytes.size()));
            std::string packed(length, '\0');
            if (compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                          static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK) {
                // This is the build's only failure, and an empty result is how callers learn of
                // it.
                return {};
            }
            packed.resize(length);
            bytes = std::move(packed);
        }
        stored.push_back(std::move(bytes));
        // Only the directory's size is needed here; PACK_ENTRY_FIXED_SIZE must equal the bytes the
        // loop below writes per entry besides the name, or every data offset would be wrong.
        directory.append(PACK_ENTRY_FIXED_SIZE + entry.name.size(), '\0');
    }
    // The header is the tag with a zero byte, the version, the entry count, the directory size and
    // 16 zero bytes, 32 bytes in all; PACK_HEADER_SIZE must match it.
    std::string image = "QZP";
    image.push_back('\0');
    PutU32(&image, version);
    PutU32(&image, static_cast<uint32_t>(entries.size()));
    PutU32(&image, static_cast<uint32_t>(directory.size()));
    image.append(16, '\0');

    // Directory first (its size is known), data after it.
    std::string data;
    uint64_t offset = PACK_HEADER_SIZE + directory.size();
    std::string entriesBytes;
    for (size_t k = 0; k < entries.size(); ++k) {
        const PackInput& entry = entries[k];
        const std::string& bytes = stored[k];
        std::string lookup = PackLookupName(entry.name);
        // Each record holds the CRC32 of the lookup name, the length byte, the name with every bit
        // inverted, the type, the compression flag, the original size, the stored size, the data
        // offset and the Adler-32 of the stored, possibly compressed, bytes.
        PutU32(&entriesBytes, Crc32(lookup.data(), lookup.size()));
        entriesBytes.push_back(static_cast<char>(StoredNameLength(entry.name.size())));
        for (char c : entry.name) entriesBytes.push_back(static_cast<char>(~static_cast<uint8_t>(c)));
        entriesBytes.push_back(static_cast<char>(entry.fileType));
        entriesBytes.push_back(entry.compress ? 1 : 0);
        PutU32(&entriesBytes, static_cast<uint32_t>(entry.data.size()));
        PutU32(&entriesBytes, static_cast<uint32_t>(bytes.size()));
        // The offset also counts earlier entries' trailers: after a first entry of 100 stored
        // bytes without recovery, the second entry begins 108 bytes after the directory.
        PutU32(&entriesBytes, static_cast<uint32_t>(offset + data.size()));
        PutU32(&entriesBytes, static_cast<uint32_t>(adler32(adler32(0L, Z_NULL, 0),
                                                             reinterpret_cast<const Bytef*>(bytes.data()),
                                                             static_cast<uInt>(bytes.size()))));
        data += bytes;
        if (entry.recovery) {
            data += RecoveryRecord(bytes);
        } else {
            // Eight zero bytes take the place of a recovery record: block size 0 and block count
            // 0.
            PutU32(&data, 0);
            PutU32(&data, 0);
        }
    }
    return image + entriesBytes + data;
}

int CollectPackFolder(const std::filesystem::path& folder, std::vector<PackInput>* entries, std::string* error) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // The walk stops at the first error, which is then reported; only regular files become
    // entries.
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) files.push_back(it->path());
    }
    if (ec) {
        *error = "cannot read folder " + folder.string();
        return -1;
    }
    // Sorting gives the same entry order whatever order the file system lists the files in.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        // The relative path uses forward slashes, which AddFile turns into backslashes.
        if (AddFile(file, file.lexically_relative(folder).generic_string(), entries, error) != 0) return -1;
    }
    return 0;
}

int CollectPackFile(const std::filesystem::path& file, std::vector<PackInput>* entries, std::string* error) {
    // lexically_normal drops "." parts and doubled separators, so ./gfx//a.png is named gfx\a.png.
    return AddFile(file, file.lexically_normal().generic_string(), entries, error);
}

int RunQzpack(int argc, char** argv) {
    bool compress = false, recovery = false;
    std::string output, executable, previewPath;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-z") {
            compress = true;
        } else if (arg == "-r") {
            recovery = true;
        } else if ((arg == "-o" || arg == "-e" || arg == "-s") && i + 1 < argc) {
            (arg == "-o" ? output : arg == "-e" ? executable : previewPath) = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            // Any other argument starting with a dash, including -o, -e or -s with no value after
            // it, prints the usage.
            return Usage();
        } else {
            inputs.push_back(arg);
        }
    }
    // A preview is only used with -e, so -s alone is rejected.
    if (output.empty() || inputs.empty() || (!previewPath.empty() && executable.empty())) return Usage();

    std::vector<PackInput> entries;
    std::string error;
    std::error_code ec;
    // Folder mode applies only to a single directory argument; otherwise each argument is read as
    // one file.
    bool folder = inputs.size() == 1 && std::filesystem::is_directory(inputs[0], ec);
    for (const std::string& input : inputs) {
        int result = folder ? CollectPackFolder(input, &entries, &error) : CollectPackFile(input, &entries, &error);
        if (result != 0) {
            std::fprintf(stderr, "qzpack: %s\n", error.c_str());
            return 1;
        }
    }
    // The flags are set after collecting because AddFile leaves them false, and every entry gets
    // the same setting.
    for (PackInput& entry : entries) {
        entry.compress = compress;
        entry.recovery = recovery;
    }
    std::string image = BuildPackImage(entries);
    if (image.empty()) {
        std::fprintf(stderr, "qzpack: zlib could not compress the entries (out of memory)\n");
        return 1;
    }

    size_t packStart = 0;
    if (!executable.empty()) {
        std::string program, preview;
        // An empty preview path is skipped, which leaves preview empty and makes the game an
        // ordinary one.
        for (const auto& [path, bytes] : {std::pair{&executable, &program}, std::pair{&previewPath, &preview}}) {
            if (!path->empty() && !ReadWholeFile(*path, bytes)) {
                std::fprintf(stderr, "qzpack: cannot read %s\n", path->c_str());
                return 1;
            }
        }
        std::string game;
        if (AppendGameToProgram(program, preview, image, &game, &error) != 0) {
            std::fprintf(stderr, "qzpack: %s: %s\n", executable.c_str(), error.c_str());
            return 1;
        }
        // The pack is the last part of the game, so its start is the game's size minus the image's
        // size.
        packStart = game.size() - image.size();
        image.swap(game);
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << image;
    out.close();
    if (!out) {
        std::fprintf(stderr, "qzpack: cannot write %s\n", output.c_str());
        return 1;
    }
    if (!executable.empty()) {
        // Copying the program's permissions keeps the game executable; a failure here is ignored.
        std::filesystem::permissions(output, std::filesystem::status(executable, ec).permissions(), ec);
        std::printf("pack start: %zu\n", packStart);
    }
    return 0;
}
