#pragma once
// The interface effect's own parameters: the main texture, the second texture with clamped and
// wrapped addressing, and the three planes of a video frame.
#include "KR/dev/shaders/krShader.h"

namespace KR {

class UILShaderData final : public IShaderData {
public:
    void BindParameters(Shader& shader) override;
    bool IsOwnedByShader() const override { return true; }

    Shader::Handle tex = nullptr;
    Shader::Handle tex2wrap = nullptr;
    Shader::Handle tex2clamp = nullptr;
    Shader::Handle texY = nullptr;
    Shader::Handle texCr = nullptr;
    Shader::Handle texCb = nullptr;
};

} // namespace KR
