#pragma once
// The parameters of a particle effect, looked up by name once per effect; a parameter the effect
// lacks has a null handle and is not set.
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderData.h"

namespace KR {

class PaShaderData final : public IShaderData {
public:
    void BindParameters(Shader& shader) override;
    bool IsOwnedByShader() const override { return true; }

    // The binder of the shader, attached on first use.
    static PaShaderData& Of(Shader& shader);

    Shader::Handle diffuseMap = nullptr, diffuseRemap = nullptr, normalMap = nullptr, normalRemap = nullptr;
    Shader::Handle fogColor = nullptr, fogColor2 = nullptr, fogCoef = nullptr;
    Shader::Handle worldView = nullptr, projection = nullptr, worldViewProjection = nullptr;
    Shader::Handle maxParticleSize = nullptr, softness = nullptr;
};

} // namespace KR
