#include "KR/terrain/trGrassClasses.h"

#include "KGE/map/geGrassClasses.h"
#include "KGE/obj/objClassInfo.h"
#include "KGE/obj/objEntity.h"
#include "KR/dev/materials/krMaterialManager.h"
#include "KR/dev/meshes/krMeshAccess.h"

namespace KR {

std::vector<GrassClassSource> LoadGrassClasses()
{
    std::vector<GrassClassSource> classes;
    for (KSL::StrID name : KGE::GrassClasses()) {
        GrassClassSource source;
        const KGE::ClassInfo* info = KGE::FindClassInfo(name);
        const KGE::Entity::State* state =
            info && info->entity ? info->entity->GetState(false, KGE::GetIdleStateIndex()) : nullptr;
        if (state && !state->lods.empty()) {
            const KGE::Entity::State::LOD& lod = state->lods.front();
            if (!lod.materials.empty() && g_pMaterialManager)
                if (const Material* material = g_pMaterialManager->FindMaterial(lod.materials.front().file.c_str()))
                    source.material = *material;
            // Only static meshes are read back; other kinds give no grass.
            auto mesh = std::make_shared<MeshProperties>();
            ReadMeshProperties(lod.mesh.c_str(), *mesh);
            if (!mesh->vertices.empty() && !mesh->indices.empty())
                source.mesh = std::move(mesh);
        }
        classes.push_back(std::move(source));
    }
    return classes;
}

} // namespace KR
