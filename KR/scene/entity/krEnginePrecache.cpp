/*
 * Carries out the loading steps that make up an entity state's render data, and builds ahead of
 * drawing the states whose Granny files are already in memory. A caller allocates a quantum aimed
 * at a slot of the data being filled; submitting it runs it on the calling thread, which writes
 * the slot, and then deletes it. The default-shader step reads what the mesh and material steps
 * wrote, so it has to come after both.
 */
#include "KR/scene/entity/krEnginePrecache.h"

#include "KGE/obj/entities/objEntity.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krMaterialManager.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/scene/entity/krEntity.h"
#include "KSL/core/crTiming.h"

#include "KSL/core/crRenderLog.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace KR {

bool SubmitPrecacheQuant(IPrecacheQuant* quant)
{
    // Ownership is taken before the run, so the caller must not touch the quantum after submitting
    // it.
    std::unique_ptr<IPrecacheQuant> owned(quant);
    return owned->Run();
}

bool MeshPrecacheQuant::Run()
{
    StateRenderData::Row& row = m_target->rows[size_t(m_row)];
    // The instance limit is capped at one: a g_MaxInstances of 8 passes 1, and 0 passes 0.
    return LoadStateMesh(m_name, row.mesh, std::min(g_MaxInstances.load(), 1), m_idle);
}

bool AnimPrecacheQuant::Run()
{
    return LoadStateAnim(m_mesh.Get(), *m_target, m_name);
}

bool MaterialPrecacheQuant::Run()
{
    Material* material = g_pMaterialManager ? g_pMaterialManager->FindMaterial(m_name) : nullptr;
    *m_target = material;
    if (!material) {
        // The state is asked for again while it is drawn: its author hears of the name once.
        static std::mutex s_lock;
        static std::unordered_set<std::string> s_reported;
        std::lock_guard<std::mutex> lock(s_lock);
        // Keyed by the material name alone, so a second entity naming the same missing material
        // stays silent. Without a manager nothing is recorded, and the name can still be reported
        // later.
        if (g_pMaterialManager && s_reported.insert(m_name).second)
            KSL_ERROR(KSL::g_catKR,
                      "Entity '%s' names the material '%s', which the game's material sets do not hold: the "
                      "entity and what is attached to it are not drawn\n",
                      m_entity ? m_entity->name.c_str() : "?", m_name);
        return false;
    }
    // textureRequest counts thousandths: 1000 gives a scale of 1.0, 2500 gives 2.5.
    material->textureRequestScale = m_entity ? float(m_entity->textureRequest) * 0.001f : 1.0f;
    return true;
}

bool ShaderPrecacheQuant::Run()
{
    // The mesh's parts index the row's materials; a material that has an effect keeps it.
    StateRenderData::Row& row = m_target->rows[size_t(m_row)];
    // m_entry only decides whether the step runs; the loop below then handles the whole row. A row
    // without a mesh counts as success, because a level of detail may have an empty mesh name.
    if (!row.mesh || !row.materials[size_t(m_entry)].material)
        return true;
    std::vector<Material*> materials;
    for (StateRenderData::MaterialEntry& entry : row.materials) {
        entry.material = RecordForDefaultShader(entry.material);
        materials.push_back(entry.material);
    }
    row.mesh->AssignDefaultShaders(materials.data(), int(materials.size()));
    return true;
}

void Entity::PrecacheAllLoadData()
{
    RenderTrace::Step("Entity::PrecacheAllLoadData");
    KSL::ScopeTimer timer("Entity :: PrecacheAllLoadData");
    for (int32_t i = 0; i < KGE::GetLoadedEntityCount(); ++i) {
        KGE::Entity* entity = KGE::FindEntity(KGE::GetLoadedEntityName(i));
        if (!entity)
            continue;
        for (int32_t index = entity->NextStateIndex(-1); index >= 0; index = entity->NextStateIndex(index)) {
            if (entity->GetStateRenderData(false, index))
                continue;
            // A state inherited without a mesh record of its own has nothing to make ready here.
            if (!entity->GetState(true, index) || !entity->GetState(false, index))
                continue;
            bool meshesLoaded = true;
            // One level of detail whose mesh is not in memory rules the whole state out.
            for (int32_t lod = 0; lod < int32_t(entity->GetLODCount(index)); ++lod)
                meshesLoaded = meshesLoaded && IsGrannyMeshLoaded(entity->GetLODMeshName(index, lod));
            const char* anim = entity->GetAnimFile(index);
            if (!meshesLoaded || (*anim && !IsGrannyAnimLoaded(anim)))
                continue;
            GetStateRenderData(entity, index, true);
        }
    }
}

} // namespace KR
