// A compiler for the engine's compiler link whose answer a test chooses, malformed on purpose where
// the test needs it. The launcher of a test game runs it as
//   fake_compiler COUNT SIZE RESULT [RECORDS_FILE [FOLDER_FILE]]
// It announces COUNT files in SIZE bytes, writes the bytes of RECORDS_FILE into the file block and
// RESULT as the result, and FOLDER_FILE's bytes (at most 380) as the folder field when given.
// With $FAKE_COMPILER_CUT set, it then cuts the file block to that many bytes before it ends.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "qzasm/link.h"
#include "shell/compiler_link.h"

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
    if (const char* cut = std::getenv("FAKE_COMPILER_CUT")) {
        int fd = shm_open(SharedObjectName(LINK_FILES_BLOCK_NAME).c_str(), O_RDWR, 0);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(std::strtoul(cut, nullptr, 0))) != 0) {
            std::fprintf(stderr, "fake_compiler: the file block cannot be cut\n");
            return 1;
        }
        close(fd);
    }
    return 0;
}
