// Writes game folders: released ones, whose compiled scripts are packed into "data.qzp", and ones
// in development, whose scripts the compiler that the engine starts delivers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "qzasm/assembler.h"

// Script texts (UTF-8) in script-number order; the first is named "main.txt", the others
// "scriptN.txt".
std::vector<SourceFile> GameSources(const std::vector<std::string>& scripts);

// Compiles the scripts and packs the compiled set into the folder's "data.qzp". 0, or -1 with the
// assembler's message in *error.
int WriteGameFolder(const std::filesystem::path& folder, const std::vector<std::string>& scripts, std::string* error);
// Packs a compiled set (changed by the test, perhaps) into the folder's "data.qzp".
void WriteGamePack(const std::filesystem::path& folder, const CompiledSet& set, bool compress = false);

// A game in development: the scripts as source files and a launcher at
// "system/ZIViv/ZIViv.exe" that runs qzasm in link mode on them.
void WriteDevelopmentGame(const std::filesystem::path& folder, const std::vector<std::string>& scripts);
// The launcher alone: a shell script of the given lines. A launcher hands over to the compiler
// with exec, so that the compiler is the engine's own child.
void WriteCompilerLauncher(const std::filesystem::path& folder, const std::string& script);
// The paths of qzasm and of the test compiler whose answer the test chooses (fake_compiler).
std::string QzasmPath();
std::string FakeCompilerPath();
