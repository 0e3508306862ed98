#include "support/game_writer.h"

#include "qzasm/assembler.h"

int WriteGameFolder(const std::filesystem::path& folder, const std::vector<std::string>& scripts, std::string* error) {
    std::vector<SourceFile> sources;
    for (size_t n = 0; n < scripts.size(); ++n) {
        sources.push_back({n == 0 ? "main.txt" : "script" + std::to_string(n) + ".txt", scripts[n]});
    }
    CompiledSet set;
    if (AssembleScripts(sources, &set, error) != 0) return -1;
    return WriteCompiledSet(set, (folder / "qzbin").string(), error);
}
