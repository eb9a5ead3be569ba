#pragma once
// The renderer object of a particle system: it owns the live instance and, per emitter group, two
// draw operations (camera-facing and oriented particles). The frame builder writes an operation's
// built state; the render thread copies it into the drawn state it draws from.
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/world/particles/parRenderParams.h"
#include "KR/world/particles/parVertices.h"
#include "KSL/core/crStrID.h"

#include <memory>
#include <vector>

namespace KGE {
class GameObject;
}

namespace KR {

namespace Particles {
class IRenderObj;
}
class ParRenderer;

class ParRenderObj final : public IRenderObj {
public:
    static constexpr int kTypeId = 681;
    class ParRenderOp;

    // For a game object showing the named system, born at `birthTime` (ms). A name without a
    // definition gives an object with nothing to draw; each such name is logged once.
    ParRenderObj(KSL::StrID systemName, int32_t birthTime, KGE::GameObject* owner);
    // For an instance placed by a script at its placed position.
    explicit ParRenderObj(Particles::IRenderObj* instance);
    ~ParRenderObj() override;

    // The box of the last build in world units, scaled by kr.ParticleBoundsModifier.
    bool GetBoundingBox(KSL::Point& min, KSL::Point& max) override;
    // Queues the object for this frame's particle build (kr.RenderParticles, and a live system).
    bool AddToQueue(IRenderQueue* queue) override;
    // The per-frame update: the world sphere, then the instance's placement for the camera.
    void UpdateBounds() override;
    const float* GetBoundSphere() override { return m_sphere; }
    const float* GetBoundBox() override { return m_box; }
    uint32_t GetOpCount() override { return uint32_t(m_ops.size()); }
    IRenderOp* GetOp(uint32_t index) override;
    int GetTypeID() override { return kTypeId; }

    Particles::IRenderObj* GetInstance() const { return m_pInstance; }
    bool IsBuilt() const { return m_bBuilt; }
    // Whether the instance stepped since the last build, or restarted from a clock set back.
    bool HasNewSimulation() const;
    // Gives back the operations' vertex ranges; the object needs a build again.
    void ReleaseVertices();
    // Writes every operation's vertices, sorted far to near when some emitter blends.
    void BuildVertices(ParRenderer& renderer, const Matrix4& view);
    // Puts the operations with particles into the queue, at their depth in the view.
    // True when the object was built and put to the queue: it is visible in this frame.
    bool Submit(IRenderQueue* queue, const Matrix4& view, ParRenderer& renderer);
    // Render thread: the built state becomes the drawn state.
    void CommitBuilt();
    // Releases the instance and forgets it (the renderer is going away).
    void Detach();

    size_t m_listIndex = 0;

private:
    void Register();
    // Two operations per emitter group; again whenever a reload changed the system.
    void BuildOps();
    Matrix4 InstanceMatrix() const;

    Particles::IRenderObj* m_pInstance = nullptr;
    int32_t m_builtTime = 0;
    float m_sphere[4] = {};
    float m_box[6] = {};
    std::vector<std::unique_ptr<ParRenderOp>> m_ops, m_retiredOps;
    bool m_bNeedsSorting = false;
    bool m_bBuilt = false;
};

// The view-dependent state of one operation, written by the builder and copied for drawing.
struct ParticleOpState {
    Particles::QuantBox box;
    Matrix4 world{};
    uint32_t count = 0;
};

class ParRenderObj::ParRenderOp final : public IRenderOp {
public:
    ParRenderOp(Particles::IRenderObj& instance, int group, int pass);

    void SetDrawParams(Shader* shader, int queuePass, int shaderPass) override;
    void GetGeometry(RenderOpGeometry& out) override;
    void GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex) override;
    plat::GfxVertexDecl* GetVertexDecl(int queuePass, bool instanced) override;
    int GetPassMask() override { return 1; }
    bool IsTransparent() override { return true; }

    // Selects this operation's particles and writes their vertices into the renderer's current
    // buffer, in `order` when given.
    void Build(ParRenderer& renderer, Particles::IRenderObj& instance, const std::vector<uint32_t>* order,
               const Particles::ViewAxes& axes);
    // Chooses the shader variant for the soft condition of now.
    void ChooseShader(ParRenderer& renderer);
    void Commit();
    void ReleaseRange() { m_range.Free(); }

    int m_group;
    int m_pass;
    TextureId m_diffuse = kNoTexture, m_normal = kNoTexture;
    float m_drawOrderBias = 0;
    bool m_bGlobal = false, m_bDepthWrite = false, m_bAdditive = false, m_bSoft = false;
    int32_t m_alphaRef = 0;
    float m_softness = 0;
    uint32_t m_srcBlend = 0, m_destBlend = 0;
    bool m_bConstDirection = false;
    Particles::Vec3 m_constDirection;
    bool m_bRain = false;
    const Particles::EmitterRenderParams* m_pParams = nullptr;
    ParticleOpState m_built, m_drawn;

private:
    VertexBuffer m_range{"Particles"};
    VertexBuffer m_drawnRange{"Particles"};
};

} // namespace KR
