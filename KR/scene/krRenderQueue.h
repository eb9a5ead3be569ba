#pragma once
// The render queue of one view of a frame slot: it drops small or distant ops, buckets opaque ops
// per shader, sorts them so that equal buffers follow each other, groups runs of equal geometry into
// instanced draws, and draws blended ops back to front and the depth-only ops of the z-pass.
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KSL/core/crSync.h"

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

// Held by Clear and by the z-pass selection's list replacement, and by Add, so that ops may be
// added from more than one thread.
extern KSL::CriticalSection g_RenderQueueLock;

struct RenderQueueEntry {
    // Null vertex stream and index buffer mark an entry not prepared yet.
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
    VertexBuffer* extra = nullptr;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t layerMask = 0;
    uint64_t lightSetKey = 0;
    Shader* shader = nullptr;
    uint32_t streamOffset = 0;
    plat::GfxBuffer* deviceVertices = nullptr;
    uint32_t startIndex = 0;
    plat::GfxBuffer* deviceIndices = nullptr;
    plat::GfxBuffer* deviceExtra = nullptr;
    uint32_t stride = 0;
    plat::GfxVertexDecl* declaration = nullptr;
    plat::GfxVertexDecl* instancedDeclaration = nullptr;
    IRenderOp* op = nullptr;
    Shader* instancedShader = nullptr;
    float distance = 0;
    // The op's size when it was queued: the builder changes it for the next frame.
    float size = 0;
    float ratio = 0;
    int primitiveType = 0;
    uint64_t sortKey = 0;
    uint8_t stencilRef = 0xFF;

    bool IsPrepared() const { return vertices || indices; }
};

// Entries, the order they are drawn in (32-bit indices: a list never wraps its order however many
// entries it takes) and how many leading positions of that order belong to instanced runs.
struct RenderQueueList {
    std::vector<RenderQueueEntry> entries;
    std::vector<uint32_t> order;
    uint32_t instancedCount = 0;

    bool Empty() const { return entries.empty(); }
    // Keeps the storage.
    void Clear();
};

// An entry's place in the opaque order: its sort key, its layer mask and distance, its index.
struct OpaqueSortRecord {
    uint64_t high;
    uint64_t low;
    uint32_t index;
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
    int GetCount() override { return m_nCount; }
    void SetDrawHook(IRenderQueueDrawHook* hook) override { m_pDrawHook = hook; }
    void Prepare() override;

    // Scales the texture priorities the queue sends for the materials it draws.
    void SetTexturePriorityScale(float scale) { m_fTexturePriorityScale = scale; }
    float GetThreshold() const { return m_fThreshold; }
    const std::vector<RenderQueueList>& GetBuckets() const { return m_Buckets; }
    const RenderQueueList& GetBlended() const { return m_Blended; }
    const RenderQueueList& GetZPass() const { return m_ZPass; }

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

    // `parity` is the caller's frame parity.
    void PrepareEntry(RenderQueueEntry& entry, int parity) const;
    // `shader`, `size` and `lightSetKey` are the op's as queued: the builder changes them for the next frame.
    RenderQueueEntry PreparedEntry(IRenderOp* op, int parity, Shader* shader, float size, uint64_t lightSetKey) const;
    void PrepareList(RenderQueueList& list) const;
    void SelectZPassEntries();
    void SortList(RenderQueueList& list, bool blended) const;
    void SplitInstanced(RenderQueueList& list) const;
    // The run of entries from `start` that one instanced draw takes; the first is a candidate.
    uint32_t RunLength(const RenderQueueList& list, uint32_t start, uint32_t end) const;
    void DrawList(RenderQueueList& list);
    void DrawSingle(const RenderQueueEntry& entry, Shader* shader, BoundStreams& bound);
    void DrawInstanced(const RenderQueueList& list, uint32_t start, uint32_t length, Shader* shader,
                       BoundStreams& bound);
    void BindEntryStreams(const RenderQueueEntry& entry, BoundStreams& bound, bool instanced);
    void SetDrawStencil(uint8_t reference, bool instanced);
    void NoteTexturePriority(const RenderQueueEntry& entry, TexturePriority& priority) const;
    void SendTexturePriority(TexturePriority& priority) const;

    RenderDevice* m_pDevice;
    std::vector<RenderQueueList> m_Buckets;
    RenderQueueList m_Blended;
    RenderQueueList m_ZPass;
    int m_nCount = 0;
    int m_nPass = -1;
    IRenderQueueDrawHook* m_pDrawHook = nullptr;
    bool m_bNeedsPrepare = false;
    float m_fThreshold = 0;
    InstStreamData* m_pInstanceStream;
    float m_fTexturePriorityScale = 1.0f;
    // The opaque sort's records and its second buffer, kept from frame to frame.
    mutable std::vector<OpaqueSortRecord> m_SortRecords, m_SortSpare;
    // While the order is split: which entries may be instanced, and the positions of the order
    // that are no instanced run.
    mutable std::vector<uint8_t> m_Candidates;
    mutable std::vector<uint32_t> m_SplitRest;
};

// Allocates a queue drawing on `device` with the frame slot's instance stream.
IRenderQueue* CreateRenderQueue(RenderDevice* device, InstStreamData* instanceStream);

} // namespace KR
