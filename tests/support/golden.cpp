/*
 * Compares rendered frames with stored PNG pictures through libpng's simplified API, reading and
 * writing them as BGRA. In update mode, CompareWithGolden rewrites the golden file. Otherwise it
 * reads the golden file, counts differing pixels and builds a difference picture. On a mismatch it
 * writes the actual frame, and the difference picture when sizes match, to the output folder.
 */
#include "support/golden.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#ifndef TAVREN_GOLDEN_DIR
#error "TAVREN_GOLDEN_DIR names the folder of the golden pictures"
#endif
#ifndef TAVREN_GOLDEN_OUT
#error "TAVREN_GOLDEN_OUT names the folder that failing comparisons write to"
#endif

std::string GoldenPath(const std::string& name) { return std::string(TAVREN_GOLDEN_DIR) + "/" + name + ".png"; }

GoldenPicture ReadPngPicture(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    GoldenPicture picture;
    // Any failure to open or decode leaves the picture at 0 × 0. CompareWithGolden then reports a
    // size mismatch for any frame that is not itself empty.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> bgra(PNG_IMAGE_SIZE(image));
    // A row stride of 0 lets libpng use the packed width × 4.
    if (!png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr)) return picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.bgra = std::move(bgra);
    return picture;
}

bool WritePngPicture(const std::string& path, const GoldenPicture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_BGRA;
    // A stride of picture.width * 4 means the rows are stored without padding.
    return png_image_write_to_file(&image, path.c_str(), 0, picture.bgra.data(), picture.width * 4, nullptr) != 0;
}

std::string CompareWithGolden(const std::string& name, const GoldenPicture& actual) {
    std::string goldenPath = GoldenPath(name);
    const char* update = std::getenv("TAVREN_UPDATE_GOLDEN");
    // Only the value 1 switches to update mode. The picture is then written as the golden file and
    // the comparison counts as passed.
    if (update && std::string(update) == "1") {
        return WritePngPicture(goldenPath, actual) ? "" : "cannot write " + goldenPath;
    }
    GoldenPicture golden = ReadPngPicture(goldenPath);
    std::string problem;
    GoldenPicture diff{actual.width, actual.height, std::vector<uint8_t>(actual.bgra.size(), 0)};
    if (golden.width != actual.width || golden.height != actual.height) {
        problem = goldenPath + " is " + std::to_string(golden.width) + "x" + std::to_string(golden.height) +
                  ", the frame " + std::to_string(actual.width) + "x" + std::to_string(actual.height);
    } else {
        size_t differing = 0;
        for (size_t i = 0; i < actual.bgra.size(); i += 4) {
            bool same = std::equal(&actual.bgra[i], &actual.bgra[i] + 4, &golden.bgra[i]);
            // Only the first differing pixel sets the reported position; later ones only raise the
            // count. Example: width 640 and byte offset 2568 give pixel 642, reported as (2, 1).
            if (!same && differing++ == 0) {
                size_t pixel = i / 4;
                problem = "first at (" + std::to_string(pixel % actual.width) + ", " +
                          std::to_string(pixel / actual.width) + ")";
            }
            // The sum of blue, green and red divided by 12 is a quarter of their mean; white gives
            // 765 / 12 = 63.
            uint8_t grey = static_cast<uint8_t>((golden.bgra[i] + golden.bgra[i + 1] + golden.bgra[i + 2]) / 12);
            uint8_t* d = &diff.bgra[i];
            d[0] = same ? grey : 0;
            d[1] = same ? grey : 0;
            // Differing pixels are pure red in BGRA order: blue and green 0, red 255, alpha
            // opaque.
            d[2] = same ? grey : 255;
            d[3] = 255;
        }
        if (differing == 0) return "";
        problem = std::to_string(differing) + " pixels differ from " + goldenPath + ", " + problem;
    }
    std::filesystem::create_directories(TAVREN_GOLDEN_OUT);
    std::string base = std::string(TAVREN_GOLDEN_OUT) + "/" + name;
    WritePngPicture(base + ".actual.png", actual);
    // The difference picture is written only when the sizes agree, since only then is it built.
    if (golden.width == actual.width && golden.height == actual.height) WritePngPicture(base + ".diff.png", diff);
    return problem + "; the frame is in " + base + ".actual.png";
}
