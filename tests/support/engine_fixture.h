// The fixture every engine test derives from: a fresh temporary working folder and a freshly
// reset engine for each test, so no test depends on another's leftovers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// Shuts every engine module down and initialises it again, on the headless platform with the
// fake clock at 0.
void ResetEngineForTest();

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file (creating its folders) under the working folder; returns its path.
    std::filesystem::path WriteFile(const std::string& relativePath, const std::string& bytes);
    std::string ReadFile(const std::string& relativePath);

    std::filesystem::path m_dir;

private:
    std::filesystem::path m_previousDir;
};

// Converts a UTF-8 literal to the engine's Shift-JIS.
std::string Sjis(const char* utf8);
