#pragma once
// The sun's shadow map. Stands in until shadows are built: no caster is collected and nothing is
// drawn into a target; the shadow pass still runs its two render-hook phases in their place, the
// light view stays the identity, and the mode the shader cache reads while the map exists stays 0.
namespace KR {

class IRenderObj;
class RenderDevice;
class ShaderParams;
struct FrameData;
struct FrustumPlanes;

class Shadowmap {
public:
    explicit Shadowmap(RenderDevice* device);
    ~Shadowmap();
    Shadowmap(const Shadowmap&) = delete;
    Shadowmap& operator=(const Shadowmap&) = delete;

    // Render thread, every frame: re-creates the target when its settings changed.
    void Init(bool atConstruction);
    // Builder, around the main view's object pass while shadows are on.
    void BeginFrame(FrameData* view);
    void EndFrame();
    // Builder, while the main view is filled: a render object within the shadow range.
    void AddCaster(IRenderObj* object);
    void ApplyToParams(ShaderParams* context);
    // The light volume's planes, which the shadow view is filled with.
    const FrustumPlanes& GetCasterPlanes() const;
    const float* GetLightView() const { return m_lightView; }
    // Render thread: draws the shadow view into the shadow target.
    void Render(FrameData* shadowView);
    void BindShadowTexture(ShaderParams* context);
    // The shadow technique: 0 depth texture, 1 floating-point colour, 2 vendor depth formats.
    int GetMode() const { return m_mode; }

private:
    RenderDevice* m_device;
    int m_mode = 0;
    float m_lightView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

} // namespace KR
