// Writes qzcfg.dat (user settings) and qzcfg.qzb (project settings) images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The given u32 fields in order (any count; the file is 4 bytes per field).
std::string MakeUserSettingsImage(const std::vector<uint32_t>& fields);

struct ProjectSettingsFixture {
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t shown = 1;
    std::string imageExtOrder = std::string("\x01\x02\x03\x04\0\0\0\0", 8);
    std::string soundExtOrder = std::string("\x01\x02\0\0", 4);
    int32_t engineThread = 0;
    uint32_t debug = 0;
    uint32_t sound = 1;
    uint32_t resizable = 0;
    uint32_t framed = 1;
    std::string title = "demo";  // Shift-JIS
    int32_t titleLength = -1;    // -1: the title's length
};
std::string MakeProjectSettingsImage(const ProjectSettingsFixture& settings);
