#pragma once
// The two parameters game objects' effects take beyond the engine's own: the animated water bump
// of water materials and the wind phase of swaying ones. The handles are looked up whenever the
// effect is made; the first draw that needs either attaches the binder to its shader.
#include "KR/dev/shaders/krShader.h"

namespace plat {
class GfxTexture;
}

namespace KR {

struct Material;

class ObjShaderData final : public IShaderData {
public:
    void BindParameters(Shader& shader) override;
    bool IsOwnedByShader() const override { return true; }

    Shader::Handle waterBump = nullptr;
    Shader::Handle windPhase = nullptr;
};

// Render thread, before a draw of one of a game object's ops: a water material (outside the
// shadow map's variants) gets the water bump texture, a material of a wind kind whose switch is
// on gets that kind's wind vector. A shader drawn with such a material carries this binder.
void SetObjectShaderValues(Shader& shader, const Material& material, plat::GfxTexture* waterBump);

} // namespace KR
