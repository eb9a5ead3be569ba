#pragma once
// A script state over a root file system of the test's working folder, with a writable "AppData"
// folder that is emptied before each test.
#include <filesystem>
#include <fstream>
#include <string>

#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "ScriptStateFixture.h"

class ScriptFilesTest : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        std::filesystem::remove_all("AppData/scripts");
        std::filesystem::create_directories("AppData/scripts");
        KSL::RCPtr<KSL::IFileSystem> native;
        ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
        KSL::FS::SetRoot(native);
    }
    void TearDown() override
    {
        ScriptStateTest::TearDown();
        KSL::FS::Shutdown();
    }
    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};
