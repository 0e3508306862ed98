// Writes JPEG frame archives that the engine shows (#92): the header, the three tables, then each
// entry's colour and alpha JPEG, scrambled. qzframes makes a sample animation with it; the tests
// build their archives with the same code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One JPEG file, written through libjpeg: components 1 (grey), 3 (RGB) or 4 (CMYK, written with
// the Adobe marker); samples packed, rows top-down.
std::string WriteJpeg(uint32_t width, uint32_t height, int components, const std::string& samples,
                      int quality = 95, bool progressive = false);

struct ArchiveEntry {
    std::string colour;  // a JPEG file
    std::string alpha;   // a greyscale JPEG file, or empty for none
};

// The archive image: header (count, alpha flag, the three values), tables, and the entries' parts
// in order, each part right behind the one before.
std::string WriteFrameArchive(const std::vector<ArchiveEntry>& entries, uint32_t alphaFlag,
                              const std::array<uint32_t, 3>& values = {0, 0, 0});

// The sample animation: `count` frames of size × size pixels, a ball whose colour turns through
// the hues and whose soft edge pulses, with alpha flag 1 and the values (count, size, size).
std::string MakeSampleAnimation(uint32_t count, uint32_t size);

// The command: qzframes [-n FRAMES] [-s SIZE] -o OUTPUT. Returns the exit code.
int RunQzframes(int argc, char** argv);
