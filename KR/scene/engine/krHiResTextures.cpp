#include "KR/scene/engine/krHiResTextures.h"

#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/obj/realm/objMap.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/entity/krEntity.h"
#include "KR/scene/frame/krFrameSlot.h"

#include <algorithm>

namespace KR {

namespace {

// The size a full-resolution object asks for: larger than any texture.
constexpr float kFullResolution = 20000.0f;

// The material entry of the object's current state whose key is its material variant, the first
// one when none is; null without render data or entries. Render data is built where objects are
// drawn, never here.
const Material* ShownMaterial(const KGE::GameObject& object)
{
    KGE::Entity* entity = object.GetEntity();
    if (!entity || !IsStateRenderDataReady(object.state, entity))
        return nullptr;
    const StateRenderData* data = GetStateRenderData(entity, object.state, false);
    if (!data || data->rows.empty() || data->rows[0].materials.empty())
        return nullptr;
    const auto& materials = data->rows[0].materials;
    const KSL::StrID variant = object.ex ? object.ex->idMaterial : KSL::StrID();
    const auto chosen = std::find_if(materials.begin(), materials.end(),
                                     [&](const StateRenderData::MaterialEntry& entry) { return entry.slot == variant; });
    return (chosen != materials.end() ? *chosen : materials.front()).material;
}

} // namespace

void CaptureFullResolutionMaterials(FrameSlot& slot)
{
    slot.m_FullResolutionMaterials.clear();
    if (!g_pTextureManager)
        return;
    KSL::ScopedLock objects(KGE::g_MapLock);
    g_pTextureManager->ForEachHiResObject([&](KGE::GameObject* object) {
        if (const Material* material = ShownMaterial(*object))
            slot.m_FullResolutionMaterials.emplace_back(object, material);
    });
}

void RequestFullResolutionTextures(KGE::GameObject* object)
{
    const FrameSlot* slot = g_pEngine ? g_pEngine->m_pRenderSlot.load() : nullptr;
    if (!slot || !g_pTextureManager)
        return;
    for (const auto& [shown, material] : slot->m_FullResolutionMaterials)
        if (shown == object)
            g_pTextureManager->RequestMaterialTextures(material->textures, material->textureRequestScale,
                                                       kFullResolution);
}

} // namespace KR
