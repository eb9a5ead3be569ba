#pragma once
#include "KSL/fs/fsInterfaces.h"

#include <vector>

namespace KSL {

// File systems laid over each other: a path is served by the most recently registered member that
// has it. The union itself never creates, deletes or renames anything.
class IMultiFS : public IFileSystem {
public:
    virtual const char* Register(RCPtr<IFileSystem> member) = 0;
    // Removes the first registration of that object.
    virtual const char* Unregister(RCPtr<IFileSystem> member) = 0;
};

class CMultiFS : public IMultiFS, public CFSRefCounted {
public:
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

    const char* Register(RCPtr<IFileSystem> member) override;
    const char* Unregister(RCPtr<IFileSystem> member) override;

    // The newest member that has the path, or null.
    virtual RCPtr<IFileSystem> FindMember(const char* path);

    class Enum;

private:
    std::vector<RCPtr<IFileSystem>> m_members; // oldest first
};

const char* CreateMultiFS(RCPtr<IMultiFS>& fs);

} // namespace KSL
