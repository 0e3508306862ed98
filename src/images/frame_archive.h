// JPEG frame archives: one file holding a numbered sequence of pictures for frame-by-frame
// animation in a layer, each a colour JPEG and an optional greyscale JPEG that carries its alpha.
//
// Layout, every field an unsigned 32-bit little-endian number, n entries:
//
//   0   8 bytes, not read          8  n                    12  alpha flag
//   16  value 1                    20  value 2             24  value 3        28  not read
//   32  n offsets (from the start of the file), then n colour sizes, then n alpha sizes
//
// Entry i's colour part lies at its offset, its alpha part (size 0: none) right behind it. Inside
// each part byte k is stored XORed with (k & 15) + 16. Alpha flag 0: no alpha parts; 1: alpha
// parts, and the layer blends with per-pixel alpha; any other: alpha parts decoded into the
// pixels, the layer's per-pixel-alpha flag left 0.
//
// One archive is loaded at a time and kept whole in memory until it is replaced or freed. Only
// the thread that runs script commands uses it.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecodedImage;

constexpr size_t FRAME_ARCHIVE_HEADER_SIZE = 32;
constexpr uint8_t FRAME_ARCHIVE_SCRAMBLE_BASE = 16;  // byte k of a part is XORed with (k & 15) + 16

// XORs a part's bytes with the position scramble; the same call restores them.
void ScrambleArchivePart(uint8_t* bytes, size_t size);

// Frees the loaded archive, then loads the file (an engine file name) as the archive. 0; -1 after
// reporting 104010 with the file name when the file cannot be loaded or its header and tables do
// not fit in it (no archive is loaded then).
int LoadFrameArchive(const char* fileName);
void FreeFrameArchive();

// The header values of the loaded archive, 0 without one: 1 the entry count, 2 to 4 values 1 to 3.
uint32_t FrameArchiveValue(int which);

// Shows entry `frame` (clamped to the entries) in the picture: its per-pixel-alpha flag is set
// from the alpha flag, the colour part decoded into it (a picture of another size gets a new
// buffer), then the alpha part when the archive has them. -1 when nothing was shown: no archive,
// no entries, or the entry's parts do not fit in the file; else 0 (a JPEG that libjpeg refused is
// abandoned silently, what was decoded stays).
int DecodeArchiveFrame(int64_t frame, DecodedImage* picture);
