#pragma once
// A textured quad in screen pixels with a GLSL fragment program of the caller's: how the drawn
// cursor and the full-screen video are drawn over everything. The fragment program reads `uv`,
// the samplers Texture0..Texture3 and the vectors Constant0 and Constant1. Render thread only.
#include "platform/gfx/gfxDevice.h"

#include <string>

namespace KR {

class ScreenQuad {
public:
    explicit ScreenQuad(std::string fragmentSource) : m_fragment(std::move(fragmentSource)) {}
    ~ScreenQuad() { Release(); }
    ScreenQuad(const ScreenQuad&) = delete;
    ScreenQuad& operator=(const ScreenQuad&) = delete;

    // Makes the program and the vertex declaration; false (and a logged compiler message) on failure.
    bool Create(plat::GfxDevice& device);
    bool IsCreated() const { return m_program != nullptr; }
    void Release();

    void SetConstant(int index, const float value[4]);
    // Draws (x0, y0)-(x1, y1) of the current target with texture coordinates 0..1, the textures
    // bound to stages 0..3 (null for none); with `blend`, source alpha over the target.
    void Draw(float x0, float y0, float x1, float y1, plat::GfxTexture* const textures[4], bool blend);

private:
    std::string m_fragment;
    plat::GfxDevice* m_device = nullptr;
    plat::GfxProgram* m_program = nullptr;
    plat::GfxVertexDecl* m_declaration = nullptr;
};

} // namespace KR
