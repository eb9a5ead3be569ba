#pragma once
// Where render objects end their life: owners hand them over instead of deleting them, and the
// render thread destroys them once no frame in flight can still draw them. Stands in until the
// world visuals are built: it keeps the release queue only (no list of live game render objects),
// and an object lingers `kr.RenderObjGCFrames` presented frames.
#include "KR/dev/materials/krRenderObj.h"
#include "KSL/mem/memStatsSender.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace KR {

class RenderObjGC : public KSL::StatsSender {
public:
    RenderObjGC();
    ~RenderObjGC() override;

    int GetStats(float, int, int, char*, int) override { return 0; }

    // Takes ownership; null is ignored (any thread).
    void Add(IRenderObj* object);
    // Destroys the objects queued at least the linger time before `presentCount` (render thread).
    void Collect(uint32_t presentCount);
    // Destroys every queued object at once.
    void ReleaseAll();
    size_t GetQueuedCount();

private:
    std::mutex m_lock;
    std::vector<std::pair<IRenderObj*, uint32_t>> m_queue;
};

} // namespace KR
