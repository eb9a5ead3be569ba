/*
 * Connects the LZSS codec to the paged block. The base class calls the extra-header methods when
 * it opens a block or writes its header, and Encode and Decode when it stores and loads pages.
 * They share m_parameter, whose low byte comes from the block's header and so must be read before
 * a page is coded.
 */
#include "KSL/codec/fsLZSSBlock.h"

#include "KSL/codec/fsLZSS.h"
#include "KSL/core/crThreadError.h"

namespace KSL {

const char* CLZSSBlock::ReadExtraHeader(IBlock& target, uint32_t offset)
{
    uint8_t parameter;
    if (const char* error = target.Read(offset, &parameter, 1))
        return error;
    // An unknown parameter is refused when a page is decoded.
    m_parameter = (m_parameter & ~0xFFu) | parameter;
    return nullptr;
}

const char* CLZSSBlock::WriteExtraHeader(IBlock& target, uint32_t offset)
{
    // The second byte is written as 0 and not read back by ReadExtraHeader; the two fill the space
    // GetExtraHeaderSize reserves ahead of the page table.
    const uint8_t extension[2] = {uint8_t(m_parameter), 0};
    return target.Write(offset, extension, 2);
}

uint32_t CLZSSBlock::MaxEncodedSize(uint32_t length)
{
    return LZSSMaxEncodedSize(length);
}

const char* CLZSSBlock::Encode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length)
{
    if (!LZSSEncode(source, sourceLength, destination, length, m_parameter & 0xFF))
        return Debug::SetThreadError(Error::InvalidFormat);
    return nullptr;
}

const char* CLZSSBlock::Decode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length)
{
    if (!LZSSDecode(source, sourceLength, destination, length, m_parameter & 0xFF))
        return Debug::SetThreadError(Error::InvalidFormat);
    return nullptr;
}

const char* CreateLZSSBlock(RCPtr<IBlock>& block, RCPtr<IBlock> target)
{
    return CreatePagedBlock<CLZSSBlock>(block, target, CLZSSBlock::kDefaultPageSize, kLZSSDefaultParameter);
}

const char* OpenLZSSBlock(RCPtr<IBlock>& block, RCPtr<IBlock> target)
{
    return OpenPagedBlock<CLZSSBlock>(block, target);
}

} // namespace KSL
