// Small BGRA pictures for the filter, resize and rotation tests, laid out as layer buffers (a spare
// row and pixel after the picture).
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

struct Pic {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> bytes;

    Pic() = default;
    Pic(int32_t width, int32_t height, uint32_t colour = 0) : w(width), h(height) {
        bytes.assign(4 * static_cast<size_t>(w) * (h + 1) + 4, 0);
        for (int32_t i = 0; i < w * h; ++i) std::memcpy(&bytes[4 * static_cast<size_t>(i)], &colour, 4);
    }
    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }
    uint32_t At(int32_t x, int32_t y) const {
        uint32_t p;
        std::memcpy(&p, &bytes[4 * (static_cast<size_t>(y) * w + x)], 4);
        return p;
    }
    void Set(int32_t x, int32_t y, uint32_t colour) { std::memcpy(&bytes[4 * (static_cast<size_t>(y) * w + x)], &colour, 4); }
    uint8_t Byte(int32_t x, int32_t y, int c) const { return bytes[4 * (static_cast<size_t>(y) * w + x) + c]; }
    // The picture's pixels alone (without the spare row).
    std::vector<uint8_t> Pixels() const { return {bytes.begin(), bytes.begin() + 4 * static_cast<size_t>(w) * h}; }
};

inline Pic RandomPic(int32_t w, int32_t h, uint32_t seed) {
    Pic p(w, h);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < 4 * static_cast<size_t>(w) * h; ++i) p.bytes[i] = static_cast<uint8_t>(rng());
    return p;
}

// A BGRA word from its bytes.
constexpr uint32_t Bgra(uint32_t b, uint32_t g, uint32_t r, uint32_t a) { return b | g << 8 | r << 16 | a << 24; }
