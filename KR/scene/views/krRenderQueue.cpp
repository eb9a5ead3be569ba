/*
 * Gathers the render ops of one pass, drops those too small for their distance, orders the rest,
 * groups equal ones into instanced draws and issues the draws. Add writes straight into the lists
 * on the one thread that claimed the queue and stages the ops of other threads under a lock.
 * Prepare merges the staged ops, sorts index lists over the entries and moves instanced runs to
 * the front; the Render methods then walk those index lists, so Prepare has to run before them.
 * Drawing values live in a shared array that entries refer to by index, and are read early for
 * instancing or late, when an entry is drawn.
 */
#include "KR/scene/views/krRenderQueue.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krFrameParity.h"
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krRenderOp.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/views/krInstanceStream.h"
#include "KSL/core/crRenderLog.h"
#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxRenderStates.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace KR {

// One lock for all queues. It guards the staged entries and the moments when whole lists are
// cleared, merged or swapped; the filling thread's own appends in Add do not take it.
KSL::CriticalSection g_RenderQueueLock;

namespace {

using Lock = KSL::ScopedLock;

// Each instance's vertex of the instance stream holds its 16-bit index in 4 bytes.
constexpr uint32_t kInstanceIndexStride = 4;

// Entries that one instanced draw can take together.
bool SameBatch(const RenderQueueEntry& a, const RenderQueueDraw& da, const RenderQueueEntry& b,
               const RenderQueueDraw& db)
{
    return da.vertices == db.vertices && da.indices == db.indices && da.extra == db.extra &&
           da.vertexCount == db.vertexCount && da.indexCount == db.indexCount && a.layerMask == b.layerMask &&
           a.lightSetKey == b.lightSetKey && a.shader == b.shader && da.stencilRef == db.stencilRef;
}

bool IsInstancingCandidate(const RenderQueueDraw& d)
{
    // An instanced draw writes stencil reference 0 (see SetDrawStencil), so an op with any other
    // reference has to be drawn alone. A negative vertex limit counts as 0.
    return d.instancedShader && d.vertexCount <= uint32_t(std::max<int32_t>(cv::kr_MaxRopVertsToInstance, 0)) &&
           (d.stencilRef == kNoStencilRef || d.stencilRef == 0);
}

uint32_t PrimitiveCount(const RenderQueueDraw& e)
{
    // A strip adds one triangle per index after the first two, so 6 indices give 4; fewer than 2
    // would wrap around in unsigned arithmetic, hence the 0. Other types are counted as lists,
    // where 36 indices give 12.
    if (e.primitiveType == kPrimitiveTriangleStrip)
        return e.indexCount >= 2 ? e.indexCount - 2 : 0;
    return e.indexCount / 3;
}

void Commit(Shader* shader)
{
    if (plat::GfxFailed(shader->CommitChanges()))
        LogError(0, "Shader::CommitChanges() failed");
}

// Size for distance, which Add holds against the threshold and SelectZPassEntries ranks by.
// Distances under 1 count as 1, which also avoids dividing by zero: size 2 gives 2 at distance
// 0.25 and 0.02 at distance 100.
float Ratio(float size, float distance)
{
    return size / std::max(distance, 1.0f);
}

// Numbers the threads that add ops from 1, never reusing one: a thread that ends leaves its number
// (and the frame parity a queue keeps for it) to no other.
std::atomic<uint64_t> s_lastThreadNumber{0};
// Starts at 1, so that 0 in m_nFillingThread can mean that no thread has claimed the queue.
thread_local const uint64_t t_threadNumber = s_lastThreadNumber.fetch_add(1) + 1;

} // namespace

void RenderQueueList::Clear()
{
    entries.clear();
    // The Render methods test the order, not the entries, so a cleared list draws nothing until
    // Prepare has filled its order again.
    order.clear();
    instancedCount = 0;
    mayInstance = 0;
}

RenderQueue::RenderQueue(RenderDevice* device, InstStreamData* instanceStream)
    : m_pDevice(device), m_pInstanceStream(instanceStream)
{}

IRenderQueue* CreateRenderQueue(RenderDevice* device, InstStreamData* instanceStream)
{
    // The queue comes from new and no record of it is kept here, so releasing it is up to the
    // caller.
    return new RenderQueue(device, instanceStream);
}

void RenderQueue::Clear()
{
    Lock lock(g_RenderQueueLock);
    m_nCount.store(0, std::memory_order_relaxed);
    m_nStagedCount.store(0, std::memory_order_relaxed);
    // Gives up the claim: the next thread to add an op becomes the filling thread.
    m_nFillingThread.store(0, std::memory_order_relaxed);
    m_Staged.clear();
    m_StagedDraws.clear();
    m_Draws.clear();
    // The buckets are emptied but not removed, so their vectors keep their capacity for the next
    // fill.
    for (RenderQueueList& bucket : m_Buckets)
        bucket.Clear();
    m_Blended.Clear();
    m_ZPass.Clear();
    // The threshold is copied here for the current pass, so a changed config variable takes effect
    // at a later Clear and one fill is judged by one value.
    switch (m_nPass) {
    case QueuePass::Scene: m_fThreshold = cv::kr_SceneThreshold; break;
    case QueuePass::Reflection: m_fThreshold = cv::kr_ReflectionThreshold; break;
    case QueuePass::ZPass: m_fThreshold = cv::kr_ZPassThreshold; break;
    default: m_fThreshold = 0; break;
    }
}

// Counts staged entries too, so ops added by other threads show up before they are merged.
int RenderQueue::GetCount()
{
    return m_nCount.load(std::memory_order_relaxed) + m_nStagedCount.load(std::memory_order_relaxed);
}

// Tells whether the caller may write to the lists without the lock. The first thread to ask after
// a Clear claims the queue by swapping its number in for 0; if two race, one exchange succeeds and
// the other thread stages its ops.
bool RenderQueue::IsFillingThread()
{
    const uint64_t self = t_threadNumber;
    uint64_t filling = m_nFillingThread.load(std::memory_order_relaxed);
    if (filling == self)
        return true;
    if (filling || !m_nFillingThread.compare_exchange_strong(filling, self))
        return false;
    // The kept parity may belong to the thread that filled before. An index of -1 differs from
    // every frame-buffer index of 0 or more, so FillingThreadParity asks again.
    m_nFillingIndex = -1;
    return true;
}

// Saves a GetFrameParity call per op. The two cached members are plain fields, so only the filling
// thread may call this.
int RenderQueue::FillingThreadParity()
{
    // A thread's parity changes only with the frame-buffer index.
    const int index = g_FrameBufferIndex.load(std::memory_order_relaxed);
    if (index != m_nFillingIndex) {
        m_nFillingIndex = index;
        m_nFillingParity = GetFrameParity();
    }
    return m_nFillingParity;
}

RenderQueueList& RenderQueue::ListFor(bool transparent, uint32_t bucket)
{
    if (transparent)
        return m_Blended;
    if (m_nPass == QueuePass::ZPass)
        return m_ZPass;
    // Growing the vector can move every bucket, so a reference returned earlier must not be used
    // after another call. Asking for bucket 5 when there are 2 makes 6; the unused ones stay empty
    // and are skipped later.
    if (m_Buckets.size() <= bucket)
        m_Buckets.resize(bucket + 1);
    return m_Buckets[bucket];
}

// Filters the op, then files it. The filling thread appends without the lock, so no other thread
// may merge, sort or read the lists while it is adding.
void RenderQueue::Add(IRenderOp* op, bool prepareNow)
{
    if (!op || m_nPass < 0 || m_nPass >= kRenderQueuePasses)
        return;
    // An op without a shader for this pass takes no part in it.
    Shader* shader = op->m_pShaders[m_nPass];
    if (!shader)
        return;
    const bool filling = IsFillingThread();
    const float distance = op->GetDistance(filling ? FillingThreadParity() : GetFrameParity());
    const float size = op->m_fSize;
    // Below a threshold above 0, or for a negative size, the ratio decides; else it is at least 0.
    if ((m_fThreshold > 0 || !(size >= 0)) && m_fThreshold > Ratio(size, distance))
        return;
    const bool transparent = op->IsTransparent();
    // The depth pass takes only ops that cover their whole surface: neither transparent nor alpha
    // tested.
    if (m_nPass == QueuePass::ZPass &&
        (transparent || (op->m_pMaterial && (op->m_pMaterial->options & kMaterialFlagAlphaTest))))
        return;
    uint64_t sortKey = 0;
    op->GetSortKey(sortKey);
    // Negative queue indices go into bucket 0; unclamped, the cast would turn them into a huge
    // bucket number.
    const uint32_t bucket = uint32_t(std::max(shader->GetQueueIndex(), 0));
    const auto fill = [&](RenderQueueEntry& e) {
        e.op = op;
        e.shader = shader;
        e.sortKey = sortKey;
        e.lightSetKey = op->m_nLightSetKey;
        e.layerAndDistance = LayerAndDistance(op->m_nLayerMask, distance);
        e.layerMask = op->m_nLayerMask;
        e.distance = distance;
        e.size = size;
        e.instanced = op->m_pInstancedShaders[m_nPass] != nullptr;
    };
    if (!filling) {
        RenderQueueEntry staged;
        fill(staged);
        Stage(staged, transparent, bucket, prepareNow);
        return;
    }
    // Written in place: an entry put together elsewhere and copied in would wait for its own stores.
    RenderQueueList& list = ListFor(transparent, bucket);
    RenderQueueEntry& entry = list.entries.emplace_back();
    fill(entry);
    // Counts the entries with an instanced shader. At 0, PrepareList and SplitInstanced can return
    // without looking at the entries.
    list.mayInstance += entry.instanced;
    if (prepareNow)
        PrepareEntry(entry);
    else
        m_bNeedsPrepare = true;
    // A plain load and store will do instead of an atomic increment, because only the filling
    // thread reaches this line.
    m_nCount.store(m_nCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void RenderQueue::Stage(const RenderQueueEntry& entry, bool transparent, uint32_t bucket, bool prepareNow)
{
    // Read before the lock is taken: threads adding ops wait for each other only while appending.
    const RenderQueueDraw draw = prepareNow ? ReadDraw(entry.op) : RenderQueueDraw{};
    Lock lock(g_RenderQueueLock);
    m_Staged.push_back({entry, transparent, bucket});
    if (prepareNow) {
        // While staged, an entry's index refers to m_StagedDraws; TakeStaged changes it to one
        // into m_Draws. It is taken before the push, when the size equals the new element's
        // position.
        m_Staged.back().entry.prepared = uint32_t(m_StagedDraws.size());
        m_StagedDraws.push_back(draw);
    }
    m_nStagedCount.store(m_nStagedCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Appends the staged entries behind those already in the lists, in the order they were staged.
// That order matters, since the sorts keep equal entries as they were added.
void RenderQueue::TakeStaged()
{
    Lock lock(g_RenderQueueLock);
    if (m_Staged.empty())
        return;
    for (StagedEntry& staged : m_Staged) {
        RenderQueueEntry& entry = staged.entry;
        if (entry.IsPrepared()) {
            m_Draws.push_back(m_StagedDraws[entry.prepared]);
            // With 10 values already in m_Draws, a staged index of 2 becomes 10, where its copy
            // was just put.
            entry.prepared = uint32_t(m_Draws.size() - 1);
        } else {
            m_bNeedsPrepare = true;
        }
        RenderQueueList& list = ListFor(staged.transparent, staged.bucket);
        list.entries.push_back(entry);
        list.mayInstance += entry.instanced;
    }
    // The total is stored before the staged count drops to 0, so a concurrent GetCount never
    // misses the merged entries. The lock keeps Stage from changing the staged count in between.
    m_nCount.store(GetCount(), std::memory_order_relaxed);
    m_nStagedCount.store(0, std::memory_order_relaxed);
    m_Staged.clear();
    m_StagedDraws.clear();
}

// The getters merge first, so that callers also see the ops of other threads. Entries merged after
// Prepare are in the list but not in its order, and are not drawn until it is prepared again.
const std::vector<RenderQueueList>& RenderQueue::GetBuckets() const
{
    TakeStaged();
    return m_Buckets;
}

const RenderQueueList& RenderQueue::GetBlended() const
{
    TakeStaged();
    return m_Blended;
}

const RenderQueueList& RenderQueue::GetZPass() const
{
    TakeStaged();
    return m_ZPass;
}

// Asks the op for all that a draw needs and changes nothing in the queue, which lets Stage call it
// outside the lock. Offsets of the buffers are folded in: vertex offset 1024 with stride 32 and
// first vertex 10 gives stream offset 1344. Index offsets are bytes of 16-bit indices, so 600
// bytes add 300 to the start index. Negative offsets count as 0.
RenderQueueDraw RenderQueue::ReadDraw(IRenderOp* op) const
{
    RenderOpGeometry geometry;
    op->GetGeometry(geometry);
    VertexBuffer* extra = nullptr;
    op->GetExtra(extra);
    VertexBuffer* vertices = nullptr;
    uint32_t firstVertex = 0;
    op->GetVertexStream(vertices, firstVertex);
    Shader* instancedShader = op->m_pInstancedShaders[m_nPass];
    const uint32_t stride = vertices ? vertices->GetStride() : 0;
    // Every field is given, so that the values are written once, field by field.
    return {
        .vertices = vertices,
        .indices = geometry.indices,
        .extra = extra,
        .deviceVertices = vertices ? vertices->GetBuffer() : nullptr,
        .deviceIndices = geometry.indices ? geometry.indices->GetBuffer() : nullptr,
        .deviceExtra = extra ? extra->GetBuffer() : nullptr,
        .declaration = op->GetVertexDecl(m_nPass, false),
        .instancedDeclaration = instancedShader ? op->GetVertexDecl(m_nPass, true) : nullptr,
        .instancedShader = instancedShader,
        .vertexCount = geometry.vertexCount,
        .indexCount = geometry.indexCount,
        .streamOffset = vertices ? uint32_t(std::max(vertices->GetOffset(), 0)) + stride * firstVertex : 0,
        .startIndex =
            geometry.startIndex + (geometry.indices ? uint32_t(std::max(geometry.indices->GetOffset(), 0)) / 2 : 0),
        .stride = stride,
        .primitiveType = geometry.primitiveType,
        .stencilRef = m_nPass == QueuePass::Scene ? op->GetStencilRef() : kNoStencilRef,
    };
}

// Reads the drawing values once; later calls return at once. The push may reallocate m_Draws, so
// references from GetDraw do not outlive a call.
void RenderQueue::PrepareEntry(RenderQueueEntry& e)
{
    if (e.IsPrepared())
        return;
    e.prepared = uint32_t(m_Draws.size());
    m_Draws.push_back(ReadDraw(e.op));
}

void RenderQueue::PrepareList(RenderQueueList& list)
{
    if (!m_bNeedsPrepare || !list.mayInstance)
        return;
    // Only an op with an instanced shader can be an instancing candidate; the others are read when
    // drawn, or when one joins a candidate's run.
    for (RenderQueueEntry& entry : list.entries)
        if (entry.instanced)
            PrepareEntry(entry);
}

void RenderQueue::Prepare()
{
    TakeStaged();
    // With the variable at 0 or below the depth list gets no order here, and RenderZPass makes the
    // same test before drawing.
    if (!m_ZPass.Empty() && cv::kr_ZPassRenderOps > 0) {
        SelectZPassEntries();
        SortList(m_ZPass, true);
        m_ZPass.instancedCount = 0;
    }
    // Only the split into instanced runs compares the entries' drawing values; else each entry is
    // prepared when it is drawn.
    const bool split = SplitsInstanced();
    if (m_nCount.load(std::memory_order_relaxed) != 0) {
        for (RenderQueueList& bucket : m_Buckets) {
            if (bucket.Empty())
                continue;
            SortList(bucket, false);
            if (split) {
                PrepareList(bucket);
                SplitInstanced(bucket);
            }
        }
    }
    if (!m_Blended.Empty()) {
        SortList(m_Blended, true);
        if (split) {
            PrepareList(m_Blended);
            SplitInstanced(m_Blended);
        }
    }
    if (split)
        m_bNeedsPrepare = false;
}

// Trims the depth list to the ops with the largest size for their distance. Prepare calls it only
// for a positive limit; a negative one would become a huge size and trim nothing.
void RenderQueue::SelectZPassEntries()
{
    const size_t keep = size_t(int32_t(cv::kr_ZPassRenderOps));
    std::vector<RenderQueueEntry>& entries = m_ZPass.entries;
    if (entries.size() <= keep)
        return;
    for (RenderQueueEntry& e : entries)
        e.ratio = Ratio(e.size, e.distance);
    std::vector<uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), uint32_t(0));
    // Sorts indices rather than whole entries, and only as far as needed: ratios 0.1, 0.5 and 0.3
    // with 2 to keep put 1 and 2 in front. The kept entries end up by ratio, which SortList then
    // replaces with the draw order.
    std::partial_sort(order.begin(), order.begin() + ptrdiff_t(keep), order.end(),
                      [&](uint32_t a, uint32_t b) { return entries[a].ratio > entries[b].ratio; });
    std::vector<RenderQueueEntry> kept;
    kept.reserve(keep);
    for (size_t i = 0; i < keep; ++i)
        kept.push_back(entries[order[i]]);
    // Held just for the swap. The old entries, now in `kept`, are freed after the lock is
    // released, as it was declared later.
    Lock lock(g_RenderQueueLock);
    entries.swap(kept);
}

// Fills the order with indices and leaves the entries in place. The depth pass and the opaque
// lists of the scene and shadow passes go through OpaqueOrder; blended lists of those two passes
// go back to front; other passes keep the order of adding.
void RenderQueue::SortList(RenderQueueList& list, bool blended) const
{
    const std::vector<RenderQueueEntry>& entries = list.entries;
    list.order.resize(entries.size());
    list.instancedCount = 0;
    const bool opaqueOrder =
        m_nPass == QueuePass::ZPass || ((m_nPass == QueuePass::Scene || m_nPass == QueuePass::Shadow) && !blended);
    if (!opaqueOrder)
        std::iota(list.order.begin(), list.order.end(), uint32_t(0));
    if (opaqueOrder)
        m_OpaqueOrder.Sort(entries, list.order.data());
    else if (m_nPass == QueuePass::Scene || m_nPass == QueuePass::Shadow) {
        // Higher sort groups first, then farther before nearer, so that a blended op is drawn over
        // what lies behind it. Group 2 at distance 5 comes before group 1 at 50, which comes
        // before group 1 at 10. The group is read from the op, which therefore must still exist.
        std::stable_sort(list.order.begin(), list.order.end(), [&](uint32_t a, uint32_t b) {
            const uint8_t groupA = entries[a].op->m_nSortGroup, groupB = entries[b].op->m_nSortGroup;
            if (groupA != groupB)
                return groupA > groupB;
            return entries[a].distance > entries[b].distance;
        });
    }
}

// Counts how many entries from `start` on can share one instanced draw with it: at least 1, at
// most the instance limit, and none at or past `end`. The entry at `start` must be prepared.
uint32_t RenderQueue::RunLength(const RenderQueueList& list, uint32_t start, uint32_t end) const
{
    const RenderQueueEntry& first = list.entries[list.order[start]];
    const RenderQueueDraw& firstDraw = GetDraw(first);
    const uint32_t limit = uint32_t(std::max(g_MaxInstances.load(), 1));
    uint32_t length = 1;
    while (start + length < end && length < limit) {
        const RenderQueueEntry& next = list.entries[list.order[start + length]];
        // An unprepared neighbour is read into a temporary. Storing its values would grow m_Draws
        // and could move `firstDraw` away during the loop.
        if (!SameBatch(first, firstDraw, next, next.IsPrepared() ? GetDraw(next) : ReadDraw(next.op)))
            break;
        ++length;
    }
    return length;
}

// With a limit of 1 and a minimum of 2 this is false, and Prepare skips both the early reading and
// the split.
bool RenderQueue::SplitsInstanced() const
{
    // No run is longer than the instance limit: below the minimum, every order stays as it is.
    return uint32_t(std::max(g_MaxInstances.load(), 1)) >= uint32_t(std::max<int32_t>(cv::kr_MinRopsToInstance, 1));
}

// With a minimum of 3, the order x, A, A, A, y becomes A, A, A, x, y with an instanced count of 3.
// Both parts keep their relative order.
void RenderQueue::SplitInstanced(RenderQueueList& list) const
{
    // The instanced runs move forward within the order; the rest waits in the spare list and
    // follows them.
    std::vector<uint32_t>& order = list.order;
    const uint32_t n = uint32_t(order.size());
    const uint32_t minimum = uint32_t(std::max<int32_t>(cv::kr_MinRopsToInstance, 1));
    // Only an entry noted as such when added can have been read with an instanced shader.
    if (!list.mayInstance) {
        list.instancedCount = 0;
        return;
    }
    // Read in entry order, not draw order: one pass through memory.
    m_Candidates.resize(list.entries.size());
    bool any = false;
    for (size_t i = 0; i < list.entries.size(); ++i) {
        const RenderQueueEntry& entry = list.entries[i];
        m_Candidates[i] = entry.IsPrepared() && IsInstancingCandidate(GetDraw(entry));
        any = any || m_Candidates[i];
    }
    // Without a candidate every order stays as it is.
    if (!any) {
        list.instancedCount = 0;
        return;
    }
    m_SplitRest.clear();
    // At each step `instanced` plus the size of the rest equals `i`, so writing at `instanced`
    // never overwrites an index that is still to be read.
    uint32_t instanced = 0;
    for (uint32_t i = 0; i < n;) {
        const bool candidate = m_Candidates[order[i]] != 0;
        const uint32_t length = candidate ? RunLength(list, i, n) : 1;
        if (candidate && length >= minimum) {
            // The ranges may overlap, which a forward copy allows because the target lies before
            // the source.
            if (instanced != i)
                std::copy(order.begin() + i, order.begin() + i + length, order.begin() + instanced);
            instanced += length;
        } else {
            // A run that is too short joins the rest as a whole, to be drawn one by one.
            m_SplitRest.insert(m_SplitRest.end(), order.begin() + i, order.begin() + i + length);
        }
        i += length;
    }
    list.instancedCount = instanced;
    std::copy(m_SplitRest.begin(), m_SplitRest.end(), order.begin() + instanced);
}

// Merges the requests of successive entries with the same material into one, which carries their
// highest priority. It is sent when the material changes, and DrawList sends the last.
void RenderQueue::NoteTexturePriority(const RenderQueueEntry& entry, TexturePriority& priority) const
{
    if (m_nPass != QueuePass::Scene)
        return;
    const Material* material = entry.op->m_pMaterial;
    if (material != priority.material) {
        SendTexturePriority(priority);
        priority.material = material;
        priority.sizeFactor = material ? material->textureRequestScale.load() : 1.0f;
    }
    // The square root of the size serves as a length: size 16 at distance 12 gives 4 / (12 + 4) =
    // 0.25 before scaling. A negative size factor puts 10 in place of the 4, giving 0.625.
    const float r = std::sqrt(std::max(entry.size, 0.0f));
    const float value =
        (priority.sizeFactor < 0 ? 10.0f : r) / std::max(entry.distance + r, 1.0f) * m_fTexturePriorityScale;
    priority.pending = std::max(priority.pending, value);
}

void RenderQueue::SendTexturePriority(TexturePriority& priority) const
{
    if (priority.pending > 0 && priority.material && g_pTextureManager)
        g_pTextureManager->RequestMaterialTextures(priority.material->textures, priority.sizeFactor, priority.pending);
    priority.pending = 0;
}

// Sets only what differs from the previous draw of the same list. Until `any` is set the device's
// state is unknown, so everything is bound, null buffers included. Stream 1 is left alone, being
// the instance stream's.
void RenderQueue::BindEntryStreams(const RenderQueueDraw& e, BoundStreams& bound, bool instanced)
{
    if (!bound.any || bound.vertices != e.deviceVertices || bound.offset != e.streamOffset) {
        m_pDevice->SetStreamSource(0, e.deviceVertices, e.streamOffset, e.stride);
        bound.vertices = e.deviceVertices;
        bound.offset = e.streamOffset;
    }
    if (!bound.any || bound.indices != e.deviceIndices) {
        m_pDevice->SetIndices(e.deviceIndices);
        bound.indices = e.deviceIndices;
    }
    if (!bound.any || bound.extra != e.extra) {
        const uint32_t stride = e.extra ? e.extra->GetStride() : 0;
        if (plat::GfxFailed(m_pDevice->SetStreamSource(2, e.deviceExtra, 0, stride)))
            LogError(0, "VertexBuffer activation failed");
        bound.extra = e.extra;
    }
    plat::GfxVertexDecl* declaration = instanced ? e.instancedDeclaration : e.declaration;
    if (!bound.any || bound.declaration != declaration) {
        m_pDevice->SetVertexDeclaration(declaration);
        bound.declaration = declaration;
    }
    bound.any = true;
}

void RenderQueue::SetDrawStencil(uint8_t reference, bool instanced)
{
    if (reference == kNoStencilRef) {
        m_pDevice->SetRenderState(plat::GfxRS::StencilEnable, 0);
        return;
    }
    m_pDevice->SetRenderState(plat::GfxRS::StencilEnable, 1);
    // The reference is sign-extended from 8 bits, so 200 goes out as 0xFFFFFFC8. Instanced runs
    // use 0, the one reference their candidates may have.
    m_pDevice->SetRenderState(plat::GfxRS::StencilRef, instanced ? 0 : uint32_t(int32_t(int8_t(reference))));
}

void RenderQueue::DrawSingle(const RenderQueueEntry& e, const RenderQueueDraw& draw, Shader* shader,
                             BoundStreams& bound)
{
    BindEntryStreams(draw, bound, false);
    for (int pass = 0, passes = shader->GetPassCount(); pass < passes; ++pass) {
        shader->BeginPass(pass);
        e.op->SetDrawParams(shader, m_nPass, pass);
        if (e.op->m_pCallback)
            e.op->m_pCallback->OnRender(shader, e.op->m_pMaterial);
        // Comes after the op and its callback have set their parameters, and before the draw that
        // uses them.
        Commit(shader);
        if (m_pDrawHook)
            m_pDrawHook->OnDraw();
        SetDrawStencil(draw.stencilRef, false);
        m_pDevice->DrawIndexedPrimitive(plat::GfxPrimitive(draw.primitiveType), draw.startIndex, 1, draw.vertexCount,
                                        PrimitiveCount(draw));
        shader->EndPass();
    }
}

void RenderQueue::DrawInstanced(const RenderQueueList& list, uint32_t start, uint32_t length, Shader* shader,
                                BoundStreams& bound)
{
    const RenderQueueEntry& first = list.entries[list.order[start]];
    const RenderQueueDraw& draw = GetDraw(first);
    // Stream 0 is repeated `length` times, while stream 1 moves on by one element per instance.
    m_pDevice->SetStreamSourceFreq(0, plat::GfxStreamFreq::IndexedData | length);
    m_pDevice->SetStreamSourceFreq(1, plat::GfxStreamFreq::InstanceData | 1);
    if (m_pInstanceStream)
        m_pInstanceStream->Bind(kInstanceIndexStride);
    BindEntryStreams(draw, bound, true);
    for (int pass = 0, passes = shader->GetPassCount(); pass < passes; ++pass) {
        shader->BeginPass(pass);
        // The first op speaks for the whole run in its parameters and callback; the others only
        // add their instance data, which is gathered anew for each pass and handed over once
        // complete.
        first.op->SetInstancedParams(shader, m_nPass, 0);
        for (uint32_t i = 0; i < length; ++i)
            list.entries[list.order[start + i]].op->AddInstance(shader, m_nPass);
        shader->SetInstanceData();
        first.op->FinishInstancedParams(shader);
        if (first.op->m_pCallback)
            first.op->m_pCallback->OnRender(shader, first.op->m_pMaterial);
        Commit(shader);
        SetDrawStencil(draw.stencilRef, true);
        m_pDevice->DrawIndexedPrimitive(plat::GfxPrimitive(draw.primitiveType), draw.startIndex, length,
                                        draw.vertexCount, PrimitiveCount(draw));
        shader->EndPass();
    }
    // Back to one step per vertex, or the next single draw would still be treated as instanced.
    m_pDevice->SetStreamSourceFreq(0, 1);
    m_pDevice->SetStreamSourceFreq(1, 1);
}

// Draws a list in its prepared order: the first `instancedCount` indices as runs, the rest singly.
// Shader, stream and texture request state is carried from entry to entry to save changes.
void RenderQueue::DrawList(RenderQueueList& list)
{
    m_pDevice->SetRenderState(plat::GfxRS::StencilFunc, plat::GfxCmp::Always);
    m_pDevice->SetRenderState(plat::GfxRS::StencilZFail, plat::GfxStencilOp::Keep);
    m_pDevice->SetRenderState(plat::GfxRS::StencilPass, plat::GfxStencilOp::Replace);
    // The lowest stencil bit is masked out, so the draws leave it as it was.
    m_pDevice->SetRenderState(plat::GfxRS::StencilWriteMask, 0xFE);
    BoundStreams bound;
    TexturePriority priority;
    Shader* current = nullptr;
    const uint32_t n = uint32_t(list.order.size());
    for (uint32_t i = 0; i < n;) {
        RenderQueueEntry& e = list.entries[list.order[i]];
        // Preparing may move the drawing values: `draw` is not kept past this entry.
        PrepareEntry(e);
        const RenderQueueDraw& draw = GetDraw(e);
        const bool instanced = i < list.instancedCount;
        // Runs are measured again here, since the split stores only their total. Ending at
        // `instancedCount` keeps a run from reaching into the entries meant for single draws.
        const uint32_t length = instanced ? RunLength(list, i, list.instancedCount) : 1;
        Shader* shader = instanced ? draw.instancedShader : e.shader;
        // An op that described no geometry has nothing to draw.
        if (!shader || !draw.deviceVertices || !draw.deviceIndices) {
            i += length;
            continue;
        }
        for (uint32_t k = 0; k < length; ++k)
            NoteTexturePriority(list.entries[list.order[i + k]], priority);
        if (shader != current) {
            if (current)
                current->EndShader();
            shader->BeginShader();
            shader->SetFrameParams();
            current = shader;
        }
        if (e.op->m_pMaterial)
            m_pDevice->SetRenderState(plat::GfxRS::AlphaTestEnable,
                                      (e.op->m_pMaterial->options & kMaterialFlagAlphaTest) ? 1 : 0);
        if (instanced)
            DrawInstanced(list, i, length, shader, bound);
        else
            DrawSingle(e, draw, shader, bound);
        i += length;
    }
    if (current)
        current->EndShader();
    SendTexturePriority(priority);
    // Unbinds the indices and all three streams, so that the device does not go on using this
    // list's buffers.
    m_pDevice->SetIndices(nullptr);
    for (uint32_t stream = 0; stream < 3; ++stream)
        m_pDevice->SetStreamSource(stream, nullptr, 0, 0);
    m_pDevice->SetRenderState(plat::GfxRS::DepthBias, 0);
    m_pDevice->SetRenderState(plat::GfxRS::SlopeScaleDepthBias, 0);
}

void RenderQueue::RenderOpaque()
{
    if (m_nCount == 0)
        return;
    // Two rounds over the buckets, priority 0 before 1. The shader of a bucket's first entry in
    // draw order decides for the whole bucket.
    for (int priority = 0; priority <= 1; ++priority) {
        for (RenderQueueList& bucket : m_Buckets) {
            if (bucket.order.empty())
                continue;
            const Shader* first = bucket.entries[bucket.order[0]].shader;
            if (first && first->GetPriority() != priority)
                continue;
            // Set anew for each bucket, because DrawList changes the stencil states and leaves
            // them changed.
            m_pDevice->SetRenderState(plat::GfxRS::AlphaFunc, plat::GfxCmp::GreaterEqual);
            m_pDevice->SetRenderState(plat::GfxRS::StencilEnable, 0);
            m_pDevice->SetRenderState(plat::GfxRS::StencilFunc, plat::GfxCmp::Always);
            m_pDevice->SetRenderState(plat::GfxRS::StencilPass, plat::GfxStencilOp::Keep);
            m_pDevice->SetRenderState(plat::GfxRS::ZWriteEnable, 1);
            m_pDevice->SetRenderState(plat::GfxRS::AlphaBlendEnable, 0);
            m_pDevice->SetRenderState(plat::GfxRS::AlphaRef, 128);
            DrawList(bucket);
        }
    }
    m_pDevice->SetRenderState(plat::GfxRS::StencilEnable, 0);
    m_pDevice->SetRenderState(plat::GfxRS::StencilFunc, plat::GfxCmp::Always);
    m_pDevice->SetRenderState(plat::GfxRS::StencilPass, plat::GfxStencilOp::Keep);
    m_pDevice->SetRenderState(plat::GfxRS::ZWriteEnable, 1);
    m_pDevice->SetRenderState(plat::GfxRS::AlphaBlendEnable, 0);
    m_pDevice->SetRenderState(plat::GfxRS::AlphaTestEnable, 0);
}

void RenderQueue::RenderZPass()
{
    if (m_ZPass.order.empty() || cv::kr_ZPassRenderOps <= 0)
        return;
    DrawList(m_ZPass);
}

void RenderQueue::RenderBlended()
{
    if (m_Blended.order.empty())
        return;
    // Only blending is switched on here; depth writing stays as it was last set.
    m_pDevice->SetRenderState(plat::GfxRS::AlphaBlendEnable, 1);
    DrawList(m_Blended);
}

} // namespace KR
