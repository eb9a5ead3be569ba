#pragma once
// Draws a static mesh with one render operation, which instanced runs of the queue can batch.
#include "KR/dev/meshes/krMeshRenderOp.h"
#include "KR/dev/meshes/krStaticMesh.h"
#include "platform/gfx/gfxResult.h"

#include <cstddef>
#include <cstdint>

namespace KR {

class StaticMeshRenderObj final : public MeshRenderObj, public MeshRenderOp {
public:
    using MeshRenderObj::SetMaterial;

    static constexpr int kTypeID = 40365;

    StaticMeshRenderObj();

    // What a fresh object holds once its material is chosen and its owner has bound its constants:
    // further fresh objects of the same mesh and material take it over instead of choosing the
    // shaders and looking every constant up again. A constant whose data lies in the object or in
    // its owner is kept as a place within them.
    struct BoundState {
        enum class Place : uint8_t { Elsewhere, Own, Owner };
        IRenderOp op;
        Place places[kMaxOpShaderConstants] = {};
        size_t offsets[kMaxOpShaderConstants] = {};
        StaticMesh* mesh = nullptr;
        uint32_t layerMask = kNoLayerMask;
        float textureOffset = 0;
    };
    // What the first layer mask of an object so bound chose: the shaders and the constants' handles,
    // the same for the next objects so bound given the same mask.
    struct MaskChoice {
        uint32_t mask = kNoLayerMask;
        uint32_t constantCount = 0;
        Shader* shaders[kRenderQueuePasses] = {};
        Shader* instancedShaders[kRenderQueuePasses] = {};
        plat::FxHandle handles[kMaxOpShaderConstants][kShaderConstantSlots] = {};
        plat::FxHandle instancedHandles[kMaxOpShaderConstants][kShaderConstantSlots] = {};
    };
    // `owner` spans `ownerSize` bytes.
    void SaveBoundState(BoundState& out, const void* owner, size_t ownerSize) const;
    // Into an object fresh from the state's mesh, which must still be alive; the op's callback,
    // when it had one, is `callback`.
    void LoadBoundState(const BoundState& state, void* owner, IRenderObjCallback* callback);
    void SaveMaskChoice(MaskChoice& out) const;
    // False, changing nothing, when the object holds other constants than the one saved.
    bool LoadMaskChoice(const MaskChoice& choice);

    // From runs of blocks kept for reuse: a realm's objects get theirs by the thousand while a
    // frame is built, where the heap of the frame builder would grow a page at a time.
    static void* operator new(size_t size);
    static void operator delete(void* block);
    // Makes ready at least `count` free blocks, away from the locks under which render objects
    // are made.
    static void Reserve(size_t count);

    void SetMesh(KSL::RCPtr<IMesh>& mesh) override { SetMesh(mesh.Get()); }
    // Takes only static meshes; others are ignored.
    void SetMesh(IMesh* mesh);
    StaticMesh* GetMesh() const { return m_mesh.Get(); }

    bool AddToQueue(IRenderQueue* queue) override;
    int GetTypeID() override { return kTypeID; }
    const float* GetBoundSphere() override;
    const float* GetBoundBox() override;

    // Scrolls the texture by the material's period over the game time (ms).
    void SetTime(int gameTimeMs) override;
    float GetTextureOffset() const { return m_textureOffset; }

    plat::GfxResult ApplyMaterialParams(Shader& shader);

    void SetDrawParams(Shader* shader, int queuePass, int shaderPass) override;
    void AddInstance(Shader* shader, int queuePass) override;
    // An instanced run sets no object values: its material is bound here, once for the run.
    void SetInstancedParams(Shader* shader, int queuePass, int reserved) override;
    void GetGeometry(RenderOpGeometry& out) override;
    void GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex) override;
    // The tangent-frame layout for a material with a normal map.
    plat::GfxVertexDecl* GetVertexDecl(int queuePass, bool instanced) override;
    // Instanced runs draw one copy per pass of the mesh's copies.
    int GetPassMask() override { return m_mesh ? m_mesh->GetInstanceCount() : 0; }

protected:
    MeshRenderOp& MeshOp() override { return *this; }

private:
    KSL::RCPtr<StaticMesh> m_mesh;
    float m_textureOffset = 0;
};

} // namespace KR
