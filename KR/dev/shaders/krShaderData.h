#pragma once

namespace KR {

class Shader;

// A parameter binder: the handles of the parameters only one subsystem's effects have. The shader
// asks it to look them up whenever its effect is made; the binder sets the values itself between
// BeginShader and the draw.
class IShaderData {
public:
    virtual ~IShaderData() = default;
    virtual void BindParameters(Shader& shader) = 0;
    // Whether the shader deletes this binder when another one replaces it.
    virtual bool IsOwnedByShader() const { return false; }
};

} // namespace KR
