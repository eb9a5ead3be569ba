#pragma once
// The draw-side unit of a render object: one piece of geometry with one material, the shaders chosen
// for it per queue pass, its named shader constants, a sort key and a camera distance per frame half.
#include "KR/dev/shaders/krShaderConstant.h"

#include <cstdint>
#include <functional>

namespace plat {
class GfxVertexDecl;
}

namespace KR {

class IndexBuffer;
class VertexBuffer;
class Shader;
class IRenderObj;
struct Material;

constexpr int kRenderQueuePasses = 4;
constexpr uint32_t kMaxOpShaderConstants = 10;
// The layer mask of an op whose shaders have not been chosen.
constexpr uint32_t kNoLayerMask = 0x40000000;
constexpr uint8_t kNoStencilRef = 0xFF;
constexpr int kPrimitiveTriangleStrip = 5;
constexpr uint32_t kMaterialFlagAlphaTest = 2;

// Called by the queue before each draw of an op, after the op's own parameters.
class IRenderObjCallback {
public:
    virtual void OnRender(Shader* shader, const Material* material) = 0;
    virtual ~IRenderObjCallback() = default;
};

// What the queue draws an op with.
struct RenderOpGeometry {
    uint32_t vertexCount = 0;
    IndexBuffer* indices = nullptr;
    uint32_t startIndex = 0;
    uint32_t indexCount = 0;
    int primitiveType = 4;
};

class IRenderOp {
public:
    IRenderOp() = default;
    IRenderOp(const IRenderOp&) = delete;
    IRenderOp& operator=(const IRenderOp&) = delete;
    virtual ~IRenderOp() = default;

    virtual void SetDrawParams(Shader* /*shader*/, int /*queuePass*/, int /*shaderPass*/) {}
    virtual void SetInstancedParams(Shader* /*shader*/, int /*queuePass*/, int /*reserved*/) {}
    virtual void AddInstance(Shader* /*shader*/, int /*queuePass*/) {}
    virtual void WriteInstanceData(float* /*destination*/, int /*registerCount*/) {}
    virtual void FinishInstancedParams(Shader* /*shader*/) {}
    // Every concrete op describes its geometry; an op without any is never drawn.
    virtual void GetGeometry(RenderOpGeometry& out) { out = {}; }
    virtual void GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex)
    {
        buffer = nullptr;
        firstVertex = 0;
    }
    // Stream 2.
    virtual void GetExtra(VertexBuffer*& buffer) { buffer = nullptr; }
    virtual plat::GfxVertexDecl* GetVertexDecl(int /*queuePass*/, bool /*instanced*/) { return nullptr; }
    virtual void GetSortKey(uint64_t& key) { key = m_nSortKey; }
    virtual int GetPassMask() { return 1; }
    // Stores the material and chooses the shaders for the current layer mask; when they cannot be
    // chosen on this thread the owner is queued for the render thread.
    virtual void SetMaterial(Material* material, IRenderObj* owner, uint32_t value);
    // Chooses the eight shaders for `mask`: false when another thread would have to replace shaders
    // the render thread may be drawing with, or when a shader is not made yet.
    virtual bool PrepareMaterial(uint32_t mask);
    // Ignored when the table is full or the name is already held.
    virtual void AddShaderConstant(KSL::StrID name, int32_t kind, const void* data, uint32_t elements);
    virtual bool IsTransparent() { return false; }
    virtual uint8_t GetStencilRef() { return kNoStencilRef; }

    // Looks the held constants up in the pass's shader and instanced shader.
    void ResolveConstantHandles(int pass);
    float GetDistance(int parity) const { return m_fDistance[parity & 1]; }
    void SetDistance(int parity, float distance) { m_fDistance[parity & 1] = distance; }

    uint32_t m_nOwnerUse = 0;
    uint32_t m_nConstantCount = 0;
    Material* m_pMaterial = nullptr;
    uint32_t m_nLayerMask = kNoLayerMask;
    // Divided by the camera distance by the queues.
    float m_fSize = 0;
    uint64_t m_nSortKey = 0;
    Shader* m_pShaders[kRenderQueuePasses] = {};
    Shader* m_pInstancedShaders[kRenderQueuePasses] = {};
    uint8_t m_bAlphaTest = 0;
    // Transparent ops of higher groups are drawn first.
    uint8_t m_nSortGroup = 1;
    uint8_t m_bCastsShadow = 1;
    uint64_t m_nLightSetKey = 0;
    float m_fDistance[2] = {0, 0};
    IRenderObjCallback* m_pCallback = nullptr;
    // Last: what the queues read of every op they take comes before it.
    ShaderConstant m_Constants[kMaxOpShaderConstants];
};

// Equal buffers and offsets give equal keys, so that ops on the same geometry sort together.
void MakeRenderOpSortKey(const VertexBuffer* vertices, const IndexBuffer* indices, IRenderOp* op, uint32_t firstVertex,
                         uint32_t firstIndex);
// Each listed light toggles bit (index mod 64).
uint64_t MakeLightSetKey(const int* lights, int count);

// Deferrals to the render thread of shader choices that another thread could not finish, of world
// matrices and of changes to ops that a frame being drawn still reads; the engine registers them.
// Without them the op keeps its shaders until the next successful choice, and matrices and op
// changes are made at once.
struct RenderObjDeferrals {
    void (*shaderSelect)(uint32_t value, IRenderObj* owner) = nullptr;
    void (*layerMask)(IRenderObj* object, uint32_t mask) = nullptr;
    void (*worldMatrix)(IRenderObj* object) = nullptr;
    void (*opChange)(std::function<void()> change) = nullptr;
};
extern RenderObjDeferrals g_RenderObjDeferrals;

} // namespace KR
