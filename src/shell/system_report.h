// The system report: when the graphics card draws, the start-up replaces the log "info.txt" with
// one line per fact about the machine (system, processor, memory, screen, rights, display
// devices, sound devices and display modes), so that a player's log tells a support person what
// the machine is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// 1 on the original system's versions whose users all have the rights (codes 20..39), else
// whether the effective user is the administrator.
uint8_t IsAdministrator(uint8_t osVersion, bool effectiveRoot);
// The wave-format bits (the original system's 0x0001..0x0800: 11.025, 22.05 and 44.1 kHz, each
// 8-bit mono, 8-bit stereo, 16-bit mono, 16-bit stereo) that a device with this preferred format
// plays: every rate up to its own, 16 bits when it has them, stereo when it has two channels.
uint32_t WaveFormatMask(int32_t frequency, int32_t bits, int32_t channels);
// The best of a device's formats as the report names it; "Disable" when it has none.
const char* DescribeWaveFormats(uint32_t formats);

// The report's lines (Shift-JIS) for these probes and the start-up's values.
std::vector<std::string> ComposeSystemReport(const SystemProbes& probes);
// Deletes "info.txt" and writes the report into the fresh log. Returns 0.
int WriteSystemReport();
