#pragma once
// Render-object work that threads other than the render thread cannot do themselves: creating
// render objects that need the device, shader choices and layer masks that would replace shaders
// in use, transform matrices, and buffer fills. Producers append to the half of each list that the
// current parity selects; the render thread flips the parity at the start of its frame and works
// off the other half, which no producer touches any more. Appends and the flip share one lock, so
// that the "Lua" thread, whose appends the frame hand-over does not order, never meets a flip.

#include "KR/dev/device/krBufferFills.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace KGE {
class GameObject;
}

namespace KR {

class IRenderObj;
class IndexBuffer;
class VertexBuffer;

struct DeferredWork {
    struct LayerMask {
        IRenderObj* object;
        uint32_t mask;
    };
    struct Half {
        std::vector<KGE::GameObject*> creations;
        // Changes to the ops of objects a frame being drawn may hold, such as a new material.
        std::vector<std::function<void()>> opChanges;
        std::vector<IRenderObj*> shaderSelects;
        std::vector<LayerMask> layerMasks;
        // Render objects whose world matrix follows their transform.
        std::vector<IRenderObj*> transforms;
        std::vector<BufferUpdate> bufferUpdates;
        // Settings that the frame builder and the drawing read, changed where neither does.
        std::vector<std::function<void()>> settingChanges;

        bool HasWork() const;
        // Empties the lists but the buffer fills and the setting changes.
        void ClearObjectWork();
    };

    std::mutex lock;
    Half halves[2];
    std::mutex refreshLock;
    std::vector<KGE::GameObject*> refreshes;
};

} // namespace KR
