#pragma once
// An open file of a pack: the pool block of its handle, with the mode it was opened with.
#include "KSL/pack/fsPack.h"

namespace KSL {

class CPackFS::CBlock : public IBlock, public CFSRefCounted {
public:
    CBlock(CPackFS* fs, uint32_t handle, RCPtr<IBlock> poolBlock, uint32_t mode);
    ~CBlock() override;

    const char* Read(uint32_t offset, void* buffer, uint32_t length) override;
    const char* Write(uint32_t offset, const void* data, uint32_t length) override;
    uint32_t GetSize() override;
    const char* SetSize(uint32_t size) override;
    const char* Flush() override;
    const char* Move(uint32_t target, uint32_t source, uint32_t length) override;
    void* GetMemory() override;

    uint32_t Handle() const { return m_handle; }
    uint32_t Mode() const { return m_mode; }
    CBlock* m_next = nullptr; // the next open file of the pack

private:
    RCPtr<CPackFS> m_fs;
    uint32_t m_handle;
    RCPtr<IBlock> m_poolBlock;
    uint32_t m_mode;
};

} // namespace KSL
