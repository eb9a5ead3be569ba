#pragma once
// The per-shader parameters that game objects set while they are drawn: the sway of the wind.
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderData.h"
#include "KR/world/krWind.h"

namespace KR {

class ObjShaderData final : public IShaderData {
public:
    void BindParameters(Shader& shader) override;
    bool IsOwnedByShader() const override { return true; }

    // The binder of the shader, attached on first use.
    static ObjShaderData& Of(Shader& shader);

    void SetWindPhase(Shader& shader, const WindVector& wind);

    Shader::Handle windPhase = nullptr;
};

} // namespace KR
