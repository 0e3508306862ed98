// A compiler for the engine's compiler link whose answer a test chooses, malformed on purpose where
// the test needs it. The launcher of a test game runs it as
//   fake_compiler COUNT SIZE RESULT [RECORDS_FILE [FOLDER_FILE]]
// It announces COUNT files in SIZE bytes, writes the bytes of RECORDS_FILE into the file block and
// RESULT as the result, and FOLDER_FILE's bytes (at most 380) as the folder field when given.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "qzasm/link.h"

namespace {
std::string ReadWhole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: fake_compiler COUNT SIZE RESULT [RECORDS_FILE [FOLDER_FILE]]\n");
        return 2;
    }
    LinkAnswer answer;
    answer.count = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0));
    answer.size = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
    answer.result = static_cast<int8_t>(std::atoi(argv[3]));
    if (argc > 4) answer.records = ReadWhole(argv[4]);
    if (argc > 5) answer.folder = ReadWhole(argv[5]);
    SharedBlock block;
    std::string error;
    if (OpenLinkBlock(&block, &error) != 0 || AnswerLink(&block, answer, &error) != 0) {
        std::fprintf(stderr, "fake_compiler: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
