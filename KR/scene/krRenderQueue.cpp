/*
 * Collects the render ops of one pass, orders them and issues their draw calls. Add() drops ops
 * too small for their distance and files the rest in the depth list, the blended list or a bucket
 * chosen by shader. Prepare() completes the entries, sorts lists of indices to them and moves runs
 * fit for instancing to the front; the Render functions walk those indices, so Prepare() must come
 * between the last Add() and drawing. A lock shared by all queues covers adding and clearing, but
 * not sorting or drawing, which must not overlap with them.
 */
#include "KR/scene/krRenderQueue.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krFrameParity.h"
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krRenderOp.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/krInstanceStream.h"
#include "KSL/core/crRenderLog.h"
#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxRenderStates.h"
#include "platform/sys/sysPrefetch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

namespace KR {

KSL::CriticalSection g_RenderQueueLock;

namespace {

using Lock = KSL::ScopedLock;

// Each instance's vertex of the instance stream holds its 16-bit index in 4 bytes.
constexpr uint32_t kInstanceIndexStride = 4;

// The opaque order of an entry as one 128-bit number: sort key, then layer mask, then distance
// (its bits turned so that their unsigned order is the order of the floats), with the entry's
// index after it to keep equal entries in the order they were added.
OpaqueSortRecord OpaqueRecord(const RenderQueueEntry& e, uint32_t index)
{
    // Negative zero compares equal to zero but has its sign bit set, and would otherwise sort
    // before it.
    const float distance = e.distance == 0.0f ? 0.0f : e.distance;
    uint32_t bits = 0;
    std::memcpy(&bits, &distance, sizeof bits);
    // Negative floats have all their bits inverted, the others only the sign bit set: 1.0
    // (0x3F800000) becomes 0xBF800000 and -1.0 (0xBF800000) becomes 0x407FFFFF, which is lower.
    bits = bits & 0x80000000u ? ~bits : bits | 0x80000000u;
    // Within one key and layer mask the nearest entry comes first.
    return {e.sortKey, uint64_t(e.layerMask) << 32 | bits, index};
}

// A function object, so that the sort inlines the comparison.
struct RecordBefore {
    bool operator()(const OpaqueSortRecord& a, const OpaqueSortRecord& b) const
    {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        // std::sort is not stable; with the index as the last criterion no two records are equal
        // and the result is fully determined.
        return a.index < b.index;
    }
};

// At most this many records are left to a comparison sort.
constexpr size_t kComparisonSortMaximum = 32;

// Most significant byte first: the records are split into 256 runs by the highest byte in which
// they differ, each run then by the highest byte in which its own records differ, down to runs
// small enough for a comparison sort. A split keeps the order of the records within a run, so
// records of equal numbers stay in the index order they came in. `spare` holds `n` records.
void RadixSort(OpaqueSortRecord* records, OpaqueSortRecord* spare, size_t n)
{
    if (n <= kComparisonSortMaximum) {
        std::sort(records, records + n, RecordBefore());
        return;
    }
    // A bit ends up set when at least one record differs from the first there, which is the same
    // as the records not all agreeing on it.
    uint64_t highDiffers = 0, lowDiffers = 0;
    for (size_t i = 1; i < n; ++i) {
        highDiffers |= records[i].high ^ records[0].high;
        lowDiffers |= records[i].low ^ records[0].low;
    }
    // Identical numbers are already in index order.
    if (!highDiffers && !lowDiffers)
        return;
    const bool inHigh = highDiffers != 0;
    // Rounds the highest differing bit down to a byte boundary: bit 37 gives shift 32. The low
    // half is looked at only when all the high halves agree.
    const int shift = (63 - std::countl_zero(inHigh ? highDiffers : lowDiffers)) & ~7;
    const auto digit = [inHigh, shift](const OpaqueSortRecord& r) {
        return uint32_t((inHigh ? r.high : r.low) >> shift) & 0xFF;
    };
    // The chosen byte differs between at least two records, so each split gives two or more runs
    // and the recursion ends, at most 16 bytes deep.
    uint32_t size[256] = {};
    for (size_t i = 0; i < n; ++i)
        ++size[digit(records[i])];
    // `next` advances as records are placed while `start` is kept for the recursion. Sizes 3, 0, 2
    // give starts 0, 3, 3.
    uint32_t start[256], next[256];
    for (uint32_t value = 0, offset = 0; value < 256; ++value) {
        start[value] = next[value] = offset;
        offset += size[value];
    }
    for (size_t i = 0; i < n; ++i)
        spare[next[digit(records[i])]++] = records[i];
    // Copied back so that the result is in `records` at every depth; `spare` is only scratch
    // space.
    std::copy(spare, spare + n, records);
    for (int value = 0; value < 256; ++value)
        if (size[value] > 1)
            RadixSort(records + start[value], spare + start[value], size[value]);
}

// Entries that one instanced draw can take together.
bool SameBatch(const RenderQueueEntry& a, const RenderQueueEntry& b)
{
    return a.vertices == b.vertices && a.indices == b.indices && a.extra == b.extra && a.vertexCount == b.vertexCount &&
           a.indexCount == b.indexCount && a.layerMask == b.layerMask && a.lightSetKey == b.lightSetKey &&
           a.shader == b.shader && a.stencilRef == b.stencilRef;
}

bool IsInstancingCandidate(const RenderQueueEntry& e)
{
    // A negative limit counts as 0; cast directly, -1 would become a huge number and admit every
    // entry. Stencil references other than 0 are excluded because SetDrawStencil() writes 0 for an
    // instanced draw.
    return e.instancedShader && e.vertexCount <= uint32_t(std::max<int32_t>(cv::kr_MaxRopVertsToInstance, 0)) &&
           (e.stencilRef == kNoStencilRef || e.stencilRef == 0);
}

uint32_t PrimitiveCount(const RenderQueueEntry& e)
{
    // A strip of 5 indices has 3 triangles. Fewer than 2 would wrap the unsigned subtraction,
    // hence the test; in a list, 7 indices give 2 triangles and the last index is ignored.
    if (e.primitiveType == kPrimitiveTriangleStrip)
        return e.indexCount >= 2 ? e.indexCount - 2 : 0;
    return e.indexCount / 3;
}

void Commit(Shader* shader)
{
    // A failure is only logged, and the draw goes ahead.
    if (plat::GfxFailed(shader->CommitChanges()))
        LogError(0, "Shader::CommitChanges() failed");
}

} // namespace

void RenderQueueList::Clear()
{
    // Clearing a vector keeps its capacity, so the next frame fills it without allocating up to
    // the size reached before. With `order` empty, the Render functions skip the list until
    // Prepare() has run.
    entries.clear();
    order.clear();
    instancedCount = 0;
}

RenderQueue::RenderQueue(RenderDevice* device, InstStreamData* instanceStream)
    : m_pDevice(device), m_pInstanceStream(instanceStream)
{}

IRenderQueue* CreateRenderQueue(RenderDevice* device, InstStreamData* instanceStream)
{
    // The caller owns the queue.
    return new RenderQueue(device, instanceStream);
}

void RenderQueue::Clear()
{
    Lock lock(g_RenderQueueLock);
    m_nCount = 0;
    // The buckets themselves stay, so their number only grows.
    for (RenderQueueList& bucket : m_Buckets)
        bucket.Clear();
    m_Blended.Clear();
    m_ZPass.Clear();
    // The threshold is taken once here and holds for all following Add() calls, so the pass must
    // be set before Clear(). A pass not listed gets 0, which drops nothing of non-negative size.
    switch (m_nPass) {
    case QueuePass::Scene: m_fThreshold = cv::kr_SceneThreshold; break;
    case QueuePass::Reflection: m_fThreshold = cv::kr_ReflectionThreshold; break;
    case QueuePass::ZPass: m_fThreshold = cv::kr_ZPassThreshold; break;
    default: m_fThreshold = 0; break;
    }
}

void RenderQueue::Add(IRenderOp* op, bool prepareNow)
{
    // The pass indexes the op's shader arrays, so it is checked before they are read.
    if (!op || m_nPass < 0 || m_nPass >= kRenderQueuePasses)
        return;
    Shader* shader = op->m_pShaders[m_nPass];
    if (!shader)
        return;
    const int parity = GetFrameParity();
    // Size 4 at distance 200 gives 0.02, which a threshold of 0.03 drops. Distances under 1 count
    // as 1, which also avoids a division by zero.
    const float ratio = op->m_fSize / std::max(op->GetDistance(parity), 1.0f);
    if (m_fThreshold > ratio)
        return;
    const bool transparent = op->IsTransparent();
    // The depth list takes only opaque ops without alpha test.
    if (m_nPass == QueuePass::ZPass &&
        (transparent || (op->m_pMaterial && (op->m_pMaterial->options & kMaterialFlagAlphaTest))))
        return;

    // The op is read before the lock is taken: threads adding ops wait for each other only while
    // an entry is appended.
    // The op's shader, size and light set are taken now: the builder changes them for the next frame.
    const RenderQueueEntry entry =
        prepareNow
            ? PreparedEntry(op, parity, shader, op->m_fSize, op->m_nLightSetKey)
            : RenderQueueEntry{.lightSetKey = op->m_nLightSetKey, .shader = shader, .op = op, .size = op->m_fSize};
    // Shaders with a negative queue index share bucket 0.
    const size_t bucket = size_t(std::max(shader->GetQueueIndex(), 0));

    Lock lock(g_RenderQueueLock);
    // Growing moves the existing buckets, so it happens under the lock and before a reference to
    // one is taken.
    if (m_Buckets.size() <= bucket)
        m_Buckets.resize(bucket + 1);
    RenderQueueList& list = transparent ? m_Blended : m_nPass == QueuePass::ZPass ? m_ZPass : m_Buckets[bucket];
    list.entries.push_back(entry);
    // The next entry's place is claimed while the caller reads its next op: long lists outgrow the
    // caches, and a store that waits for its line here would hold the lock that long.
    if (list.entries.size() < list.entries.capacity()) {
        // A full list is left out above, because its next entry goes to a new allocation and not
        // to this address.
        const char* next = reinterpret_cast<const char*>(list.entries.data() + list.entries.size());
        // The extra 64 bytes cover the last cache line of an entry that does not start on a line
        // boundary.
        for (size_t line = 0; line < sizeof(RenderQueueEntry) + 64; line += 64)
            plat::PrefetchForWrite(next + line);
    }
    // Counts the entries of all lists, blended and depth ones included.
    ++m_nCount;
    // An entry that could not be prepared now is prepared again before the lists are sorted.
    if (!entry.IsPrepared())
        m_bNeedsPrepare = true;
}

void RenderQueue::PrepareEntry(RenderQueueEntry& e, int parity) const
{
    // Uses the shader, size and light set stored by Add(), not the op's current ones, which may
    // already belong to the next frame.
    if (!e.IsPrepared())
        e = PreparedEntry(e.op, parity, e.shader, e.size, e.lightSetKey);
}

RenderQueueEntry RenderQueue::PreparedEntry(IRenderOp* op, int parity, Shader* shader, float size,
                                            uint64_t lightSetKey) const
{
    RenderOpGeometry geometry;
    op->GetGeometry(geometry);
    VertexBuffer* extra = nullptr;
    op->GetExtra(extra);
    VertexBuffer* vertices = nullptr;
    uint32_t firstVertex = 0;
    op->GetVertexStream(vertices, firstVertex);
    plat::GfxVertexDecl* declaration = op->GetVertexDecl(m_nPass, false);
    plat::GfxVertexDecl* instancedDeclaration = op->GetVertexDecl(m_nPass, true);
    // The offsets below differ in unit. The vertex offset is in bytes: 1024 plus stride 32 times
    // first vertex 10 gives 1344. The index offset is halved to count two-byte indices: 600 bytes
    // and start 12 give 312. Negative buffer offsets count as 0.
    const uint32_t stride = vertices ? vertices->GetStride() : 0;
    const float distance = op->GetDistance(parity);
    uint64_t sortKey = 0;
    op->GetSortKey(sortKey);
    // Every field is given, so that the entry is written once, field by field.
    return {
        .vertices = vertices,
        .indices = geometry.indices,
        .extra = extra,
        .vertexCount = geometry.vertexCount,
        .indexCount = geometry.indexCount,
        .layerMask = op->m_nLayerMask,
        .lightSetKey = lightSetKey,
        .shader = shader,
        .streamOffset = vertices ? uint32_t(std::max(vertices->GetOffset(), 0)) + stride * firstVertex : 0,
        .deviceVertices = vertices ? vertices->GetBuffer() : nullptr,
        .startIndex =
            geometry.startIndex + (geometry.indices ? uint32_t(std::max(geometry.indices->GetOffset(), 0)) / 2 : 0),
        .deviceIndices = geometry.indices ? geometry.indices->GetBuffer() : nullptr,
        .deviceExtra = extra ? extra->GetBuffer() : nullptr,
        .stride = stride,
        .declaration = declaration,
        .instancedDeclaration = instancedDeclaration,
        .op = op,
        .instancedShader = op->m_pInstancedShaders[m_nPass],
        .distance = distance,
        .size = size,
        .ratio = size / std::max(distance, 1.0f),
        .primitiveType = geometry.primitiveType,
        .sortKey = sortKey,
        .stencilRef = m_nPass == QueuePass::Scene ? op->GetStencilRef() : kNoStencilRef,
    };
}

void RenderQueue::PrepareList(RenderQueueList& list) const
{
    // One flag serves the whole queue: if it is down, every entry was prepared when added.
    if (!m_bNeedsPrepare)
        return;
    const int parity = GetFrameParity();
    for (RenderQueueEntry& entry : list.entries)
        PrepareEntry(entry, parity);
}

void RenderQueue::Prepare()
{
    // With the variable at 0 or below, the depth list gets no order; RenderZPass() makes the same
    // test.
    if (!m_ZPass.Empty() && cv::kr_ZPassRenderOps > 0) {
        PrepareList(m_ZPass);
        SelectZPassEntries();
        SortList(m_ZPass, true);
        m_ZPass.instancedCount = 0;
    }
    if (m_nCount != 0) {
        // Every entry must be prepared before its list is sorted, as the sort key and distance are
        // filled in only then.
        for (RenderQueueList& bucket : m_Buckets) {
            if (bucket.Empty())
                continue;
            PrepareList(bucket);
            SortList(bucket, false);
        }
        for (RenderQueueList& bucket : m_Buckets)
            if (!bucket.Empty())
                SplitInstanced(bucket);
    }
    if (!m_Blended.Empty()) {
        PrepareList(m_Blended);
        SortList(m_Blended, true);
        SplitInstanced(m_Blended);
    }
    // Lowered last, because each PrepareList() call above depends on it.
    m_bNeedsPrepare = false;
}

void RenderQueue::SelectZPassEntries()
{
    // Prepare() calls this only with a positive variable, so the conversion is safe from wrapping.
    const size_t keep = size_t(int32_t(cv::kr_ZPassRenderOps));
    std::vector<RenderQueueEntry>& entries = m_ZPass.entries;
    if (entries.size() <= keep)
        return;
    std::vector<uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), uint32_t(0));
    // Brings the entries with the largest size-to-distance ratio to the front. Keeping 2 of the
    // ratios 0.1, 0.4, 0.2, 0.9 leaves the entries at 3 and 1; SortList() then puts them in
    // drawing order.
    std::partial_sort(order.begin(), order.begin() + ptrdiff_t(keep), order.end(),
                      [&](uint32_t a, uint32_t b) { return entries[a].ratio > entries[b].ratio; });
    std::vector<RenderQueueEntry> kept;
    kept.reserve(keep);
    for (size_t i = 0; i < keep; ++i)
        kept.push_back(entries[order[i]]);
    // Held for the swap alone. The lock is declared after `kept`, so it is released before the old
    // entries are freed.
    Lock lock(g_RenderQueueLock);
    entries.swap(kept);
}

void RenderQueue::SortList(RenderQueueList& list, bool blended) const
{
    const std::vector<RenderQueueEntry>& entries = list.entries;
    // The entries stay where they are: order[i] is the index of the entry drawn i-th, and it
    // starts in the order of adding.
    list.order.resize(entries.size());
    std::iota(list.order.begin(), list.order.end(), uint32_t(0));
    list.instancedCount = 0;
    // The depth pass uses the opaque order whatever `blended` says. Passes that match neither
    // branch keep the order of adding.
    const bool opaqueOrder =
        m_nPass == QueuePass::ZPass || ((m_nPass == QueuePass::Scene || m_nPass == QueuePass::Shadow) && !blended);
    if (opaqueOrder) {
        // The record arrays are members reused by every sort, so one queue must not be sorted on
        // two threads at once.
        m_SortRecords.resize(entries.size());
        for (uint32_t i = 0; i < entries.size(); ++i)
            m_SortRecords[i] = OpaqueRecord(entries[i], i);
        m_SortSpare.resize(entries.size());
        RadixSort(m_SortRecords.data(), m_SortSpare.data(), entries.size());
        for (uint32_t i = 0; i < entries.size(); ++i)
            list.order[i] = m_SortRecords[i].index;
    } else if (m_nPass == QueuePass::Scene || m_nPass == QueuePass::Shadow) {
        // Higher sort groups come first and, within a group, the farthest entry, so that nearer
        // ones blend over it. Ties keep the order of adding.
        std::stable_sort(list.order.begin(), list.order.end(), [&](uint32_t a, uint32_t b) {
            const uint8_t groupA = entries[a].op->m_nSortGroup, groupB = entries[b].op->m_nSortGroup;
            if (groupA != groupB)
                return groupA > groupB;
            return entries[a].distance > entries[b].distance;
        });
    }
}

uint32_t RenderQueue::RunLength(const RenderQueueList& list, uint32_t start, uint32_t end) const
{
    // `start` must lie below `end`. The result is at least 1, even for an entry that matches
    // nothing after it.
    const RenderQueueEntry& first = list.entries[list.order[start]];
    const uint32_t limit = uint32_t(std::max(g_MaxInstances.load(), 1));
    uint32_t length = 1;
    // Only neighbours in the order are joined, and each is compared with the first. With a limit
    // of 4, ten matching entries give runs of 4, 4 and 2.
    while (start + length < end && length < limit && SameBatch(first, list.entries[list.order[start + length]]))
        ++length;
    return length;
}

void RenderQueue::SplitInstanced(RenderQueueList& list) const
{
    // The instanced runs move forward within the order; the rest waits in the spare list and
    // follows them.
    std::vector<uint32_t>& order = list.order;
    const uint32_t n = uint32_t(order.size());
    const uint32_t minimum = uint32_t(std::max<int32_t>(cv::kr_MinRopsToInstance, 1));
    // No run is longer than the instance limit: below the minimum, the order stays as it is.
    if (uint32_t(std::max(g_MaxInstances.load(), 1)) < minimum) {
        list.instancedCount = 0;
        return;
    }
    // Read in entry order, not draw order: one pass through memory.
    m_Candidates.resize(list.entries.size());
    for (size_t i = 0; i < list.entries.size(); ++i)
        m_Candidates[i] = IsInstancingCandidate(list.entries[i]);
    // With a minimum of 3, the order B A A A C becomes A A A B C with an instanced count of 3: B
    // and C wait in the spare list while the run is copied to the front.
    m_SplitRest.clear();
    uint32_t instanced = 0;
    for (uint32_t i = 0; i < n;) {
        const bool candidate = m_Candidates[order[i]] != 0;
        const uint32_t length = candidate ? RunLength(list, i, n) : 1;
        if (candidate && length >= minimum) {
            // The run moves towards the front, where a forward copy is valid even if the ranges
            // overlap. A run already in place is skipped, since std::copy may not write to its own
            // source.
            if (instanced != i)
                std::copy(order.begin() + i, order.begin() + i + length, order.begin() + instanced);
            instanced += length;
        } else {
            // A candidate run below the minimum goes to the rest as a whole, and its entries are
            // drawn singly.
            m_SplitRest.insert(m_SplitRest.end(), order.begin() + i, order.begin() + i + length);
        }
        i += length;
    }
    list.instancedCount = instanced;
    // Each index went either to the front or to the spare list, so the two parts fill the order
    // exactly.
    std::copy(m_SplitRest.begin(), m_SplitRest.end(), order.begin() + instanced);
}

void RenderQueue::NoteTexturePriority(const RenderQueueEntry& entry, TexturePriority& priority) const
{
    if (m_nPass != QueuePass::Scene)
        return;
    const Material* material = entry.op->m_pMaterial;
    // Neighbouring entries of one material share a single request with their highest priority,
    // sent when the material changes.
    if (material != priority.material) {
        SendTexturePriority(priority);
        priority.material = material;
        priority.sizeFactor = material ? material->textureRequestScale : 1.0f;
    }
    // Size 16 at distance 36 gives r = 4 and 4 / (36 + 4) = 0.1 before scaling; with a negative
    // size factor the numerator is 10, giving 0.25. The divisor is kept at 1 or more.
    const float r = std::sqrt(std::max(entry.size, 0.0f));
    const float value =
        (priority.sizeFactor < 0 ? 10.0f : r) / std::max(entry.distance + r, 1.0f) * m_fTexturePriorityScale;
    priority.pending = std::max(priority.pending, value);
}

void RenderQueue::SendTexturePriority(TexturePriority& priority) const
{
    // Nothing is sent without a material, a texture manager or a positive priority, but the
    // pending value is dropped in any case.
    if (priority.pending > 0 && priority.material && g_pTextureManager)
        g_pTextureManager->RequestMaterialTextures(priority.material->textures, priority.sizeFactor, priority.pending);
    priority.pending = 0;
}

void RenderQueue::BindEntryStreams(const RenderQueueEntry& e, BoundStreams& bound, bool instanced)
{
    // Until `any` is set the cached values mean nothing, so the first entry binds everything, null
    // buffers included. Later ones bind only what changed.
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
    // Single and instanced draws use different declarations for the same buffers, so this can
    // change while the streams stay.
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
    // The reference is widened as a signed byte: 200 becomes 0xFFFFFFC8. Instanced draws use 0
    // whatever the entry holds.
    m_pDevice->SetRenderState(plat::GfxRS::StencilRef, instanced ? 0 : uint32_t(int32_t(int8_t(reference))));
}

void RenderQueue::DrawSingle(const RenderQueueEntry& e, Shader* shader, BoundStreams& bound)
{
    // Bound once, since all shader passes draw the same geometry.
    BindEntryStreams(e, bound, false);
    for (int pass = 0, passes = shader->GetPassCount(); pass < passes; ++pass) {
        shader->BeginPass(pass);
        e.op->SetDrawParams(shader, m_nPass, pass);
        if (e.op->m_pCallback)
            e.op->m_pCallback->OnRender(shader, e.op->m_pMaterial);
        // Comes after both the op and its callback, so that the values either of them set are
        // committed before the draw.
        Commit(shader);
        if (m_pDrawHook)
            m_pDrawHook->OnDraw();
        SetDrawStencil(e.stencilRef, false);
        m_pDevice->DrawIndexedPrimitive(plat::GfxPrimitive(e.primitiveType), e.startIndex, 1, e.vertexCount,
                                        PrimitiveCount(e));
        shader->EndPass();
    }
}

void RenderQueue::DrawInstanced(const RenderQueueList& list, uint32_t start, uint32_t length, Shader* shader,
                                BoundStreams& bound)
{
    const RenderQueueEntry& first = list.entries[list.order[start]];
    // Stream 0 repeats the geometry `length` times, while stream 1 advances by one element per
    // instance.
    m_pDevice->SetStreamSourceFreq(0, plat::GfxStreamFreq::IndexedData | length);
    m_pDevice->SetStreamSourceFreq(1, plat::GfxStreamFreq::InstanceData | 1);
    if (m_pInstanceStream)
        m_pInstanceStream->Bind(kInstanceIndexStride);
    BindEntryStreams(first, bound, true);
    for (int pass = 0, passes = shader->GetPassCount(); pass < passes; ++pass) {
        shader->BeginPass(pass);
        first.op->SetInstancedParams(shader, m_nPass, 0);
        // Every op of the run adds its own data; geometry, parameters, callback and stencil come
        // from the first one alone, which is why a run must satisfy SameBatch().
        for (uint32_t i = 0; i < length; ++i)
            list.entries[list.order[start + i]].op->AddInstance(shader, m_nPass);
        shader->SetInstanceData();
        first.op->FinishInstancedParams(shader);
        if (first.op->m_pCallback)
            first.op->m_pCallback->OnRender(shader, first.op->m_pMaterial);
        Commit(shader);
        SetDrawStencil(first.stencilRef, true);
        m_pDevice->DrawIndexedPrimitive(plat::GfxPrimitive(first.primitiveType), first.startIndex, length,
                                        first.vertexCount, PrimitiveCount(first));
        shader->EndPass();
    }
    // The frequencies persist on the device, so they go back to 1 or the single draws that follow
    // would still be set up as instanced.
    m_pDevice->SetStreamSourceFreq(0, 1);
    m_pDevice->SetStreamSourceFreq(1, 1);
}

void RenderQueue::DrawList(RenderQueueList& list)
{
    // Each drawn pixel that passes the depth test writes the stencil reference. The mask 0xFE
    // protects bit 0, so a reference of 5 stores 4 and leaves that bit as it was.
    m_pDevice->SetRenderState(plat::GfxRS::StencilFunc, plat::GfxCmp::Always);
    m_pDevice->SetRenderState(plat::GfxRS::StencilZFail, plat::GfxStencilOp::Keep);
    m_pDevice->SetRenderState(plat::GfxRS::StencilPass, plat::GfxStencilOp::Replace);
    m_pDevice->SetRenderState(plat::GfxRS::StencilWriteMask, 0xFE);
    BoundStreams bound;
    TexturePriority priority;
    Shader* current = nullptr;
    const uint32_t n = uint32_t(list.order.size());
    for (uint32_t i = 0; i < n;) {
        const RenderQueueEntry& e = list.entries[list.order[i]];
        const bool instanced = i < list.instancedCount;
        // The run is measured again, not stored by SplitInstanced(). It ends at the instanced
        // count at the latest, so that it can't reach into the entries drawn singly.
        const uint32_t length = instanced ? RunLength(list, i, list.instancedCount) : 1;
        Shader* shader = instanced ? e.instancedShader : e.shader;
        // An op that described no geometry has nothing to draw.
        if (!shader || !e.deviceVertices || !e.deviceIndices) {
            // Skips the whole run, as its entries share the first one's buffers.
            i += length;
            continue;
        }
        for (uint32_t k = 0; k < length; ++k)
            NoteTexturePriority(list.entries[list.order[i + k]], priority);
        // A shader stays open across neighbouring entries that use it and is ended only when
        // another takes over.
        if (shader != current) {
            if (current)
                current->EndShader();
            shader->BeginShader();
            shader->SetFrameParams();
            current = shader;
        }
        // An entry without material keeps the alpha test state it finds.
        if (e.op->m_pMaterial)
            m_pDevice->SetRenderState(plat::GfxRS::AlphaTestEnable,
                                      (e.op->m_pMaterial->options & kMaterialFlagAlphaTest) ? 1 : 0);
        if (instanced)
            DrawInstanced(list, i, length, shader, bound);
        else
            DrawSingle(e, shader, bound);
        i += length;
    }
    if (current)
        current->EndShader();
    // The last material has no successor to trigger its request, so it is sent here.
    SendTexturePriority(priority);
    // Unbinds the indices and all three streams, so that none of this list's buffers stays set on
    // the device.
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
    // Buckets of priority 0 are drawn before those of priority 1. The first entry in drawing order
    // speaks for its whole bucket.
    for (int priority = 0; priority <= 1; ++priority) {
        for (RenderQueueList& bucket : m_Buckets) {
            if (bucket.order.empty())
                continue;
            const Shader* first = bucket.entries[bucket.order[0]].shader;
            if (first && first->GetPriority() != priority)
                continue;
            // Set again for each bucket, since DrawList() changes the stencil and alpha test
            // states on its way.
            m_pDevice->SetRenderState(plat::GfxRS::AlphaFunc, plat::GfxCmp::GreaterEqual);
            m_pDevice->SetRenderState(plat::GfxRS::StencilEnable, 0);
            m_pDevice->SetRenderState(plat::GfxRS::StencilFunc, plat::GfxCmp::Always);
            m_pDevice->SetRenderState(plat::GfxRS::StencilPass, plat::GfxStencilOp::Keep);
            m_pDevice->SetRenderState(plat::GfxRS::ZWriteEnable, 1);
            m_pDevice->SetRenderState(plat::GfxRS::AlphaBlendEnable, 0);
            // Together with GreaterEqual, pixels with alpha below 128 of 255 are dropped where the
            // alpha test is on.
            m_pDevice->SetRenderState(plat::GfxRS::AlphaRef, 128);
            DrawList(bucket);
        }
    }
    // Undoes the stencil replacement that DrawList() leaves active, and the alpha test of the last
    // material.
    m_pDevice->SetRenderState(plat::GfxRS::StencilEnable, 0);
    m_pDevice->SetRenderState(plat::GfxRS::StencilFunc, plat::GfxCmp::Always);
    m_pDevice->SetRenderState(plat::GfxRS::StencilPass, plat::GfxStencilOp::Keep);
    m_pDevice->SetRenderState(plat::GfxRS::ZWriteEnable, 1);
    m_pDevice->SetRenderState(plat::GfxRS::AlphaBlendEnable, 0);
    m_pDevice->SetRenderState(plat::GfxRS::AlphaTestEnable, 0);
}

void RenderQueue::RenderZPass()
{
    // The variable is tested again because it may have changed since Prepare() ordered the list.
    if (m_ZPass.order.empty() || cv::kr_ZPassRenderOps <= 0)
        return;
    DrawList(m_ZPass);
}

void RenderQueue::RenderBlended()
{
    if (m_Blended.order.empty())
        return;
    // Blending is still on when this returns; RenderOpaque() switches it off for itself.
    m_pDevice->SetRenderState(plat::GfxRS::AlphaBlendEnable, 1);
    DrawList(m_Blended);
}

} // namespace KR
