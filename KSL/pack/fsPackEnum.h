#pragma once
// A cursor over a pack directory as it was when the cursor was opened: later changes to the
// directory do not show in it.
#include "KSL/pack/fsPack.h"

#include <string>
#include <vector>

namespace KSL {

class CPackFS::CEnum : public FS::IEnum, public CFSRefCounted {
public:
    // `folder` is the caller's text: a cached directory may carry another spelling of it.
    CEnum(CPackFS* fs, const CDir& dir, std::string folder);
    ~CEnum() override;

    bool IsValid() override { return m_valid; }
    const char* Next() override;
    const char* GetName() override;
    const char* GetPath() override;
    uint32_t GetAttributes() override;

    uint32_t ListedHandle() const { return m_listedHandle; }
    std::string& ListedPath() { return m_path; }
    CEnum* m_next = nullptr; // the next open cursor of the pack

private:
    void ReadEntry(size_t offset);

    RCPtr<CPackFS> m_fs;
    std::vector<uint8_t> m_run;
    std::string m_path;
    uint32_t m_listedHandle;
    bool m_valid = false;
    size_t m_position = 0; // where the current entry ends
    uint32_t m_attributes = 0;
    std::string m_name;
    std::string m_text; // the last path given out
};

} // namespace KSL
