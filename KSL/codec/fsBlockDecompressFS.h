#pragma once
// A file system over another (the base) that hands out compressed files decoded: a file opened for
// reading whose first four bytes are the tag of a registered decoder opens as the decoder's block.
// Writing, and opening with FS::kRaw, give the stored bytes.
#include "KSL/fs/fsInterfaces.h"

#include <vector>

namespace KSL {

// Makes `block` a block of the plain contents of `stored`; null on success.
using BlockDecoder = const char* (*)(RCPtr<IBlock>& block, RCPtr<IBlock> stored);

class IBlockDecompressFS : public IFileSystem {
public:
    // `tag` is the file's first four bytes read as a little-endian u32. A tag registered again
    // keeps one entry, with the newer decoder. Registration happens before the file system is used.
    virtual void RegisterDecoder(uint32_t tag, BlockDecoder decoder) = 0;
};

class CBlockDecompressFS final : public IBlockDecompressFS, public CFSRefCounted {
public:
    explicit CBlockDecompressFS(RCPtr<IFileSystem> base) : m_base(std::move(base)) {}

    void RegisterDecoder(uint32_t tag, BlockDecoder decoder) override;

    // On a decoder's failure its error is returned and `block` still holds the stored block.
    const char* Open(RCPtr<IBlock>& block, const char* path, uint32_t mode) override;
    // The decoded size of a compressed file; 0 when it cannot be opened.
    uint32_t GetSize(const char* path) override;
    RCPtr<IFileSystem> GetBaseFS() override { return m_base; }

    const char* Enumerate(RCPtr<FS::IEnum>& cursor, const char* folder) override;
    bool Exists(const char* path) override;
    const char* Delete(const char* path) override;
    const char* Rename(const char* oldPath, const char* newPath) override;
    const char* Replace(const char* oldPath, const char* newPath) override;
    const char* GetAttributes(uint32_t& attributes, const char* path) override;
    const char* SetAttributes(const char* path, uint32_t set, uint32_t clear) override;
    const char* CreatePath(const char* folder) override;
    const char* Reserved9(const char* path, uint32_t a, uint32_t b) override;
    const char* GetProperty(const char* path, StrID name, RCPtr<IBlock>& value) override;
    const char* Reserved11(const char* path, uint32_t a, uint32_t b) override;
    const char* SetListener(const char* path, uint32_t a, RCPtr<IRefCounted> listener) override;
    const char* Flush() override;

private:
    struct Decoder {
        uint32_t tag;
        BlockDecoder decode;
    };

    RCPtr<IFileSystem> m_base;
    std::vector<Decoder> m_decoders;
};

const char* CreateBlockDecompressFS(RCPtr<IBlockDecompressFS>& fs, RCPtr<IFileSystem> base);

// Registers the paged blocks "LZIS", "LZSS" and "ZLIB".
void RegisterPageDecoders(IBlockDecompressFS& fs);

} // namespace KSL
