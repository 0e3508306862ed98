/*
 * Checks the system report that the engine writes to "info.txt". The fixture fixes the host info,
 * CPU flags, DirectX version and local time, so the composed lines are known in advance. One test
 * compares the written file with the exact text, and one feeds altered probes to
 * ComposeSystemReport to check fallbacks and the mode cap. One drives the lookup tables behind the
 * OS, admin and sound format fields. The last starts the engine twice with different user settings
 * to see when start-up writes the report.
 */
#include <string>
#include <vector>

#include "compose/pixel_ops.h"
#include "core/errors.h"
#include "gpu/directx_version.h"
#include "platform/platform.h"
#include "shell/lifecycle.h"
#include "shell/settings.h"
#include "shell/system_report.h"
#include "support/engine_fixture.h"
#include "support/game_writer.h"
#include "support/settings_writer.h"

namespace {

class SystemReportTest : public EngineTest {
protected:
    // The fake host info has to be installed before QuerySystemInfo so that the query sees 4 CPUs
    // and a 1920x1080x32 desktop at 60 Hz. The CPU flags and DirectX version are set after the
    // query, and they match the CPU_MMX, CPU_SSE, CPU_SSE2 and DirectX_VER lines of
    // HEADLESS_REPORT.
    void SetUp() override {
        EngineTest::SetUp();
        HostInfo host = QueryHostInfo();
        host.cpuCount = 4;
        host.desktop = {1920, 1080, 32, 60};
        SetFakeHostInfo(&host);
        QuerySystemInfo();
        g_cpuHasMmx = 1;
        g_cpuHasSse = 1;
        g_cpuHasSse2 = 0;
        g_directXVersion = 0;
        // A fixed local time gives the stamp line between the separators a known value.
        LocalTime t{2026, 3, 4, 5, 6, 7, 0, 0};
        SetFakeLocalTime(&t);
    }
};

// "//" and 76 dashes make 78 characters and a newline; the stamp line sits between two of these.
const std::string SEPARATOR = "//" + std::string(76, '-') + "\n";

// The headless probes' report, byte for byte: "\x81\xA5" is the Shift-JIS "▼", the 8-bit mode
// [0] is left out but counted, the unreadable input device is skipped.
const std::string HEADLESS_REPORT =
    "OS_VER = 255\n"
    "CPU_NAME = Tavren Headless CPU\n"
    "CPU_MMX = 1\n"
    "CPU_SSE = 1\n"
    "CPU_SSE2 = 0\n"
    "CPU_CORENUM = 4\n"
    "CPU_COREUSE = 2\n"
    "DirectX_VER = 0\n"
    "MEM_TOTAL = 8192 MB\n"
    "MEM_AVAIL = 6144 MB\n"
    "SCREEN = 1920 x 1080 x 32 bit (60Hz)\n"
    "ADMIN = 0\n"
    "VIDEO\n"
    "\x81\xA5 Name: headless-0 [Tavren headless display] DP\n"
    "\x81\xA5 Name: headless-1 [Tavren headless display] D\n"
    "SOUND[OUTPUT]\n"
    "\x81\xA5 Name: Headless Output, 0, 44.1kHz(16-bit), Stereo\n"
    "SOUND[INPUT]\n"
    "\x81\xA5 Name: Headless Input, 0, 22.05kHz,(8-bit), Mono\n"
    "DISPLAYMODE\n"
    "[  1] 640x 480 32 bit (60 Hz)\n"
    "[  2]1280x 720 32 bit (60 Hz)\n"
    "[  3]1920x1080 32 bit (60 Hz)\n";

// The line from an earlier run and the line logged in this run are both gone afterwards, because
// the report rewrites the whole file: separator, stamp, separator, then the probe lines.
TEST_F(SystemReportTest, ReplacesTheLogWithTheHeadlessReport) {
    WriteFile("info.txt", "an earlier run's line\n");
    WriteInfoLog("", "a line of this run");
    ASSERT_EQ(WriteSystemReport(), 0);
    EXPECT_EQ(ReadFile("info.txt"), SEPARATOR + Sjis("//■") + "26/03/04 time=05:06:07\n" + SEPARATOR + HEADLESS_REPORT);
}

// Each probe below is changed to reach one fallback. The fixed indexes rely on the twelve value
// lines coming first, so VIDEO sits at index 12.
TEST_F(SystemReportTest, FallbacksAndEdges) {
    SystemProbes probes = QuerySystemProbes();
    probes.cpuName.clear();
    probes.administrator = true;
    probes.displayDevicesListed = false;
    // The entry flagged false is left out, and the other prints its format as Disable. With the
    // input list empty, SOUND[INPUT] is followed at once by DISPLAYMODE.
    probes.soundOutputs = {{"broken", false, 0, 0, 0}, {"スピーカー", true, 8000, 16, 1}};
    probes.soundInputs.clear();
    // 10001 identical 16-bit modes are numbered 0 to 10000. The last one is dropped, so 10000 mode
    // lines follow the 18 header lines and the final line is [9999].
    probes.displayModes.assign(10001, {800, 600, 16, 75});
    std::vector<std::string> lines = ComposeSystemReport(probes);
    // This guards the fixed indexes read below.
    ASSERT_GE(lines.size(), 20u);
    EXPECT_EQ(lines[1], "CPU_NAME = ");
    EXPECT_EQ(lines[11], "ADMIN = 1");
    EXPECT_EQ(lines[12], "VIDEO");
    EXPECT_EQ(lines[13], "EnumDisplayDevicesA Not Found.");
    EXPECT_EQ(lines[14], "SOUND[OUTPUT]");
    EXPECT_EQ(lines[15], Sjis("▼ Name: スピーカー, 1, Disable, Mono"));
    EXPECT_EQ(lines[16], "SOUND[INPUT]");
    EXPECT_EQ(lines[17], "DISPLAYMODE");
    // Modes up to number 9999.
    EXPECT_EQ(lines.size(), 18u + 10000u);
    EXPECT_EQ(lines.back(), "[9999] 800x 600 16 bit (75 Hz)");

    // A refresh below 60 Hz is -1.
    HostInfo host = QueryHostInfo();
    // The probes are reused unchanged, so the new SCREEN line comes from the re-queried host info
    // and not from the probes.
    host.desktop.refreshRate = 59;
    SetFakeHostInfo(&host);
    QuerySystemInfo();
    EXPECT_EQ(ComposeSystemReport(probes)[10], "SCREEN = 1920 x 1080 x 32 bit (-1Hz)");
}

TEST_F(SystemReportTest, ProbeTables) {
    // Builds 7601 and 0 both give 255, the OS_VER of the headless report.
    struct {
        uint32_t build;
        int32_t code;
    } versions[] = {{950, 1}, {1381, 13}, {2195, 40}, {2257, 45}, {0x50000 | 2600, 50}, {5743, 65},
                    {6002, 70}, {7600, 80}, {7601, 255}, {0, 255}};
    for (const auto& v : versions) EXPECT_EQ(GetOsVersionCode(v.build), v.code) << v.build;

    // In these cases an OS code below 40 counts as administrator whatever the root flag is. From
    // 40 on, only root does.
    struct {
        uint8_t os;
        bool root;
        uint8_t admin;
    } admins[] = {{20, false, 1}, {39, false, 1}, {40, false, 0}, {255, false, 0}, {255, true, 1}};
    for (const auto& a : admins) EXPECT_EQ(IsAdministrator(a.os, a.root), a.admin) << int{a.os};

    // When several bits are set, the highest listed rate wins: 0x0400|0x0003 prints like 0x0800.
    // 0x1000 and 0 both print Disable.
    struct {
        uint32_t mask;
        const char* text;
    } formats[] = {{0x0800, "44.1kHz(16-bit)"},  {0x0400 | 0x0003, "44.1kHz(16-bit)"}, {0x0200, "44.1kHz(8-bit)"},
                   {0x0040, "22.05kHz(16-bit)"}, {0x0010, "22.05kHz,(8-bit)"},     {0x0008, "11.025kHz(16-bit)"},
                   {0x0002, "11.025kHz(8-bit)"}, {0x1000, "Disable"},              {0, "Disable"}};
    for (const auto& f : formats) EXPECT_STREQ(DescribeWaveFormats(f.mask), f.text) << f.mask;

    // 11024 Hz matches no rate and gives an empty mask, as does all-zero input.
    struct {
        int32_t frequency, bits, channels;
        uint32_t mask;
    } devices[] = {{48000, 16, 2, 0x0FFF}, {44100, 8, 2, 0x0333}, {22050, 8, 1, 0x0011},
                   {32000, 32, 1, 0x0055}, {11024, 16, 2, 0},     {0, 0, 0, 0}};
    for (const auto& d : devices) EXPECT_EQ(WaveFormatMask(d.frequency, d.bits, d.channels), d.mask) << d.frequency;
}

// The start-up writes the report only when the graphics card draws (the user settings' field 8
// is 0 or 1); with processor drawing the log of earlier runs stays.
TEST_F(SystemReportTest, WrittenAtStartUpOnlyForGraphicsCardDrawing) {
    std::string error;
    ASSERT_EQ(WriteGameFolder(m_dir, {"project width=320, height=240\nglobal int done\n*SYSTEM_START\ndone = 1\n"}, &error), 0) << error;
    // Drawing mode 1 uses the graphics card and mode 2 the processor. The engine is reset and the
    // files rewritten for each mode, so the two starts do not see each other's state.
    for (uint32_t drawing : {1u, 2u}) {
        ResetEngineForTest();
        WriteFile("info.txt", "earlier\n");
        WriteFile("qzcfg.dat", MakeUserSettingsImage({0, 0, 1, 1, 1, 0, 0, 0, drawing}));
        const char* argv[] = {"tavren"};
        InitModulePaths(m_dir.string());
        ASSERT_EQ(StartEngine(1, argv), 0);
        std::string log = ReadFile("info.txt");
        // The report's opening lines are in the log only for mode 1. For mode 2 the log still
        // starts with the earlier run's line.
        EXPECT_EQ(log.find("OS_VER = 255\nCPU_NAME = Tavren Headless CPU\n") != std::string::npos, drawing == 1);
        EXPECT_EQ(log.rfind("earlier\n", 0) == 0, drawing == 2);
        ShutdownEngine();
    }
}

}  // namespace
