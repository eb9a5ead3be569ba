/*
 * Packs the vertex and index data of many meshes into a few large managed buffers. Allocate first
 * checks that the range can fit a chunk at all, then takes the first chunk in use with enough
 * room, and creates another when none has it. The caller's range object is attached to that
 * chunk's buffer at the current used offset, and the offset then moves past it. Vertex and index
 * lists follow the same path, differing in padding and in how sizes are counted.
 */
#include "KR/dev/device/krBufferLists.h"

#include "KSL/core/crDebug.h"
#include "KSL/core/crRenderLog.h"
#include "KR/dev/device/krRenderDevice.h"

namespace KR {

namespace {

// The size of a range a chunk of `chunkBytes` can hold, or -1 when even an empty chunk cannot: such a
// range would reach past the end of the buffer it is given.
int RangeBytesThatFit(const char* list, uint32_t count, uint32_t stride, int chunkBytes)
{
    // Widened to 64 bits before multiplying: 268,435,456 elements of 32 bytes are 2^33 bytes,
    // which 32 bits would wrap to 0 and pass as an empty range.
    const uint64_t bytes = uint64_t(count) * stride;
    // Equality is refused too, in step with the strict test in the search loops: a chunk of
    // 1,048,576 bytes takes a range of at most 1,048,575. A new chunk is used without another
    // test, so this check is what guarantees the fit.
    if (chunkBytes <= 0 || bytes >= uint64_t(chunkBytes)) {
        KSL_ERROR(KSL::g_catDebug, "%s: a range of %llu bytes does not fit a chunk of %d bytes\n", list,
                  static_cast<unsigned long long>(bytes), chunkBytes);
        return -1;
    }
    // Below chunkBytes, so the narrowing cannot overflow. An empty range gives 0, which callers
    // tell from failure by testing for less than 0.
    return int(bytes);
}

// Releases the chunks in use and reports how much of them the ranges left unused.
template <class Chunk>
void ReleaseChunks(const char* list, Chunk (&chunks)[kBufferListChunks], const int (&used)[kBufferListChunks],
                   int chunksInUse, int chunkBytes)
{
    int waste = 0;
    for (int i = 0; i < chunksInUse; ++i) {
        // Counts just the tail behind the last range; padding between vertex ranges is already
        // part of the used figure.
        waste += chunkBytes - used[i];
        chunks[i].Release();
    }
    KSL_PRINTF(KSL::g_catDebug, "%s stats: %d buffers, %d wasted Kb\n", list, chunksInUse, waste / 1024);
}

} // namespace

VertexBufferChunkedList* VertexBufferChunkedList::Create(int chunkBytes)
{
    return new VertexBufferChunkedList(chunkBytes);
}

VertexBufferChunkedList::~VertexBufferChunkedList() = default;

bool VertexBufferChunkedList::Allocate(VertexBuffer* range, uint32_t count, uint32_t stride)
{
    const int bytes = RangeBytesThatFit("VertexBufferChunkedList", count, stride, m_chunkBytes);
    if (bytes < 0)
        return false;
    int chunk = 0;
    // First fit, trying the oldest chunk first so that small ranges can still fill its tail. With
    // 64 bytes left, a range of 64 moves on and one of 63 is taken.
    while (chunk < m_chunksInUse && m_chunkBytes - m_used[chunk] <= bytes)
        ++chunk;
    if (chunk == m_chunksInUse) {
        if (m_chunksInUse == kBufferListChunks)
            return false;
        plat::GfxBuffer* buffer = nullptr;
        // A missing device is treated like a failed creation, so both end in the same report and a
        // false return.
        plat::GfxResult r = g_pBufferDevice ? g_pBufferDevice->CreateVertexBuffer(uint32_t(m_chunkBytes), 0,
                                                                                  plat::GfxPool::Managed, &buffer)
                                            : plat::GfxResult::InvalidCall;
        if (plat::GfxFailed(r)) {
            LogError(int32_t(r), "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "reVertexBufferList",
                     __LINE__, "MANAGED", "", uint32_t(m_chunkBytes) / 1024);
            m_chunks[chunk].SetTag(m_tag);
            g_bResourceFailure = true;
            KSL_PRINTF(KSL::g_catDebug, "VertexBufferChunkedList: unable to allocate vertex buffer no.%d of size %d!\n",
                       chunk + 1, m_chunkBytes);
            return false;
        }
        // Stride 1 makes the element count equal the size in bytes, since ranges of different
        // strides share the chunk.
        m_chunks[chunk].Attach(buffer, 0, uint32_t(m_chunkBytes), 1);
        m_chunks[chunk].SetTag(m_tag);
        buffer->Release();
        m_used[chunk] = 0;
        ++m_chunksInUse;
    }
    range->Attach(m_chunks[chunk].GetBuffer(), m_used[chunk], count, stride);
    // Rounds the next offset up to a multiple of 32: 100 bytes from offset 0 give 131 & ~31 = 128.
    // Should that pass the chunk's end, the free space turns negative and the search skips the
    // chunk.
    m_used[chunk] = (m_used[chunk] + bytes + 31) & ~31;
    return true;
}

void VertexBufferChunkedList::ReleaseAll()
{
    ReleaseChunks("VertexBufferChunkedList", m_chunks, m_used, m_chunksInUse, m_chunkBytes);
}

IndexBufferChunkedList* IndexBufferChunkedList::Create(int chunkBytes)
{
    return new IndexBufferChunkedList(chunkBytes);
}

IndexBufferChunkedList::~IndexBufferChunkedList() = default;

bool IndexBufferChunkedList::Allocate(IndexBuffer* range, uint32_t count, uint32_t)
{
    // Indices are 16-bit, so 2 replaces the unnamed stride argument. An odd chunk size is rounded
    // down, 1001 to 1000, to match the buffer created below.
    const int bytes = RangeBytesThatFit("IndexBufferChunkedList", count, 2, m_chunkBytes & ~1);
    if (bytes < 0)
        return false;
    int chunk = 0;
    while (chunk < m_chunksInUse && m_chunkBytes - m_used[chunk] <= bytes)
        ++chunk;
    if (chunk == m_chunksInUse) {
        if (m_chunksInUse == kBufferListChunks)
            return false;
        plat::GfxBuffer* buffer = nullptr;
        plat::GfxResult r = g_pBufferDevice ? g_pBufferDevice->CreateIndexBuffer(uint32_t(m_chunkBytes) & ~1u, 0,
                                                                                 plat::GfxFormat::Index16,
                                                                                 plat::GfxPool::Managed, &buffer)
                                            : plat::GfxResult::InvalidCall;
        if (plat::GfxFailed(r)) {
            LogError(int32_t(r), "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", "reIndexBufferList", __LINE__,
                     "MANAGED", "", uint32_t(m_chunkBytes) / 1024);
            g_bResourceFailure = true;
            KSL_PRINTF(KSL::g_catDebug, "IndexBufferChunkedList: unable to allocate index buffer no.%d of size %d!\n",
                       chunk + 1, m_chunkBytes);
            return false;
        }
        // The length is given in indices here, hence the halved byte size.
        m_chunks[chunk].Attach(buffer, 0, uint32_t(m_chunkBytes) / 2);
        buffer->Release();
        m_used[chunk] = 0;
        ++m_chunksInUse;
    }
    range->Attach(m_chunks[chunk].GetBuffer(), m_used[chunk], count);
    // No padding is needed: range sizes are even, so the next range starts on a whole index. 300
    // indices advance the offset by 600.
    m_used[chunk] += bytes;
    return true;
}

void IndexBufferChunkedList::ReleaseAll()
{
    ReleaseChunks("IndexBufferChunkedList", m_chunks, m_used, m_chunksInUse, m_chunkBytes);
}

} // namespace KR
