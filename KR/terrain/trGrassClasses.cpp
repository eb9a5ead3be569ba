#include "KR/terrain/trGrassClasses.h"

#include "KGE/map/terrain/geGrassClasses.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KR/dev/materials/krMaterialManager.h"
#include "KR/dev/meshes/krMeshAccess.h"
#include "KR/dev/meshes/krMeshFactories.h"

#include <cstring>
#include <strings.h>

namespace KR {

namespace {

// The geometry of a class mesh that grass can copy: a static mesh or a skeletal model, told apart
// by the file's extension as the entity states load them; other kinds give none.
std::shared_ptr<const MeshProperties> ReadClassMesh(const std::string& file)
{
    const char* dot = std::strrchr(file.c_str(), '.');
    if (!dot)
        return nullptr;
    auto mesh = std::make_shared<MeshProperties>();
    if (strcasecmp(dot + 1, "smsh") == 0)
        ReadMeshProperties(file.c_str(), *mesh);
    else if (strcasecmp(dot + 1, "gr2") == 0)
        ReadGrannyMeshProperties(file.c_str(), *mesh);
    if (mesh->vertices.empty() || mesh->indices.empty())
        return nullptr;
    return mesh;
}

} // namespace

std::vector<GrassClassSource> LoadGrassClasses()
{
    std::vector<GrassClassSource> classes;
    for (KSL::StrID name : KGE::GrassClasses()) {
        GrassClassSource source;
        const KGE::ClassInfo* info = KGE::FindClassInfo(name);
        const KGE::Entity* entity = info ? info->entity : nullptr;
        const int32_t idle = KGE::GetIdleStateIndex();
        if (entity && entity->GetLODCount(idle) > 0) {
            if (entity->GetLODMaterialCount(idle, 0) > 0 && g_pMaterialManager)
                if (const Material* material = g_pMaterialManager->FindMaterial(entity->GetLODMaterialName(idle, 0, 0)))
                    source.material = *material;
            source.mesh = ReadClassMesh(entity->GetLODMeshName(idle, 0));
        }
        classes.push_back(std::move(source));
    }
    return classes;
}

} // namespace KR
