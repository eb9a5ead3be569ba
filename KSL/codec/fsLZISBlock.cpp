/*
 * Joins the LZIS codec to the paged block's hooks. The method byte kept in the header extension
 * picks the encoder's effort, while decoding does without it. The codec reports failure as a bool,
 * which is turned here into an error with a text for the thread.
 */
#include "KSL/codec/fsLZISBlock.h"

#include "KSL/core/crThreadError.h"

namespace KSL {

namespace {
const char* InvalidMethod()
{
    return Debug::SetThreadError(Error::InvalidFormat, "invalid LZIS compression method");
}
} // namespace

const char* CLZISBlock::ReadExtraHeader(IBlock& target, uint32_t offset)
{
    uint8_t method;
    if (const char* error = target.Read(offset, &method, 1))
        return error;
    // The member is set only after this check, so a refused header leaves the earlier method in
    // place.
    if (!IsValidLZISMethod(method))
        return InvalidMethod();
    m_method = method;
    return nullptr;
}

const char* CLZISBlock::WriteExtraHeader(IBlock& target, uint32_t offset)
{
    const uint8_t extension[2] = {uint8_t(m_method), 0};
    return target.Write(offset, extension, 2);
}

uint32_t CLZISBlock::MaxEncodedSize(uint32_t length)
{
    return LZISMaxEncodedSize(length);
}

const char* CLZISBlock::Encode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length)
{
    // The constructor accepts any number, so the method is checked again before the effort
    // look-up, which is defined for valid methods only.
    if (!IsValidLZISMethod(m_method))
        return InvalidMethod();
    const LZISEffort effort = LZISEffortOf(m_method);
    if (!LZISEncode(source, sourceLength, destination, length, effort.chainBits, effort.niceLength, effort.lazyLimit))
        return Debug::SetThreadError(Error::InvalidFormat, "unable to compress");
    return nullptr;
}

const char* CLZISBlock::Decode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length)
{
    if (!LZISDecode(source, sourceLength, destination, length))
        return Debug::SetThreadError(Error::InvalidFormat, "unable to decompress");
    return nullptr;
}

const char* CreateLZISBlock(RCPtr<IBlock>& block, RCPtr<IBlock> target)
{
    // A default page is 32768 bytes, no longer than the greatest match distance, so a match can
    // reach back to the page's first byte.
    return CreatePagedBlock<CLZISBlock>(block, target, CLZISBlock::kDefaultPageSize);
}

const char* OpenLZISBlock(RCPtr<IBlock>& block, RCPtr<IBlock> target)
{
    return OpenPagedBlock<CLZISBlock>(block, target);
}

} // namespace KSL
