// Writes qzcfg.dat (user settings) images; the project settings writer is qzasm's (qzasm/formats.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qzasm/formats.h"

// The given u32 fields in order (any count; the file is 4 bytes per field).
std::string MakeUserSettingsImage(const std::vector<uint32_t>& fields);

