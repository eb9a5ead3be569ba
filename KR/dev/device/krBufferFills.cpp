// Buffer fills, carried out at once or handed to the engine's render-thread queue.
#include "KR/dev/device/krBufferFills.h"

#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/device/krRenderDevice.h"

#include <cstdlib>
#include <cstring>

namespace KR {

// Its three pointers start out null. Until something registers here, Fill works at once, the
// pending count reads 0 and a withdrawal does nothing.
BufferFillQueue g_BufferFillQueue;

// Locks the range, copies into it and unlocks. If the lock gives null the copy is skipped, but a
// block the fill owns is still freed.
void CarryOutBufferUpdate(BufferUpdate& update)
{
    const uint32_t first = uint32_t(update.first), count = uint32_t(update.count);
    if (VertexBuffer* vb = update.vertexBuffer) {
        if (void* bytes = vb->Lock(first, count, BufferLock(update.lockMode))) {
            // The size comes from the buffer's stride, so the data must hold count * stride bytes:
            // 100 vertices of stride 32 copy 3200 bytes.
            std::memcpy(bytes, update.data, size_t(count) * vb->GetStride());
            vb->Unlock();
        }
    } else if (IndexBuffer* ib = update.indexBuffer) {
        // The wrapper locks dynamic buffers without overwriting and others without flags.
        if (uint16_t* indices = ib->Lock(BufferLock::NoOverwrite, first, count)) {
            std::memcpy(indices, update.data, size_t(count) * 2);
            ib->Unlock();
        }
    }
    if (update.ownership != BufferOwnership::kCaller)
        std::free(update.data);
    // The caller keeps this record, and the null keeps it from pointing at a freed block.
    update.data = nullptr;
}

void FillBufferNow(BufferUpdate update)
{
    // Filled at once: a private copy would only be copied again.
    if (update.ownership == BufferOwnership::kCopied)
        update.ownership = BufferOwnership::kCaller;
    // A taken block is freed even when count is 0 or negative. A kCopied one was turned into
    // kCaller above, so the caller's memory is left alone.
    if (update.data && update.count > 0)
        CarryOutBufferUpdate(update);
    else if (update.ownership != BufferOwnership::kCaller)
        std::free(update.data);
}

namespace {

void Fill(VertexBuffer* vertices, IndexBuffer* indices, int count, void* data, int ownership)
{
    if (g_BufferFillQueue.fill) {
        g_BufferFillQueue.fill(vertices, indices, count, data, ownership, RenderDevice::IsRenderThread());
        return;
    }
    FillBufferNow(MakeBufferUpdate(vertices, indices, count, data, ownership));
}

} // namespace

BufferUpdate MakeBufferUpdate(VertexBuffer* vertices, IndexBuffer* indices, int count, void* data, int ownership)
{
    // The first element and the lock mode keep their default 0, so the fill starts at the head of
    // the buffer.
    BufferUpdate update;
    update.vertexBuffer = vertices;
    update.indexBuffer = indices;
    update.data = data;
    update.ownership = ownership;
    update.count = count;
    return update;
}

void FillVertexBuffer(VertexBuffer& buffer, int count, void* data, int ownership)
{
    Fill(&buffer, nullptr, count, data, ownership);
}

void FillIndexBuffer(IndexBuffer& buffer, int count, void* data, int ownership)
{
    Fill(nullptr, &buffer, count, data, ownership);
}

int PendingBufferFills()
{
    return g_BufferFillQueue.count ? g_BufferFillQueue.count() : 0;
}

void WithdrawBufferFills(int count)
{
    if (g_BufferFillQueue.truncate)
        g_BufferFillQueue.truncate(count);
}

} // namespace KR
