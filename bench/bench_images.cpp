// Decoding a 1920 × 1080 PNG and JPEG through the engine (file layer, decoder, picture buffer)
// beside the library alone on the same file, our GIF decoder on a large animated GIF, a frame
// change of a 1920 × 1080 frame archive, and encoding the picture as PNG and JPEG.
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <jpeglib.h>
#include <random>
#include <string>
#include <vector>

#include "core/files.h"
#include "images/frame_archive.h"
#include "images/gif.h"
#include "images/image_decode.h"
#include "images/image_encode.h"
#include "support/engine_fixture.h"
#include "support/image_writer.h"

namespace {

// Builds the test files once in a scratch folder and times the engine's paths against the bare
// libraries on the same files. The folder holds a PNG and a JPEG of one noisy gradient and a
// two-entry frame archive, and the animated GIF is kept in memory. Every benchmark calls
// TheScratch first, so the files exist whichever benchmark runs first, and the scratch folder is
// the working directory that the relative names below resolve against. The decode benchmarks read
// and free within each iteration. The archive and encode benchmarks load before the loop.
constexpr uint32_t WIDTH = 1920;
constexpr uint32_t HEIGHT = 1080;

// Smooth gradients with a little noise, like a painted background.
std::string PictureSamples() {
    std::mt19937 random(7);
    std::string samples;
    samples.reserve(size_t{WIDTH} * HEIGHT * 3);
    for (uint32_t y = 0; y < HEIGHT; ++y) {
        for (uint32_t x = 0; x < WIDTH; ++x) {
            // noise runs from -4 to 4, and & 0xFF wraps values outside 0..255. At x = 0, a noise
            // of -3 gives 253. At x = 960, the first channel is 127 plus noise.
            int noise = static_cast<int>(random() % 9) - 4;
            samples.push_back(static_cast<char>((x * 255 / WIDTH + noise) & 0xFF));
            samples.push_back(static_cast<char>((y * 255 / HEIGHT + noise) & 0xFF));
            samples.push_back(static_cast<char>(((x + y) / 12 + noise) & 0xFF));
        }
    }
    return samples;
}

// A scratch working folder holding the benchmark images, made once.
struct Scratch {
    std::string folder;
    std::string gif;
    // A failure to create or enter the folder aborts the run, because every file below is written
    // by a relative name into the new working directory.
    Scratch() {
        char pattern[] = "/tmp/tavren-bench-images-XXXXXX";
        if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
        folder = pattern;
        ResetEngineForTest();
        std::string samples = PictureSamples();
        PngSpec spec;
        spec.width = WIDTH;
        spec.height = HEIGHT;
        spec.colourType = PNG_COLOR_TYPE_RGB;
        Write("picture.png", WritePng(spec, samples));
        Write("picture.jpg", WriteJpeg(WIDTH, HEIGHT, 3, samples, 90));
        // Two frames: the picture with its first channel as alpha.
        std::string grey;
        // Takes the first byte of each group of three, giving one byte per pixel for the
        // single-channel JPEG.
        for (size_t i = 0; i < samples.size(); i += 3) grey.push_back(samples[i]);
        const ArchiveEntry entry = {WriteJpeg(WIDTH, HEIGHT, 3, samples, 90), WriteJpeg(WIDTH, HEIGHT, 1, grey, 90)};
        Write("frames.arc", WriteFrameArchive({entry, entry}, 1));
        // 60 frames of 800 × 600 in 256 colours: moving bands over noise.
        std::string palette;
        // Each palette entry is three bytes. For example, i = 50 gives 50, 150, 205.
        for (int i = 0; i < 256; ++i) palette += {static_cast<char>(i), static_cast<char>(i * 3), static_cast<char>(255 - i)};
        GifBuilder builder(800, 600, palette);
        builder.Application("NETSCAPE2.0", {std::string("\x01\x00\x00", 3)});
        std::mt19937 random(11);
        for (int frame = 0; frame < 60; ++frame) {
            GifBuilder::Image image;
            image.width = 800;
            image.height = 600;
            for (int y = 0; y < 600; ++y) {
                for (int x = 0; x < 800; ++x) {
                    // On average, one pixel in 16 takes a random index from a second draw. The
                    // rest follow diagonal bands 20 pixels wide and 30 high that shift 8 pixels
                    // each frame. For example, x = 0, y = 0 in frame 5 gives (40 / 20 + 0) % 256 =
                    // 2.
                    image.indexes.push_back(random() % 16 == 0 ? random() % 256 : ((x + frame * 8) / 20 + y / 30) % 256);
                }
            }
            builder.GraphicControl(1, false, 4, 0).AddImage(image);
        }
        gif = builder.Finish();
    }
    ~Scratch() {
        // The error_code overload keeps a failed removal from throwing during program exit.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

Scratch& TheScratch() {
    // A function-local static, built on the first call, shared by every later caller and removed
    // at program exit.
    static Scratch scratch;
    return scratch;
}

std::vector<uint8_t> ReadWhole(const char* path) {
    // Opening at the end makes tellg return the file's size, which sizes the vector before seeking
    // back to read the whole file.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The engine: locate, load through the file layer, decode into a picture buffer.
void EngineDecode(benchmark::State& state, const char* name) {
    TheScratch();
    for (auto _ : state) {
        LoadedFile record{};
        char located[FILE_NAME_SIZE];
        if (LocateMediaFile(&record, located, name, 0) != 0) std::abort();
        DecodedImage image;
        if (DecodeImageFile(&record, located, &image) != 0) std::abort();
        benchmark::DoNotOptimize(image.pixels);
        FreeDecodedImage(&image);
    }
}

void BM_EnginePng(benchmark::State& state) { EngineDecode(state, "picture.png"); }
void BM_EngineJpeg(benchmark::State& state) { EngineDecode(state, "picture.jpg"); }

// libpng alone: read the file, decode to B, G, R, A with its simplified interface.
void BM_LibpngAlone(benchmark::State& state) {
    TheScratch();
    for (auto _ : state) {
        // Reading the file inside the loop matches the engine path, which also loads the file in
        // every iteration.
        std::vector<uint8_t> file = ReadWhole("picture.png");
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) std::abort();
        image.format = PNG_FORMAT_BGRA;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        // A row stride of 0 lets libpng use the packed width x 4 stride. BGRA has no colour map,
        // so the null colormap pointer is acceptable.
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) std::abort();
        benchmark::DoNotOptimize(pixels.data());
    }
}

// libjpeg alone: read the file, decode to B, G, R, A rows.
void BM_LibjpegAlone(benchmark::State& state) {
    TheScratch();
    for (auto _ : state) {
        std::vector<uint8_t> file = ReadWhole("picture.jpg");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr error;
        // With the standard error manager, a fatal decoding error ends the process instead of
        // returning to this loop.
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), file.size());
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&cinfo);
        size_t stride = size_t{cinfo.output_width} * 4;
        std::vector<uint8_t> pixels(stride * cinfo.output_height);
        // Rows are handed over in batches of up to 16, and each pass re-reads output_scanline, so
        // the loop still finishes if a call returns fewer rows. For 1080 rows that is 67 full
        // batches and a final batch of 8.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW rows[16];
            JDIMENSION count = std::min<JDIMENSION>(16, cinfo.output_height - cinfo.output_scanline);
            for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels.data() + (cinfo.output_scanline + i) * stride;
            jpeg_read_scanlines(&cinfo, rows, count);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_GifAnimated(benchmark::State& state) {
    const std::string& gif = TheScratch().gif;
    for (auto _ : state) {
        DecodedImage image;
        if (DecodeGif(reinterpret_cast<const uint8_t*>(gif.data()), gif.size(), "anim.gif", &image) != 0) std::abort();
        FreeDecodedImage(&image);
    }
    // The byte figure counts one per pixel of every frame, 800 x 600 x 60 = 28,800,000 per
    // iteration, not the decoded buffer's size. file_bytes records the GIF's own size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 800 * 600 * 60);
    state.counters["file_bytes"] = static_cast<double>(gif.size());
}

// One frame change: the colour and the alpha part decoded into the picture's own buffer.
void BM_ArchiveFrameChange(benchmark::State& state) {
    TheScratch();
    if (LoadFrameArchive("frames.arc") != 0) std::abort();
    DecodedImage picture;
    int64_t frame = 0;
    for (auto _ : state) {
        // frame++ & 1 alternates between entries 0 and 1, so every iteration is a real frame
        // change. picture is reused, so each decode goes into its existing buffer.
        if (DecodeArchiveFrame(frame++ & 1, &picture) != 0) std::abort();
        benchmark::DoNotOptimize(picture.pixels);
    }
    FreeDecodedImage(&picture);
    FreeFrameArchive();
}

// The encoders into memory over the decoded picture (PNG at the file command's default level 5,
// JPEG at its default quality 90).
void Encode(benchmark::State& state, int (*encode)(const PictureView&, int, std::vector<uint8_t>*), int setting) {
    TheScratch();
    LoadedFile record{};
    char located[FILE_NAME_SIZE];
    DecodedImage image;
    // The JPEG is decoded once, outside the timing, and every encoder works from that picture.
    if (LocateMediaFile(&record, located, "picture.jpg", 0) != 0 || DecodeImageFile(&record, located, &image) != 0) {
        std::abort();
    }
    const PictureView picture = {image.pixels, image.width, image.height, false};
    std::vector<uint8_t> out;
    for (auto _ : state) {
        if (encode(picture, setting, &out) != 0) std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    // out is reused across iterations, so file_bytes is the size of the last encoding.
    state.counters["file_bytes"] = static_cast<double>(out.size());
    FreeDecodedImage(&image);
}

void BM_EncodePng(benchmark::State& state) { Encode(state, EncodePng, 5); }
void BM_EncodeJpeg(benchmark::State& state) { Encode(state, EncodeJpeg, 90); }

BENCHMARK(BM_EnginePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifAnimated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveFrameChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond);

}  // namespace
