/*
 * Looks at the first four bytes of a file opened for reading and, when they match a registered
 * tag, puts the decoder's block in place of the stored one. The list of tags is the only state
 * added to the base file system, and the order of registration does not matter because a tag
 * occurs in it once. GetSize goes through the same Open, so the size it reports is that of the
 * contents a reader gets.
 */
#include "KSL/codec/fsBlockDecompressFS.h"

#include "KSL/codec/fsLZISBlock.h"
#include "KSL/codec/fsLZSSBlock.h"
#include "KSL/codec/fsZlibBlock.h"
#include "KSL/core/crErrorKinds.h"

#include <new>

namespace KSL {

void CBlockDecompressFS::RegisterDecoder(uint32_t tag, BlockDecoder decoder)
{
    // Replacing in place keeps tags unique, so the first match that Open finds is the only one.
    for (Decoder& entry : m_decoders) {
        if (entry.tag == tag) {
            entry.decode = decoder;
            return;
        }
    }
    if (m_decoders.empty())
        m_decoders.reserve(8);
    m_decoders.push_back({tag, decoder});
}

const char* CBlockDecompressFS::Open(RCPtr<IBlock>& block, const char* path, uint32_t mode)
{
    if (const char* error = m_base->Open(block, path, mode))
        return error;
    // A file shorter than four bytes cannot hold a tag, so it is left as it is and the read below
    // stays within the block.
    if ((mode & (FS::kWrite | FS::kRaw)) || m_decoders.empty() || block->GetSize() < 4)
        return nullptr;
    uint8_t bytes[4];
    if (const char* error = block->Read(0, bytes, 4))
        return error;
    // Built by shifts, the tag does not depend on the host's byte order: the bytes 4C 5A 49 53
    // give 0x53495A4C, the LZIS signature.
    const uint32_t tag =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    for (const Decoder& entry : m_decoders) {
        if (entry.tag != tag)
            continue;
        // The decoder fills a separate pointer, so `block` is not replaced until decoding has
        // succeeded.
        RCPtr<IBlock> decoded;
        if (const char* error = entry.decode(decoded, block))
            return error;
        block = decoded;
        return nullptr;
    }
    // An unknown tag is no error: the file is taken as plain and its stored block is returned.
    return nullptr;
}

uint32_t CBlockDecompressFS::GetSize(const char* path)
{
    // With no decoders nothing can change the size, so the base answers without a file being
    // opened.
    if (m_decoders.empty())
        return m_base->GetSize(path);
    RCPtr<IBlock> block;
    if (Open(block, path, FS::kRead | FS::kShareRead))
        return 0;
    return block->GetSize();
}

const char* CBlockDecompressFS::Enumerate(RCPtr<FS::IEnum>& cursor, const char* folder)
{
    // Calls that do not open contents need no decoding; from here on arguments and results pass
    // through unchanged.
    return m_base->Enumerate(cursor, folder);
}
bool CBlockDecompressFS::Exists(const char* path)
{
    return m_base->Exists(path);
}
const char* CBlockDecompressFS::Delete(const char* path)
{
    return m_base->Delete(path);
}
const char* CBlockDecompressFS::Rename(const char* oldPath, const char* newPath)
{
    return m_base->Rename(oldPath, newPath);
}
const char* CBlockDecompressFS::Replace(const char* oldPath, const char* newPath)
{
    return m_base->Replace(oldPath, newPath);
}
const char* CBlockDecompressFS::GetAttributes(uint32_t& attributes, const char* path)
{
    return m_base->GetAttributes(attributes, path);
}
const char* CBlockDecompressFS::SetAttributes(const char* path, uint32_t set, uint32_t clear)
{
    return m_base->SetAttributes(path, set, clear);
}
const char* CBlockDecompressFS::CreatePath(const char* folder)
{
    return m_base->CreatePath(folder);
}
const char* CBlockDecompressFS::Reserved9(const char* path, uint32_t a, uint32_t b)
{
    return m_base->Reserved9(path, a, b);
}
const char* CBlockDecompressFS::GetProperty(const char* path, StrID name, RCPtr<IBlock>& value)
{
    return m_base->GetProperty(path, name, value);
}
const char* CBlockDecompressFS::Reserved11(const char* path, uint32_t a, uint32_t b)
{
    return m_base->Reserved11(path, a, b);
}
const char* CBlockDecompressFS::SetListener(const char* path, uint32_t a, RCPtr<IRefCounted> listener)
{
    return m_base->SetListener(path, a, std::move(listener));
}
const char* CBlockDecompressFS::Flush()
{
    return m_base->Flush();
}

const char* CreateBlockDecompressFS(RCPtr<IBlockDecompressFS>& fs, RCPtr<IFileSystem> base)
{
    // The non-throwing new turns a failed allocation into null, which is then reported as an error
    // string like other failures.
    fs = new (std::nothrow) CBlockDecompressFS(std::move(base));
    return fs ? nullptr : Error::AllocationError;
}

void RegisterPageDecoders(IBlockDecompressFS& fs)
{
    fs.RegisterDecoder(CLZISBlock::kSignature, OpenLZISBlock);
    fs.RegisterDecoder(CLZSSBlock::kSignature, OpenLZSSBlock);
    fs.RegisterDecoder(CZlibBlock::kSignature, OpenZlibBlock);
}

} // namespace KSL
