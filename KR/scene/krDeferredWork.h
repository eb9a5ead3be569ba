#pragma once
// Render-object work that threads other than the render thread cannot do themselves: creating
// render objects that need the device, shader choices and layer masks that would replace shaders
// in use, transform matrices, and buffer fills. Producers append to the half of each list that the
// current parity selects; the render thread flips the parity at the start of its frame and works
// off the other half, which no producer touches any more. Appends and the flip share one lock, so
// that the "Lua" thread, whose appends the frame hand-over does not order, never meets a flip.

#include <cstdint>
#include <mutex>
#include <vector>

namespace KGE {
struct GameObject;
}

namespace KR {

class IRenderObj;
class IndexBuffer;
class VertexBuffer;

// Who owns the data of a buffer fill: the caller (kept until the fill), the fill (the caller's
// heap block, freed after it), or a private copy the fill makes and frees.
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

struct DeferredWork {
    struct LayerMask {
        IRenderObj* object;
        uint32_t mask;
    };
    struct Half {
        std::vector<KGE::GameObject*> creations;
        std::vector<IRenderObj*> shaderSelects;
        std::vector<LayerMask> layerMasks;
        // Render objects whose world matrix follows their transform.
        std::vector<IRenderObj*> transforms;
        std::vector<BufferUpdate> bufferUpdates;

        bool HasWork() const;
        // Empties the lists but the buffer fills.
        void ClearObjectWork();
    };

    std::mutex lock;
    Half halves[2];
    std::mutex refreshLock;
    std::vector<KGE::GameObject*> refreshes;
};

// Carries out one buffer fill and frees the data it owns.
void CarryOutBufferUpdate(BufferUpdate& update);

} // namespace KR
