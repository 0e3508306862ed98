#include "gpu/directx_version.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "gpu/device.h"
#include "platform/loaded_library.h"

namespace {

using Versions = std::map<std::string, uint64_t>;

int VersionOf(const Versions& libraries) {
    return GetDirectXVersion([&libraries](const char* library, uint64_t* version) {
        auto found = libraries.find(library);
        if (found == libraries.end()) return false;
        *version = found->second;
        return true;
    });
}

TEST(DirectXVersion, TheLastRuleThatHoldsGivesTheMajorVersion) {
    struct Case {
        const char* name;
        Versions libraries;
        int major;
    } cases[] = {
        {"nothing", {}, 0},
        {"ddraw below the first threshold", {{"ddraw.dll", MakeVersion64(4, 2, 0, 94)}}, 0},
        {"ddraw 4.2.0.95", {{"ddraw.dll", MakeVersion64(4, 2, 0, 95)}}, 1},
        {"ddraw 4.3.0.1096", {{"ddraw.dll", MakeVersion64(4, 3, 0, 1096)}}, 2},
        {"ddraw 4.4.0.68", {{"ddraw.dll", MakeVersion64(4, 4, 0, 68)}}, 3},
        {"d3drg8x alone", {{"d3drg8x.dll", MakeVersion64(4, 4, 0, 70)}}, 3},
        {"ddraw 4.5.0.155", {{"ddraw.dll", MakeVersion64(4, 5, 0, 155)}}, 5},
        {"ddraw 4.6.0.318", {{"ddraw.dll", MakeVersion64(4, 6, 0, 318)}}, 6},
        {"dplayx alone", {{"dplayx.dll", MakeVersion64(4, 6, 3, 518)}}, 6},
        {"ddraw 4.7.0.700", {{"ddraw.dll", MakeVersion64(4, 7, 0, 700)}}, 7},
        {"ddraw 4.8.0.400", {{"ddraw.dll", MakeVersion64(4, 8, 0, 400)}}, 8},
        {"ddraw 5.1.2258.400", {{"ddraw.dll", MakeVersion64(5, 1, 2258, 400)}}, 8},
        {"ddraw 5.1.2258.399", {{"ddraw.dll", MakeVersion64(5, 1, 2258, 399)}}, 7},
        {"ddraw 6.x without the later libraries", {{"ddraw.dll", MakeVersion64(6, 0, 0, 0)}}, 7},
        {"d3d8 of the 5 series", {{"ddraw.dll", MakeVersion64(4, 2, 0, 95)}, {"d3d8.dll", MakeVersion64(5, 1, 2600, 881)}}, 8},
        {"d3d8 of the 4 series below", {{"d3d8.dll", MakeVersion64(4, 8, 1, 880)}}, 0},
        {"mpg2splt alone", {{"mpg2splt.ax", MakeVersion64(6, 3, 1, 885)}}, 8},
        {"dpnet of another series", {{"dpnet.dll", MakeVersion64(6, 0, 0, 0)}}, 0},
        {"dpnet 4.9.0.134", {{"dpnet.dll", MakeVersion64(4, 9, 0, 134)}}, 8},
        {"a later rule lower than an earlier one",
         {{"ddraw.dll", MakeVersion64(4, 7, 0, 700)}, {"dplayx.dll", MakeVersion64(4, 6, 3, 518)}}, 7},
        {"d3d9 whatever the others say", {{"d3d9.dll", 0}, {"ddraw.dll", MakeVersion64(4, 2, 0, 95)}}, 9},
    };
    for (const Case& c : cases) EXPECT_EQ(VersionOf(c.libraries), c.major) << c.name;
}

TEST(DirectXVersion, VersionsCompareAsOneNumberMostSignificantPartFirst) {
    EXPECT_EQ(MakeVersion64(1, 2, 3, 4), 0x0001000200030004u);
    EXPECT_EQ(CompareVersion64(MakeVersion64(5, 0, 0, 0), MakeVersion64(4, 65535, 65535, 65535)), 1);
    EXPECT_EQ(CompareVersion64(MakeVersion64(4, 8, 0, 399), MakeVersion64(4, 8, 0, 400)), -1);
    EXPECT_EQ(CompareVersion64(MakeVersion64(4, 8, 0, 400), MakeVersion64(4, 8, 0, 400)), 0);
}

// This host has EGL with Mesa's surfaceless platform, on which the device tests run: 9, whatever
// the drawing setting and without a device; without the EGL library: 0.
TEST(DirectXVersion, ThisHostGivesNineWithTheEglLibraryAndNoneWithoutIt) {
    g_gpuDrawing = 0;
    EXPECT_TRUE(HostOffersGraphicsDevice());
    EXPECT_EQ(HostDirectXVersion(), 9);
    RefuseLibrary("libEGL.so.1");
    EXPECT_FALSE(HostOffersGraphicsDevice());
    EXPECT_EQ(HostDirectXVersion(), 0);
    RefuseLibrary(nullptr);
}

}  // namespace
