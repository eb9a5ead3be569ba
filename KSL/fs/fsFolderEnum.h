#pragma once
#include "KSL/fs/fsInterfaces.h"

#include <vector>

namespace KSL {

// Walks a whole folder tree of the root file system: it descends into every folder it meets and
// reports each folder after everything below it.
class CFolderEnum : public FS::IEnum, public CFSRefCounted {
public:
    // Opens the walk over `folder` (a trailing '/' or '\' makes no difference).
    const char* Open(const char* folder);

    // Descends from the current entry down to the first file (or the innermost empty folder's
    // parent entry), opening cursors on the way.
    virtual const char* Descend();

    bool IsValid() override;
    const char* Next() override;
    const char* GetName() override;
    const char* GetPath() override;
    uint32_t GetAttributes() override;

private:
    std::vector<RCPtr<FS::IEnum>> m_stack; // the last element is the innermost folder
};

// The cursor receives the enumerator even when opening failed.
const char* CreateFolderEnum(RCPtr<FS::IEnum>& cursor, const char* folder);

} // namespace KSL
