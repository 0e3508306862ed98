/*
 * Builds the machine report as a list of Shift-JIS lines and writes it into a freshly emptied log.
 * ComposeSystemReport takes the probed facts from QuerySystemProbes and the start-up's globals (OS
 * version, CPU flags, worker count, screen values) and formats each line through Line.
 * WaveFormatMask and DescribeWaveFormats turn a sound device's preferred format into one name.
 * WriteSystemReport deletes the log and marks its header as pending under the engine lock before
 * any report line is written, so the report starts a new file.
 */
#include "shell/system_report.h"

#include <cstdio>
#include <mutex>

#include "compose/pixel_ops.h"
#include "core/engine.h"
#include "core/errors.h"
#include "core/format.h"
#include "gpu/directx_version.h"
#include "shell/lifecycle.h"

namespace {

constexpr size_t LINE_SIZE = 1024;

// The wave-format pairs (mono | stereo) from the best down, with their names.
struct WaveFormatName {
    uint32_t bits;
    const char* name;
};
// Ordered so that the first match in DescribeWaveFormats is the highest rate and width. Each entry
// holds both the mono and the stereo bit, so a device with only one channel layout still matches.
constexpr WaveFormatName WAVE_FORMAT_NAMES[] = {
    {0x0C00, "44.1kHz(16-bit)"},   {0x0300, "44.1kHz(8-bit)"},   {0x00C0, "22.05kHz(16-bit)"},
    {0x0030, "22.05kHz,(8-bit)"}, {0x000C, "11.025kHz(16-bit)"}, {0x0003, "11.025kHz(8-bit)"},
};

template <class... A>
std::string Line(const std::string& format, const A&... args) {
    // Each line is formatted in this 1024-byte stack buffer and then copied out as a std::string.
    char line[LINE_SIZE];
    FormatText(line, sizeof line, format, args...);
    return line;
}

void AddSoundDevices(std::vector<std::string>* lines, const std::vector<SoundDeviceInfo>& devices) {
    // Converted to Shift-JIS once, because the literal carries a non-ASCII mark and the report's
    // lines are Shift-JIS.
    static const std::string format = Utf8ToCp932("▼ Name: %s, %d, %s, %s");
    for (size_t i = 0; i < devices.size(); ++i) {
        const SoundDeviceInfo& d = devices[i];
        // Unreadable devices are skipped, but i still counts them, so each listed device keeps its
        // position in the probe list.
        if (!d.readable) continue;
        lines->push_back(Line(format, Utf8ToCp932(d.name), static_cast<int32_t>(i),
                              DescribeWaveFormats(WaveFormatMask(d.frequency, d.bits, d.channels)),
                              d.channels >= 2 ? "Stereo" : "Mono"));
    }
}

}  // namespace

uint8_t IsAdministrator(uint8_t osVersion, bool effectiveRoot) {
    // Codes 20 to 39 give 1 whatever the probe says. Any other code falls back to effectiveRoot.
    return osVersion >= 20 && osVersion <= 39 ? 1 : effectiveRoot ? 1 : 0;
}

uint32_t WaveFormatMask(int32_t frequency, int32_t bits, int32_t channels) {
    uint32_t mask = 0;
    const int32_t rates[] = {11025, 22050, 44100};
    // Each rate gets one nibble: 11025 Hz in bits 0-3 up to 44100 Hz in bits 8-11. The loop stops
    // at the first rate above the device's own. Example: 22050 Hz, 16 bits, 2 channels sets 0xF
    // and then 0xF0, giving 0xFF, and stops at 44100.
    for (int k = 0; k < 3; ++k) {
        if (frequency < rates[k]) break;
        uint32_t eightBit = channels >= 2 ? 0x3 : 0x1;
        // Within a nibble, bit 0 is 8-bit mono, bit 1 is 8-bit stereo and bits 2-3 are the 16-bit
        // pair. A mono 8-bit device at 44100 Hz yields 0x111.
        mask |= (bits >= 16 ? eightBit | eightBit << 2 : eightBit) << (4 * k);
    }
    return mask;
}

const char* DescribeWaveFormats(uint32_t formats) {
    for (const WaveFormatName& entry : WAVE_FORMAT_NAMES) {
        // Example: 0xFF misses both 44.1 kHz entries and first matches 0x00C0, naming 22.05 kHz
        // 16-bit. A mask of 0 matches nothing.
        if (formats & entry.bits) return entry.name;
    }
    return "Disable";
}

std::vector<std::string> ComposeSystemReport(const SystemProbes& probes) {
    std::vector<std::string> lines;
    lines.push_back(Line("OS_VER = %d", g_osVersion));
    lines.push_back(Line("CPU_NAME = %s", probes.cpuName));
    lines.push_back(Line("CPU_MMX = %d", g_cpuHasMmx));
    lines.push_back(Line("CPU_SSE = %d", g_cpuHasSse));
    lines.push_back(Line("CPU_SSE2 = %d", g_cpuHasSse2));
    lines.push_back(Line("CPU_CORENUM = %d", g_cpuCount));
    lines.push_back(Line("CPU_COREUSE = %d", g_workerCount));
    lines.push_back(Line("DirectX_VER = %d", DirectXVersion()));
    // Shifting by 20 turns bytes into whole megabytes, rounding down: 8589934592 bytes prints
    // 8192.
    lines.push_back(Line("MEM_TOTAL = %u MB", static_cast<uint32_t>(probes.memory.totalBytes >> 20)));
    lines.push_back(Line("MEM_AVAIL = %u MB", static_cast<uint32_t>(probes.memory.availableBytes >> 20)));
    lines.push_back(Line("SCREEN = %d x %d x %d bit (%dHz)", g_screenSize[0].load(), g_screenSize[1].load(),
                         g_screenSize[2].load(), g_screenSize[3].load()));
    lines.push_back(Line("ADMIN = %d", IsAdministrator(g_osVersion, probes.administrator)));

    lines.push_back("VIDEO");
    if (!probes.displayDevicesListed) {
        lines.push_back("EnumDisplayDevicesA Not Found.");
    } else {
        static const std::string format = Utf8ToCp932("▼ Name: %s [%s] %s%s");
        for (const DisplayDeviceInfo& d : probes.displayDevices) {
            lines.push_back(Line(format, Utf8ToCp932(d.name), Utf8ToCp932(d.description), d.attached ? "D" : "",
                                 d.primary ? "P" : ""));
        }
    }
    lines.push_back("SOUND[OUTPUT]");
    AddSoundDevices(&lines, probes.soundOutputs);
    lines.push_back("SOUND[INPUT]");
    AddSoundDevices(&lines, probes.soundInputs);

    // Modes of 8 bits or fewer are not listed, but the numbering counts them.
    lines.push_back("DISPLAYMODE");
    // Indices stop at 9999, so at most 10000 modes are looked at however many the probe lists.
    for (size_t i = 0; i < probes.displayModes.size() && i <= 9999; ++i) {
        const DisplayModeInfo& m = probes.displayModes[i];
        if (m.bitsPerPixel <= 8) continue;
        lines.push_back(
            Line("[%3d]%4dx%4d %2d bit (%d Hz)", static_cast<int32_t>(i), m.width, m.height, m.bitsPerPixel, m.frequency));
    }
    return lines;
}

int WriteSystemReport() {
    {
        // The report starts a fresh log, headed as every run's first lines are.
        std::lock_guard<std::recursive_mutex> lock(g_engineLock);
        std::remove("info.txt");
        g_logHeaderPending = 1;
    }
    for (const std::string& line : ComposeSystemReport(QuerySystemProbes())) {
        // Each line is passed as the argument of "%s", so a '%' inside a device name is printed
        // rather than read as a format.
        WriteInfoLog("", "%s", line);
    }
    return 0;
}
