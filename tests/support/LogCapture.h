#pragma once
// Opens the engine's log in a fresh folder for one test and reads back what was written.
#include "KSL/core/crDebug.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testsupport {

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
