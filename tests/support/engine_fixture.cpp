/*
 * Gives each engine test its own temporary working folder and a freshly restarted engine. SetUp
 * saves the current folder, makes and enters a new one, and resets the engine. TearDown resets the
 * engine again, returns to the saved folder and deletes the temporary one. WriteFile and ReadFile
 * work on paths under that folder.
 */
#include "support/engine_fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/platform.h"
#include "shell/modules.h"

void ResetEngineForTest() {
    // Shut down in the reverse order of start-up, then start again as the program does.
    ShutdownModules(g_engineModules);
    // This is set before InitModules so that the platform module starts headless.
    setenv("TAVREN_PLATFORM", "headless", 1);
    ASSERT_EQ(InitModules(g_engineModules), 0);
}

void EngineTest::SetUp() {
    m_previousDir = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "tavren-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why pattern must be a writable
    // string.
    char* made = mkdtemp(pattern.data());
    ASSERT_NE(made, nullptr);
    m_dir = made;
    std::filesystem::current_path(m_dir);
    // Shared-memory blocks of this test, and of the programs it starts, are its own.
    setenv("TAVREN_SHM_PREFIX", (m_dir.filename().string() + "-").c_str(), 1);
    ResetEngineForTest();
}

void EngineTest::TearDown() {
    ResetEngineForTest();
    std::filesystem::current_path(m_previousDir);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during teardown.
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
    // A missing file yields an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string Sjis(const char* utf8) { return Utf8ToCp932(utf8); }
