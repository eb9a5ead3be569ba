#pragma once
#include "KSL/fs/fsNativeFS.h"

#include <string>
#include <vector>

namespace KSL {

// A cursor over one folder of the disk. The folder is read when the cursor opens; entries come in
// name order without regard to case, and names beginning with '.' are left out.
class CNativeFS::Enum : public FS::IEnum, public CFSRefCounted {
public:
    const char* Open(const char* folder);

    bool IsValid() override { return m_index < m_names.size(); }
    const char* Next() override;
    const char* GetName() override;
    const char* GetPath() override;
    uint32_t GetAttributes() override;

private:
    std::vector<std::string> m_names;
    size_t m_index = 0;
    std::string m_folderText;  // the folder as opened, with a final '/' unless empty
    std::string m_nativeFolder;
    std::string m_path;
    uint32_t m_attributes = 0;
    bool m_attributesKnown = false;
};

} // namespace KSL
