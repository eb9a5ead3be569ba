#pragma once
// Opens the engine's log in a fresh folder for one test and reads back what was written.
#include "KSL/core/crDebug.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

inline std::filesystem::path FreshFolder(const std::string& name)
{
    const auto folder = std::filesystem::current_path() / "scratch" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class LogCapture {
public:
    explicit LogCapture(const std::string& name) : m_folder(FreshFolder(name))
    {
        const std::string logs = (m_folder / "logs").string() + "/";
        EXPECT_TRUE(KSL::Debug::Init(logs.c_str(), (logs + "default.dmp").c_str(),
                                     (m_folder / "crashes").string().append("/").c_str()));
    }
    ~LogCapture() { KSL::Debug::Done(); }

    // Everything the log holds so far.
    std::string Text()
    {
        KSL::Debug::FlushLog();
        return ReadFile(KSL::Debug::GetLogPath());
    }
    const std::filesystem::path& Folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
};

} // namespace testsupport
