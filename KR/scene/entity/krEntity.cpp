#include "KR/scene/entity/krEntity.h"

#include "KGE/lua/luaClassManager.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krMaterialManager.h"
#include "KR/dev/meshes/krMeshAccess.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/scene/entity/krEnginePrecache.h"
#include "KSL/core/crDebug.h"

#include <atomic>
#include <cstring>
#include <string>
#include <strings.h>

namespace KR {

namespace {

// The name a state's render data is reported under: "default" for the unnamed state.
KSL::StrID StateDataName(const KGE::Entity::State& state)
{
    return state.name == KSL::g_EmptyStrID ? KSL::StrID("default") : state.name;
}

constexpr const char* kErrorStaticMesh = "Common/ui/system/ErrorStaticMesh/mesh.m.gr2";
constexpr const char* kErrorAnimatedMesh = "Common/ui/system/erroranimatedmesh/mesh.m.gr2";
constexpr const char* kErrorStaticMaterial = "Common/ui/system/ErrorStaticMesh/mesh.mtl.xml";
constexpr const char* kErrorAnimatedMaterial = "Common/ui/system/erroranimatedmesh/mesh.mtl.xml";
constexpr const char* kErrorAnimation = "Common/ui/system/erroranimatedmesh/anim.a.gr2";

// The entity and state being built, named in the loaders' messages (building runs on one thread
// at a time: the frame and game locks serialise its callers).
struct DiagnosticContext {
    std::string entity;
    std::string state;
};
DiagnosticContext s_context;
std::atomic<bool> s_propertiesCollected{false};

// Sets each entity's "CDTObject" flag and texture request value from its classes.
class CEntityPropertyCollector final : public KGE::IClassEnum {
public:
    void OnClass(KSL::StrID className) override
    {
        KGE::ClassInfo* info = KGE::FindClassInfo(className);
        if (!info || !info->entity)
            return;
        if (KGE::g_pClassManager && KGE::g_pClassManager->IsKindOf(className, KSL::StrID("CDTObject")))
            info->entity->cdt = true;
        info->entity->textureRequest = info->texturePriorityModifier == -1 ? 1000 : info->texturePriorityModifier;
    }
};

void CollectEntityProperties()
{
    if (s_propertiesCollected.exchange(true) || !KGE::g_pClassManager)
        return;
    CEntityPropertyCollector collector;
    KGE::g_pClassManager->EnumClasses(&collector);
}

StateRenderData* DataOf(KGE::Entity::StateRenderData* data)
{
    return static_cast<StateRenderData*>(data);
}

// The data of an entity's mesh record of a state with one row per level of detail and their two
// values.
StateRenderData* NewRenderData(const KGE::Entity& entity, int32_t state)
{
    auto* data = new StateRenderData();
    data->rows.resize(entity.GetLODCount(state));
    for (size_t i = 0; i < data->rows.size(); ++i) {
        data->rows[i].firstLodValue = entity.GetLODIndex(state, int32_t(i));
        data->rows[i].secondLodValue = entity.GetLODDistance(state, int32_t(i));
    }
    return data;
}

// The entity that defines an inherited state itself: its own record is the state's resolved one.
const KGE::Entity& StateOwner(const KGE::Entity& entity, int32_t state)
{
    const KGE::Entity* owner = &entity;
    while (owner->IsStateInherited(state) && owner->GetInheritParent(state))
        owner = owner->GetInheritParent(state);
    return *owner;
}

// The text after the last ".", or null without one.
const char* Extension(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : nullptr;
}

} // namespace

bool LoadStateMesh(const char* name, KSL::RCPtr<IMesh>& out, int instanceCount, bool idle)
{
    const char* extension = Extension(name);
    if (!extension) {
        KSL_PRINTF(g_catEntityPrecacheDbg, "Entity '%s': mesh file '%s' for state '%s' has no extension!",
                   s_context.entity.c_str(), name, s_context.state.c_str());
    } else if (strcasecmp(extension, "smsh") == 0) {
        out = GetStaticMesh(name, idle ? instanceCount : 1);
    } else if (strcasecmp(extension, "skmsh") == 0) {
        out = GetSkinMesh(name);
    } else if (strcasecmp(extension, "vmsh") == 0) {
        out = GetVertexMesh(name);
    } else if (strcasecmp(extension, "gr2") == 0) {
        out = GetGrannyMesh(name, instanceCount);
    } else {
        KSL_PRINTF(g_catEntityPrecacheDbg, "Entity '%s': mesh file '%s' for state '%s' has unknown extension!",
                   s_context.entity.c_str(), name, s_context.state.c_str());
    }
    return out.Get() != nullptr;
}

bool LoadStateAnim(IMesh* mesh, KSL::RCPtr<IRenderAnim>& out, const char* name)
{
    out = nullptr;
    const char* extension = Extension(name);
    if (!extension) {
        KSL_PRINTF(g_catEntityPrecacheDbg, "Entity '%s': animation name '%s' for state '%s' has no extention!",
                   s_context.entity.c_str(), name, s_context.state.c_str());
        return false;
    }
    if (strcasecmp(extension, "skanm") == 0) {
        out = GetSkinMeshAnim(name);
    } else if (strcasecmp(extension, "vanm") == 0) {
        out = GetVertexMeshAnim(mesh, name);
    } else if (strcasecmp(extension, "gr2") == 0) {
        out = GetGrannyAnim(name);
    } else {
        KSL_PRINTF(g_catEntityPrecacheDbg, "Entity '%s': animation file '%s' for state '%s' has unknown extension!",
                   s_context.entity.c_str(), name, s_context.state.c_str());
        return false;
    }
    if (out && mesh && !out->IsCompatible(mesh)) {
        KSL_PRINTF(g_catEntityPrecacheDbg, "Entity '%s': animation '%s' don't match its mesh!",
                   s_context.entity.c_str(), name);
        return false;
    }
    return out.Get() != nullptr;
}

bool BuildStateRenderData(StateRenderData& data, KGE::Entity* entity, int32_t stateIndex, bool idle)
{
    if (!entity->GetState(true, stateIndex))
        return false;
    const int32_t rows = std::min(int32_t(data.rows.size()), int32_t(entity->GetLODCount(stateIndex)));
    for (int32_t row = 0; row < rows; ++row) {
        std::vector<StateRenderData::MaterialEntry>& entries = data.rows[size_t(row)].materials;
        entries.assign(size_t(entity->GetLODMaterialCount(stateIndex, row)), {});
        for (int32_t i = 0; i < int32_t(entries.size()); ++i) {
            entries[size_t(i)].slot = entity->GetLODMaterialId(stateIndex, row, i);
            if (!SubmitPrecacheQuant(new MaterialPrecacheQuant(entity->GetLODMaterialName(stateIndex, row, i),
                                                               &entries[size_t(i)].material, entity)))
                return false;
        }
    }
    for (int32_t row = 0; row < rows; ++row)
        if (const char* mesh = entity->GetLODMeshName(stateIndex, row);
            *mesh && !SubmitPrecacheQuant(new MeshPrecacheQuant(mesh, &data, row, idle)))
            return false;
    for (int32_t row = 0; row < rows; ++row)
        for (size_t entry = 0; entry < data.rows[size_t(row)].materials.size(); ++entry)
            if (!SubmitPrecacheQuant(new ShaderPrecacheQuant(&data, row, int32_t(entry))))
                return false;
    if (const char* anim = entity->GetAnimFile(stateIndex); anim && *anim) {
        KSL::RCPtr<IMesh> mesh = data.rows.empty() ? KSL::RCPtr<IMesh>() : data.rows[0].mesh;
        if (!SubmitPrecacheQuant(new AnimPrecacheQuant(anim, mesh, &data.anim)))
            return false;
    }
    return true;
}

StateRenderData* BuildErrorRenderData(bool animated)
{
    auto* data = new StateRenderData();
    data->rows.resize(1);
    StateRenderData::Row& row = data->rows[0];
    LoadStateMesh(animated ? kErrorAnimatedMesh : kErrorStaticMesh, row.mesh, 1, false);
    if (row.materials.empty())
        row.materials.resize(1);
    for (size_t i = 0; i < row.materials.size(); ++i) {
        Material* material = g_pMaterialManager ? g_pMaterialManager->FindMaterial(animated ? kErrorAnimatedMaterial
                                                                                            : kErrorStaticMaterial)
                                                : nullptr;
        if (material)
            material->textureRequestScale = 1.0f;
        row.materials[i].material = material;
        SubmitPrecacheQuant(new ShaderPrecacheQuant(data, 0, int32_t(i)));
    }
    if (animated)
        LoadStateAnim(row.mesh.Get(), data->anim, kErrorAnimation);
    data->error = true;
    return data;
}

StateRenderData* GetStateRenderData(KGE::Entity* entity, int32_t stateIndex, bool report)
{
    if (!entity || stateIndex < 0 || stateIndex >= KGE::g_EntityTables.stateCount)
        return nullptr;
    const KGE::Entity::State* ownState = entity->GetState(true, stateIndex);
    const KGE::Entity::State* resolvedState = entity->GetState(false, stateIndex);
    if (!ownState || !resolvedState)
        return nullptr;
    StateRenderData* own = DataOf(entity->GetStateRenderData(true, stateIndex));
    StateRenderData* resolved = DataOf(entity->GetStateRenderData(false, stateIndex));
    if (own && resolved) {
        if (own == resolved || resolved->shared)
            return resolved;
        own->anim = resolved->anim;
        return own;
    }

    CollectEntityProperties();
    s_context.entity = entity->name.c_str();
    s_context.state = StateDataName(*ownState).c_str();
    const bool idle = stateIndex == KGE::g_EntityTables.idleState;

    bool built = true;
    if (!own) {
        own = NewRenderData(*entity, stateIndex);
        built = BuildStateRenderData(*own, entity, stateIndex, idle);
        if (!built) {
            delete own;
            own = nullptr;
        }
        entity->SetStateRenderData(true, stateIndex, own);
    }
    const bool inherited = entity->IsStateInherited(stateIndex);
    if (!resolved && inherited && own) {
        StateRenderData* second = NewRenderData(StateOwner(*entity, stateIndex), stateIndex);
        if (!BuildStateRenderData(*second, entity, stateIndex, idle)) {
            delete second;
            second = nullptr;
        }
        entity->SetStateRenderData(false, stateIndex, second);
        resolved = second;
        if (second)
            own->anim = second->anim;
    } else if (!inherited) {
        resolved = own;
    }

    bool animatedMeshWithoutAnimation = false;
    if (own && !own->rows.empty() && own->rows[0].mesh && !own->rows[0].mesh->IsStatic() &&
        !((!inherited && own->anim) || (resolved && resolved->anim)) && s_context.state.rfind('_', 0) != 0) {
        if (report)
            KSL_PRINTF(KSL::g_catDebug, "State '%s'/'%s' has no animation and use animated mesh - %sINHERITED!",
                       s_context.entity.c_str(), s_context.state.c_str(), inherited ? "" : "NOT ");
        animatedMeshWithoutAnimation = true;
    }
    if (built && !animatedMeshWithoutAnimation) {
        const bool staticMesh = !own->rows.empty() && (!own->rows[0].mesh || own->rows[0].mesh->IsStatic());
        if (staticMesh && (own->anim || (resolved && resolved->anim))) {
            if (report)
                KSL_PRINTF(g_catEntityPrecacheDbg, "State '%s'/'%s' has static mesh AND animation!!!\n",
                           s_context.entity.c_str(), s_context.state.c_str());
            own->anim = nullptr;
            if (resolved)
                resolved->anim = nullptr;
        }
        return own;
    }

    const char* animFile = entity->GetAnimFile(stateIndex);
    const bool animated = (animFile && *animFile) || animatedMeshWithoutAnimation;
    StateRenderData* error = BuildErrorRenderData(animated);
    if (inherited) {
        error->shared = true;
        if (KGE::Entity* parent = entity->GetInheritParent(stateIndex))
            parent->SetStateRenderData(true, stateIndex, error);
        else
            entity->SetStateRenderData(true, stateIndex, error);
    } else {
        entity->SetStateRenderData(true, stateIndex, error);
    }
    return error;
}

bool IsStateRenderDataReady(int32_t stateIndex, KGE::Entity* entity)
{
    if (!entity)
        return false;
    if (stateIndex == entity->readyState)
        return true;
    if (!entity->GetStateRenderData(true, stateIndex) || !entity->GetStateRenderData(false, stateIndex))
        return false;
    entity->readyState = stateIndex;
    return true;
}

bool IsErrorStateRenderData(int32_t stateIndex, KGE::Entity* entity)
{
    if (!entity || !entity->HasState(stateIndex))
        return false;
    const StateRenderData* data = GetStateRenderData(entity, stateIndex, false);
    return data && data->error;
}

void ReleaseStateRenderData(KGE::Entity* entity, int32_t stateIndex, bool releaseResources)
{
    if (!entity || !entity->HasState(stateIndex))
        return;
    StateRenderData* data = DataOf(entity->GetStateRenderData(false, stateIndex));
    if (!data)
        return;
    if (releaseResources) {
        for (StateRenderData::Row& row : data->rows) {
            if (!row.mesh)
                continue;
            switch (row.mesh->GetType()) {
            case kMeshGranny: ReleaseGrannyResources(row.mesh, data->anim); break;
            case kMeshSkinned:
            case kMeshVertexAnimated: ReleaseAnim(data->anim); [[fallthrough]];
            default: ReleaseMesh(row.mesh); break;
            }
        }
    }
    entity->SetStateRenderData(false, stateIndex, nullptr);
}

void ReleaseAllStateRenderData()
{
    RenderTrace::Step("ReleaseAllStateRenderData");
    for (auto& [name, entity] : KGE::g_EntityTables.entities) {
        if (entity->stateMap.empty() && KGE::g_EntityTables.idleState == -1) {
            if (!entity->states.empty())
                entity->states[0].renderData.reset();
            continue;
        }
        // The own records of inherited states hold data too, and no mesh may outlive the device.
        for (int32_t index = entity->NextStateIndex(-1); index >= 0; index = entity->NextStateIndex(index)) {
            entity->SetStateRenderData(false, index, nullptr);
            entity->SetStateRenderData(true, index, nullptr);
        }
    }
}

} // namespace KR
