#pragma once
// The two frame slots: the builder thread fills one while the render thread draws the other.
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/world/cameras/krCamera.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/scene/views/krInstanceStream.h"
#include "KR/terrain/trTerrainPatchRecord.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace KGE {
class GameObject;
}

namespace KR {

struct Material;
class RenderDevice;

// One view of a frame: 0 main, 1 water reflection, 2 shadow. The flags are read by both threads.
struct FrameData {
    Camera m_Camera;
    FrustumPlanes m_ViewFrustum;
    FrustumPlanes m_ObjectFrustum;
    float m_vLodPos[3] = {};
    float m_vCameraPos[3] = {};
    int m_nPass = 0;
    uint32_t m_nFlags = 0;
    // A copy of the engine's context taken at frame set-up, then adjusted for the view.
    std::unique_ptr<ShaderParams> m_pParams = std::make_unique<ShaderParams>();
    float m_ClipPlane[4] = {};
    // The builder's shadow range when it prepared the view, for the terrain passes drawn from it.
    float m_fShadowRange = 0;
    uint32_t m_nFrameStamp = 0;
    std::atomic<bool> m_bReflection{false}, m_bShadow{false};
    std::atomic<bool> m_bEnabled{true}, m_bTerrainReady{false}, m_bFilling{false}, m_bReady{false};
    std::atomic<bool> m_bDrawing{false}, m_bDrawn{false}, m_bHasWater{false}, m_bWaterReflection{false};
    std::unique_ptr<IRenderQueue> m_pQueue;
    // Only while the z-pass was on when the slot was made.
    std::unique_ptr<IRenderQueue> m_pZPassQueue;
    // The visible terrain patches, listed by the frame builder and drawn by the render thread.
    std::vector<TerrainPatchRecord> m_TerrainPatches;

    TerrainView MakeTerrainView(float shadowRange);

    // Empties the view's queues and clears every flag, the enabled flag included.
    void Clear();
    bool IsMainView() const { return !m_bReflection && !m_bShadow; }
};

struct FrameSlot {
    // Each view gets a queue of its pass, and a z-pass queue while kr.EnableZPass and kr.ZPass are on.
    explicit FrameSlot(RenderDevice* device);
    FrameSlot(const FrameSlot&) = delete;
    FrameSlot& operator=(const FrameSlot&) = delete;

    InstStreamData m_InstStream;
    // The material each object shown at full resolution showed when the slot was built: the render
    // thread asks for its textures without reading the object.
    std::vector<std::pair<KGE::GameObject*, const Material*>> m_FullResolutionMaterials;
    // Whether the game camera had a position when the slot was prepared: without one nothing is drawn.
    bool m_bCameraPlaced = true;
    FrameData m_Views[3];
    FrameData* MainView() { return &m_Views[0]; }
    FrameData* ReflectionView() { return &m_Views[1]; }
    FrameData* ShadowView() { return &m_Views[2]; }
    // Empties the views and the full-resolution materials noted with them.
    void ClearViews();
    // Right after the hand-over: prepares the queues of the reflection, shadow and main views, then
    // uploads the slot's instance stream.
    void RenderQueues();
};

} // namespace KR
