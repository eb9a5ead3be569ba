/*
 * Delays the destruction of render objects until they have aged past the frames in flight.
 * Register and Add fill two lists, and Collect walks a bounded part of each from a cursor kept
 * between calls, so large lists are spread over several frames. One lock guards both lists and
 * stays held while destructors run, and these may call back into Add.
 */
#include "KR/world/renderobjects/krRenderObjGC.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/world/renderobjects/krGameRenderObj.h"

#include <algorithm>

namespace KR {

// Recursive because a destructor run under it may call Add, which locks it again on the same
// thread.
std::recursive_mutex g_RenderObjLock;

namespace {
constexpr int kStatsPriority = 900;
// An object handed over may still be drawn by the frames in flight for this many presented frames.
constexpr uint32_t kFramesInFlight = 5;
constexpr uint32_t kMinLiveExamined = 100;
constexpr uint32_t kWholeQueueExamined = 64;
constexpr uint32_t kDefaultMaxGameRenderObjs = 20000;

RenderObjGC* s_instance = nullptr;
RenderObjGC::ReleaseObserver s_observer = nullptr;

// Unsigned subtraction survives counter wrap: frame 2 with tag 0xFFFFFFFE gives 4. A tag ahead of
// `frame` would give a huge age.
uint32_t Age(uint32_t frame, const IRenderObj* object)
{
    return frame - uint32_t(object->m_nFrameTag);
}

// Removes entry `index` by moving the last entry into its place.
template <typename T>
void SwapRemove(std::vector<T*>& list, uint32_t index)
{
    list[index] = list.back();
    list.pop_back();
}

} // namespace

RenderObjGC::RenderObjGC() : KSL::StatsSender(kStatsPriority)
{
    s_instance = this;
}

RenderObjGC::~RenderObjGC()
{
    // Runs while s_instance is still set, so that what the destructors hand to Add lands in the
    // queue being drained.
    ReleaseAll();
    if (s_instance == this)
        s_instance = nullptr;
}

RenderObjGC* RenderObjGC::Get()
{
    return s_instance;
}

void RenderObjGC::SetReleaseObserver(ReleaseObserver observer)
{
    s_observer = observer;
}

void RenderObjGC::Register(GameRenderObj* object)
{
    if (!object || !s_instance)
        return;
    std::lock_guard<std::recursive_mutex> lock(g_RenderObjLock);
    s_instance->m_liveObjects.push_back(object);
}

void RenderObjGC::Add(IRenderObj* object)
{
    if (!object)
        return;
    std::lock_guard<std::recursive_mutex> lock(g_RenderObjLock);
    // With no collector there is no wait: the object dies at once.
    if (!s_instance) {
        delete object;
        return;
    }
    // The wait starts at hand-over: stamped 100, the object is kept at frame 105 and destroyed
    // from 106.
    object->m_nFrameTag = int32_t(g_PresentCount.load());
    s_instance->m_releaseQueue.push_back(object);
}

void RenderObjGC::Collect(uint32_t frame)
{
    std::lock_guard<std::recursive_mutex> lock(g_RenderObjLock);
    CollectLive(frame);
    CollectQueue(frame);
}

void RenderObjGC::CollectLive(uint32_t frame)
{
    const uint32_t n = uint32_t(m_liveObjects.size());
    const KSL::FixedSizeAllocator* pool = GameRenderObj::GetAllocator();
    const uint32_t max = pool ? pool->GetBlockCount() : kDefaultMaxGameRenderObjs;
    // A negative setting is clamped first, or the cast would turn it into an enormous wait.
    uint32_t linger = uint32_t(std::max(0, int(cv::kr_RenderObjGCFrames)));
    // The halvings add up: with max 20000 and a linger of 600, 16000 live objects pass two
    // thresholds and leave 150.
    if (n > max / 2)
        linger /= 2;
    if (n > 3 * (max / 4))
        linger /= 2;
    if (n > 7 * (max / 8))
        linger /= 2;
    const uint32_t examined = std::max(kMinLiveExamined, n / 4);
    for (uint32_t i = 0; i < examined && !m_liveObjects.empty(); ++i) {
        if (m_liveCursor >= m_liveObjects.size())
            m_liveCursor = 0;
        GameRenderObj* object = m_liveObjects[m_liveCursor];
        const uint32_t age = Age(frame, object);
        // Detached objects skip the linger but still wait out the frames in flight.
        if (age <= kFramesInFlight || (!object->IsDetached() && age <= linger)) {
            ++m_liveCursor;
            continue;
        }
        // The cursor stays put, as the entry moved into this slot has yet to be examined. Removal
        // comes before the delete, so the list never holds a dead pointer.
        SwapRemove(m_liveObjects, m_liveCursor);
        delete object;
    }
}

void RenderObjGC::CollectQueue(uint32_t frame)
{
    const uint32_t m = uint32_t(m_releaseQueue.size());
    // Up to 64 entries are all examined; 800 give 100 + 63 = 163 steps.
    const uint32_t examined = m <= kWholeQueueExamined ? m : m / 8 + kWholeQueueExamined - 1;
    for (uint32_t i = 0; i < examined && !m_releaseQueue.empty(); ++i) {
        if (m_releaseCursor >= m_releaseQueue.size())
            m_releaseCursor = 0;
        IRenderObj* object = m_releaseQueue[m_releaseCursor];
        if (Age(frame, object) <= kFramesInFlight) {
            ++m_releaseCursor;
            continue;
        }
        // Called while the object is still intact, with the lock held.
        if (s_observer)
            s_observer(object);
        SwapRemove(m_releaseQueue, m_releaseCursor);
        delete object;
    }
}

void RenderObjGC::ReleaseAll()
{
    RenderTrace::Step("RenderObjGC::ReleaseAll");
    std::lock_guard<std::recursive_mutex> lock(g_RenderObjLock);
    // Destroying a game render object may hand its inner objects over again, so each list is
    // emptied before its objects go.
    while (!m_liveObjects.empty() || !m_releaseQueue.empty()) {
        std::vector<GameRenderObj*> live;
        live.swap(m_liveObjects);
        for (GameRenderObj* object : live)
            delete object;
        // Taken after the live objects are gone, so it includes what their destructors queued;
        // anything queued later brings another round.
        std::vector<IRenderObj*> queue;
        queue.swap(m_releaseQueue);
        for (IRenderObj* object : queue)
            delete object;
    }
    m_liveCursor = 0;
    m_releaseCursor = 0;
}

size_t RenderObjGC::GetLiveCount()
{
    std::lock_guard<std::recursive_mutex> lock(g_RenderObjLock);
    return m_liveObjects.size();
}

size_t RenderObjGC::GetQueuedCount()
{
    std::lock_guard<std::recursive_mutex> lock(g_RenderObjLock);
    return m_releaseQueue.size();
}

} // namespace KR
