#pragma once
// Fills of vertex and index buffers. Only the render thread may touch a buffer the frame it draws
// reads, so a loader on another thread hands its fills to the engine, which carries them out at the
// start of the render thread's next frame; the engine registers that hand-over at start. Without it
// (tools, tests without an engine) and on the render thread the fills are carried out at once.
#include <cstdint>

namespace KR {

class IndexBuffer;
class VertexBuffer;

// Who owns the data of a buffer fill: the caller (kept until the fill), the fill (the caller's
// heap block from std::malloc, freed after it), or a private copy the fill makes and frees.
namespace BufferOwnership {
constexpr int32_t kCaller = 0;
constexpr int32_t kTaken = 1;
constexpr int32_t kCopied = 2;
} // namespace BufferOwnership

// A fill of elements first..first+count-1 of exactly one of the two buffers.
struct BufferUpdate {
    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    int32_t lockMode = 0;
    void* data = nullptr;
    int32_t ownership = BufferOwnership::kCaller;
    int32_t first = 0;
    int32_t count = 0;
    // The thread that queued it: a loader that gives up takes back only its own fills.
    uint32_t loader = 0;
};

// Carries out one buffer fill and frees the data it owns.
void CarryOutBufferUpdate(BufferUpdate& update);
// The same for a fill that has not been queued: empty fills do nothing but free what they own.
void FillBufferNow(BufferUpdate update);
// A fill of one of the two buffers, the other null.
BufferUpdate MakeBufferUpdate(VertexBuffer* vertices, IndexBuffer* indices, int count, void* data, int ownership);

struct BufferFillQueue {
    // One of the two buffers is given; `now` on the render thread.
    void (*fill)(VertexBuffer* vertices, IndexBuffer* indices, int count, void* data, int ownership,
                 bool now) = nullptr;
    // The fills queued so far, and taking back the calling thread's fills queued after such a count.
    int (*count)() = nullptr;
    void (*truncate)(int count) = nullptr;
};
extern BufferFillQueue g_BufferFillQueue;

// Elements 0..count-1 of the buffer from data, with the data's ownership as above.
void FillVertexBuffer(VertexBuffer& buffer, int count, void* data, int ownership);
void FillIndexBuffer(IndexBuffer& buffer, int count, void* data, int ownership);
// A loader that may fail notes the count before it queues its fills and withdraws them on failure.
int PendingBufferFills();
void WithdrawBufferFills(int count);

} // namespace KR
