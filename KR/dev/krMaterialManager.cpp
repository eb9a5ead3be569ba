/*
 * Makes the manager and records that loading ran; the object from Create belongs to the caller, as
 * nothing here keeps it.
 */
#include "KR/dev/krMaterialManager.h"

#include "KR/dev/krRenderTrace.h"

namespace KR {

MaterialManager* MaterialManager::Create()
{
    RenderTrace::Step("MaterialManager::Create");
    return new MaterialManager();
}

void MaterialManager::LoadAll(IShaderCache*)
{
    RenderTrace::Step("MaterialManager::LoadAll");
    m_loaded = true;
}

Material* MaterialManager::FindMaterial(const char*)
{
    return nullptr;
}

} // namespace KR
