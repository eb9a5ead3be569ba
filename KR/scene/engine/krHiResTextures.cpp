#include "KR/scene/engine/krHiResTextures.h"

#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/entity/krEntity.h"

namespace KR {

namespace {

// The size a full-resolution object asks for: larger than any texture.
constexpr float kFullResolution = 20000.0f;

} // namespace

void RequestFullResolutionTextures(KGE::GameObject* object)
{
    KGE::Entity* entity = object ? object->GetEntity() : nullptr;
    // Render data is built where objects are drawn, never here: a state without it asks for nothing.
    if (!entity || !g_pTextureManager || !IsStateRenderDataReady(object->state, entity))
        return;
    const StateRenderData* data = GetStateRenderData(entity, object->state, false);
    if (!data || data->rows.empty() || data->rows[0].materials.empty())
        return;
    const auto& materials = data->rows[0].materials;
    const KSL::StrID variant = object->ex ? object->ex->idMaterial : KSL::StrID();
    const StateRenderData::MaterialEntry* chosen = &materials.front();
    for (const StateRenderData::MaterialEntry& entry : materials)
        if (entry.slot == variant) {
            chosen = &entry;
            break;
        }
    if (const Material* material = chosen->material)
        g_pTextureManager->RequestMaterialTextures(material->textures, material->textureRequestScale,
                                                   kFullResolution);
}

} // namespace KR
