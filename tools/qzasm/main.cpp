// qzasm: compiles script texts into a qzbin folder, or delivers them to the engine that started it.
//   qzasm [-o FOLDER] SCRIPT...
//   qzasm --link SCRIPT...
// The first script is script 0. The folder defaults to "qzbin".
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qzasm/assembler.h"
#include "qzasm/link.h"

int main(int argc, char** argv) {
    std::string folder = "qzbin";
    if (argc > 1 && std::string(argv[1]) == "--link") return RunLinkMode({argv + 2, argv + argc});
    std::vector<SourceFile> sources;
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        if (arg == "-o" && k + 1 < argc) {
            folder = argv[++k];
            continue;
        }
        std::ifstream in(arg, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "qzasm: cannot read %s\n", arg.c_str());
            return 1;
        }
        std::string name = arg.substr(arg.find_last_of('/') + 1);
        sources.push_back({name, std::string(std::istreambuf_iterator<char>(in), {})});
    }
    if (sources.empty()) {
        std::fprintf(stderr, "usage: qzasm [-o FOLDER] SCRIPT...\n       qzasm --link SCRIPT...\n");
        return 2;
    }
    CompiledSet set;
    std::string error;
    if (AssembleScripts(sources, &set, &error) != 0 || WriteCompiledSet(set, folder, &error) != 0) {
        std::fprintf(stderr, "qzasm: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
