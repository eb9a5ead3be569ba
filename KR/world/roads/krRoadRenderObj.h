#pragma once
// The drawing of one road or crossroad: a render object that is its own single operation, its mesh
// (a strip of 20 cross-sections, or a 3 x 3 grid over a crossroad) in one buffer of a fixed pool and
// drawn with one of two shared index buffers. The mesh is built again whenever the road system has
// rebuilt the segment's geometry; the origin it is drawn at changes only between frames. The
// effect's second pass draws the road texture that every road shares in place of the material's own.
#include "KR/dev/materials/krRenderObj.h"
#include "KR/dev/materials/krRenderOp.h"
#include "KR/dev/textures/krTextureTypes.h"

#include <cstdint>

namespace KR {

class RoadSystem;

class RoadRenderObj final : public IRenderObj, public IRenderOp {
public:
    static constexpr int kTypeID = 295656595;

    // Null when road drawing is not set up or the pool has no buffer left.
    static RoadRenderObj* Create(RoadSystem& system, int32_t segment);
    ~RoadRenderObj() override;

    // Writes the segment's mesh into the object's buffer, through a staging copy that the device
    // thread fills in at the start of its next frame when called on another thread; the bounds
    // follow it.
    void BuildMesh();
    // Between frames: the last built origin becomes the one drawn.
    void SwapFrame();
    int32_t GetSegment() const { return m_segment; }
    // The road system is going away: the object keeps its last mesh and forgets the system.
    void Orphan();
    bool IsBuilt() const { return m_built; }

    // Render object.
    void SetMaterial(std::span<Material> materials) override;
    bool AddToQueue(IRenderQueue* queue) override;
    // The per-frame update: a segment whose geometry was rebuilt gets its mesh again, unless the
    // scripts hold the roads locked.
    void UpdateBounds() override;
    bool CastsNoShadow() override { return true; }
    int TestFlag200() override { return 0; }
    int TestFlag400() override { return 1; }
    const float* GetBoundSphere() override { return m_sphere; }
    const float* GetBoundBox() override { return m_box; }
    uint32_t GetOpCount() override { return 1; }
    IRenderOp* GetOp(uint32_t) override { return this; }
    int GetTypeID() override { return kTypeID; }
    bool IsTransparent() override { return false; }

    // Render operation.
    void SetDrawParams(Shader* shader, int queuePass, int shaderPass) override;
    void GetGeometry(RenderOpGeometry& out) override;
    void GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex) override;
    plat::GfxVertexDecl* GetVertexDecl(int queuePass, bool instanced) override;
    int GetPassMask() override { return 1; }

private:
    RoadRenderObj(RoadSystem& system, int32_t segment, int32_t buffer);
    bool HoldsBuffer() const;

    RoadSystem* m_system;
    int32_t m_segment;
    // A segment is a crossroad or a road for its whole life; the device thread reads this while the
    // scripts may grow the segment array.
    const bool m_crossroad;
    int32_t m_buffer;
    uint32_t m_generation;
    float m_drawnOrigin[3] = {0, 0, 0};
    float m_origin[3] = {0, 0, 0};
    bool m_built = false;
    float m_box[6] = {0, 0, 0, 0, 0, 0};
    float m_sphere[4] = {0, 0, 0, 0};
};

// On the device thread once the engine is set up: the vertex declaration, the two index buffers
// and the pool of kr.MaxRoadElements vertex buffers. Road drawing stays off when they cannot be made.
void InitRoadDeviceObjects();
// Shutdown: the device objects; road drawing is off until they are made again. Render objects still
// alive keep the buffer they hold.
void ReleaseRoadDeviceObjects();
// Whether road drawing is set up.
bool IsRoadRenderingReady();
// The texture the second pass of every road draws with: the diffuse map of the material that the
// idle state of the entity "RoadSpline" names, looked up by the first road render object; none
// before that or without such a material.
TextureId GetRoadTexture();

} // namespace KR
