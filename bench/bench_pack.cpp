// Pack index over 100000 entries, a lookup in it, and loading 16 MiB stored and compressed entries beside a plain
// fread (+ uncompress) of the same bytes: the stored entry's bytes read from the pack itself, at their offset,
// into a block that is not cleared first.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/pack.h"
#include "support/engine_fixture.h"
#include "support/pack_fixture.h"

namespace {

constexpr size_t LOAD_SIZE = 16u << 20;

// A scratch working folder with the benchmark packs, made once.
struct Scratch {
    std::string folder;
    std::string compressedStream;  // the zlib stream of the compressed entry
    long storedOffset = 0;         // where load.qzp holds the stored entry's bytes
    Scratch() {
        char pattern[] = "/tmp/tavren-bench-pack-XXXXXX";
        if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
        folder = pattern;
        ResetEngineForTest();
        std::vector<PackInput> entries;
        for (int k = 0; k < 99998; ++k) {  // with the two entries of load.qzp: 100000
            entries.push_back(MakePackInput("cg\\scene" + std::to_string(k) + ".png", "", false, false, 2));
        }
        Write("pac/index.qzp", BuildPackImage(entries));
        std::string bytes = PatternBytes(LOAD_SIZE);
        std::string load = BuildPackImage({MakePackInput("stored.bin", bytes), MakePackInput("packed.bin", bytes, true)});
        Write("load.qzp", load);
        storedOffset = static_cast<long>(load.find(bytes));
        uLongf length = compressBound(LOAD_SIZE);
        compressedStream.resize(length);
        compress2(reinterpret_cast<Bytef*>(compressedStream.data()), &length,
                  reinterpret_cast<const Bytef*>(bytes.data()), LOAD_SIZE, Z_BEST_COMPRESSION);
        compressedStream.resize(length);
        Write("stream.z", compressedStream);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

void BM_BuildPackIndex100k(benchmark::State& state) {
    TheScratch();
    for (auto _ : state) {
        if (BuildPackIndex() != 0 || g_packFileTotal != 100000) state.SkipWithError("index failed");
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

// One lookup of an entry by name in the 100000-entry index.
void BM_FindPackEntry100k(benchmark::State& state) {
    TheScratch();
    if (BuildPackIndex() != 0) state.SkipWithError("index failed");
    for (auto _ : state) {
        LoadedFile record{};
        if (FindPackEntry(&record, "cg\\scene54321.png") != SOURCE_PACK) state.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(record.entryPos);
    }
}

void LoadEntry(benchmark::State& state, const char* name) {
    TheScratch();
    if (BuildPackIndex() != 0) state.SkipWithError("index failed");
    for (auto _ : state) {
        LoadedFile file{};
        if (OpenDataFile(&file, name, 1, 1) != 0 || file.size != LOAD_SIZE) state.SkipWithError("load failed");
        std::free(file.data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * LOAD_SIZE));
}

void BM_LoadStoredEntry16MiB(benchmark::State& state) { LoadEntry(state, "stored.bin"); }
void BM_LoadCompressedEntry16MiB(benchmark::State& state) { LoadEntry(state, "packed.bin"); }

// The floor for both: one unbuffered fread of the bytes into a block that is not cleared, and for the
// compressed case uncompress.
void ReadPlain(benchmark::State& state, const char* path, long offset, bool inflate) {
    Scratch& scratch = TheScratch();
    for (auto _ : state) {
        FILE* file = std::fopen(path, "rb");
        std::setvbuf(file, nullptr, _IONBF, 0);
        size_t size = inflate ? scratch.compressedStream.size() : LOAD_SIZE;
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
        size_t got = std::fseek(file, offset, SEEK_SET) == 0 ? std::fread(bytes.get(), 1, size, file) : 0;
        std::fclose(file);
        if (got != size) state.SkipWithError("short read");
        if (inflate) {
            std::vector<uint8_t> out(LOAD_SIZE);
            uLongf length = LOAD_SIZE;
            if (uncompress(out.data(), &length, bytes.get(), size) != Z_OK) state.SkipWithError("inflate failed");
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::DoNotOptimize(bytes.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * LOAD_SIZE));
}

void BM_FreadStoredBytes16MiB(benchmark::State& state) {
    ReadPlain(state, "load.qzp", TheScratch().storedOffset, false);
}
void BM_FreadUncompress16MiB(benchmark::State& state) { ReadPlain(state, "stream.z", 0, true); }

}  // namespace

BENCHMARK(BM_BuildPackIndex100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPackEntry100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadStoredEntry16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadStoredBytes16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCompressedEntry16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadUncompress16MiB)->Unit(benchmark::kMillisecond);
