// Writes pack archives (".qzp") that the engine reads: the header, the directory with inverted
// names, stored or zlib-compressed entries and, on request, a recovery record per entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct PackInput {
    std::string name;  // Shift-JIS, stored as given; the hash is taken of PackLookupName(name)
    std::string data;
    uint8_t fileType = 0;  // FILE_TYPE_... codes
    bool compress = false;
    bool recovery = false;
};

// The name as the engine looks it up: ASCII letters in lower case, "\" between folders.
std::string PackLookupName(const std::string& name);

// The whole pack image, or "" when zlib could not compress an entry (it ran out of memory). Names
// must be at most 255 bytes.
std::string BuildPackImage(const std::vector<PackInput>& entries, uint32_t version = 234);

// Every file under `folder` (recursively, in name order) as entries named by their path relative
// to the folder. 0, or -1 with a message in *error.
int CollectPackFolder(const std::filesystem::path& folder, std::vector<PackInput>* entries, std::string* error);
// One file as an entry named by the path as given. 0, or -1 with a message in *error.
int CollectPackFile(const std::filesystem::path& file, std::vector<PackInput>* entries, std::string* error);

// A single-file game: the program (a built tavren) with the appended block, carrying `preview` (a
// BMP file; empty: none, else a screen-saver build), and the pack after it, and the program's
// marker patched with the block's offset. A program that already carries a game has it replaced.
// 0, or -1 with a message in *error.
int AppendGameToProgram(const std::string& program, const std::string& preview, const std::string& pack,
                        std::string* out, std::string* error);

// The command: qzpack [-z] [-r] [-e EXECUTABLE [-s PREVIEW]] -o OUTPUT (FOLDER | FILE...). Returns
// the exit code.
int RunQzpack(int argc, char** argv);
