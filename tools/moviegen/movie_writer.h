// Test movies written through libavcodec's encoders: a moving bar over a dark background with the
// frame's number drawn as a row of blocks along the top, and a steady tone. The tests make their
// movies with it, and the moviegen tool the demo's, so no movie file is kept in the sources.
#pragma once

#include <cstdint>
#include <string>

// The containers and codecs written: MPEG-1 video with MPEG audio layer II in an MPEG program
// stream (".mpg"), MPEG-4 part 2 with 16-bit PCM in AVI (".avi"), and the Windows Media codecs
// in ASF (".wmv").
enum class TestMovieKind { MPEG, AVI, WMV };

struct TestMovie {
    TestMovieKind kind = TestMovieKind::AVI;
    int width = 160, height = 128;  // multiples of 16; at least 16 x FRAME_NUMBER_BITS wide
    int fps = 25;                   // 25 or 30 for MPEG-1
    int frames = 50;
    double toneHz = 1000;           // 0: no sound stream
    int channels = 2;               // of the sound: 1 (mono) or 2
    int soundDelayMs = 0;           // the sound starts this late (it ends with the pictures)
};

// The number drawn on frame n is n; bit i is the block at x 16 i .. 16 i + 15 of the top 16 rows,
// white when set and black when clear.
constexpr int FRAME_NUMBER_BITS = 10;
// The frame number shown in a BGRA picture (stride 4 x width) whose top-left corner holds a
// test movie's frame: the blocks' centres read against half brightness.
int ReadFrameNumber(const uint8_t* bgra, int width, int left, int top, int blockSize = 16);

// Writes the movie to `path`. 0, or -1 with the reason in *error.
int WriteTestMovie(const std::string& path, const TestMovie& movie, std::string* error);

// Writes an AVI file of `frames` PNG pictures of width x height (black, grey level 8 bits) whose
// stream declares declaredWidth x declaredHeight: a small file that asks a reader for large
// pictures (12000 x 12000 takes about 140 KB a frame). 0, or -1 with the reason in *error.
int WriteLargePictureMovie(const std::string& path, int width, int height, int declaredWidth, int declaredHeight,
                           int frames, std::string* error);
