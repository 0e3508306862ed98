// qzasm: compiles script texts into a complete compiled set for "qzbin\". See README.md for the
// script syntax.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct SourceFile {
    std::string name;  // the script's source name (UTF-8), shown in error positions
    std::string text;  // UTF-8
};

// File name under qzbin and its bytes, for every file of the set.
struct CompiledSet {
    std::vector<std::pair<std::string, std::string>> files;
    const std::string* Find(const std::string& name) const;
};

// Compiles the sources (script number = position in the list) into a compiled set; 0, or -1 with
// `error` set to "name:line: message".
int AssembleScripts(const std::vector<SourceFile>& sources, CompiledSet* out, std::string* error);

// Writes every file of the set into `folder` (created when missing); 0, or -1 with `error` set.
int WriteCompiledSet(const CompiledSet& set, const std::string& folder, std::string* error);
