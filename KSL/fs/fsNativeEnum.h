#pragma once
#include "KSL/fs/fsNativeFS.h"
#include "KSL/fs/fsNativeLocation.h"

#include <string>
#include <vector>

namespace KSL {

// A cursor over one folder of the disk. The folder is read when the cursor opens; entries come in
// name order without regard to case, and names beginning with '.' are left out.
class CNativeFS::Enum : public FS::IEnum, public CFSRefCounted {
public:
    ~Enum() override;
    // Reads the folder found at `location`; `folder` is its path as the caller gave it.
    const char* Open(const NativeLocation& location, const char* folder);

    bool IsValid() override { return m_index < m_names.size(); }
    const char* Next() override;
    const char* GetName() override;
    const char* GetPath() override;
    uint32_t GetAttributes() override;

private:
    std::vector<std::string> m_names;
    size_t m_index = 0;
    std::string m_folderText; // the folder as opened, with a final '/' unless empty
    int m_folder = -1;        // the folder, open for looking up the entries' attributes
    int m_statFlags = 0;
    std::string m_path;
    uint32_t m_attributes = 0;
    bool m_attributesKnown = false;
};

} // namespace KSL
