/*
 * Two parallel allocators, one for vertices and one for indices, carve ranges out of chunks of one
 * fixed size per list. Allocate points the caller's buffer object at part of a chunk and returns
 * false when it cannot. Chunks sit in a fixed array filled from the front, with the bytes used
 * kept beside them under the same index.
 */
#pragma once
// Managers that pack many meshes into a few large managed buffers, handing out ranges that are
// only given back all at once.
#include "KR/dev/device/krGeometryBuffers.h"

namespace KR {

class VertexBufferList : public IVBManager {
public:
    virtual void ReleaseAll() = 0;
};

class IndexBufferList : public IIBManager {
public:
    virtual void ReleaseAll() = 0;
};

// Caps a list's memory: with chunks of 1 MB it can hold 60 MB.
constexpr int kBufferListChunks = 60;

class VertexBufferChunkedList final : public VertexBufferList {
public:
    static VertexBufferChunkedList* Create(int chunkBytes);

    // Does nothing: the bytes of a single range stay taken.
    void Free(VertexBuffer*) override {}
    ~VertexBufferChunkedList() override;
    bool Allocate(VertexBuffer* range, uint32_t count, uint32_t stride) override;
    void ReleaseAll() override;

    int GetChunksInUse() const { return m_chunksInUse; }
    // The index is not checked; it must be at least 0 and below GetChunksInUse().
    int GetBytesUsed(int chunk) const { return m_used[chunk]; }

private:
    explicit VertexBufferChunkedList(int chunkBytes) : m_chunkBytes(chunkBytes) {}

    const char* m_tag = "Meshes";
    VertexBuffer m_chunks[kBufferListChunks];
    int m_used[kBufferListChunks] = {};
    int m_chunksInUse = 0;
    int m_chunkBytes;
};

class IndexBufferChunkedList final : public IndexBufferList {
public:
    static IndexBufferChunkedList* Create(int chunkBytes);

    void Free(IndexBuffer*) override {}
    ~IndexBufferChunkedList() override;
    bool Allocate(IndexBuffer* range, uint32_t count, uint32_t unused) override;
    void ReleaseAll() override;

    int GetChunksInUse() const { return m_chunksInUse; }
    int GetBytesUsed(int chunk) const { return m_used[chunk]; }

private:
    explicit IndexBufferChunkedList(int chunkBytes) : m_chunkBytes(chunkBytes) {}

    IndexBuffer m_chunks[kBufferListChunks];
    // Counted in bytes, not indices.
    int m_used[kBufferListChunks] = {};
    int m_chunksInUse = 0;
    int m_chunkBytes;
};

} // namespace KR
