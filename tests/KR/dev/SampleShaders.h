#pragma once
// The sample game's effects, copied to "shaders/" of the working folder where the tests' file
// system finds them under the names the engine asks for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

inline void CopySampleShaders()
{
    const char* fixtures = std::getenv("ENGINE_FIXTURES");
    ASSERT_NE(fixtures, nullptr) << "ENGINE_FIXTURES is not set";
    const std::filesystem::path source = std::filesystem::path(fixtures) / "../../sample/packs/Boot/shaders";
    std::filesystem::remove_all("shaders");
    std::filesystem::copy(source, "shaders", std::filesystem::copy_options::recursive);
}
