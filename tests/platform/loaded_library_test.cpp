// The loader of run-time libraries: what it says when a library is missing or lacks functions,
// and what the sdl platform says without SDL2.
#include "platform/loaded_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/sdl_library.h"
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

}  // namespace
