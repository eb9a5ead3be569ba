#pragma once
// Where render objects end their life: owners hand them over instead of deleting them, and the
// render thread destroys them once no frame in flight can still draw them. It also keeps every live
// game render object and destroys those not taken into a frame for a while, sooner as their pool
// fills. The frame stamp of an object is its m_nFrameTag.
#include "KR/dev/materials/krRenderObj.h"
#include "KSL/mem/memStatsSender.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace KR {

class GameRenderObj;

// Held by every collector operation, including the destructors it runs.
extern std::recursive_mutex g_RenderObjLock;

class RenderObjGC : public KSL::StatsSender {
public:
    // Called for each object of the release queue just before it is destroyed, so that the cells
    // that may still name it forget it.
    using ReleaseObserver = void (*)(IRenderObj* object);

    RenderObjGC();
    ~RenderObjGC() override;

    int GetStats(float, int, int, char*, int) override { return 0; }

    // The collector the engine keeps; null before its post-initialisation and after shut-down.
    static RenderObjGC* Get();
    static void SetReleaseObserver(ReleaseObserver observer);

    // A new game render object (null ignored).
    static void Register(GameRenderObj* object);
    // Takes ownership and stamps the object with the presented-frame counter (null ignored).
    static void Add(IRenderObj* object);
    // One bounded pass over both lists (render thread, once per presented frame).
    void Collect(uint32_t frame);
    // Destroys every object of both lists at once.
    void ReleaseAll();

    size_t GetLiveCount();
    size_t GetQueuedCount();

private:
    void CollectLive(uint32_t frame);
    void CollectQueue(uint32_t frame);

    std::vector<GameRenderObj*> m_liveObjects;
    std::vector<IRenderObj*> m_releaseQueue;
    uint32_t m_liveCursor = 0;
    uint32_t m_releaseCursor = 0;
};

} // namespace KR
