/*
 * Queues render objects with the present count at which they were handed over, and deletes them
 * once they have lingered long enough. The mutex guards only the queue.
 */
#include "KR/world/krRenderObjGC.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"

#include <algorithm>

namespace KR {

namespace {
constexpr int kStatsPriority = 900;
} // namespace

RenderObjGC::RenderObjGC() : KSL::StatsSender(kStatsPriority) {}

RenderObjGC::~RenderObjGC()
{
    ReleaseAll();
}

void RenderObjGC::Add(IRenderObj* object)
{
    if (!object)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_queue.emplace_back(object, g_PresentCount.load());
}

void RenderObjGC::Collect(uint32_t presentCount)
{
    // A negative setting counts as 0, which lets everything queued expire at once.
    const uint32_t linger = uint32_t(std::max(0, int(cv::kr_RenderObjGCFrames)));
    std::vector<IRenderObj*> expired;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto keep = std::stable_partition(m_queue.begin(), m_queue.end(), [&](const auto& entry) {
            // Unsigned subtraction stays right when the counter wraps: 2 - 0xFFFFFFFE is 4 frames.
            return presentCount - entry.second < linger;
        });
        for (auto it = keep; it != m_queue.end(); ++it)
            expired.push_back(it->first);
        m_queue.erase(keep, m_queue.end());
    }
    // Deleting after the lock is released lets a destructor hand over further objects through Add
    // without a deadlock.
    for (IRenderObj* object : expired)
        delete object;
}

void RenderObjGC::ReleaseAll()
{
    RenderTrace::Step("RenderObjGC::ReleaseAll");
    std::vector<std::pair<IRenderObj*, uint32_t>> queue;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        queue.swap(m_queue);
    }
    for (auto& entry : queue)
        delete entry.first;
}

size_t RenderObjGC::GetQueuedCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_queue.size();
}

} // namespace KR
