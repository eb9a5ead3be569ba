/*
 * Hands the mesh names of a class to a callback: the class is looked up by name and its entity is
 * walked state by state and, within a state, detail level by detail level. One static object does
 * this for as long as it is installed.
 */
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
        // Written before the states are walked, so the caller has the flags even when false comes
        // back for want of a usable state.
        classFlags = info->classFlags;
        const KGE::Entity& entity = *info->entity;
        bool any = false;
        for (int32_t index = entity.FirstStateIndex(); index >= 0; index = entity.NextStateIndex(index)) {
            if (!entity.GetState(true, index))
                continue;
            any = true;
            for (int32_t lod = 0; lod < int32_t(entity.GetLODCount(index)); ++lod)
                if (const char* mesh = entity.GetLODMeshName(index, lod); *mesh)
                    visit(mesh);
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
