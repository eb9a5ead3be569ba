#pragma once
// An empty scratch folder mounted as the file-system root, so that tests write the files the
// engine then loads through its own file system.
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/fs/fsTransFS.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace krtest {

inline void MountScratchRoot(const char* root)
{
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    KSL::RCPtr<KSL::IFileSystem> native;
    ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
    KSL::RCPtr<KSL::ITransFS> trans;
    KSL::CreateTransFS(trans, root, native);
    KSL::FS::SetRoot(KSL::RCPtr<KSL::IFileSystem>(trans));
}

// Writes `path` below the scratch root, making its folders.
inline void WriteScratchFile(const char* root, const std::string& path, const void* data, size_t size)
{
    const std::filesystem::path full = std::string(root) + path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

} // namespace krtest
