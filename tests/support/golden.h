// Golden frames: a presented picture compared byte for byte with a PNG file kept in
// tests/golden/. A picture that differs is written beside the build as "<name>.actual.png" with
// "<name>.diff.png" (differing pixels red, equal ones a dim grey of the golden picture). With
// TAVREN_UPDATE_GOLDEN=1 the picture is written as the new golden file instead (tests/README.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GoldenPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;  // top-down, stride 4 × width
};

// The golden file of a name: tests/golden/<name>.png.
std::string GoldenPath(const std::string& name);
// Empty (0 × 0) when the file cannot be read as a PNG.
GoldenPicture ReadPngPicture(const std::string& path);
bool WritePngPicture(const std::string& path, const GoldenPicture& picture);

// Empty when they match; otherwise what differs (sizes, or the count of differing pixels and the
// first one), after writing the actual and difference pictures.
std::string CompareWithGolden(const std::string& name, const GoldenPicture& actual);
