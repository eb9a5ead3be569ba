#pragma once
// The render object of a Granny mesh: one draw operation per submesh, and for a skinned mesh the
// animation state whose pose is sampled once per built frame into skinning matrices. Also holds
// the frame parity of the double-buffered poses and the sampling queue of the "Granny skinning"
// thread.
#include "KR/dev/materials/krRenderObj.h"
#include "KR/dev/models/krGrannyAnimState.h"
#include "KR/dev/models/krGrannyMesh.h"
#include "KSL/core/crStrID.h"
#include "KSL/core/crSync.h"
#include "platform/model/mdlBinding.h"

#include <atomic>
#include <memory>
#include <vector>

namespace KR {

class GrannyRenderObj;

// Which half of the double-buffered poses the render thread reads.
extern std::atomic<int> g_GrannyBufferIndex;
// Serialises PlayAnim, the destruction of animated objects and the sampling queue.
extern KSL::CriticalSection g_GrannyLock;
// Objects waiting for the "Granny skinning" thread; entries may be null.
extern std::vector<GrannyRenderObj*> g_GrannySamplingQueue;

class GrannyRenderObj final : public IRenderObj {
public:
    static constexpr int kTypeID = 23089;

    class RenderOp final : public IRenderOp {
    public:
        RenderOp(GrannyRenderObj* owner, GrannyMesh::SubMesh* subMesh) : m_owner(owner), m_subMesh(subMesh) {}
        GrannyRenderObj* GetOwner() const { return m_owner; }
        GrannyMesh::SubMesh* GetSubMesh() const { return m_subMesh; }
        // The binding of the submesh's bones to the skeleton; null for a rigid object.
        const plat::MdlMeshBinding* GetBinding() const { return m_binding.get(); }
        void SetBinding(std::unique_ptr<plat::MdlMeshBinding> binding) { m_binding = std::move(binding); }

        // Skinning rows of the binding's bones from the world pose, stored at their skeleton bone.
        static void ComputeSkinMatrices(RenderOp& op, const plat::MdlWorldPose& world, float* matrices, int count);

        // Also marks the op as a shadow caster when the material has option 0x200.
        void SetMaterial(Material* material, IRenderObj* owner, uint32_t value) override;
        // The owner's world matrix, the binding's bone rows ("Skeleton") and the quantisation
        // ("UnpackCoef"); a rigid op decodes its quantised positions in the world matrix.
        void SetDrawParams(Shader* shader, int queuePass, int shaderPass) override;
        void SetInstancedParams(Shader* shader, int queuePass, int reserved) override;
        void AddInstance(Shader* shader, int queuePass) override;
        // Columns 0 to 2 of the drawn world matrix as three rows, then with more rows the values of
        // "ColorModifier" and "MiscInstancedParams".
        void WriteInstanceData(float* rows, int count) override;
        void FinishInstancedParams(Shader* shader) override;
        // Also notes where "ColorModifier" and "MiscInstancedParams" are held.
        void AddShaderConstant(KSL::StrID name, int32_t kind, const void* data, uint32_t elements) override;
        void GetGeometry(RenderOpGeometry& out) override;
        void GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex) override;
        plat::GfxVertexDecl* GetVertexDecl(int queuePass, bool instanced) override;
        int GetPassMask() override;
        // Blended below full opacity or for a material with option 0x4.
        bool IsTransparent() override;
        uint8_t GetStencilRef() override { return m_owner->m_stencilRef; }

    private:
        Matrix4 DrawWorld() const;
        // The float4 of the constant held at `index`; null when the constants were cleared since.
        const float* ConstantValue(int index) const;

        GrannyRenderObj* m_owner;
        int m_colorModifierIndex = -1, m_miscInstancedIndex = -1;
        GrannyMesh::SubMesh* m_subMesh;
        std::unique_ptr<plat::MdlMeshBinding> m_binding;
    };

    ~GrannyRenderObj() override;

    // Takes Granny meshes only: another kind leaves the object without mesh and ops. The caller
    // keeps its reference to the mesh.
    void SetMesh(IMesh* mesh);
    void SetMesh(KSL::RCPtr<IMesh>& mesh) override { SetMesh(mesh.Get()); }
    GrannyMesh* GetMesh() const { return m_mesh; }
    uint32_t GetOpCount() override { return uint32_t(m_ops.size()); }
    RenderOp* GetOp(uint32_t index) override { return index < m_ops.size() ? m_ops[index].get() : nullptr; }
    int GetTypeID() override { return kTypeID; }
    const float* GetBoundSphere() override;
    const float* GetBoundBox() override;
    uint8_t* GetStencilRefPtr() override { return &m_stencilRef; }

    // Gives each op the material of its submesh's index in the list and chooses the layer mask's
    // variant bits from the materials' options. An index outside the list takes the first material;
    // one past it is logged once per submesh.
    void SetMaterial(std::span<Material> materials) override;
    // In the shadow pass only the ops of shadow-casting materials (option 0x200).
    bool AddToQueue(IRenderQueue* queue) override;
    // Option bits 0x200 and 0x400 of the materials last set.
    int TestFlag200() override { return int(m_materialOptions & 0x200); }
    int TestFlag400() override { return int(m_materialOptions & 0x400); }
    // The first op's material has option 0x4.
    bool IsTransparent() override;

    // Animations of other kinds play nothing on the channel.
    void PlayAnim(int channel, const KGE::AnimChannel& record, IRenderAnim* anim, int time, int crossfadeTime,
                  bool restart) override;
    void SetTime(int time) override { m_time = time; }
    void SetAnimSpeed(int percent) override;
    // Drops the running animation, so that the next one starts without crossfading from it.
    void ResetAnimation() { m_animState.reset(); }
    // Samples the pose at the animation time into the calling thread's half.
    void SampleAnim() override { SampleAndSkin(this); }
    int GetAnimLength() override;
    GrannyAnimState* GetAnimState() const { return m_animState.get(); }
    // Index of the (lower-case) bone name among the mesh's bones, -1 when none.
    int FindBone(KSL::StrID name) const;
    int FindBone(const KSL::StrID* name) override { return name ? FindBone(*name) : -1; }
    // The bone's world matrix of the calling thread's half as three rows of its first three
    // columns (the first twelve values); `out` is unchanged without a pose.
    void GetBoneMatrix(int bone, Matrix4& out) override;

    // Render thread, at the start of each drawn frame.
    static void BeginFrame();
    // Samples with the allowed animation error scaled by the nearest op's camera distance of the
    // calling thread's frame half (no op: exact sampling), then skins.
    static void SampleAndSkin(GrannyRenderObj* object);
    static void QueueForSampling(GrannyRenderObj* object);
    // Caller holds g_GrannyLock.
    static void RemoveFromSamplingQueue(GrannyRenderObj* object);
    // One pass of the "Granny skinning" thread.
    static void SampleQueued();

private:
    void ReleaseMesh();

    std::vector<std::unique_ptr<RenderOp>> m_ops;
    GrannyMesh* m_mesh = nullptr;
    int32_t m_time = 0;
    std::unique_ptr<GrannyAnimState> m_animState;
    uint8_t m_stencilRef = 0;
    uint32_t m_materialOptions = 0;
};

// The animation error allowed at distance 1 in the current frame.
extern std::atomic<float> g_GrannyAllowedLODError;

} // namespace KR
