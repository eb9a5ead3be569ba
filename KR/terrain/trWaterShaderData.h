#pragma once
// The water effect's own parameters, bound per draw of the water passes: WaShaderData for the
// map's water, MyShaderData for the water and seabed beyond the map's edges. Each binder is given
// to its shader the first time the shader draws.
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderData.h"
#include "KR/terrain/trWaterShaders.h"

#include <cstdint>

namespace KR {

struct Camera;
class ShaderParams;

// WaterSpec, WaterEnv and Height are looked up for effects that declare them; nothing sets them.
class WaShaderData final : public IShaderData {
public:
    void BindParameters(Shader& shader) override;
    bool IsOwnedByShader() const override { return true; }

    // The animated wave frames for the water's time, its phase and the wind power (WaterParams),
    // the scene's pictures, the height fog, foam and global bump, the camera's projection offset
    // and the inverse size of render target 0.
    void Set(Shader& shader, int32_t timeMs, const WaterScene& scene, ShaderParams* context, const Camera* camera);

    Shader::Handle waterBump[3] = {}, waterRefl = nullptr, waterRefr = nullptr, linDepth = nullptr, foamMap = nullptr,
                   heightFog = nullptr, waterSpec = nullptr, waterEnv = nullptr, bullOffset = nullptr,
                   globalBump = nullptr, invRTSize = nullptr, waterParams = nullptr;
};

class MyShaderData final : public IShaderData {
public:
    void BindParameters(Shader& shader) override;
    bool IsOwnedByShader() const override { return true; }

    // The wave frames, the height fog, the global bump and the small reflection.
    void Set(Shader& shader, int32_t timeMs, const WaterScene& scene, ShaderParams* context);
    // One region's placement and water parameters.
    void SetRegion(Shader& shader, const float worldOffset[4], const float waterParams[4]);

    Shader::Handle height = nullptr, waterBump[3] = {}, waterRefl = nullptr, globalBump = nullptr, heightFog = nullptr,
                   worldOffset = nullptr, waterParams = nullptr;
};

// The binder of a water shader, given to it when it has none.
template <class Data>
Data& WaterShaderData(Shader& shader)
{
    if (!dynamic_cast<Data*>(shader.GetShaderData()))
        shader.SetShaderData(new Data);
    return *static_cast<Data*>(shader.GetShaderData());
}

// Lets go of the foam texture the water holds (with the terrain).
void ReleaseWaterTextures();

} // namespace KR
