// Writes qze.qzb error-text images.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Records of (code, Shift-JIS text); the declared count is the number of records unless given.
std::string MakeQzeImage(const std::vector<std::pair<int, std::string>>& records, int declaredCount = -1);
