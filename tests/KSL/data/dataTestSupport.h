#pragma once
// Helpers of the data tests: the native disk as the root file system for one test, below a fresh
// scratch folder of the test's working folder.
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace datatest {

class NativeRoot {
public:
    explicit NativeRoot(const std::string& name) : m_folder("scratch/" + name)
    {
        testsupport::FreshFolder(name);
        KSL::RCPtr<KSL::IFileSystem> fs;
        EXPECT_EQ(KSL::CreateNativeFS(fs), nullptr);
        KSL::FS::SetRoot(fs);
    }
    ~NativeRoot() { KSL::FS::Shutdown(); }
    // An engine path inside the scratch folder.
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

private:
    std::string m_folder;
};

inline std::string ReadAll(const std::string& path)
{
    std::string text;
    EXPECT_EQ(KSL::FS::ReadTextFile(path.c_str(), text), nullptr) << path;
    return text;
}

} // namespace datatest
