#include "support/engine_fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/errors.h"
#include "core/files.h"
#include "core/pack.h"
#include "core/tree.h"
#include "platform/platform.h"
#include "shell/lifecycle.h"
#include "shell/settings.h"
#include "script/args.h"
#include "script/commands.h"
#include "script/compiled_data.h"
#include "script/evaluator.h"
#include "script/math_commands.h"
#include "script/random.h"
#include "script/save_data.h"
#include "script/scheduler.h"
#include "script/variables.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/window.h"

void ResetEngineForTest() {
    // Shut down in the reverse order of start-up, then start again.
    ShutdownFrameLoop();
    ShutdownInput();
    ShutdownWindows();
    ShutdownSaveData();
    ShutdownScheduler();
    ShutdownCompiledData();
    ShutdownCommandTable();
    ShutdownArgs();
    ShutdownVariables();
    ShutdownEvaluator();
    DestroySystemTrees();
    ShutdownLifecycle();
    ShutdownSettings();
    ShutdownPacks();
    ShutdownFiles();
    ShutdownErrorReporting();
    ShutdownPlatform();

    setenv("TAVREN_PLATFORM", "headless", 1);
    InitPlatform();
    SetFakeLocalTime(nullptr);
    SetFakeHostInfo(nullptr);
    InitErrorReporting();
    InitFiles();
    InitPacks();
    InitSettings();
    InitLifecycle();
    InitEvaluator();
    InitVariables(MIN_VARIABLE_COUNT);
    InitRandom();
    InitOptionFlags();
    InitArgs();
    InitCommandTable();
    InitCompiledData();
    InitScheduler();
    InitSaveData();
    InitWindows();
    InitInput();
    InitFrameLoop();
}

void EngineTest::SetUp() {
    m_previousDir = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "tavren-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    ASSERT_NE(made, nullptr);
    m_dir = made;
    std::filesystem::current_path(m_dir);
    ResetEngineForTest();
}

void EngineTest::TearDown() {
    ResetEngineForTest();
    std::filesystem::current_path(m_previousDir);
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

std::filesystem::path EngineTest::WriteFile(const std::string& relativePath, const std::string& bytes) {
    std::filesystem::path path = m_dir / relativePath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string EngineTest::ReadFile(const std::string& relativePath) {
    std::ifstream in(m_dir / relativePath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string Sjis(const char* utf8) { return Utf8ToCp932(utf8); }
