// Writes a game folder: the scripts compiled by qzasm into its "qzbin" folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Script texts (UTF-8) in script-number order; the first is named "main.txt", the others
// "scriptN.txt". 0, or -1 with the assembler's message in *error.
int WriteGameFolder(const std::filesystem::path& folder, const std::vector<std::string>& scripts, std::string* error);
