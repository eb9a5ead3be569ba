#pragma once
// One contiguous range of one grass class in one slot of the grass renderer, drawn from the slot's
// buffers with the class material and "shaders/KR/Grass.fx". Registered in the terrain's patch grid
// at its cell's centre like any render object.
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/dev/materials/krRenderOp.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderData.h"
#include "KR/terrain/trGrassGeometry.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace plat {
class GfxVertexDecl;
}

namespace KR {

class IndexBuffer;
class VertexBuffer;

// The grass effect's own parameters.
class GrassShaderData final : public IShaderData {
public:
    void BindParameters(Shader& shader) override;
    bool IsOwnedByShader() const override { return true; }

    Shader::Handle grassCoef = nullptr, shadowRangeSq = nullptr, windPhase = nullptr;
};

class GrassRenderObj final : public IRenderObj, public IRenderOp, public IRenderObjCallback {
public:
    static constexpr int kTypeID = 16266;
    static constexpr int kMaxLights = 3;

    struct Range {
        VertexBuffer* vertices = nullptr;
        IndexBuffer* indices = nullptr;
        uint32_t firstIndex = 0, endIndex = 0;
        uint32_t firstVertex = 0, vertexCount = 0;
    };

    // `material` is the class material, copied; the cell (column, row) and its quantisation place
    // the object.
    GrassRenderObj(const Range& range, const Material& material, const GrassQuantisation& quantisation, int32_t column,
                   int32_t row, plat::GfxVertexDecl* declaration);

    // The slot's bounds (quantised units), copied at registration; the game-unit box follows.
    void SetBounds(const GrassSlotBuild& slot);
    // The camera distance of the cell: texture requests, the op's distance and the light list.
    void Refresh(float distance);
    // The presented frame in which the object was last drawn (0 before any).
    uint32_t GetLastDrawnFrame() const { return m_lastDrawn.load(); }
    const Range& GetRange() const { return m_range; }
    const Material& GetMaterial() const { return m_material; }
    const float* GetGameBox() const { return m_gameBox; }

    // Render object.
    bool AddToQueue(IRenderQueue* queue) override;
    void UpdateBounds() override { UpdateWorldBSphere(); }
    const float* GetBoundSphere() override { return m_sphere; }
    const float* GetBoundBox() override { return m_box; }
    void SetLayerMask(uint32_t mask) override;
    uint32_t GetOpCount() override { return 1; }
    IRenderOp* GetOp(uint32_t) override { return this; }
    int GetTypeID() override { return kTypeID; }
    int GetVertexCount() override { return int(m_range.vertexCount); }
    int GetTriangleCount() override { return int((m_range.endIndex - m_range.firstIndex) / 3); }
    bool IsTransparent() override { return false; }

    // Render operation.
    void SetDrawParams(Shader* shader, int queuePass, int shaderPass) override;
    void GetGeometry(RenderOpGeometry& out) override;
    void GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex) override;
    plat::GfxVertexDecl* GetVertexDecl(int queuePass, bool instanced) override;

    // Render callback.
    void OnRender(Shader* shader, const Material* material) override;

    // GrassCoef of the draw parameters for the fade range (metres) and deviation.
    static void GrassCoef(float fadeMin, float fadeMax, float deviation, float firstMatrixElement, float out[4]);

private:
    // What the render thread draws with, kept per frame half: the builder fills its half when it
    // queues the object.
    struct DrawnState {
        uint32_t layerMask = kNoLayerMask;
        int lightCount = 0;
        Float4 lightPositions[kMaxLights] = {}, lightParams[kMaxLights] = {};
    };

    void RebuildLights();

    Range m_range;
    Material m_material;
    plat::GfxVertexDecl* m_declaration;
    float m_sphere[4] = {0, 0, 0, 0};
    float m_box[6] = {0, 0, 0, 0, 0, 0};
    float m_gameBox[6] = {0, 0, 0, 0, 0, 0};
    std::vector<int32_t> m_lights;
    Float4 m_lightPositions[kMaxLights] = {}, m_lightParams[kMaxLights] = {};
    int m_lightCount = 0;
    DrawnState m_drawn[2];
    uint32_t m_nextLightRefresh = 0;
    std::atomic<uint32_t> m_lastDrawn{0};
};

} // namespace KR
