#pragma once
// A block whose plain bytes are stored in another block (the target) as independently compressed
// pages located through a table of page offsets, so that any range is read or rewritten by touching
// only the pages it covers. One page is held in memory at a time.
//
// Stored form (little-endian u32): signature, plain size T, page size P, the codec's header
// extension, one offset per page, then the pages in order. A page stored with 0 bytes is all zeros,
// one shorter than its plain length is encoded, any other is raw.
#include "KSL/fs/fsInterfaces.h"

#include "KSL/core/crErrorKinds.h"

#include <cstdint>
#include <new>

namespace KSL {

class CPageCompressBlock : public IBlock {
public:
    static constexpr uint32_t kHeaderSize = 12;
    static constexpr uint32_t kMaxPageSize = 1u << 20;

    ~CPageCompressBlock() override;

    // Reads the stored header and page table of `target`.
    const char* Open(RCPtr<IBlock> target);
    // Makes `target` an empty block of this codec with pages of `pageSize` bytes.
    const char* Create(RCPtr<IBlock> target, uint32_t pageSize);
    // Stores a changed page and, when the size or a page's stored length changed, the header.
    const char* WriteHeader();

    const char* Read(uint32_t offset, void* buffer, uint32_t length) override;
    const char* Write(uint32_t offset, const void* data, uint32_t length) override;
    uint32_t GetSize() override { return m_totalSize; }
    const char* SetSize(uint32_t size) override;
    // Stores what is pending, then flushes the target.
    const char* Flush() override;

protected:
    CPageCompressBlock() = default;

    // The codec: its four-character tag, the size of its header extension, its page coding.
    virtual uint32_t GetSignature() = 0;
    virtual uint32_t GetExtraHeaderSize() = 0;
    virtual const char* ReadExtraHeader(IBlock& target, uint32_t offset) = 0;
    virtual const char* WriteExtraHeader(IBlock& target, uint32_t offset) = 0;
    virtual uint32_t MaxEncodedSize(uint32_t length) = 0;
    // `length` is in: the destination's capacity; out: the result's length.
    virtual const char* Encode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length) = 0;
    virtual const char* Decode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length) = 0;

    // The destructor of each codec block calls this first, while the codec is still there.
    void StoreBeforeDestruction() { WriteHeader(); }

private:
    uint32_t PlainLength(uint32_t page) const;
    // Stores the current page when it is dirty, then makes `page` current, loading it when asked.
    const char* SwitchPage(int32_t page, bool load);
    const char* StoreCurrentPage();
    const char* LoadPage(uint32_t page);
    const char* ResizePageTable(uint32_t pageCount);
    // Moves the stored bytes [from, end of target) to start at `to`, resizing the target around the move.
    const char* ShiftTail(uint32_t from, uint32_t to);
    void FreeBuffers();

    RCPtr<IBlock> m_target;
    bool m_headerDirty = false;
    uint32_t m_totalSize = 0;
    uint32_t m_pageSize = 0;
    bool m_pageDirty = false;
    int32_t m_currentPage = -1;
    uint32_t m_pageCount = 0;
    uint32_t m_tableCapacity = 0;
    uint32_t* m_offsets = nullptr;
    // The plain page, and a separate buffer for its stored form: decoding never overlaps its input.
    uint8_t* m_page = nullptr;
    uint8_t* m_stored = nullptr;
    uint32_t m_storedCapacity = 0;
};

// The creators and openers of the codec blocks: on success `block` holds the new block; on failure it
// is null and the error is returned.
template <class CodecBlock, class... CodecSettings>
const char* CreatePagedBlock(RCPtr<IBlock>& block, RCPtr<IBlock> target, uint32_t pageSize, CodecSettings... settings)
{
    block.Reset();
    RCPtr<CodecBlock> created(new (std::nothrow) CodecBlock(settings...));
    if (!created)
        return Error::AllocationError;
    if (const char* error = created->Create(target, pageSize))
        return error;
    block = created;
    return nullptr;
}

template <class CodecBlock>
const char* OpenPagedBlock(RCPtr<IBlock>& block, RCPtr<IBlock> target)
{
    block.Reset();
    RCPtr<CodecBlock> opened(new (std::nothrow) CodecBlock);
    if (!opened)
        return Error::AllocationError;
    if (const char* error = opened->Open(target))
        return error;
    block = opened;
    return nullptr;
}

} // namespace KSL
