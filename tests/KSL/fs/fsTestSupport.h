#pragma once
// Shared helpers of the file-system tests: a fresh folder below the test's working folder (so that
// relative engine paths reach it) and the thread's last error line.
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsInterfaces.h"
#include "support/LogCapture.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fstest {

inline std::string LastError()
{
    const char* text = KSL::Debug::FindThreadMessageBuffer();
    return text ? text : "";
}

// A relative folder "scratch/<name>" that exists and is empty.
inline std::string Scratch(const std::string& name)
{
    testsupport::FreshFolder(name);
    return "scratch/" + name;
}

inline void MakeFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Bytes(KSL::IBlock& block)
{
    std::string bytes(block.GetSize(), '\0');
    EXPECT_EQ(block.Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    return bytes;
}

// Every path a cursor yields, optionally with ":attributes"; stops at the first failing Next.
inline std::vector<std::string> Paths(KSL::FS::IEnum& cursor, bool withAttributes = false)
{
    std::vector<std::string> paths;
    for (; cursor.IsValid(); cursor.Next()) {
        paths.emplace_back(cursor.GetPath());
        if (withAttributes)
            paths.back() += ":" + std::to_string(cursor.GetAttributes());
    }
    return paths;
}

// Installs a root for one test and shuts the layer down after it.
class RootScope {
public:
    explicit RootScope(KSL::RCPtr<KSL::IFileSystem> root) { KSL::FS::SetRoot(std::move(root)); }
    ~RootScope() { KSL::FS::Shutdown(); }
};

} // namespace fstest
