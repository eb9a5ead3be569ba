#pragma once
// Trails: ribbons behind moving objects, each a ring of samples (a row of 2 to 7 vertices across
// the ribbon) in its own fixed range of one shared vertex buffer. One index buffer per ribbon width
// holds the ring twice, so that a strip starting anywhere on the ring is one indexed draw.
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/dev/materials/krRenderOp.h"

#include <cstdint>

namespace KR {

// PostInit, once: the slots, buffers, declaration and effect of kr.MaxTrails trails of
// kr.MaxTrailLength samples. A second call, or one after ReleaseTrails, does nothing.
void InitTrails();
// Shutdown: everything InitTrails made; the module stays released.
void ReleaseTrails();
// The ring of a ribbon width (2 to 7) laid out twice; nothing when made already.
void CreateTrailIndexBuffer(int width);

// Samples a trail keeps (kr.MaxTrailLength, at least 2); 0 before InitTrails.
int GetTrailLength();
// The index buffer of a width, null outside 2 to 7.
IndexBuffer* GetTrailIndexBuffer(int width);

class TrailRenderObj final : public IRenderObj, public IRenderOp {
public:
    static constexpr int kTypeID = 0x2BA;
    static constexpr int kMinWidth = 2, kMaxWidth = 7;

    // Takes the first free slot (none free, or no module: slot -1, never drawn); the width is
    // clamped to 2..7. The material's shader is the module's trail effect.
    TrailRenderObj(int width, const Material& material);
    ~TrailRenderObj() override;

    // Builder: appends a sample of `width` world positions (x, y, z each) with the texture
    // coordinate v; u counts the vertices across. A full ring drops its oldest sample.
    void AddSample(const float* positions, int16_t v);
    int GetSlot() const { return m_slot; }
    int GetWidth() const { return m_width; }
    uint32_t GetSampleCount() const { return m_sampleCount; }
    int GetStartSample() const { return m_startSample; }

    // The op's distance in the calling thread's frame half.
    virtual void SetOpDistance(float distance);

    // Render object.
    void SetMesh(KSL::RCPtr<IMesh>&) override {}
    void SetMaterial(std::span<Material>) override {}
    void UpdateBounds() override {}
    bool AddToQueue(IRenderQueue* queue) override;
    bool CastsNoShadow() override { return true; }
    int TestFlag200() override { return 0; }
    int TestFlag400() override { return 0; }
    const float* GetBoundSphere() override { return m_sphere; }
    const float* GetBoundBox() override { return m_box; }
    uint32_t GetOpCount() override { return 1; }
    IRenderOp* GetOp(uint32_t) override { return this; }
    float GetEffectiveOpacity() override { return GetOpacity(); }
    int GetTypeID() override { return kTypeID; }
    // Both interfaces: trails go to the blended list.
    bool IsTransparent() override { return true; }

    // Render operation.
    void SetDrawParams(Shader* shader, int queuePass, int shaderPass) override;
    void GetGeometry(RenderOpGeometry& out) override;
    void GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex) override;
    plat::GfxVertexDecl* GetVertexDecl(int queuePass, bool instanced) override;
    void GetSortKey(uint64_t& key) override;

private:
    uint32_t FirstVertex() const;
    uint32_t StartIndex() const;
    void GrowBounds(const float* position);

    int m_slot = -1;
    int m_width = kMinWidth;
    uint32_t m_sampleCount = 0;
    int m_startSample = 0;
    Material m_material;
    float m_sphere[4] = {0, 0, 0, 0};
    float m_box[6] = {0, 0, 0, 0, 0, 0};
    bool m_hasBounds = false;
};

} // namespace KR
