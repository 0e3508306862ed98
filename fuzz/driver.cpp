// Runs a fuzz harness without libFuzzer: every file under the folders or files named on the command
// line is fed to the harness whole, then as every prefix, then with a fixed series of byte changes,
// so the sanitizer builds exercise the reader's bounds checks on every test run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void RunOne(const std::vector<uint8_t>& bytes) {
    // Copy into an exact-size heap block so AddressSanitizer sees any read past the end.
    std::vector<uint8_t> copy(bytes);
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

void RunSeed(const std::vector<uint8_t>& seed) {
    RunOne(seed);
    size_t step = seed.size() > 2048 ? seed.size() / 1024 : 1;
    for (size_t n = 0; n < seed.size(); n += step) {
        RunOne(std::vector<uint8_t>(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    uint32_t state = 0x12345678u;
    for (int round = 0; round < 512 && !seed.empty(); ++round) {
        std::vector<uint8_t> changed(seed);
        for (int k = 0; k < 1 + round % 4; ++k) {
            state = state * 1664525u + 1013904223u;
            size_t at = (state >> 8) % changed.size();
            state = state * 1664525u + 1013904223u;
            static const uint8_t kInteresting[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE};
            changed[at] = (round & 1) ? kInteresting[(state >> 16) % 6]
                                      : static_cast<uint8_t>(state >> 24);
        }
        RunOne(changed);
    }
}

}  // namespace

int main(int argc, char** argv) {
    size_t files = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        std::vector<std::filesystem::path> paths;
        if (std::filesystem::is_directory(argv[i], ec)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i])) {
                if (entry.is_regular_file()) paths.push_back(entry.path());
            }
        } else {
            paths.emplace_back(argv[i]);
        }
        for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", path.c_str());
                return 1;
            }
            std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)), {});
            RunSeed(seed);
            ++files;
        }
    }
    RunOne({});
    std::printf("ran %zu seed files\n", files);
    return 0;
}
