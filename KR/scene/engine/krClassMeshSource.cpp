#include "KR/scene/engine/krClassMeshSource.h"

#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KR/dev/meshes/krMeshPropertiesEnum.h"

namespace KR {

namespace {

class EntityMeshes final : public IClassMeshSource {
public:
    bool VisitClassMeshes(KSL::StrID className, uint32_t& classFlags,
                          const std::function<void(const char* meshName)>& visit) override
    {
        const KGE::ClassInfo* info = KGE::FindClassInfo(className);
        if (!info || !info->entity)
            return false;
        classFlags = info->classFlags;
        const KGE::Entity& entity = *info->entity;
        bool any = false;
        for (int32_t index = entity.FirstStateIndex(); index >= 0; index = entity.NextStateIndex(index)) {
            const KGE::Entity::State* state = entity.GetState(true, index);
            if (!state)
                continue;
            any = true;
            for (const KGE::Entity::State::LOD& lod : state->lods)
                if (!lod.mesh.empty())
                    visit(lod.mesh.c_str());
        }
        return any;
    }
};

EntityMeshes s_entityMeshes;

} // namespace

void InstallClassMeshSource()
{
    SetClassMeshSource(&s_entityMeshes);
}

void RemoveClassMeshSource()
{
    SetClassMeshSource(nullptr);
}

} // namespace KR
