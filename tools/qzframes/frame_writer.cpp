/*
 * Builds frame archives in memory. WriteJpeg encodes packed samples into a JPEG through libjpeg.
 * WriteFrameArchive lays out a header and three per-entry tables, followed by each entry's
 * scrambled colour and alpha parts. MakeSampleAnimation draws one ball per frame, encodes its
 * colour and alpha JPEGs and packs them with WriteFrameArchive. RunQzframes parses the options,
 * builds that sample and writes it to the output file.
 */
#include "qzframes/frame_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "images/frame_archive.h"

namespace {

// Overwrites four bytes in place, least significant first, so the slot at `at` must already exist
// in *out.
void PutU32(std::string* out, size_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k) (*out)[at + k] = static_cast<char>(value >> (8 * k));
}

// Takes the part by value so the caller's JPEG stays unscrambled, while ScrambleArchivePart
// changes the copy's bytes in place.
std::string Scrambled(std::string part) {
    ScrambleArchivePart(reinterpret_cast<uint8_t*>(part.data()), part.size());
    return part;
}

}  // namespace

std::string WriteJpeg(uint32_t width, uint32_t height, int components, const std::string& samples, int quality,
                      bool progressive) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    // The error manager lives in this stack frame and must stay alive until jpeg_destroy_compress
    // below.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer itself and stores its address and length here when
    // compression finishes; the buffer is released with free after its bytes are copied.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    // The colour space has to be set before jpeg_set_defaults, which picks its defaults from it;
    // any component count other than 1 or 3 is taken as CMYK.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    // Quality and the progressive scan script are applied after the defaults, which would reset
    // them; TRUE keeps the quantisation tables within baseline limits.
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height) {
        // Row r starts r × width × components bytes in, so samples must hold at least height such
        // rows; for example, a 96-pixel RGB row is 288 bytes, so row 2 starts at 576.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char*>(samples.data())) +
                       size_t{cinfo.next_scanline} * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

std::string WriteFrameArchive(const std::vector<ArchiveEntry>& entries, uint32_t alphaFlag,
                              const std::array<uint32_t, 3>& values) {
    const auto count = static_cast<uint32_t>(entries.size());
    // The header and three tables of count 4-byte slots are reserved as zeros first, so the parts
    // appended later land after them; with 2 entries that is the header plus 24 bytes.
    std::string out(FRAME_ARCHIVE_HEADER_SIZE + 12 * size_t{count}, '\0');
    PutU32(&out, 8, count);
    PutU32(&out, 12, alphaFlag);
    for (int k = 0; k < 3; ++k) PutU32(&out, 16 + 4 * k, values[k]);
    for (uint32_t i = 0; i < count; ++i) {
        // Table 1 holds each entry's start offset, table 2 (count slots further on) its colour
        // size and table 3 its alpha size.
        const size_t table = FRAME_ARCHIVE_HEADER_SIZE + 4 * size_t{i};
        // The current length is where this entry's colour part is about to go; its alpha part
        // follows straight after, at that offset plus the colour size.
        PutU32(&out, table, static_cast<uint32_t>(out.size()));
        PutU32(&out, table + 4 * size_t{count}, static_cast<uint32_t>(entries[i].colour.size()));
        PutU32(&out, table + 8 * size_t{count}, static_cast<uint32_t>(entries[i].alpha.size()));
        out += Scrambled(entries[i].colour);
        out += Scrambled(entries[i].alpha);
    }
    return out;
}

std::string MakeSampleAnimation(uint32_t count, uint32_t size) {
    std::vector<ArchiveEntry> entries;
    const double pi = std::acos(-1.0);
    // Pixel indices run from 0 to size-1, so for size 96 the ball is centred at 47.5, between
    // pixels.
    const double centre = (size - 1) / 2.0;
    for (uint32_t f = 0; f < count; ++f) {
        const double phase = 2 * pi * f / count;
        // Over one cycle of frames the radius swings between 0.28 and 0.44 of the size; for size
        // 96 that is 26.88 to 42.24 pixels.
        const double radius = size * (0.36 + 0.08 * std::sin(phase));
        std::string colour, alpha;
        for (uint32_t y = 0; y < size; ++y) {
            for (uint32_t x = 0; x < size; ++x) {
                const double dx = x - centre, dy = y - centre;
                const double distance = std::sqrt(dx * dx + dy * dy);
                // Hue by frame, lit from the upper left.
                const double light = 0.55 + 0.45 * std::max(0.0, 1 - std::hypot(dx + radius / 3, dy + radius / 3) / radius);
                // Each channel follows the same cosine shifted by a third of a turn, so at frame 0
                // a fully lit pixel gets red 255 and green and blue 64 (255 × 0.25, rounded);
                // light runs from 0.55 to 1 and peaks a third of the radius up and left of the
                // centre.
                for (int c = 0; c < 3; ++c) {
                    const double channel = 0.5 + 0.5 * std::cos(phase + c * 2 * pi / 3);
                    colour.push_back(static_cast<char>(std::lround(255 * light * channel)));
                }
                // The alpha ramps over 4 pixels around the rim: 1 from 2 pixels inside, 0.5 on the
                // radius and 0 from 2 pixels outside; colour is drawn for every pixel, and the
                // alpha alone shapes the ball.
                const double edge = std::clamp((radius - distance) / 4 + 0.5, 0.0, 1.0);
                alpha.push_back(static_cast<char>(std::lround(255 * edge)));
            }
        }
        // Both parts are baseline JPEGs at quality 90, and the alpha is a one-component greyscale
        // image.
        entries.push_back({WriteJpeg(size, size, 3, colour, 90), WriteJpeg(size, size, 1, alpha, 90)});
    }
    return WriteFrameArchive(entries, 1, {count, size, size});
}

int RunQzframes(int argc, char** argv) {
    uint32_t count = 24;
    uint32_t size = 96;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Each option needs a value after it; an unknown argument, or an option in last place,
        // clears the output so that the usage message is printed.
        if (i + 1 < argc && std::strcmp(argv[i], "-n") == 0) {
            // strtoul gives 0 for text that is not a number, and the range check below then
            // rejects it.
            count = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (i + 1 < argc && std::strcmp(argv[i], "-s") == 0) {
            size = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (i + 1 < argc && std::strcmp(argv[i], "-o") == 0) {
            output = argv[++i];
        } else {
            output = nullptr;
            break;
        }
    }
    if (!output || count < 1 || count > 1000 || size < 1 || size > 1024) {
        std::fprintf(stderr, "usage: qzframes [-n FRAMES (1-1000)] [-s SIZE (1-1024)] -o OUTPUT\n");
        return 1;
    }
    std::string archive = MakeSampleAnimation(count, size);
    std::ofstream file(output, std::ios::binary);
    file.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    // Closing before the check makes a failed open, write or flush all show up in the stream
    // state.
    file.close();
    if (!file) {
        std::fprintf(stderr, "qzframes: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
