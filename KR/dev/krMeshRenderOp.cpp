/*
 * Derives the bounds and material flags that a mesh draw operation reports.
 */
#include "KR/dev/krMeshRenderOp.h"

#include "KR/dev/krMaterial.h"

#include <algorithm>

namespace KR {

MeshBounds MeshBounds::FromSphere(const float sphere[4])
{
    MeshBounds bounds;
    std::copy_n(sphere, 4, bounds.sphere);
    for (int c = 0; c < 3; ++c) {
        // Centre (1, 2, 3) with radius 2 gives the box (-1, 0, 1) to (3, 4, 5).
        bounds.box[c] = sphere[c] - sphere[3];
        bounds.box[3 + c] = sphere[c] + sphere[3];
    }
    return bounds;
}

void MeshOpMaterial::SetMaterial(const Material* material)
{
    m_material = material;
    // These flags are copies, so a later change to the material's options needs another call. No
    // material gives no alpha test and group 0.
    const uint32_t options = material ? material->options : 0;
    m_alphaTested = (options & MaterialOption::kAlphaTested) != 0;
    m_sortGroup = (options & MaterialOption::kDepthWrite) ? 1 : 0;
}

float MeshOpMaterial::GetEffectiveOpacity(float opacity) const
{
    // Opacity 0.5 with a material at 80 percent gives 0.4.
    return m_material ? opacity * float(m_material->opacity) * 0.01f : opacity;
}

bool MeshOpMaterial::IsTransparentObject() const
{
    return m_material && (m_material->options & 0x4) != 0;
}

bool MeshOpMaterial::HasNormalMap() const
{
    return m_material && m_material->textures[MaterialSlot::Normal] != kNoTexture;
}

} // namespace KR
