#pragma once
#include "KSL/fs/fsInterfaces.h"

namespace KSL {

// Blocks that keep their bytes in memory. They count references without the file-system lock:
// a memory block belongs to one user at a time.

// Growable block over owned storage, which grows in steps of `granularity` (rounded up to a power
// of two).
class CMemBlock : public IBlock, public CRefCounted {
public:
    explicit CMemBlock(uint32_t granularity);
    ~CMemBlock() override;

    const char* Read(uint32_t offset, void* buffer, uint32_t length) override;
    const char* Write(uint32_t offset, const void* data, uint32_t length) override;
    uint32_t GetSize() override { return m_size; }
    const char* SetSize(uint32_t size) override;
    const char* Flush() override { return nullptr; }
    void* GetMemory() override { return m_data; }

    uint32_t GetCapacity() const { return m_capacity; }

protected:
    // The static kinds describe caller memory with the same fields and never free it.
    CMemBlock(uint8_t* data, uint32_t size);

    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    uint32_t m_granularity;
    bool m_ownsData = true;
};

// Fixed-length block over memory the caller owns and keeps alive.
class CStaticMemBlock : public CMemBlock {
public:
    CStaticMemBlock(void* memory, uint32_t length);
    const char* SetSize(uint32_t size) override;
};

// Block over a caller buffer of kSizeableBufferBytes whose logical size may change; reads and
// writes may use the whole buffer.
class CStaticMemBlockSizeable : public CStaticMemBlock {
public:
    static constexpr uint32_t kSizeableBufferBytes = 0x2000000;

    explicit CStaticMemBlockSizeable(void* memory);
    uint32_t GetSize() override { return m_logicalSize; }
    const char* SetSize(uint32_t size) override;

private:
    uint32_t m_logicalSize = 0;
};

// Each creator stores the new block (null when it cannot be allocated) in `block`.
void CreateMemBlock(RCPtr<IBlock>& block, uint32_t granularity);
void CreateStaticMemBlock(RCPtr<IBlock>& block, void* memory, uint32_t length);
// `memory` must hold at least CStaticMemBlockSizeable::kSizeableBufferBytes.
void CreateStaticMemBlockSizeable(RCPtr<IBlock>& block, void* memory);

} // namespace KSL
