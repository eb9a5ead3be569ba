/*
 * Answers the render queue's questions about a mesh from its material and opacity. SetMaterial
 * passes the first material of a list to the operation, which copies two options and hands it on
 * to IRenderOp; the object's queries then read the material back through MeshOp. Without a
 * material they answer the plain opacity, not transparent and no shadow flags.
 */
#include "KR/dev/meshes/krMeshRenderOp.h"

#include "KR/dev/materials/krMaterial.h"

#include <algorithm>

namespace KR {

MeshBounds MeshBounds::FromSphere(const float sphere[4])
{
    MeshBounds bounds;
    std::copy_n(sphere, 4, bounds.sphere);
    for (int c = 0; c < 3; ++c) {
        // A centre of 10 and a radius of 2 give 8 to 12 on that axis.
        bounds.box[c] = sphere[c] - sphere[3];
        bounds.box[3 + c] = sphere[c] + sphere[3];
    }
    return bounds;
}

void MeshRenderOp::SetMeshMaterial(Material* material)
{
    const uint32_t options = material ? material->options : 0;
    m_bAlphaTest = (options & MaterialOption::kAlphaTested) ? 1 : 0;
    m_nSortGroup = (options & MaterialOption::kDepthWrite) ? 1 : 0;
    IRenderOp::SetMaterial(material, &m_owner, 0);
}

void MeshRenderObj::SetMaterial(std::span<Material> materials)
{
    MeshOp().SetMeshMaterial(materials.empty() ? nullptr : materials.data());
}

bool MeshRenderOp::HasNormalMap() const
{
    return m_pMaterial && m_pMaterial->textures[MaterialSlot::Normal] != kNoTexture;
}

bool MeshRenderOp::IsTransparent()
{
    return m_owner.GetEffectiveOpacity() < 1.0f;
}

float MeshRenderObj::GetEffectiveOpacity()
{
    const Material* material = MeshOp().GetMaterial();
    // The material's opacity is a percentage: 0.5 on the object and 80 on the material give 0.4.
    return material ? GetOpacity() * float(material->opacity) * 0.01f : GetOpacity();
}

bool MeshRenderObj::IsTransparent()
{
    const Material* material = MeshOp().GetMaterial();
    return material && (material->options & 0x4) != 0;
}

int MeshRenderObj::TestFlag200()
{
    const Material* material = MeshOp().GetMaterial();
    return material ? int(material->options & MaterialOption::kCastsShadows) : 0;
}

int MeshRenderObj::TestFlag400()
{
    const Material* material = MeshOp().GetMaterial();
    return material ? int(material->options & MaterialOption::kReceivesShadows) : 0;
}

} // namespace KR
