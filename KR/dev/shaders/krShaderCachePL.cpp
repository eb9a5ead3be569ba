/*
 * Walks the cache's source index one key per step, requests the shader of each key, and draws once
 * with those whose variant carries a vertex format. Begin has to come first, because it sets the
 * position that Step and IsDone read. That position points into the cache's own index, not into a
 * copy.
 */
#include "KR/dev/shaders/krShaderCachePL.h"

#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/shaders/krGrannyVF.h"

#include <vector>

namespace KR {

void ShaderCachePL::Begin()
{
    RenderTrace::Step("ShaderCachePL::Begin");
    m_position = m_cache.m_sourceIndex.begin();
}

bool ShaderCachePL::IsDone()
{
    return m_position == m_cache.m_sourceIndex.end();
}

void ShaderCachePL::End()
{
    KSL_PRINTF(KSL::g_catDebug, "shader precache done");
}

bool ShaderCachePL::Step()
{
    if (IsDone())
        return false;
    // Requests made here may add keys to the index; they are visited in turn.
    const TShaderKey key = m_position->first;
    // The key above is a copy, so it does not depend on what the request does to the index.
    KSL::RCPtr<Shader> shader;
    m_cache.GetShader(shader, key.effect.c_str(), key.variant, true);
    // The field holds the format's id plus one: 0 means no format and skips the draw, 1 draws with
    // id 0.
    const uint32_t format =
        (key.variant.geometryFlags >> ShaderFlags::kGeometryVertexFormatShift) & ShaderFlags::kGeometryVertexFormatMask;
    if (shader && format)
        DrawOnce(*shader, int(format) - 1);
    ++m_position;
    return true;
}

void ShaderCachePL::DrawOnce(Shader& shader, int vertexFormat)
{
    plat::GfxDevice* device = g_ShaderDevice;
    // One element more than kGrannyVFMaxElements, for the end marker written after the copied
    // ones.
    plat::GfxVertexElement elements[kGrannyVFMaxElements + 1];
    const int count = GrannyVF_CopyElements(vertexFormat, elements);
    const uint32_t stride = GrannyVF_GetSourceSize(vertexFormat);
    if (!device || !count)
        return;
    elements[count] = plat::GfxDeclEnd;
    plat::GfxVertexDecl* declaration = nullptr;
    if (plat::GfxFailed(device->CreateVertexDeclaration(elements, &declaration)))
        return;
    plat::GfxViewport viewport;
    viewport.width = viewport.height = 1;
    device->SetViewport(viewport);
    const std::vector<uint8_t> vertices(size_t(stride) * 3, 0);
    device->BeginScene();
    device->SetVertexDeclaration(declaration);
    shader.BeginShader();
    if (shader.GetPassCount() > 0)
        shader.BeginPass(0);
    device->DrawPrimitiveUP(plat::GfxPrimitive::TriangleList, 1, vertices.data(), stride);
    shader.EndPass();
    shader.EndShader();
    device->EndScene();
    device->SetVertexDeclaration(nullptr);
    declaration->Release();
}

} // namespace KR
