// The loader of run-time libraries: what it says when a library is missing or lacks functions,
// and what the sdl platform says without SDL2.
#include "platform/host/loaded_library.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/loader_cache.h"
#include "platform/platform.h"
#include "platform/sdl/library.h"
#include "support/engine_fixture.h"

namespace {

using LoadedLibraryTest = EngineTest;

// A library that lacks many of the functions a table names is said in one line, with the first
// names and how many more, and is then known to be unusable.
TEST_F(LoadedLibraryTest, ALibraryLackingFunctionsIsSaidInOneLine) {
    static constexpr const char* SONAMES[] = {"libm.so.6"};
    struct Table {
        void (*slots[6])() = {};
    } table;
    static constexpr const char* NAMES[6] = {"cos", "tavren_none_1", "sin", "tavren_none_2", "tavren_none_3",
                                             "tavren_none_4"};
    testing::internal::CaptureStderr();
    const bool loaded = LoadLibraryTable(SONAMES, table, [](void* const* libraries, Table& functions) {
        bool complete = true;
        for (int i = 0; i < 6; ++i) complete &= BindFunction(libraries[0], SONAMES[0], NAMES[i], functions.slots[i]);
        return complete;
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tavren: libm.so.6 cannot be used: it lacks tavren_none_1, tavren_none_2, tavren_none_3 and 1 more\n");
    EXPECT_FALSE(loaded);
    EXPECT_EQ(table.slots[0], nullptr);  // the table stays as it was
    EXPECT_TRUE(LibraryUnusable("libm.so.6"));
    EXPECT_FALSE(LibraryUnusable("libc.so.6"));
}

// Without SDL2 the sdl platform does not start, and its one line says which library is missing
// and what does not work. Run in a process of its own: a loader runs once per process.
TEST_F(LoadedLibraryTest, WithoutSdl2TheSdlPlatformSaysSoInOneLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RefuseLibrary(SDL_LIBRARY_NAME);
            setenv("TAVREN_PLATFORM", "sdl", 1);
            std::_Exit(InitPlatform() == -1 ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "libSDL2-2\\.0\\.so\\.0: cannot open shared object file: refused\n"
        "tavren: SDL2 \\(libSDL2-2\\.0\\.so\\.0\\) cannot be loaded: without it there is no window, input or sound, "
        "and the game does not start");
}

// A loader's cache as ldconfig writes it: the header "glibc-ld.so.cache" "1.1", the entry count,
// the strings' length, flags, the extension offset and three unused words (48 bytes); entries of
// 24 bytes (flags, name and path as offsets from the header, an OS version, the hardware
// capabilities); the strings. `oldEntries`, when given, puts the older format's header and that
// many 12-byte entries before it, the new part aligned to 8 bytes.
struct CacheEntry {
    int32_t flags;
    std::string name, path;
};
std::string LoaderCache(const std::vector<CacheEntry>& entries, int oldEntries = -1) {
    auto put32 = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    std::string prefix;
    if (oldEntries >= 0) {
        prefix = std::string("ld.so-1.7.0") + '\0';
        put32(prefix, static_cast<uint32_t>(oldEntries));
        prefix.append(static_cast<size_t>(oldEntries) * 12, '\0');
        while (prefix.size() % 8) prefix.push_back('\0');
    }
    const size_t stringsAt = 48 + entries.size() * 24;
    std::string strings;
    std::string out = "glibc-ld.so.cache1.1";
    put32(out, static_cast<uint32_t>(entries.size()));
    std::string table;
    for (const CacheEntry& e : entries) {
        put32(table, static_cast<uint32_t>(e.flags));
        put32(table, static_cast<uint32_t>(stringsAt + strings.size()));
        strings += e.name + '\0';
        put32(table, static_cast<uint32_t>(stringsAt + strings.size()));
        strings += e.path + '\0';
        table.append(12, '\0');
    }
    put32(out, static_cast<uint32_t>(strings.size()));
    out.append(20, '\0');
    return prefix + out + table + strings;
}

// The path the loader's cache gives for a name, read with every bound of the format checked.
TEST(LoaderCache, GivesThePathOfTheNamesEntryForThisMachine) {
    constexpr int32_t THIS_MACHINE = 0x0303;  // an ELF library of the C library, x86-64
    const std::vector<CacheEntry> entries = {
        {0x0003, "libwide.so.1", "/lib32/libwide.so.1"},  // 32-bit x86 only
        {THIS_MACHINE, "libwide.so.1", "/opt/gl/libwide.so.1"},
        {THIS_MACHINE, "libEGL_vendor.so.0", "/usr/local/lib/libEGL_vendor.so.0"},
    };
    const std::string cache = LoaderCache(entries);
    struct Case {
        const char* what;
        std::string cache;
        const char* name;
        const char* path;
    } cases[] = {
        {"a name of the cache", cache, "libEGL_vendor.so.0", "/usr/local/lib/libEGL_vendor.so.0"},
#if defined(__x86_64__)
        {"the entry of this machine, not the 32-bit one", cache, "libwide.so.1", "/opt/gl/libwide.so.1"},
#endif
        {"a name the cache lacks", cache, "libEGL_none.so.0", ""},
        {"a name's prefix", cache, "libEGL_vendor.so", ""},
        {"after the older format's entries", LoaderCache(entries, 3), "libEGL_vendor.so.0", "/usr/local/lib/libEGL_vendor.so.0"},
        {"the older format's header cut short", LoaderCache(entries, 3).substr(0, 14), "libEGL_vendor.so.0", ""},
        {"an older format announcing more entries than it holds", LoaderCache(entries, 0).replace(12, 4, "\xff\xff\xff\x0f"), "libEGL_vendor.so.0", ""},
        {"no cache", "", "libEGL_vendor.so.0", ""},
        {"another header", "glibc-ld.so.cache1.2" + cache.substr(20), "libEGL_vendor.so.0", ""},
        {"the header cut short", cache.substr(0, 40), "libEGL_vendor.so.0", ""},
        {"the entries cut short", cache.substr(0, 48 + 2 * 24 + 10), "libEGL_vendor.so.0", ""},
        {"the strings cut short, inside the path", cache.substr(0, cache.size() - 5), "libEGL_vendor.so.0", ""},
        {"a count past the entries", std::string(cache).replace(20, 4, "\xff\xff\xff\xff"), "libEGL_vendor.so.0", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CachedLibraryPath(c.cache, c.name), c.path) << c.what;
    std::string wild = cache;
    wild.replace(48 + 2 * 24 + 4, 4, "\xf0\xff\xff\xff");  // the name's offset far past the end
    EXPECT_EQ(CachedLibraryPath(wild, "libEGL_vendor.so.0"), "");
}

// A library in a folder that only the loader's cache names (/etc/ld.so.conf's folders) is found as
// the loader finds it; the reference is ldconfig's own listing of the cache.
TEST(LoaderCache, FindLibraryFileFindsALibraryOfAFolderOnlyTheCacheNames) {
    std::string listing;
    if (RunProgramForOutput({"ldconfig", "-p"}, &listing, nullptr) != 0 &&
        RunProgramForOutput({"/sbin/ldconfig", "-p"}, &listing, nullptr) != 0) {
        GTEST_SKIP() << "no ldconfig";
    }
    const std::set<std::string> searched = [] {
        std::set<std::string> folders;
        for (const char* f : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib", "/usr/lib", "/lib64", "/usr/lib64"}) {
            folders.insert(f);
        }
        return folders;
    }();
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // "\tlibname.so.1 (libc6,x86-64) => /folder/libname.so.1"
        const size_t arrow = line.find(" => "), open = line.find(" (");
        if (arrow == std::string::npos || open == std::string::npos || line.find("x86-64", open) > arrow) continue;
        const std::string name = line.substr(line.find_first_not_of('\t'), open - line.find_first_not_of('\t'));
        const std::string path = line.substr(arrow + 4);
        if (searched.count(path.substr(0, path.rfind('/'))) || path.substr(path.rfind('/') + 1) != name) continue;
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // Not one that a system folder holds too: the loader's folders come first.
        if (std::any_of(searched.begin(), searched.end(), [&](const std::string& folder) {
                return stat((folder + "/" + name).c_str(), &info) == 0;
            })) {
            continue;
        }
        EXPECT_EQ(FindLibraryFile(name.c_str()), path) << name;
        return;
    }
    GTEST_SKIP() << "the cache names no folder besides the system's";
}

}  // namespace
