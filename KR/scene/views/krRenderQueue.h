#pragma once
// The render queue of one view of a frame slot: it drops small or distant ops, buckets opaque ops
// per shader, sorts them so that equal buffers follow each other, groups runs of equal geometry into
// instanced draws, and draws blended ops back to front and the depth-only ops of the z-pass.
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/scene/views/krOpaqueOrder.h"
#include "KSL/core/crSync.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace plat {
class GfxBuffer;
class GfxVertexDecl;
} // namespace plat

namespace KR {

class IndexBuffer;
class InstStreamData;
class RenderDevice;
class Shader;
class VertexBuffer;
struct Material;

// Held by Clear, by the z-pass selection's list replacement and by ops added from a thread other
// than the one filling the queue.
extern KSL::CriticalSection g_RenderQueueLock;

// Marks an entry whose drawing values have not been read from its op yet.
constexpr uint32_t kEntryNotPrepared = 0xFFFFFFFFu;

// One queued op: what the queue sorts and culls by, read from the op when it is added (the builder
// changes the op for the next frame meanwhile), and where its drawing values are once read.
struct RenderQueueEntry {
    IRenderOp* op = nullptr;
    Shader* shader = nullptr;
    uint64_t sortKey = 0;
    uint64_t lightSetKey = 0;
    // The layer mask and distance as one number that orders as the opaque order orders them.
    uint64_t layerAndDistance = 0;
    uint32_t layerMask = 0;
    float distance = 0;
    float size = 0;
    // Size / max(distance, 1): set by the z-pass selection, which alone ranks entries by it.
    float ratio = 0;
    // Index of the entry's RenderQueueDraw in its queue.
    uint32_t prepared = kEntryNotPrepared;
    // Whether the op had an instanced shader for the queue's pass when it was added: Prepare reads
    // only such ops' drawing values for the split into instanced runs, without going back to every
    // op. An op given an instanced shader after it was added is drawn singly for that frame.
    bool instanced = false;

    bool IsPrepared() const { return prepared != kEntryNotPrepared; }
};

// What drawing an entry binds and draws, read from its op when the entry is prepared: on adding
// when the caller asks, before the lists are split into instanced runs, else when it is drawn.
struct RenderQueueDraw {
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
    VertexBuffer* extra = nullptr;
    plat::GfxBuffer* deviceVertices = nullptr;
    plat::GfxBuffer* deviceIndices = nullptr;
    plat::GfxBuffer* deviceExtra = nullptr;
    plat::GfxVertexDecl* declaration = nullptr;
    // Only read for an op with an instanced shader: no other op is drawn instanced.
    plat::GfxVertexDecl* instancedDeclaration = nullptr;
    Shader* instancedShader = nullptr;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t streamOffset = 0;
    uint32_t startIndex = 0;
    uint32_t stride = 0;
    int primitiveType = 0;
    uint8_t stencilRef = 0xFF;
};

// Entries, the order they are drawn in (32-bit indices: a list never wraps its order however many
// entries it takes) and how many leading positions of that order belong to instanced runs.
struct RenderQueueList {
    std::vector<RenderQueueEntry> entries;
    std::vector<uint32_t> order;
    uint32_t instancedCount = 0;
    // Entries whose op had an instanced shader when added: a list without any has no instanced
    // run, and Prepare does not go through its entries again to find one.
    uint32_t mayInstance = 0;

    bool Empty() const { return entries.empty(); }
    // Keeps the storage.
    void Clear();
};

class RenderQueue final : public IRenderQueue {
public:
    RenderQueue(RenderDevice* device, InstStreamData* instanceStream);

    void SetPass(int pass) override { m_nPass = pass; }
    int GetPass() override { return m_nPass; }
    void Clear() override;
    void Add(IRenderOp* op, bool prepareNow) override;
    void RenderOpaque() override;
    void RenderZPass() override;
    void RenderBlended() override;
    int GetCount() override;
    void SetDrawHook(IRenderQueueDrawHook* hook) override { m_pDrawHook = hook; }
    void Prepare() override;

    // Scales the texture priorities the queue sends for the materials it draws.
    void SetTexturePriorityScale(float scale) { m_fTexturePriorityScale = scale; }
    float GetThreshold() const { return m_fThreshold; }
    // The lists, with the ops other threads added: call while no thread adds.
    const std::vector<RenderQueueList>& GetBuckets() const;
    const RenderQueueList& GetBlended() const;
    const RenderQueueList& GetZPass() const;

private:
    // The bound state DrawList skips redundant changes against.
    struct BoundStreams {
        plat::GfxBuffer* vertices = nullptr;
        uint32_t offset = 0;
        plat::GfxBuffer* indices = nullptr;
        VertexBuffer* extra = nullptr;
        plat::GfxVertexDecl* declaration = nullptr;
        bool any = false;
    };
    // Texture priority of the run of entries with one material.
    struct TexturePriority {
        const Material* material = nullptr;
        float sizeFactor = 1.0f;
        float pending = 0;
    };
    // An op added by a thread other than the one filling the queue, waiting for the queue's lists.
    struct StagedEntry {
        RenderQueueEntry entry;
        bool transparent;
        uint32_t bucket;
    };

    // Whether the calling thread fills the queue: the first thread to add after a Clear does.
    bool IsFillingThread();
    // The filling thread's frame parity, kept while the frame-buffer index stays.
    int FillingThreadParity();
    RenderQueueList& ListFor(bool transparent, uint32_t bucket);
    void Stage(const RenderQueueEntry& entry, bool transparent, uint32_t bucket, bool prepareNow);
    // Moves the staged ops into the lists, in the order they were added.
    void TakeStaged();
    // For the accessors: the ops other threads added belong to the lists they show.
    void TakeStaged() const { const_cast<RenderQueue*>(this)->TakeStaged(); }
    RenderQueueDraw ReadDraw(IRenderOp* op) const;
    // The drawing values of a prepared entry.
    const RenderQueueDraw& GetDraw(const RenderQueueEntry& entry) const { return m_Draws[entry.prepared]; }
    void PrepareEntry(RenderQueueEntry& entry);
    void PrepareList(RenderQueueList& list);
    void SelectZPassEntries();
    void SortList(RenderQueueList& list, bool blended) const;
    bool SplitsInstanced() const;
    void SplitInstanced(RenderQueueList& list) const;
    // The run of entries from `start` that one instanced draw takes; the first is a candidate.
    uint32_t RunLength(const RenderQueueList& list, uint32_t start, uint32_t end) const;
    void DrawList(RenderQueueList& list);
    void DrawSingle(const RenderQueueEntry& entry, const RenderQueueDraw& draw, Shader* shader, BoundStreams& bound);
    void DrawInstanced(const RenderQueueList& list, uint32_t start, uint32_t length, Shader* shader,
                       BoundStreams& bound);
    void BindEntryStreams(const RenderQueueDraw& draw, BoundStreams& bound, bool instanced);
    void SetDrawStencil(uint8_t reference, bool instanced);
    void NoteTexturePriority(const RenderQueueEntry& entry, TexturePriority& priority) const;
    void SendTexturePriority(TexturePriority& priority) const;

    RenderDevice* m_pDevice;
    std::vector<RenderQueueList> m_Buckets;
    RenderQueueList m_Blended;
    RenderQueueList m_ZPass;
    // The drawing values of the prepared entries of every list.
    std::vector<RenderQueueDraw> m_Draws;
    // Ops added by the filling thread, and by others (under the lock) while they are staged.
    std::atomic<int> m_nCount{0};
    std::atomic<int> m_nStagedCount{0};
    // The filling thread's number (0 before a thread adds): it adds without the lock; another
    // thread stages its ops under the lock, and they join the lists when the queue is prepared.
    std::atomic<uint64_t> m_nFillingThread{0};
    int m_nFillingIndex = -1;
    int m_nFillingParity = 0;
    std::vector<StagedEntry> m_Staged;
    std::vector<RenderQueueDraw> m_StagedDraws;
    int m_nPass = -1;
    IRenderQueueDrawHook* m_pDrawHook = nullptr;
    bool m_bNeedsPrepare = false;
    float m_fThreshold = 0;
    InstStreamData* m_pInstanceStream;
    float m_fTexturePriorityScale = 1.0f;
    // The opaque sort, its storage kept from frame to frame.
    mutable OpaqueOrder m_OpaqueOrder;
    // While the order is split: which entries may be instanced, and the positions of the order
    // that are no instanced run.
    mutable std::vector<uint8_t> m_Candidates;
    mutable std::vector<uint32_t> m_SplitRest;
};

// Allocates a queue drawing on `device` with the frame slot's instance stream.
IRenderQueue* CreateRenderQueue(RenderDevice* device, InstStreamData* instanceStream);

} // namespace KR
