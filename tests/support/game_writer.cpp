/*
 * Turns script texts into game folders. A released game goes through AssembleScripts and a pack
 * file. A game in development gets its source files and a shell launcher that runs qzasm. Tests
 * that start their own compiler use the launcher writer on its own.
 */
#include "support/game_writer.h"

#include <sys/stat.h>

#include <fstream>

#include "qzpack/pack_writer.h"

std::vector<SourceFile> GameSources(const std::vector<std::string>& scripts) {
    std::vector<SourceFile> sources;
    for (size_t n = 0; n < scripts.size(); ++n) {
        // Index 0 becomes main.txt and index n becomes script<n>.txt; for example, index 2 gives
        // script2.txt.
        sources.push_back({n == 0 ? "main.txt" : "script" + std::to_string(n) + ".txt", scripts[n]});
    }
    return sources;
}

int WriteGameFolder(const std::filesystem::path& folder, const std::vector<std::string>& scripts, std::string* error) {
    CompiledSet set;
    // On failure nothing is written, and *error holds what AssembleScripts left there.
    if (AssembleScripts(GameSources(scripts), &set, error) != 0) return -1;
    WriteGamePack(folder, set);
    return 0;
}

void WriteGamePack(const std::filesystem::path& folder, const CompiledSet& set, bool compress) {
    std::vector<PackInput> entries;
    for (const auto& [name, bytes] : set.files) {
        PackInput entry;
        // Each compiled file goes into the pack under the qzbin folder, with a backslash as the
        // separator.
        entry.name = "qzbin\\" + name;
        entry.data = bytes;
        entry.compress = compress;
        entries.push_back(entry);
    }
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / "data.qzp", std::ios::binary);
    std::string image = BuildPackImage(entries);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
}

void WriteDevelopmentGame(const std::filesystem::path& folder, const std::vector<std::string>& scripts) {
    std::string names;
    for (const SourceFile& source : GameSources(scripts)) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / source.name, std::ios::binary) << source.text;
        names += " " + source.name;
    }
    // The launcher lists the sources in script order, for example: exec '<qzasm path>' --link
    // main.txt script1.txt.
    WriteCompilerLauncher(folder, "exec '" + QzasmPath() + "' --link" + names);
}

void WriteCompilerLauncher(const std::filesystem::path& folder, const std::string& script) {
    std::filesystem::path launcher = folder / "system" / "ZIViv" / "ZIViv.exe";
    std::filesystem::create_directories(launcher.parent_path());
    std::ofstream(launcher) << "#!/bin/sh\n" << script << "\n";
    // Mode 0755 makes the launcher executable so that it can be run as a program.
    chmod(launcher.c_str(), 0755);
}

// Both paths come from TAVREN_QZASM_PATH and TAVREN_FAKE_COMPILER_PATH, which the build must
// define.
std::string QzasmPath() { return TAVREN_QZASM_PATH; }
std::string FakeCompilerPath() { return TAVREN_FAKE_COMPILER_PATH; }
