#pragma once
// The handles of the effects that draw textured, tinted quads at a position (code renderables and
// world-anchored labels), looked up whenever the binder is attached to a (re)loaded shader.
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderData.h"

namespace KR {

class ImageShaderData final : public IShaderData {
public:
    void BindParameters(Shader& shader) override
    {
        image = shader.GetTextureParam("image");
        position = shader.GetVectorParam("position");
        colour = shader.GetVectorParam("color");
    }
    bool IsOwnedByShader() const override { return true; }

    Shader::Handle image = nullptr, position = nullptr, colour = nullptr;
};

} // namespace KR
