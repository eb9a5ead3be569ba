#include "KSL/codec/fsZlibBlock.h"

#include "KSL/core/crThreadError.h"

namespace KSL {

const char* CZlibBlock::Encode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length)
{
    if (!ZlibEncode(source, sourceLength, destination, length, m_level))
        return Debug::SetThreadError(Error::InvalidFormat, "<>");
    return nullptr;
}

const char* CZlibBlock::Decode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length)
{
    // zlib checks each page's own checksum: a changed or missing byte ends here, and the reader
    // (a player told why a save does not load) needs more than that it failed.
    if (!ZlibDecode(source, sourceLength, destination, length))
        return Debug::SetThreadError(Error::InvalidFormat,
                                     "a page's compressed bytes are damaged: they do not expand to the bytes their "
                                     "checksum was made of");
    return nullptr;
}

const char* CreateZlibBlock(RCPtr<IBlock>& block, RCPtr<IBlock> target)
{
    return CreatePagedBlock<CZlibBlock>(block, target, CZlibBlock::kDefaultPageSize);
}

const char* OpenZlibBlock(RCPtr<IBlock>& block, RCPtr<IBlock> target)
{
    return OpenPagedBlock<CZlibBlock>(block, target);
}

} // namespace KSL
