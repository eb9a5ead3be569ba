// Render-object work other threads queue for the render thread, and its hand-over by parity.
#include "KR/scene/frame/krDeferredWork.h"

#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objMap.h"
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/scene/engine/krEngine.h"
#include "platform/sys/sysThread.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace KR {

// Index of the half that other threads fill; the render thread works on the other one.
// ProcessDeferredWork flips it between 0 and 1 under the work lock, and it is atomic because
// ProcessBufferUpdates reads it without that lock.
std::atomic<int> g_DeferredParity{0};

namespace {

// Taken and copied data are both released with std::free, so a caller that gives its memory away
// must have got it from malloc. Caller-owned memory is left alone.
void FreeOwnedData(BufferUpdate& update)
{
    if (update.ownership != BufferOwnership::kCaller)
        std::free(update.data);
    update.data = nullptr;
}

// Index entries count as 2 bytes: 100 indices need 200 bytes, while 100 vertices with a stride of
// 32 need 3200.
uint32_t ElementSize(const BufferUpdate& update)
{
    return update.vertexBuffer ? update.vertexBuffer->GetStride() : 2u;
}

void QueueOrFill(Engine& engine, BufferUpdate update, bool now)
{
    // Null data and counts of 0 or less also go straight through, so an entry in the queue has
    // data and a positive count.
    if (now || !update.data || update.count <= 0) {
        FillBufferNow(update);
        return;
    }
    // Off the render thread the caller's memory may be gone by the next frame, so the fill keeps a
    // copy of data it was not given.
    if (update.ownership != BufferOwnership::kTaken) {
        const size_t bytes = size_t(update.count) * ElementSize(update);
        void* copy = std::malloc(bytes);
        if (!copy)
            return;
        std::memcpy(copy, update.data, bytes);
        update.data = copy;
        update.ownership = BufferOwnership::kCopied;
    }
    update.loader = plat::CurrentThreadId();
    DeferredWork& work = *engine.m_pDeferredWork;
    // The parity is read under the lock, so the flip cannot fall between choosing the half and
    // appending to it.
    std::lock_guard lock(work.lock);
    work.halves[g_DeferredParity].bufferUpdates.push_back(update);
}

} // namespace

bool DeferredWork::Half::HasWork() const
{
    return !creations.empty() || !opChanges.empty() || !shaderSelects.empty() || !layerMasks.empty() || !transforms.empty() ||
           !bufferUpdates.empty() || !settingChanges.empty();
}

// Leaves buffer updates, whose memory still has to be freed, and setting changes, which a flush
// keeps.
void DeferredWork::Half::ClearObjectWork()
{
    creations.clear();
    opChanges.clear();
    shaderSelects.clear();
    layerMasks.clear();
    transforms.clear();
}

void Engine::QueueRenderObjCreation(KGE::GameObject* object)
{
    std::lock_guard lock(m_pDeferredWork->lock);
    m_pDeferredWork->halves[g_DeferredParity].creations.push_back(object);
}

void Engine::QueueRenderObjRefresh(KGE::GameObject* object)
{
    std::lock_guard lock(m_pDeferredWork->refreshLock);
    m_pDeferredWork->refreshes.push_back(object);
}

// The pointer is kept raw, and even ClearDeferredWork calls through it, so the object must outlive
// its entry.
void Engine::QueueTransformUpdate(IRenderObj* object)
{
    std::lock_guard lock(m_pDeferredWork->lock);
    m_pDeferredWork->halves[g_DeferredParity].transforms.push_back(object);
}

void Engine::QueueSettingChange(std::function<void()> change)
{
    std::lock_guard lock(m_pDeferredWork->lock);
    m_pDeferredWork->halves[g_DeferredParity].settingChanges.push_back(std::move(change));
}

void Engine::QueueShaderSelect(IRenderObj* object)
{
    std::lock_guard lock(m_pDeferredWork->lock);
    m_pDeferredWork->halves[g_DeferredParity].shaderSelects.push_back(object);
}

// Runs after the creations and before the shader selects of the same pass, so a select queued with
// the change sees the changed op.
void Engine::QueueOpChange(std::function<void()> change)
{
    std::lock_guard lock(m_pDeferredWork->lock);
    m_pDeferredWork->halves[g_DeferredParity].opChanges.push_back(std::move(change));
}

void Engine::QueueLayerMask(IRenderObj* object, uint32_t mask)
{
    std::lock_guard lock(m_pDeferredWork->lock);
    m_pDeferredWork->halves[g_DeferredParity].layerMasks.push_back({object, mask});
}

void Engine::UpdateVertexBuffer(VertexBuffer* buffer, int count, void* data, int ownership, bool now)
{
    QueueOrFill(*this, MakeBufferUpdate(buffer, nullptr, count, data, ownership), now);
}

void Engine::UpdateIndexBuffer(IndexBuffer* buffer, int count, void* data, int ownership, bool now)
{
    QueueOrFill(*this, MakeBufferUpdate(nullptr, buffer, count, data, ownership), now);
}

int Engine::GetBufferUpdateCount()
{
    std::lock_guard lock(m_pDeferredWork->lock);
    return int(m_pDeferredWork->halves[g_DeferredParity].bufferUpdates.size());
}

// Takes back the calling thread's fills from position count onwards. With count 2 and a queue A B
// C D E, where C and E are this thread's, A B D remain in order and the data of C and E is freed.
void Engine::TruncateBufferUpdates(int count)
{
    const uint32_t loader = plat::CurrentThreadId();
    std::lock_guard lock(m_pDeferredWork->lock);
    std::vector<BufferUpdate>& updates = m_pDeferredWork->halves[g_DeferredParity].bufferUpdates;
    if (count < 0 || size_t(count) >= updates.size())
        return;
    // Fills other code queued after the mark stay: only the loader's own are taken back.
    const auto from = updates.begin() + count;
    const auto kept =
        std::stable_partition(from, updates.end(), [loader](const BufferUpdate& u) { return u.loader != loader; });
    for (auto it = kept; it != updates.end(); ++it)
        FreeOwnedData(*it);
    updates.erase(kept, updates.end());
}

// The hooks reach the engine through g_pEngine when called, so they must be taken out with false
// before that pointer goes away.
void Engine::RegisterBufferFills(bool on)
{
    if (!on) {
        g_BufferFillQueue = {};
        return;
    }
    g_BufferFillQueue.fill = [](VertexBuffer* vertices, IndexBuffer* indices, int count, void* data, int ownership,
                                bool now) {
        if (vertices)
            g_pEngine->UpdateVertexBuffer(vertices, count, data, ownership, now);
        else
            g_pEngine->UpdateIndexBuffer(indices, count, data, ownership, now);
    };
    g_BufferFillQueue.count = [] { return g_pEngine->GetBufferUpdateCount(); };
    g_BufferFillQueue.truncate = [](int count) { g_pEngine->TruncateBufferUpdates(count); };
}

bool Engine::HasDeferredWork() const
{
    {
        // The half being filled is the one that counts, as a pass empties the half it took before
        // it returns.
        std::lock_guard lock(m_pDeferredWork->lock);
        if (m_pDeferredWork->halves[g_DeferredParity].HasWork())
            return true;
    }
    std::lock_guard lock(m_pDeferredWork->refreshLock);
    return !m_pDeferredWork->refreshes.empty();
}

void Engine::ProcessDeferredWork()
{
    RenderTrace::Step("Engine::ProcessDeferredWork");
    DeferredWork& work = *m_pDeferredWork;
    int previous;
    {
        // Producers choose their half under this lock, so after the flip none of them can still
        // add to the old one, and it can be walked below without the lock. With parity 0, half 0
        // is worked off while new work goes to half 1.
        std::lock_guard lock(work.lock);
        previous = g_DeferredParity;
        g_DeferredParity = 1 - previous;
    }
    std::vector<KGE::GameObject*> refreshes;
    {
        std::lock_guard lock(work.refreshLock);
        // Swapped out so the lock is free during the refreshes; an object queued meanwhile waits
        // for the next pass.
        refreshes.swap(work.refreshes);
    }
    for (KGE::GameObject* object : refreshes)
        RefreshRenderObj(object, false, false);

    DeferredWork::Half& half = work.halves[previous];
    // Sorting brings repeats together for unique: B A B becomes A B B and then A B, so an object
    // queued twice is handled once. The order is by address, not by time of queuing.
    std::sort(half.creations.begin(), half.creations.end());
    half.creations.erase(std::unique(half.creations.begin(), half.creations.end()), half.creations.end());
    {
        // Scripts move objects under the map lock; a render object starts from where its object is.
        KSL::ScopedLock objects(KGE::g_MapLock);
        for (KGE::GameObject* object : half.creations)
            if (!object->renderObj.load())
                InstallRenderObj(object);
    }
    for (const std::function<void()>& change : half.opChanges)
        change();
    // On the render thread the shaders the op's material asks for can always be chosen.
    for (IRenderObj* object : half.shaderSelects)
        for (uint32_t i = 0, n = object->GetOpCount(); i < n; ++i)
            if (IRenderOp* op = object->GetOp(i))
                op->PrepareMaterial(op->m_nLayerMask);
    for (const DeferredWork::LayerMask& entry : half.layerMasks)
        entry.object->SetLayerMask(entry.mask);
    for (IRenderObj* object : half.transforms)
        object->UpdateWorldMatrix(true);
    for (const std::function<void()>& change : half.settingChanges)
        change();
    half.settingChanges.clear();
    half.ClearObjectWork();
    // The current parity is already the new one, so this carries out the fills of the half just
    // worked off.
    ProcessBufferUpdates(false);
}

// With all unset the half being filled is skipped. ClearDeferredWork sets it to drain both, half 0
// first.
void Engine::ProcessBufferUpdates(bool all)
{
    DeferredWork& work = *m_pDeferredWork;
    const int current = g_DeferredParity;
    for (int parity = 0; parity < 2; ++parity) {
        if (parity == current && !all)
            continue;
        std::vector<BufferUpdate> updates;
        {
            std::lock_guard lock(work.lock);
            updates.swap(work.halves[parity].bufferUpdates);
        }
        for (BufferUpdate& update : updates)
            CarryOutBufferUpdate(update);
    }
}

void Engine::ClearDeferredWork()
{
    RenderTrace::Step("ClearDeferredWork");
    DeferredWork& work = *m_pDeferredWork;
    {
        std::lock_guard lock(work.lock);
        // A moved object's matrix is brought up to date rather than dropped: an object that then
        // stands still would be drawn where it was until it moved again.
        for (DeferredWork::Half& half : work.halves) {
            for (IRenderObj* object : half.transforms)
                object->UpdateWorldMatrix(true);
            // Setting changes stay for the render thread's next frame: a flush may come from
            // another thread while a frame is still drawn.
            half.ClearObjectWork();
        }
    }
    {
        std::lock_guard lock(work.refreshLock);
        work.refreshes.clear();
    }
    // Pending fills are carried out, not dropped, and this has to follow the first block above
    // because it takes the same lock.
    ProcessBufferUpdates(true);
}

} // namespace KR
