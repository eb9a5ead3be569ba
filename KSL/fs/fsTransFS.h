#pragma once
#include "KSL/fs/fsInterfaces.h"

#include <string>

namespace KSL {

// A file system that shows a folder of another one as its root: every path is glued to a fixed
// prefix (which carries its own trailing '/') and handed to the base. Paths that would leave the
// folder (absolute, drive or share roots, ".." components) are refused with "Access Denied".
class ITransFS : public IFileSystem {};

class CTransFS : public ITransFS, public CFSRefCounted {
public:
    CTransFS(const char* prefix, RCPtr<IFileSystem> base) : m_prefix(prefix ? prefix : ""), m_base(std::move(base)) {}

    const char* Open(RCPtr<IBlock>& block, const char* path, uint32_t mode) override;
    const char* Enumerate(RCPtr<FS::IEnum>& cursor, const char* folder) override;
    bool Exists(const char* path) override;
    uint32_t GetSize(const char* path) override;
    const char* Delete(const char* path) override;
    const char* Rename(const char* oldPath, const char* newPath) override;
    const char* Replace(const char* oldPath, const char* newPath) override;
    const char* GetAttributes(uint32_t& attributes, const char* path) override;
    const char* SetAttributes(const char* path, uint32_t set, uint32_t clear) override;
    const char* CreatePath(const char* folder) override;
    const char* Reserved9(const char* path, uint32_t a, uint32_t b) override;
    const char* GetProperty(const char* path, StrID name, RCPtr<IBlock>& value) override;
    const char* Reserved11(const char* path, uint32_t a, uint32_t b) override;
    const char* SetListener(const char* path, uint32_t a, RCPtr<IRefCounted> listener) override;
    const char* Flush() override;
    RCPtr<IFileSystem> GetBaseFS() override;

    class Enum;

private:
    // The prefixed path, or the refusal of a path that leaves the folder.
    const char* Translate(const char* path, std::string& translated) const;
    const char* TranslatePair(const char* oldPath, const char* newPath, std::string& from, std::string& to) const;

    std::string m_prefix;
    RCPtr<IFileSystem> m_base;
};

void CreateTransFS(RCPtr<ITransFS>& fs, const char* prefix, RCPtr<IFileSystem> base);

} // namespace KSL
