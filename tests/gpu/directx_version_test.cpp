/*
 * Tests the major version that GetDirectXVersion reports for a set of library versions passed
 * through a lookup callback, and the packing and comparison of four-part versions. They also test
 * the host probe HostDirectXVersion and HostOffersGraphicsDevice, which report 9 only when an EGL
 * vendor library named by a description file can be found. VendorFolderTest makes a temporary
 * folder and points the EGL dispatch library's environment variables at it; TearDown unsets both
 * variables and removes the folder, so each test starts from the host's own setting.
 * VendorLibraryPath, the description parser, is tested on its own at the end.
 */
#include "gpu/directx_version.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gpu/device.h"
#include "platform/host/loaded_library.h"
#include "support/wait_limit.h"

namespace {

using Versions = std::map<std::string, uint64_t>;

int VersionOf(const Versions& libraries) {
    // A library missing from the map answers false, as an absent one does; any other gets its
    // packed version.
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

// This host has EGL with Mesa's vendor configured (the device tests run on it): 9, whatever the
// drawing setting and without a device; without the EGL dispatch library: 0.
TEST(DirectXVersion, ThisHostGivesNineWithTheEglLibraryAndNoneWithoutIt) {
    // With drawing off and no device started, the probe still gives 9, so it depends only on the
    // libraries the host has.
    g_gpuDrawing = 0;
    EXPECT_TRUE(HostOffersGraphicsDevice());
    EXPECT_EQ(HostDirectXVersion(), 9);
    // The call with nullptr at the end undoes the refusal for the tests that follow.
    RefuseLibrary("libEGL.so.1");
    EXPECT_FALSE(HostOffersGraphicsDevice());
    EXPECT_EQ(HostDirectXVersion(), 0);
    RefuseLibrary(nullptr);
}

// Vendor description folders of the test's own, named to the probe by the variables the EGL
// dispatch library reads.
class VendorFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavren-egl-XXXXXX").string();
        // mkdtemp writes the folder's name over the XXXXXX in place, which needs the writable
        // buffer that data() gives.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        std::filesystem::create_directories(m_dir / "vendors");
        // A stand-in for a vendor library: the probe finds it and never loads it.
        Write("libEGL_test.so.0", "not a library");
        // The 1 makes this value replace any the environment already holds.
        setenv("__EGL_VENDOR_LIBRARY_DIRS", (m_dir / "vendors").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("__EGL_VENDOR_LIBRARY_DIRS");
        // The file list is unset here too, as a test that sets it may fail before it unsets it.
        unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
        std::error_code error;
        // The error_code overload keeps a failed removal from throwing in TearDown.
        std::filesystem::remove_all(m_dir, error);
    }
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        std::filesystem::path path = m_dir / name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The description holds file_format_version, which defaults to "1.0.0", and ICD.library_path;
    // the cases below cut it short or give it another version.
    static std::string Description(const std::string& library, const std::string& format = "1.0.0") {
        return "{\n \"file_format_version\" : \"" + format + "\",\n \"ICD\" : {\n  \"library_path\" : \"" + library +
               "\"\n }\n}\n";
    }
    std::filesystem::path m_dir;
};

TEST_F(VendorFolderTest, NineOnlyWhenAConfiguredVendorsLibraryIsThere) {
    // The library lies in m_dir, outside the vendor folder, so its absolute path exists.
    const std::string present = (m_dir / "libEGL_test.so.0").string();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // in the vendor folder
        int major;
    } cases[] = {
        {"a vendor whose library is there", {{"10_test.json", Description(present)}}, 9},
        {"a vendor named by its soname, found in the loader's folders", {{"50_mesa.json", Description("libEGL_mesa.so.0")}}, 9},
        {"no vendor configured", {}, 0},
        {"a vendor whose library is not there", {{"10_gone.json", Description((m_dir / "libEGL_gone.so.0").string())}}, 0},
        {"a soname found in none of the loader's folders", {{"10_gone.json", Description("libEGL_tavren_none.so.0")}}, 0},
        {"a folder named as the library", {{"10_dir.json", Description((m_dir / "vendors").string())}}, 0},
        {"a malformed description", {{"10_cut.json", Description(present).substr(0, 40)}}, 0},
        {"another format version", {{"10_v2.json", Description(present, "2.0.0")}}, 0},
        {"a description that is not a .json file", {{"10_test.txt", Description(present)}}, 0},
        {"one good vendor beside a broken one",
         {{"05_cut.json", "{\"ICD\": 1}"}, {"10_test.json", Description(present)}}, 9},
    };
    for (const Case& c : cases) {
        // The vendor folder is emptied before each case, so no earlier case's file is counted.
        for (const auto& entry : std::filesystem::directory_iterator(m_dir / "vendors")) std::filesystem::remove(entry);
        for (const auto& [name, text] : c.files) Write("vendors/" + name, text);
        EXPECT_EQ(HostDirectXVersion(), c.major) << c.name;
    }
}

// The listed files replace the folders, as for the dispatch library; a folder that does not exist
// holds no vendor.
TEST_F(VendorFolderTest, ListedFilesReplaceTheFolders) {
    Write("vendors/10_test.json", Description((m_dir / "libEGL_test.so.0").string()));
    const std::string gone = Write("gone.json", Description((m_dir / "libEGL_gone.so.0").string())).string();
    // Both entries of the colon-separated list fail, one naming a missing library and one a
    // missing file, so the result is 0 although the folder holds a good vendor: the list replaces
    // the folders.
    setenv("__EGL_VENDOR_LIBRARY_FILENAMES", (gone + ":" + (m_dir / "missing.json").string()).c_str(), 1);
    EXPECT_EQ(HostDirectXVersion(), 0);
    // The empty entry between the two colons is passed over, and the good third entry gives 9.
    setenv("__EGL_VENDOR_LIBRARY_FILENAMES", (gone + "::" + (m_dir / "vendors" / "10_test.json").string()).c_str(), 1);
    EXPECT_EQ(HostDirectXVersion(), 9);
    unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
    // A folder that does not exist holds no vendor and gives 0.
    setenv("__EGL_VENDOR_LIBRARY_DIRS", (m_dir / "nowhere").c_str(), 1);
    EXPECT_EQ(HostDirectXVersion(), 0);
}

// Only regular files are read as descriptions: a pipe named *.json (nobody writes to it) must not
// hold the probe, nor a folder or a file past the size a description has count.
TEST_F(VendorFolderTest, APipeAFolderOrAHugeFileNamedAsADescriptionIsSkippedAtOnce) {
    const std::filesystem::path vendors = m_dir / "vendors";
    // Opening a pipe for reading blocks until a writer comes, so a probe that read it would hang.
    ASSERT_EQ(mkfifo((vendors / "05_pipe.json").c_str(), 0600), 0);
    std::filesystem::create_directory(vendors / "06_folder.json");
    // The valid description padded with 1 MiB of spaces goes past the size limit.
    Write("vendors/07_huge.json", Description((m_dir / "libEGL_test.so.0").string()) + std::string(1 << 20, ' '));
    // The probe runs on another thread, so a hang shows as a timeout here instead of stopping the
    // test run.
    auto probe = std::async(std::launch::async, [] { return HostDirectXVersion(); });
    const bool answered = probe.wait_for(std::chrono::seconds(STATE_WAIT_SECONDS)) == std::future_status::ready;
    // Without this, probe.get() and the future's destructor would both wait for ever on the
    // blocked reader.
    if (!answered) {
        // Lets the blocked reader go: a writer comes and leaves, the reader sees the end.
        close(open((vendors / "05_pipe.json").c_str(), O_RDWR));
    }
    EXPECT_TRUE(answered) << "the probe waited for a writer to the pipe";
    EXPECT_EQ(probe.get(), 0);
    // With the skipped entries still there, a good description gives 9, so skipping them does not
    // end the probe.
    Write("vendors/10_test.json", Description((m_dir / "libEGL_test.so.0").string()));
    EXPECT_EQ(HostDirectXVersion(), 9);
}

TEST(VendorDescription, TheLibraryPathOfAFormatOneDescriptionOnly) {
    struct Case {
        const char* text;
        const char* library;
    } cases[] = {
        {R"({"file_format_version": "1.0.0", "ICD": {"library_path": "libEGL_mesa.so.0"}})", "libEGL_mesa.so.0"},
        {R"({"ICD": {"library_path": "/opt/egl/libEGL_x.so"}, "file_format_version": "1.1"})", "/opt/egl/libEGL_x.so"},
        {R"({"file_format_version": "1", "ICD": {"library_path": "a.so"}})", "a.so"},
        {R"({"file_format_version": "10.0.0", "ICD": {"library_path": "a.so"}})", ""},
        {R"({"file_format_version": 1, "ICD": {"library_path": "a.so"}})", ""},
        {R"({"ICD": {"library_path": "a.so"}})", ""},
        {R"({"file_format_version": "1.0.0", "ICD": {"library_path": 5}})", ""},
        {R"({"file_format_version": "1.0.0", "ICD": ["library_path", "a.so"]})", ""},
        {R"({"file_format_version": "1.0.0", "ICD": {}})", ""},
        {R"({"file_format_version": "1.0.0", "ICD": {"library_path": "a\u0000b.so"}})", ""},
        {R"([{"file_format_version": "1.0.0", "ICD": {"library_path": "a.so"}}])", ""},
        {R"({"file_format_version": "1.0.0", "ICD": {"library_path": "a.so"})", ""},
        {"", ""},
        {"\xff\xfe{}", ""},
    };
    // A path is given only for a top-level, complete JSON object whose file_format_version is a
    // string with major version 1 ("1" and "1.1" pass, "10.0.0" does not) and whose ICD object
    // holds a string library_path without an embedded NUL; anything else gives an empty string.
    for (const Case& c : cases) EXPECT_EQ(VendorLibraryPath(c.text), c.library) << c.text;
}

}  // namespace
