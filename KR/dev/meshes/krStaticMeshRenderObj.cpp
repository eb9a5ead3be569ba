/*
 * Draws one copy of a static mesh as a single render operation and lets such objects be made in
 * bulk. Their storage comes from a process-wide pool of equal blocks behind the class's own new
 * and delete. An object is given a mesh and a material and then queued; when drawn it hands the
 * shader its world matrix, material and constants singly, or as one instance of a run whose
 * material is set once. The state after binding, and the shaders and handles picked for a layer
 * mask, can be saved from one object and loaded into others, with pointers into the object or its
 * owner rebased.
 */
#include "KR/dev/meshes/krStaticMeshRenderObj.h"

#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/shaders/krShader.h"
#include "platform/sys/sysLargePages.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace KR {

namespace {

// Stands in for both the sphere, four floats, and the box, six, while there is no mesh.
constexpr float kNoBounds[6] = {0, 0, 0, 0, 0, 0};

// Free blocks are linked through their first bytes; runs are never given back, so a block once
// made stays at hand for the next object. Linking a new run's blocks touches each of its pages,
// which is done outside the pool's lock. A run is a large page: thousands of objects placed at once
// are readied while the scripts go on placing, and page by page their memory cost the frame builder
// more than the placing cost the scripts.
class BlockRuns {
public:
    void* Take()
    {
        std::unique_lock lock(m_lock);
        // The lock is dropped while a run is made, so other threads may empty the list again
        // before it is retaken; hence a loop and not a single check. Splice takes the same
        // non-recursive mutex and would deadlock if it were still held here.
        while (!m_free) {
            lock.unlock();
            Splice(MakeRun());
            lock.lock();
        }
        void* block = m_free;
        // The next pointer lives in the block itself and must be read before the caller builds an
        // object over it.
        memcpy(&m_free, block, sizeof(m_free));
        --m_freeCount;
        // Objects are made by the thousand while a frame is built: the next block is written soon.
        if (m_free)
            for (size_t line = 0; line < kBlockSize; line += 64)
                __builtin_prefetch(static_cast<const char*>(m_free) + line, 1);
        return block;
    }
    void Return(void* block)
    {
        std::lock_guard lock(m_lock);
        Link(block, m_free);
        m_free = block;
        ++m_freeCount;
    }
    // Adds whole runs until enough blocks are free: with 1000 blocks to a run and none free, a
    // request for 2500 makes three. The count is a snapshot, since other threads may take blocks
    // meanwhile; nothing is set aside for the caller.
    void Reserve(size_t count)
    {
        while (FreeCount() < count)
            Splice(MakeRun());
    }

    static constexpr size_t kBlockSize = sizeof(StaticMeshRenderObj);
    // Blocks lie at multiples of the object's size, itself a multiple of its alignment, so a run
    // with the default alignment of operator new aligns each block.
    static_assert(alignof(StaticMeshRenderObj) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

private:
    static constexpr size_t kRunBlocks = plat::kLargePageBytes / kBlockSize;

    static void Link(void* block, void* next) { memcpy(block, &next, sizeof(next)); }
    // A run's blocks linked first to last; the last links to nothing yet.
    static unsigned char* MakeRun()
    {
        auto* run = static_cast<unsigned char*>(plat::ReserveLargePages(kRunBlocks * kBlockSize));
        if (!run)
            run = static_cast<unsigned char*>(::operator new(kRunBlocks * kBlockSize));
        for (size_t i = 0; i < kRunBlocks; ++i)
            Link(run + i * kBlockSize, i + 1 < kRunBlocks ? run + (i + 1) * kBlockSize : nullptr);
        return run;
    }
    void Splice(unsigned char* run)
    {
        std::lock_guard lock(m_lock);
        // The old list is hung on the run's last block before the head moves; the other way round,
        // that block would link back to its own run and the older free blocks would be lost.
        Link(run + (kRunBlocks - 1) * kBlockSize, m_free);
        m_free = run;
        m_freeCount += kRunBlocks;
    }
    size_t FreeCount()
    {
        std::lock_guard lock(m_lock);
        return m_freeCount;
    }

    std::mutex m_lock;
    void* m_free = nullptr;
    size_t m_freeCount = 0;
};

// Copies what choosing the material and binding the constants set on an op, each constant's data
// through `place`. The fields are listed: one added to the op must be listed here too.
static_assert(sizeof(IRenderOp) == 1096, "a field added to IRenderOp: copy it in CopyBoundOp if binding sets it");
template <class Place>
void CopyBoundOp(const IRenderOp& from, IRenderOp& to, Place place)
{
    to.m_nOwnerUse = from.m_nOwnerUse;
    to.m_pMaterial = from.m_pMaterial;
    to.m_nLayerMask = from.m_nLayerMask;
    to.m_fSize = from.m_fSize;
    to.m_nSortKey = from.m_nSortKey;
    std::copy_n(from.m_pShaders, kRenderQueuePasses, to.m_pShaders);
    std::copy_n(from.m_pInstancedShaders, kRenderQueuePasses, to.m_pInstancedShaders);
    to.m_bAlphaTest = from.m_bAlphaTest;
    to.m_nSortGroup = from.m_nSortGroup;
    to.m_bCastsShadow = from.m_bCastsShadow;
    to.m_nLightSetKey = from.m_nLightSetKey;
    std::copy_n(from.m_fDistance, 2, to.m_fDistance);
    to.m_pCallback = from.m_pCallback;
    to.m_nConstantCount = from.m_nConstantCount;
    for (uint32_t i = 0; i < from.m_nConstantCount; ++i) {
        to.m_Constants[i] = from.m_Constants[i];
        to.m_Constants[i].data = place(i, from.m_Constants[i].data);
    }
}

// Never destroyed: render objects may still be deleted while the program ends.
BlockRuns& Runs()
{
    static BlockRuns* runs = new BlockRuns;
    return *runs;
}

} // namespace

// The size can be ignored: the class is final, so each request is for exactly one block.
void* StaticMeshRenderObj::operator new(size_t)
{
    return Runs().Take();
}

void StaticMeshRenderObj::operator delete(void* block)
{
    if (block)
        Runs().Return(block);
}

void StaticMeshRenderObj::Reserve(size_t count)
{
    Runs().Reserve(count);
}

StaticMeshRenderObj::StaticMeshRenderObj() : MeshRenderOp(static_cast<IRenderObj&>(*this))
{
    static const KSL::StrID kTextureOffset("TexOffset");
    // The constant points at the member, so SetTime only has to write the float. Since that
    // address lies in the object, SaveBoundState keeps it as an offset and a loaded object points
    // at its own.
    AddShaderConstant(kTextureOffset, ShaderConstantKind::Float, &m_textureOffset, 1);
}

void StaticMeshRenderObj::SaveBoundState(BoundState& out, const void* owner, size_t ownerSize) const
{
    // One unsigned comparison tests both ends, because an address below the base wraps to a huge
    // offset. With a base of 1000 and a size of 200, address 1040 gives 40 and is inside, while
    // 990 wraps and is not.
    const auto within = [](const void* data, const void* base, size_t size, size_t& offset) {
        offset = size_t(reinterpret_cast<uintptr_t>(data) - reinterpret_cast<uintptr_t>(base));
        return offset < size;
    };
    CopyBoundOp(*this, out.op, [&](uint32_t i, const void* data) -> const void* {
        if (within(data, this, sizeof(*this), out.offsets[i]))
            out.places[i] = BoundState::Place::Own;
        else if (within(data, owner, ownerSize, out.offsets[i]))
            out.places[i] = BoundState::Place::Owner;
        else
            out.places[i] = BoundState::Place::Elsewhere;
        // Pointers that will be rebased are stored as null, so the saved op keeps none into an
        // object or owner that may be gone when it is loaded.
        return out.places[i] == BoundState::Place::Elsewhere ? data : nullptr;
    });
    out.mesh = m_mesh.Get();
    out.layerMask = IRenderObj::m_nLayerMask.load();
    out.textureOffset = m_textureOffset;
}

void StaticMeshRenderObj::LoadBoundState(const BoundState& state, void* owner, IRenderObjCallback* callback)
{
    CopyBoundOp(state.op, *this, [&](uint32_t i, const void* data) -> const void* {
        switch (state.places[i]) {
        case BoundState::Place::Own: return reinterpret_cast<const unsigned char*>(this) + state.offsets[i];
        case BoundState::Place::Owner: return static_cast<const unsigned char*>(owner) + state.offsets[i];
        case BoundState::Place::Elsewhere: break;
        }
        return data;
    });
    // The callback just copied is the saved object's and must not be kept; a null one stays null,
    // whatever was passed in.
    if (m_pCallback)
        m_pCallback = callback;
    m_mesh = state.mesh;
    if (m_mesh)
        MakeRenderOpSortKey(&m_mesh->GetVertexBuffer(), &m_mesh->GetIndexBuffer(), this, 0, 0);
    IRenderObj::m_nLayerMask = state.layerMask;
    m_textureOffset = state.textureOffset;
}

void StaticMeshRenderObj::SaveMaskChoice(MaskChoice& out) const
{
    out.mask = IRenderObj::m_nLayerMask.load();
    out.constantCount = m_nConstantCount;
    std::copy_n(m_pShaders, kRenderQueuePasses, out.shaders);
    std::copy_n(m_pInstancedShaders, kRenderQueuePasses, out.instancedShaders);
    for (uint32_t i = 0; i < m_nConstantCount; ++i) {
        std::copy_n(m_Constants[i].handles, kShaderConstantSlots, out.handles[i]);
        std::copy_n(m_Constants[i].instancedHandles, kShaderConstantSlots, out.instancedHandles[i]);
    }
}

bool StaticMeshRenderObj::LoadMaskChoice(const MaskChoice& choice)
{
    // Tested before any write. Only the count is compared, so both objects must have been bound
    // alike, with the same constants in the same order, for the handles to fit.
    if (choice.constantCount != m_nConstantCount)
        return false;
    std::copy_n(choice.shaders, kRenderQueuePasses, m_pShaders);
    std::copy_n(choice.instancedShaders, kRenderQueuePasses, m_pInstancedShaders);
    for (uint32_t i = 0; i < m_nConstantCount; ++i) {
        std::copy_n(choice.handles[i], kShaderConstantSlots, m_Constants[i].handles);
        std::copy_n(choice.instancedHandles[i], kShaderConstantSlots, m_Constants[i].instancedHandles);
    }
    // The op and the render object each hold a mask, and both must name the one these shaders were
    // chosen for.
    MeshRenderOp::m_nLayerMask = choice.mask;
    IRenderObj::m_nLayerMask = choice.mask;
    return true;
}

// The offset is the fraction of the period elapsed: with a period of 2000 ms, 5000 ms leaves 1000
// and gives 0.5, while exactly 2000 is not wrapped and gives 1. Times below zero count as zero.
// Without a positive period the offset keeps its last value.
void StaticMeshRenderObj::SetTime(int gameTimeMs)
{
    const Material* material = GetMaterial();
    const int64_t period = material ? material->textureScrollPeriod : 0;
    if (period <= 0)
        return;
    int64_t t = std::max<int64_t>(gameTimeMs, 0);
    if (t > period)
        t %= period;
    m_textureOffset = float(t) / float(period);
}

plat::GfxResult StaticMeshRenderObj::ApplyMaterialParams(Shader& shader)
{
    return shader.SetMaterialParams(IRenderObj::m_nLayerMask, GetMaterial(), 0);
}

void StaticMeshRenderObj::SetDrawParams(Shader* shader, int /*queuePass*/, int shaderPass)
{
    shader->SetObjectParams(m_mWorld, GetMaterial(), m_Constants, m_nConstantCount, IRenderObj::m_nLayerMask,
                            shaderPass);
}

void StaticMeshRenderObj::AddInstance(Shader* shader, int queuePass)
{
    shader->AddInstance(m_mWorld, m_Constants, m_nConstantCount, queuePass);
}

void StaticMeshRenderObj::SetInstancedParams(Shader* shader, int /*queuePass*/, int /*reserved*/)
{
    ApplyMaterialParams(*shader);
}

void StaticMeshRenderObj::SetMesh(IMesh* mesh)
{
    // A rejected mesh leaves the current one and its sort key in place, so passing null does not
    // clear the mesh.
    if (!mesh || mesh->GetType() != kMeshStatic)
        return;
    m_mesh = dynamic_cast<StaticMesh*>(mesh);
    if (m_mesh)
        MakeRenderOpSortKey(&m_mesh->GetVertexBuffer(), &m_mesh->GetIndexBuffer(), this, 0, 0);
}

bool StaticMeshRenderObj::AddToQueue(IRenderQueue* queue)
{
    queue->Add(this, false);
    return true;
}

const float* StaticMeshRenderObj::GetBoundSphere()
{
    return m_mesh ? m_mesh->GetSphere() : kNoBounds;
}

const float* StaticMeshRenderObj::GetBoundBox()
{
    return m_mesh ? m_mesh->GetBox() : kNoBounds;
}

void StaticMeshRenderObj::GetGeometry(RenderOpGeometry& out)
{
    out = MeshGeometryOf(m_mesh);
}

void StaticMeshRenderObj::GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex)
{
    buffer = m_mesh ? &m_mesh->GetVertexBuffer() : nullptr;
    firstVertex = 0;
}

plat::GfxVertexDecl* StaticMeshRenderObj::GetVertexDecl(int /*queuePass*/, bool /*instanced*/)
{
    return StaticMeshFactory::GetDeclaration(HasNormalMap());
}

} // namespace KR
