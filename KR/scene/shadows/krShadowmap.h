#pragma once
// The sun's shadow map, fitted anew each frame to what the main view sees: the builder collects
// points of the visible terrain and of the shadow casters, fits a trapezoid around them as seen
// from the sun and turns it into a perspective light projection; the prism of planes around the
// points selects the shadow view's casters. The device thread draws the shadow view into the map's
// target and hands the map to the shaders.
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/dev/device/krRenderTarget.h"
#include "KR/scene/shadows/krShadowFit.h"
#include "KR/world/cameras/krCamera.h"
#include "KSL/mem/memStatsSender.h"

#include <functional>
#include <vector>

namespace KR {

class IRenderObj;
class RenderDevice;
class ShaderParams;
struct FrameData;

class Shadowmap final : public KSL::StatsSender {
public:
    explicit Shadowmap(RenderDevice* device);
    ~Shadowmap() override;
    Shadowmap(const Shadowmap&) = delete;
    Shadowmap& operator=(const Shadowmap&) = delete;

    // Device thread, every frame: re-creates the target when the size, the depth option or the
    // device's reset count changed.
    void Init(bool atConstruction);
    // Builder, around the main view's object visit while shadows are on.
    void BeginFrame(FrameData* view);
    // A shadow caster of the main view: points by its angular size.
    void AddCaster(IRenderObj* object);
    // Fits the light projection and the caster planes; with fewer than 4 points the previous
    // projection stays and the shadow view is switched off.
    void EndFrame(FrameData* shadowView = nullptr);
    void ApplyToParams(ShaderParams* context);
    // The light volume's planes, which the shadow view is filled with.
    const FrustumPlanes& GetCasterPlanes() const { return m_casterPlanes; }
    const float* GetLightView() const { return m_lightView.m; }
    const Matrix4& GetLightProjection() const { return m_lightProjection; }
    // Device thread: draws the shadow view into the shadow target, the ground (`drawGround`, when
    // given) before the objects.
    void Render(FrameData* shadowView, const std::function<void()>& drawGround = {});
    void BindShadowTexture(ShaderParams* context);
    // The shadow technique: 0 depth texture, 1 floating-point colour, 2 vendor depth formats.
    int GetMode() const { return m_mode; }
    // The faces the shadow pass culls: 2 back faces, 3 front faces while the projection mirrors.
    int GetCullMode() const { return m_cullMode; }
    int GetTargetSlot() const { return m_targetSlot; }
    const RenderTargetDesc& GetTargetDesc() const { return m_desc; }
    // The points collected for this frame's fit.
    const std::vector<ShadowPoint>& GetPoints() const { return m_points; }

    int GetStats(float elapsedSeconds, int passThrough, int detail, char* buffer, int bufferSize) override;

private:
    void ChooseFormats();
    void AddReceivers(FrameData& view);
    void ComputeLightView(FrameData& view, ShaderParams& context);

    RenderDevice* m_device;
    bool m_depthOption = false;
    int m_mode = 0;
    uint32_t m_resetCount = 0;
    int m_size = -1;
    FrameData* m_view = nullptr;
    int m_targetSlot = -1;
    RenderTargetDesc m_desc;
    std::vector<ShadowPoint> m_points;
    std::vector<LightPoint> m_lightPoints;
    // The ground's height under the camera (metres), as last read.
    float m_groundZ = 0;
    size_t m_capacity = 0;
    int m_intersections = 0;
    int m_visiblePoints = 0;
    EdgeBody m_viewBody;
    Matrix4 m_lightView = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    Matrix4 m_lightProjection = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    FrustumPlanes m_casterPlanes;
    ShadowPoint m_direction{0, 1, 0};
    float m_halfFov = 0;
    float m_cutOff = 0, m_simpleLimit = 0;
    int m_cullMode = 2;
};

} // namespace KR
